/*
 * Checks the calculations and rules behind the admin screens, mostly as tables of input and
 * expected result, without a portal or a model. It covers how amounts and tokens are shown, which
 * roles may act on an order, how routes are told apart, and how the forms turn typed text into
 * request bodies. Form results are variants that hold either the usable value or the problem.
 * Reading the wrong alternative with std::get throws, which fails the test.
 */
#include "test_util.h"

#include "core/runner/runner_admin_figures.h"
#include "core/runner/runner_admin_forms.h"
#include "core/runner/runner_admin_native_route.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

namespace trovara {
namespace {

namespace Forms = RunnerAdminForms;

TEST(RunnerAdminFigures, RupiahIsWholeWithHalvesRoundedToEven)
{
    // Exact halves go to the even neighbour: 2.5 becomes 2, 3.5 becomes 4, and 1234567.5 becomes
    // 1234568. 2500.75 is no tie and rounds up as usual. -0.4 must not appear as minus zero, and a
    // value that is not a number shows a dash.
    const QList<QPair<double, QString>> cases = {
        {15000, QStringLiteral("Rp15.000")}, {2.5, QStringLiteral("Rp2")},        {3.5, QStringLiteral("Rp4")},
        {0.5, QStringLiteral("Rp0")},        {-0.4, QStringLiteral("Rp0")},       {1234567.5, QStringLiteral("Rp1.234.568")},
        {2500.75, QStringLiteral("Rp2.501")}, {std::nan(""), QStringLiteral("Rp —")},
    };
    for (const auto &[amount, text] : cases)
        EXPECT_EQ(formatRunnerIDR(amount), text) << amount;
}

TEST(RunnerAdminFigures, APublishTokenShowsInGroupsOfFourCharacters)
{
    EXPECT_EQ(groupedPublishToken(QString()), QString());
    // A token of exactly four characters gets no trailing hyphen; separators stand only between
    // groups.
    EXPECT_EQ(groupedPublishToken(QStringLiteral("abcd")), QStringLiteral("abcd"));
    EXPECT_EQ(groupedPublishToken(QStringLiteral("abcdefghi")), QStringLiteral("abcd-efgh-i"));
    // "é" written as e plus a combining accent is one character.
    EXPECT_EQ(groupedPublishToken(QStringLiteral("abce\u0301fg")), QStringLiteral("abce\u0301-fg"));
}

TEST(RunnerAdminFigures, OrderActionsFollowTheAccountsAndTheEventsRoles)
{
    // An event role without a value stands for an order that carries no role for the account, and
    // the table expects no action to be allowed then.
    struct Case
    {
        const char *status;
        const char *adminRole;
        std::optional<QString> eventRole;
        bool paid;
        bool refund;
    };
    // The account's role and the role on the event both count. Finance may refund a paid order as
    // Finance on the event, but not as Event Admin. Super Admin cannot mark an order as paid even
    // with the Event Admin role. The status is matched with case, so "PAID" allows neither action.
    const Case cases[] = {
        {"pending_payment", "Photographer", QStringLiteral("Event Admin"), true, false},
        {"pending_payment", "Finance", QStringLiteral("Finance"), true, false},
        {"pending_payment", "Super Admin", QStringLiteral("Event Admin"), false, false},
        {"pending_payment", "Operator", QStringLiteral("Event Admin"), false, false},
        {"pending_payment", "Photographer", std::nullopt, false, false},
        {"paid", "Finance", QStringLiteral("Finance"), false, true},
        {"paid", "Finance", QStringLiteral("Event Admin"), false, false},
        {"PAID", "Finance", QStringLiteral("Finance"), false, false},
    };
    for (const Case &c : cases) {
        RunnerAdminNativeOrder order;
        order.status = QString::fromLatin1(c.status);
        order.eventRole = c.eventRole;
        const QString role = QString::fromLatin1(c.adminRole);
        // Both permissions are checked on every row, so each case also shows that the other action
        // stays closed.
        EXPECT_EQ(RunnerAdminRoles::canMarkPaid(order, role), c.paid) << c.status << " " << c.adminRole;
        EXPECT_EQ(RunnerAdminRoles::canRefund(order, role), c.refund) << c.status << " " << c.adminRole;
    }
    // The badge is only a display form, with the underscore turned into a space and the letters
    // into capitals. Comparisons have to use the raw status.
    EXPECT_EQ(orderStatusBadgeText(QStringLiteral("pending_payment")), QStringLiteral("PENDING PAYMENT"));
    // Role names and filter values are matched exactly: a lower-case "event admin" is no creator,
    // and "Paid" gives no filter.
    EXPECT_FALSE(RunnerAdminRoles::isCreator(QStringLiteral("event admin")));
    EXPECT_EQ(RunnerAdminOrderFilters::fromRawValue(QStringLiteral("all")), RunnerAdminOrderFilter::all);
    EXPECT_FALSE(RunnerAdminOrderFilters::fromRawValue(QStringLiteral("Paid")));
}

TEST(RunnerAdminFigures, RoutesAreToldApartByTheirIdentity)
{
    RunnerAdminNativeEvent event;
    event.slug = QStringLiteral("run");
    // The purge flag is part of the identity. Without it, the plain and the purging deletion of
    // one event would count as the same route.
    EXPECT_EQ(RunnerAdminNativeRoute::deletion(event, true).id(), QStringLiteral("delete-run-true"));
    EXPECT_NE(RunnerAdminNativeRoute::deletion(event, true), RunnerAdminNativeRoute::deletion(event, false));
    // The first argument is the same in both, so the second one alone has to make the routes
    // differ.
    EXPECT_NE(RunnerAdminNativeRoute::publishToken(QStringLiteral("T"), QStringLiteral("a")),
              RunnerAdminNativeRoute::publishToken(QStringLiteral("T"), QStringLiteral("b")));
    RunnerAdminNativeOrder order;
    order.orderID = QStringLiteral("ord-1");
    EXPECT_EQ(RunnerAdminNativeRoute::orderAction(order, false).id(), QStringLiteral("order-ord-1-false"));
    EXPECT_EQ(RunnerAdminNativeRoute::faceIndexer().id(), QStringLiteral("face-indexer"));
}

TEST(RunnerAdminForms, TheSlugFollowsTheName)
{
    // Separators at either end are dropped and accented letters lose their accents. In the last
    // case 49 letters plus "-b" would make 51 characters; the expected slug is the 49 letters
    // alone, so shortening must not leave a hyphen at the end.
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("Jakarta 10K 2026"), QStringLiteral("jakarta-10k-2026")},
        {QStringLiteral("  --Run!!"), QStringLiteral("run")},
        {QStringLiteral("Café Ñandú à Bali"), QStringLiteral("cafe-nandu-a-bali")},
        {QString(49, QLatin1Char('a')) + QStringLiteral(" b"), QString(49, QLatin1Char('a'))},
    };
    for (const auto &[name, slug] : cases)
        EXPECT_EQ(Forms::derivedSlug(name), slug) << name.toStdString();
    // Three characters are enough and two are not. Nothing is trimmed here, and the final line
    // break must be refused as well, which a pattern ending in a plain $ would let through.
    EXPECT_TRUE(Forms::isCreatableSlug(QStringLiteral("ab1")));
    EXPECT_FALSE(Forms::isCreatableSlug(QStringLiteral("ab")));
    EXPECT_FALSE(Forms::isCreatableSlug(QStringLiteral(" jakarta-10k")));
    EXPECT_FALSE(Forms::isCreatableSlug(QStringLiteral("jakarta-10k\n")));
}

