/*
 * Runs the admin model's event and order calls against a fake portal and checks three things: the
 * requests that arrive, the value or error that comes back, and the lists and status text the
 * model shows afterwards. Each test signs in through the shared helper, which empties the request
 * log, so counts and first() see only later traffic. A reply scripted on the peer stands in for
 * the portal's own route until installDefaultRoutes() puts that route back. Most scenarios build
 * on the portal state left by the steps above them, so the order inside a test matters.
 */
#include "runner_admin_fixture.h"

namespace trovara::test {
namespace {

using Model = RunnerAdminNativeModel;

class RunnerAdminEvents : public RunnerAdminTest
{
protected:
    // Restores the session before handing the model out, then clears the log. Without that last
    // step the requests made while restoring would be counted as the test's own, and checks on
    // first() would look at the wrong request.
    Model &signedInModel(const QString &username = QStringLiteral("fotografer01"),
                         const QString &role = QStringLiteral("Photographer"))
    {
        signedIn(username, role);
        Model &m = makeModel();
        run(m.restoreSession());
        portal.peer().clearRequests();
        return m;
    }

    // The eventDate key is present with an explicit null. QJsonObject equality tells a null value
    // from a missing key, so comparing this object with the posted body also proves that the null
    // is sent.
    static QJsonObject createPayload(const QString &slug)
    {
        return QJsonObject{{QStringLiteral("name"), QStringLiteral("Bandung Half Marathon")},
                           {QStringLiteral("slug"), slug},
                           {QStringLiteral("eventDate"), QJsonValue::Null},
                           {QStringLiteral("pricePerPhoto"), 20000.0},
                           {QStringLiteral("bundleThreshold"), 5},
                           {QStringLiteral("bundleDiscountPercent"), 10},
                           {QStringLiteral("currency"), QStringLiteral("IDR")},
                           {QStringLiteral("rightsConfirmed"), true},
                           {QStringLiteral("faceSearchEnabled"), false},
                           {QStringLiteral("faceSearchConsentConfirmed"), false},
                           {QStringLiteral("published"), true}};
    }
};

TEST_F(RunnerAdminEvents, TheEventCaptionSaysHowTheListIsScoped)
{
    Model &m = signedInModel();
    struct Case
    {
        QJsonObject envelope;
        QString label;
    };
    // Any one of three differently named envelope fields is enough for the owner caption. The
    // values are matched with case: "Owned" together with owner_scoped false gives the member
    // caption, as does an envelope that says nothing about scope.
    const Case cases[] = {
        {QJsonObject{{QStringLiteral("owner_scoped"), true}}, Model::ownerScopeLabel},
        {QJsonObject{{QStringLiteral("scope"), QStringLiteral("owned")}}, Model::ownerScopeLabel},
        {QJsonObject{{QStringLiteral("photographerScope"), QStringLiteral("created")}}, Model::ownerScopeLabel},
        {QJsonObject{{QStringLiteral("scope"), QStringLiteral("Owned")}, {QStringLiteral("owner_scoped"), false}}, Model::memberScopeLabel},
        {QJsonObject{}, Model::memberScopeLabel},
    };
    // One model serves all cases, so the caption has to be worked out anew on each reload; the
    // step from the third case to the fourth would fail if an owner caption stuck. An envelope
    // without an event list still counts as a successful, empty load.
    for (const Case &c : cases) {
        portal.peer().on("GET", QStringLiteral("/api/admin/events"), FakeReply::json(200, c.envelope));
        ASSERT_TRUE(run(m.reloadEvents()));
        EXPECT_TRUE(m.events().isEmpty());
        EXPECT_EQ(m.eventScopeLabel(), c.label);
    }
    // A reply that cannot be read fails the reload and switches to the hidden caption, so the
    // member caption from the last good case does not linger.
    portal.peer().on("GET", QStringLiteral("/api/admin/events"), FakeReply::garbage());
    EXPECT_FALSE(run(m.reloadEvents()));
    EXPECT_EQ(m.eventScopeLabel(), Model::hiddenScopeLabel);
}

TEST_F(RunnerAdminEvents, ACreatedEventsTokenIsKeptEvenWhenTheListReloadFails)
{
    Model &m = signedInModel();
    const QString status = QStringLiteral("Event berhasil dibuat. Salin token publikasi sekarang; token ini hanya ditampilkan sekali.");

    const auto created = run(m.createEvent(createPayload(QStringLiteral("bandung-hm-2026"))));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->publishToken, portal.event(QStringLiteral("bandung-hm-2026"))->publishToken);
    EXPECT_FALSE(created->reloadError);
    EXPECT_EQ(portal.peer().requests("POST", QStringLiteral("/api/admin/events")).first().json(),
              createPayload(QStringLiteral("bandung-hm-2026")));
    // The event already on the portal plus the new one makes two, which shows that the model
    // fetched the list again after creating.
    EXPECT_EQ(eventSlugs(*model).size(), 2);
    EXPECT_EQ(m.statusMessage(), status);

