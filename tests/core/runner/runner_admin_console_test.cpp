/*
 * Exercises the RunnerAdminConsole that sits on top of the model: form fields, selected tab,
 * messages and the route that opens a token sheet. Values typed into a form pass through the
 * console to the model and on to the fake portal, and the result comes back as a cleared form, an
 * error text or a route. Some work is awaited with run(), but changing the tab or the filter
 * starts loading by itself, so those tests wait for the effect instead.
 */
#include "runner_admin_fixture.h"

#include "core/runner/runner_admin_console.h"

namespace trovara::test {
namespace {

class RunnerAdminConsoleTest : public RunnerAdminTest
{
protected:
    // The console owns its model, and the fixture owns the console. A second call destroys the
    // first console, so references to it must not be used afterwards.
    RunnerAdminConsole &makeConsole()
    {
        auto m = std::make_unique<RunnerAdminNativeModel>(transport());
        console = std::make_unique<RunnerAdminConsole>(std::move(m));
        return *console;
    }
    RunnerAdminConsole &signedInConsole()
    {
        signedIn(QStringLiteral("fotografer01"), QStringLiteral("Photographer"));
        RunnerAdminConsole &c = makeConsole();
        // shown() restores the stored session, so the events are loaded before the test begins.
        // The requests this took are then cleared, leaving only the test's own to count.
        run(c.shown());
        portal.peer().clearRequests();
        return c;
    }