TEST(RunnerAdminForms, FiguresAreReadAsThePosixLocaleReadsThem)
{
    // The readPrice of a failing row is a filler and is never compared.
    struct Case
    {
        const char *price;
        const char *threshold;
        const char *discount;
        std::optional<Forms::PricingProblem> problem;
        double readPrice;
    };
    // The point is a decimal mark, so "15.000" reads as fifteen and not fifteen thousand.
    // Exponents and a leading plus are accepted, but a comma, a leading space or an empty field is
    // unreadable, as is "5.0" where a whole number is needed. The limits themselves are allowed:
    // 100000000 for the price and 50 for the other two pass, while one more in the price or the
    // threshold is out of range.
    const Case cases[] = {
        {"15000", "5", "10", std::nullopt, 15000},
        {"15.000", "5", "10", std::nullopt, 15},
        {"1e5", "+5", "0", std::nullopt, 100000},
        {"100000000", "50", "50", std::nullopt, 1e8},
        {"15,000", "5", "10", Forms::PricingProblem::unreadable, 0},
        {" 15000", "5", "10", Forms::PricingProblem::unreadable, 0},
        {"", "5", "10", Forms::PricingProblem::unreadable, 0},
        {"15000", "5.0", "10", Forms::PricingProblem::unreadable, 0},
        {"100000001", "5", "10", Forms::PricingProblem::outOfRange, 0},
        {"-1", "5", "10", Forms::PricingProblem::outOfRange, 0},
        {"15000", "51", "10", Forms::PricingProblem::outOfRange, 0},
        {"15000", "5", "-1", Forms::PricingProblem::outOfRange, 0},
    };
    for (const Case &c : cases) {
        const auto read = Forms::readPricing(QString::fromLatin1(c.price), QString::fromLatin1(c.threshold),
                                             QString::fromLatin1(c.discount));
        // The alternative is checked with ASSERT before std::get, so a wrong result is reported
        // with its input instead of as an exception.
        if (c.problem) {
            ASSERT_TRUE(std::holds_alternative<Forms::PricingProblem>(read)) << c.price << " " << c.threshold << " " << c.discount;
            EXPECT_EQ(std::get<Forms::PricingProblem>(read), *c.problem) << c.price;
        } else {
            ASSERT_TRUE(std::holds_alternative<Forms::Pricing>(read)) << c.price << " " << c.threshold;
            EXPECT_EQ(std::get<Forms::Pricing>(read).pricePerPhoto, c.readPrice);
        }
    }
}