    // Only the GET route is broken. The POST still reaches the portal, so the event is really
    // created and only the reload that follows fails.
    portal.peer().on("GET", QStringLiteral("/api/admin/events"), FakeReply::raw(500, "oops", "text/plain"));
    const auto unlisted = run(m.createEvent(createPayload(QStringLiteral("solo-run-2026"))));
    ASSERT_TRUE(unlisted);
    EXPECT_EQ(unlisted->publishToken, portal.event(QStringLiteral("solo-run-2026"))->publishToken);
    // A failed reload travels inside a successful result. If it turned the whole call into an
    // error, the caller would lose a token that the status text says is shown only once.
    ASSERT_TRUE(unlisted->reloadError);
    EXPECT_EQ(unlisted->reloadError->message, QStringLiteral("HTTP 500"));
    // The list is emptied when its reload fails, so the events loaded earlier are not left on show
    // as if current.
    EXPECT_TRUE(m.events().isEmpty());
    EXPECT_EQ(m.statusMessage(), status + QStringLiteral(" Daftar event belum berhasil dimuat: HTTP 500"));

    // The default routes return so that the refusal comes from the portal itself. Its 409 also
    // confirms that solo-run-2026 was stored above, although the list could not be loaded at the
    // time.
    portal.installDefaultRoutes();
    const auto duplicate = run(m.createEvent(createPayload(QStringLiteral("solo-run-2026"))));
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message, QStringLiteral("Slug event sudah dipakai."));
    EXPECT_EQ(duplicate.error().httpStatusCode, 409);

    // A 201 reply without a token is still a success, with an empty token in the result. Callers
    // must therefore check for an empty string before showing it.
    portal.peer().on("POST", QStringLiteral("/api/admin/events"), FakeReply::json(201, QJsonObject{{QStringLiteral("ok"), true}}));
    EXPECT_EQ(run(m.createEvent(createPayload(QStringLiteral("x-y-z"))))->publishToken, QString());
}

TEST_F(RunnerAdminEvents, SettingsAndTokenRotationTalkToTheEventsOwnRoutes)
{
    Model &m = signedInModel();
    const QString slug = QStringLiteral("jakarta-10k-2026");
    const QJsonObject settings{{QStringLiteral("name"), QStringLiteral("Jakarta 10K")}, {QStringLiteral("status"), QStringLiteral("archived")}};
    ASSERT_TRUE(run(m.saveSettings(slug, settings)));
    EXPECT_EQ(portal.peer().requests("POST", QStringLiteral("/api/admin/events/jakarta-10k-2026/settings")).first().json(), settings);
    EXPECT_EQ(m.events().first().status, QStringLiteral("archived"));
    EXPECT_EQ(m.statusMessage(), QStringLiteral("Pengaturan event /jakarta-10k-2026 berhasil disimpan."));

    // Read the old token before rotating, because the portal's record holds the new one
    // afterwards.
    const QString before = portal.event(slug)->publishToken;
    portal.peer().clearRequests();
    const auto rotated = run(m.rotateToken(slug));
    ASSERT_TRUE(rotated);
    EXPECT_NE(*rotated, before);
    EXPECT_EQ(*rotated, portal.event(slug)->publishToken);
    // The request carries an empty JSON object, not an empty body. Rotation also leaves the event
    // list alone, as the zero GET count shows.
    EXPECT_EQ(portal.peer().requests().first().body, "{}");
    EXPECT_EQ(count("GET", QStringLiteral("/api/admin/events")), 0);
    EXPECT_EQ(m.statusMessage(),
              QStringLiteral("Token baru dibuat. Token lama langsung tidak berlaku. Perbarui token di Trovara jika diperlukan."));

    // The refusal is reported only through the returned error. The status text keeps the message
    // of the last success, whose first ten characters are "Token baru".
    const auto refused = run(m.saveSettings(slug, QJsonObject{{QStringLiteral("status"), QStringLiteral("hidden")}}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, QStringLiteral("Status event tidak dikenal."));
    EXPECT_EQ(m.statusMessage().left(10), QStringLiteral("Token baru"));
}

TEST_F(RunnerAdminEvents, DeletingAnEventWithOrdersNeedsItsOrderHistoryPurged)
{
    Model &m = signedInModel();
    const QString slug = QStringLiteral("jakarta-10k-2026");
    // Without the purge flag the request has no body at all, and the portal answers 409 because
    // this event has orders.
    const auto plain = run(m.deleteEvent(slug, false));
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().httpStatusCode, 409);
    EXPECT_TRUE(portal.peer().requests().last().body.isEmpty());

    portal.peer().clearRequests();
    // Purging sends the slug a second time in the body as confirmation, next to the flag. The
    // orders are then fetched again along with the events, since the deletion removed some of
    // them.
    ASSERT_TRUE(run(m.deleteEvent(slug, true)));
    EXPECT_EQ(portal.peer().requests().first().json(),
              (QJsonObject{{QStringLiteral("confirmSlug"), slug}, {QStringLiteral("deleteOrderHistory"), true}}));
    EXPECT_TRUE(m.events().isEmpty() && m.orders().isEmpty());
    EXPECT_EQ(count("GET", QStringLiteral("/api/admin/orders")), 1);
    EXPECT_EQ(m.statusMessage(),
              QStringLiteral("Event dan riwayat pesanan dihapus dari Runner. File asli Lumora/Google Drive tidak dihapus."));

    // Without a session in the model only the events are reloaded.
    portal.addEvent(event(QStringLiteral("kosong"), QStringLiteral("Tanpa Pesanan")), {{QStringLiteral("fotografer01"), QStringLiteral("Event Admin")}});
    // The stored identity has to go before the next model is made, so that the model starts
    // without a session.
    keychain.remove(RunnerAdminTransport::identityKeychainKey);
    Model &anonymous = makeModel();
    ASSERT_FALSE(anonymous.session());
    portal.peer().clearRequests();
    ASSERT_TRUE(run(anonymous.deleteEvent(QStringLiteral("kosong"), false)));
    EXPECT_EQ(count("GET", QStringLiteral("/api/admin/events")), 1);
    EXPECT_EQ(count("GET", QStringLiteral("/api/admin/orders")), 0);
    EXPECT_EQ(anonymous.statusMessage(), QStringLiteral("Event dihapus dari Runner. File asli Lumora/Google Drive tidak dihapus."));
}