    std::unique_ptr<RunnerAdminConsole> console;
};

TEST_F(RunnerAdminConsoleTest, LoginSwitchesTheFaceAndKeepsWhatWasTypedOnFailure)
{
    RunnerAdminConsole &c = makeConsole();
    run(c.shown());
    EXPECT_FALSE(c.showsDashboard());

    c.setLoginIdentifier(QStringLiteral("   "));
    c.setLoginPassword(QStringLiteral("x"));
    // The check only reports whether the form is ready. Submitting anyway is allowed and ends in
    // an error text, which the next lines rely on.
    EXPECT_FALSE(c.canSubmitLogin());
    run(c.submitLogin());
    EXPECT_EQ(c.loginError(), QStringLiteral("Masukkan username/email dan kata sandi."));

    c.setLoginIdentifier(QStringLiteral("fotografer01"));
    c.setLoginPassword(QStringLiteral("salah"));
    run(c.submitLogin());
    EXPECT_EQ(c.loginError(), QStringLiteral("Username atau kata sandi salah."));
    EXPECT_EQ(c.loginPassword(), QStringLiteral("salah"));

    // Switching to registration and back keeps the login error.
    c.setShowingRegistration(true);
    c.setShowingRegistration(false);
    EXPECT_TRUE(c.loginError());

    // Only the password is corrected. The identifier was kept through the failure, and success
    // then empties the password but not the identifier.
    c.setLoginPassword(QStringLiteral("rahasia-portal-01"));
    run(c.submitLogin());
    EXPECT_FALSE(c.loginError());
    EXPECT_EQ(c.loginIdentifier(), QStringLiteral("fotografer01"));
    EXPECT_TRUE(c.loginPassword().isEmpty());
    EXPECT_TRUE(c.showsDashboard());
}

TEST_F(RunnerAdminConsoleTest, ARegisteredAccountIsReadyForTheNextLogin)
{
    RunnerAdminConsole &c = makeConsole();
    c.setShowingRegistration(true);
    c.setRegisterUsername(QStringLiteral("  Pelari.Baru "));
    c.setRegisterPassword(QStringLiteral("rahasia-sekali"));
    c.setRegisterPasswordConfirm(QStringLiteral("rahasia-sekali"));
    // Name and matching passwords are in place, so the missing consent alone blocks the form.
    EXPECT_FALSE(c.canSubmitRegistration());
    c.setRegisterConsent(true);
    ASSERT_TRUE(c.canSubmitRegistration());
    run(c.submitRegistration());

    EXPECT_TRUE(c.registerSucceeded());
    EXPECT_EQ(c.registerMessage(), QStringLiteral("Akun @pelari.baru berhasil dibuat. Silakan masuk."));
    // The cleaned name goes into the login form, while the registration field below keeps its text
    // as typed.
    EXPECT_EQ(c.loginIdentifier(), QStringLiteral("pelari.baru"));
    EXPECT_TRUE(c.registerPassword().isEmpty() && c.registerPasswordConfirm().isEmpty());
    EXPECT_EQ(c.registerUsername(), QStringLiteral("  Pelari.Baru "));
    EXPECT_FALSE(c.isRegistering());

    // The next local refusal replaces the green message with its own.
    run(c.submitRegistration());
    EXPECT_FALSE(c.registerSucceeded());
    // Success emptied both password fields, so the length check now refuses locally. The request
    // count stays at 1.
    EXPECT_EQ(c.registerMessage(), QStringLiteral("Kata sandi minimal 12 karakter."));
    EXPECT_EQ(portal.peer().count("POST", QStringLiteral("/api/admin/auth/register")), 1);

    c.setRegisterPassword(QStringLiteral("rahasia-sekali"));
    c.setRegisterPasswordConfirm(QStringLiteral("rahasia-sekali"));
    run(c.submitRegistration());
    EXPECT_EQ(c.registerMessage(), QStringLiteral("Username sudah dipakai."));
    // A refusal by the portal keeps the passwords, so the user can change just the name.
    EXPECT_EQ(c.registerPassword(), QStringLiteral("rahasia-sekali"));
}

TEST_F(RunnerAdminConsoleTest, TheCreateFormHandsItsTokenToTheTokenSheetAndStartsAgain)
{
    RunnerAdminConsole &c = signedInConsole();
    auto form = c.createForm();
    form.name = QStringLiteral("Bandung Half Marathon");
    c.setCreateForm(form);
    // While no slug has been typed it follows the name.
    EXPECT_EQ(c.createForm().slug, QStringLiteral("bandung-half-marathon"));
    // Fetched again to get the derived slug. Changing it then marks the slug as typed, and the
    // later name no longer alters it.
    form = c.createForm();
    form.slug = QStringLiteral("bdg-hm");
    c.setCreateForm(form);
    form.name = QStringLiteral("Bandung HM 2026");
    c.setCreateForm(form);
    EXPECT_EQ(c.createForm().slug, QStringLiteral("bdg-hm")) << "a typed slug stays";
    EXPECT_FALSE(c.canCreate());
    form.rightsConfirmed = true;
    c.setCreateForm(form);
    ASSERT_TRUE(c.canCreate());

    run(c.createEvent());
    ASSERT_TRUE(c.route());
    EXPECT_EQ(c.route()->kind, RunnerAdminNativeRoute::Kind::token);
    EXPECT_EQ(c.route()->title, QStringLiteral("Token publikasi event dibuat"));
    // The sheet must show the very token the portal stored for the event.
    EXPECT_EQ(c.route()->token, portal.event(QStringLiteral("bdg-hm"))->publishToken);
    // The form returns to its defaults, not to blanks: the price is 15000 again, and the slug
    // counts as untouched so it will follow the next name.
    EXPECT_EQ(c.createForm().price, QStringLiteral("15000"));
    EXPECT_TRUE(c.createForm().name.isEmpty());
    EXPECT_FALSE(c.createSlugTouched());
    EXPECT_FALSE(c.isCreating());

    // The same values again: the portal refuses, the form keeps them for another try.
    c.setRoute(std::nullopt);
    // The local copy still holds the values that were just used, so the slug bdg-hm now collides.
    c.setCreateForm(form);
    run(c.createEvent());
    EXPECT_EQ(c.createError(), QStringLiteral("Slug event sudah dipakai."));
    EXPECT_EQ(c.createForm().slug, QStringLiteral("bdg-hm"));
    EXPECT_FALSE(c.route());

    // 60 is over the limit of 50 percent. The new slug rules out the duplicate error, and the
    // event must not appear at the portal.
    form.discount = QStringLiteral("60");
    form.slug = QStringLiteral("bdg-hm-2");
    c.setCreateForm(form);
    run(c.createEvent());
    EXPECT_EQ(c.createError(), QStringLiteral("Harga maksimal Rp100.000.000, jumlah foto diskon 0–50, dan diskon 0–50%."));
    EXPECT_FALSE(portal.event(QStringLiteral("bdg-hm-2")));
}

TEST_F(RunnerAdminConsoleTest, OrdersReloadOnTheOrdersTabAndFilterOnlyWithASession)
{
    RunnerAdminConsole &anonymous = makeConsole();
    anonymous.setSelectedTab(RunnerAdminConsole::ordersTab);
    anonymous.model().setOrderFilter(QStringLiteral("paid"));
    // Gives a wrongly started request time to reach the portal before the count is taken.
    spin(50);
    EXPECT_EQ(count("GET", QStringLiteral("/api/admin/orders")), 0);

    // Replaces the anonymous console, which no longer exists from here on.
    RunnerAdminConsole &c = signedInConsole();
    c.model().setOrderFilter(QStringLiteral("paid"));
    spin(20);
    EXPECT_EQ(count("GET", QStringLiteral("/api/admin/orders")), 0) << "the events tab is shown";

    // Opening the tab starts the load. It uses the filter set while the events tab was showing, so
    // only the paid order ord-2 arrives.
    c.setSelectedTab(RunnerAdminConsole::ordersTab);
    ASSERT_TRUE(waitUntil([&] { return count("GET", QStringLiteral("/api/admin/orders")) == 1 && !c.model().isLoading(); }));
    ASSERT_TRUE(waitUntil([&] { return orderIDs(c.model()) == QStringList{QStringLiteral("ord-2")}; }));

    // The same HTTP 500 is met in three ways. Changing the filter and opening the tab each put
    // their own words in front, while a direct reload shows the bare error.
    portal.peer().on("GET", QStringLiteral("/api/admin/orders"), FakeReply::raw(500, "no", "text/plain"));
    c.model().setOrderFilter(QStringLiteral("all"));
    ASSERT_TRUE(waitUntil([&] { return c.model().statusMessage() == QStringLiteral("Filter pesanan gagal dimuat: HTTP 500"); }));
    EXPECT_TRUE(c.model().orders().isEmpty());

    run(c.reloadOrders());
    EXPECT_EQ(c.model().statusMessage(), QStringLiteral("HTTP 500"));

    // Leaves the tab and comes back, so that opening it starts another load.
    c.setSelectedTab(RunnerAdminConsole::eventsTab);
    c.setSelectedTab(RunnerAdminConsole::ordersTab);
    ASSERT_TRUE(waitUntil([&] { return c.model().statusMessage() == QStringLiteral("Pesanan belum berhasil dimuat: HTTP 500"); }));
}

TEST_F(RunnerAdminConsoleTest, ARotatedTokenOpensItsSheetAndAFailureGoesToTheStatusLine)
{
    RunnerAdminConsole &c = signedInConsole();
    // A copy, so it stays valid whatever happens to the model's list during the rotation.
    const RunnerAdminNativeEvent event = c.model().events().first();
    run(c.rotateToken(event));
    ASSERT_TRUE(c.route());
    EXPECT_EQ(c.route()->title, QStringLiteral("Token baru untuk /jakarta-10k-2026"));
    EXPECT_EQ(c.route()->token, portal.event(event.slug)->publishToken);

    // Closes the first sheet, so that a route seen after the failure could only come from the
    // failed call.
    c.setRoute(std::nullopt);
    portal.peer().on("POST", QStringLiteral("/api/admin/events/jakarta-10k-2026/rotate-token"),
                     FakeReply::json(403, QJsonObject{{QStringLiteral("description"), QStringLiteral("Bukan Event Admin.")}}));
    run(c.rotateToken(event));
    EXPECT_FALSE(c.route());
    // The text comes from the reply's description field; there is no sheet to show it on.
    EXPECT_EQ(c.model().statusMessage(), QStringLiteral("Bukan Event Admin."));
}

} // namespace
} // namespace trovara::test