TEST(RunnerAdminForms, TheEventFormsSendTheirFixedKeys)
{
    Forms::CreateEventForm create;
    create.name = QStringLiteral("  Bandung HM ");
    create.slug = QStringLiteral("bandung-hm");
    // A date of nothing but spaces counts as no date and is sent as null, and the key stays in the
    // body.
    create.date = QStringLiteral("  ");
    create.faceSearchEnabled = true;
    const QJsonObject body = std::get<QJsonObject>(create.payload());
    // Counting the keys catches one that is added or lost without a check of its own.
    EXPECT_EQ(body.size(), 13);
    EXPECT_EQ(body.value(QStringLiteral("name")).toString(), QStringLiteral("Bandung HM"));
    EXPECT_TRUE(body.value(QStringLiteral("eventDate")).isNull());
    // The form was only given faceSearchEnabled, yet the consent key goes out as true as well.
    EXPECT_EQ(body.value(QStringLiteral("faceSearchConsentConfirmed")), QJsonValue(true));
    EXPECT_EQ(body.value(QStringLiteral("published")), QJsonValue(true));
    // payload() builds a body even while canSubmit() is false, so callers must ask canSubmit()
    // before sending.
    EXPECT_FALSE(create.canSubmit()) << "the rights box is not ticked";
    create.price = QStringLiteral("abc");
    EXPECT_EQ(std::get<QString>(create.payload()),
              QStringLiteral("Harga, jumlah foto diskon, dan persentase diskon harus berupa angka yang valid."));

    RunnerAdminNativeEvent event;
    event.slug = QStringLiteral("run");
    event.name = QStringLiteral("Run");
    // The settings form cuts the fraction off, giving 2500, whereas formatRunnerIDR shows the same
    // amount as Rp2.501. Saving the form then sends 2500.
    event.pricePerPhoto = 2500.75;
    // A stored 2 does not count as switched on, so the value cannot simply be converted to bool,
    // which would make it true.
    event.faceSearchEnabled = 2;
    event.description = QStringLiteral("\nInfo\n");
    Forms::EventSettingsForm settings = Forms::EventSettingsForm::from(event);
    EXPECT_EQ(settings.price, QStringLiteral("2500"));
    // The event above sets neither threshold nor status, so these are the form's fallbacks: "0"
    // and "draft".
    EXPECT_EQ(settings.threshold, QStringLiteral("0"));
    EXPECT_EQ(settings.status, QStringLiteral("draft"));
    EXPECT_FALSE(settings.faceSearchEnabled);
    settings.eventDate = QString();
    const QJsonObject saved = std::get<QJsonObject>(settings.payload());
    EXPECT_EQ(saved.size(), 10);
    // The description keeps its outer line breaks, unlike the name in the create form, which is
    // trimmed.
    EXPECT_EQ(saved.value(QStringLiteral("description")).toString(), QStringLiteral("\nInfo\n"));
    EXPECT_TRUE(saved.value(QStringLiteral("eventDate")).isNull());
    EXPECT_EQ(saved.value(QStringLiteral("pricePerPhoto")).toDouble(), 2500);
    // 51 is readable but one above the limit, so the message differs from the one for text that is
    // no number.
    settings.discount = QStringLiteral("51");
    EXPECT_EQ(std::get<QString>(settings.payload()), QStringLiteral("Harga, jumlah foto diskon, atau persentase diskon tidak valid."));
    settings.name = QStringLiteral(" ab ");
    EXPECT_FALSE(settings.canSave());
}