TEST_F(RunnerAdminEvents, OrdersAreMarkedAndReloadedWithTheCurrentFilter)
{
    Model &m = signedInModel(QStringLiteral("keuangan01"), QStringLiteral("Finance"));
    // The starting filter is pending_payment, so ord-2 is not listed at first.
    EXPECT_EQ(orderIDs(*model), QStringList{QStringLiteral("ord-1")});

    // The reload keeps the pending_payment filter. Now that ord-1 is paid it no longer matches,
    // and the list becomes empty although the order still exists.
    ASSERT_TRUE(run(m.markOrderPaid(QStringLiteral("ord-1"))));
    EXPECT_EQ(portal.peer().requests("GET", QStringLiteral("/api/admin/orders")).last().rawQuery, QStringLiteral("status=pending_payment"));
    EXPECT_TRUE(m.orders().isEmpty());
    EXPECT_EQ(m.statusMessage(), QStringLiteral("Pesanan ord-1 ditandai lunas."));

    // Under the paid filter ord-2 drops out once it is refunded, which leaves ord-1, marked as
    // paid a few lines above.
    m.setOrderFilter(QStringLiteral("paid"));
    ASSERT_TRUE(run(m.markOrderRefunded(QStringLiteral("ord-2"))));
    EXPECT_EQ(orderIDs(*model), QStringList{QStringLiteral("ord-1")});
    EXPECT_EQ(m.statusMessage(), QStringLiteral("Status pesanan ord-2 dicatat sebagai refund. Pengembalian dana tetap dilakukan di kanal pembayaran."));

    const auto again = run(m.markOrderRefunded(QStringLiteral("ord-2")));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, QStringLiteral("Status pesanan tidak dapat diubah."));
    EXPECT_EQ(m.statusMessage().left(14), QStringLiteral("Status pesanan"));

    // The reply never completes, so the reload can end only by timing out. The shorter limit is
    // set before the second model is made. Only the start of the message is compared, which leaves
    // the rest of the wording open.
    portal.peer().on("GET", QStringLiteral("/api/admin/orders"), FakeReply::stall().withDelay(std::chrono::milliseconds(0)));
    timeoutMs = 200;
    Model &slow = makeModel();
    const auto stalled = run(slow.reloadOrders());
    ASSERT_FALSE(stalled);
    EXPECT_TRUE(stalled.error().message.startsWith(RunnerAdminNativeAPIError::unreachablePrefix));
    EXPECT_TRUE(slow.orders().isEmpty());
}

} // namespace
} // namespace trovara::test