TEST(RunnerAdminForms, RegistrationAndDeletionAreCheckedExactly)
{
    const QString name = QStringLiteral("Username harus 3–32 karakter dan diawali huruf atau angka.");
    const QString twelve = QStringLiteral("rahasia-1234");
    // The username may have 3 to 32 characters from a limited set, so 33 letters or an accented
    // one fail. " rahasia-12" has only eleven characters even with its leading space. In the
    // seventh row the two passwords spell "é" differently, as one code point and as e plus an
    // accent; they count as equal and long enough. No value means no problem was found.
    const QList<std::tuple<QString, QString, QString, bool, std::optional<QString>>> cases = {
        {Forms::registrationUsername(QStringLiteral("  Foto.Grafer_01 ")), twelve, twelve, true, std::nullopt},
        {QStringLiteral("ab"), twelve, twelve, true, name},
        {QStringLiteral("_abc"), twelve, twelve, true, name},
        {QString(33, QLatin1Char('a')), twelve, twelve, true, name},
        {QStringLiteral("fotográfer"), twelve, twelve, true, name},
        {QString(32, QLatin1Char('a')), QStringLiteral(" rahasia-12"), QStringLiteral(" rahasia-12"), true,
         QStringLiteral("Kata sandi minimal 12 karakter.")},
        {QStringLiteral("abc"), QStringLiteral("rahasia-123\u00e9"), QStringLiteral("rahasia-123e\u0301"), true, std::nullopt},
        {QStringLiteral("abc"), twelve, twelve + QLatin1Char('x'), true, QStringLiteral("Kata sandi dan ulangannya tidak sama.")},
        {QStringLiteral("abc"), twelve, twelve, false, QStringLiteral("Setujui syarat dan kebijakan privasi terlebih dahulu.")},
    };
    for (const auto &[user, password, confirmation, consent, problem] : cases)
        EXPECT_EQ(Forms::registrationProblem(user, password, confirmation, consent), problem) << user.toStdString();

    RunnerAdminNativeEvent event;
    event.slug = QStringLiteral("jakarta-10k");
    // The slug must be typed exactly, without trimming or ignoring case. The phrase may stay empty
    // for a plain deletion, but a purge also needs it in capitals.
    EXPECT_TRUE(Forms::canConfirmDeletion(event, false, QStringLiteral("jakarta-10k"), {}));
    EXPECT_FALSE(Forms::canConfirmDeletion(event, false, QStringLiteral("Jakarta-10k"), {}));
    EXPECT_FALSE(Forms::canConfirmDeletion(event, false, QStringLiteral("jakarta-10k "), {}));
    EXPECT_FALSE(Forms::canConfirmDeletion(event, true, QStringLiteral("jakarta-10k"), QStringLiteral("hapus semua pesanan")));
    EXPECT_TRUE(Forms::canConfirmDeletion(event, true, QStringLiteral("jakarta-10k"), QStringLiteral("HAPUS SEMUA PESANAN")));
}

} // namespace
} // namespace trovara
