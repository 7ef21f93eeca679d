/*
 * Covers how the sync service gets an account's event catalogue and what it does with it. Two
 * plain tests feed JSON straight to the event readers and the sorter. The others drive
 * refreshEvents against the fake portal, then compare the service's selection, status text and
 * event list with the requests the portal received and the preferences left behind. A refresh can
 * rewrite the saved selection and delete face consent and face signatures, so several tests seed
 * those preferences first and check exactly what survives.
 */
#include "manual_clock.h"
#include "runner_portal_sync_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace trovara {
namespace {

using test::FakeReply;
using test::RunnerPortalSyncTest;
using test::run;

// Malformed text gives an empty object instead of an error, so a typo in a row shows up as an
// event that fails to read.
QJsonObject parse(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(RunnerPortalEventReading, FieldsAreReadTolerantly)
{
    // An empty optional means the value must come out as unknown, not as zero or false. Halves
    // round away from zero: 15000.5 becomes 15001 and -15000.5 becomes -15001. A digit string is
    // accepted, but a thousands dot, a leading space or a number too large for qint64 leaves no
    // price. The face flag ignores case and outer spaces, and an unknown word leaves it unset. A
    // numeric date is kept as text.
    const struct
    {
        const char *json;
        std::optional<qint64> price;
        std::optional<bool> face;
        std::optional<QString> date;
    } cases[] = {
        {R"({"slug":"a","name":"A","price_per_photo":15000.5,"face_search_enabled":" YES "})", 15001, true, {}},
        {R"({"slug":"a","name":"A","pricePerPhoto":-15000.5,"faceSearchEnabled":0})", -15001, false, {}},
        {R"({"slug":"a","name":"A","price_per_photo":"15000","face_search_enabled":"mungkin"})", 15000, {}, {}},
        {R"({"slug":"a","name":"A","price_per_photo":"15.000","face_search_enabled":true,"event_date":20260308})", {}, true, QStringLiteral("20260308")},
        {R"({"slug":"a","name":"A","price_per_photo":" 15000","face_search_enabled":null,"event_date":"2026-03-08"})", {}, {}, QStringLiteral("2026-03-08")},
        {R"({"slug":"a","name":"A","price_per_photo":"99999999999999999999"})", {}, {}, {}},
    };
    for (const auto &c : cases) {
        const std::optional<RunnerPortalEvent> event = RunnerPortalEvent::fromJson(parse(c.json));
        // Stops the test here, because the checks below dereference the optional.
        ASSERT_TRUE(event) << c.json;
        EXPECT_EQ(event->pricePerPhoto, c.price) << c.json;
        EXPECT_EQ(event->faceSearchEnabled, c.face) << c.json;
        EXPECT_EQ(event->eventDate, c.date) << c.json;
    }
    // A slug without a name is not an event.
    EXPECT_FALSE(RunnerPortalEvent::fromJson(parse(R"({"slug":"a"})")));
    // One bad entry, here a slug that is a number, rejects the whole list instead of being
    // skipped.
    EXPECT_FALSE(RunnerPortalAdminEventsEnvelope::fromReply(R"({"events":[{"slug":"a","name":"A"},{"slug":1,"name":"B"}]})"));
    // A missing events key is a valid, empty list, unlike a malformed entry.
    EXPECT_TRUE(RunnerPortalAdminEventsEnvelope::fromReply(R"({"scope":"owned"})")->events.isEmpty());
}

TEST(RunnerPortalEventReading, CatalogueOrderIgnoresCaseThenUsesTheSlug)
{
    // "bali" and "Bali" tie once case is ignored, so their slugs decide and b comes before z. The
    // input order has them the other way round, so a sort that merely kept ties in place would
    // fail.
    QList<RunnerPortalEvent> events = {{QStringLiteral("z"), QStringLiteral("bali")},
                                       {QStringLiteral("b"), QStringLiteral("Bali")},
                                       {QStringLiteral("c"), QStringLiteral("Ambon")},
                                       {QStringLiteral("a"), QStringLiteral("cirebon")}};
    RunnerPortalEvent::sortForCatalogue(events);
    QStringList slugs;
    for (const auto &e : events)
        slugs << e.slug;
    EXPECT_EQ(slugs, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("z"), QStringLiteral("a")}));
}

TEST_F(RunnerPortalSyncTest, RefreshSendsTheAdminCookieAndKeepsASavedSelection)
{
    // The saved slug is in upper case while the portal lists it in lower case. The refresh has to
    // match the two and write the listed spelling back to the preferences.
    defaults->set(RunnerPortalSyncService::eventKey, QStringLiteral("JAKARTA-10K-2026"));
    // SetUp built its service before the key was set, so a new one is made to start from the saved
    // value, as after a restart.
    makeService();
    signedIn();
    // The extra slash must not end up in the request path, which is checked below. An unforced
    // refresh still sends here because this service has had no success yet.
    run(service->refreshEvents(endpoint() + QStringLiteral("/"), false));
    ASSERT_EQ(service->availableEvents().size(), 2);
    EXPECT_EQ(service->availableEvents().first().slug, bali); // "Bali Run" before "Jakarta"
    // The portal sends 1 for this flag, which reads as true.
    EXPECT_EQ(service->availableEvents().last().faceSearchEnabled, true);
    EXPECT_EQ(service->selectedEventSlug(), jakarta);
    EXPECT_EQ(defaults->stringValue(RunnerPortalSyncService::eventKey), jakarta);
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Event aktif dimuat: Jakarta 10K 2026 • /jakarta-10k-2026. 2 event tersedia."));
    EXPECT_TRUE(service->hasLoadedEvents());
    EXPECT_FALSE(service->isLoadingEvents());
    const auto request = portal.peer().requests("GET", QStringLiteral("/api/admin/events")).last();
    EXPECT_TRUE(request.header("Cookie").startsWith("qv_runner_admin="));
    EXPECT_EQ(request.header("Cache-Control"), "no-store");
}

TEST_F(RunnerPortalSyncTest, AnUnforcedRefreshWithinTwoMinutesOfASuccessSendsNothing)
{
    // The two-minute window is crossed by moving this clock, so the test does not wait.
    test::ManualClock clock;
    signedIn();
    run(service->refreshEvents(endpoint(), false));
    EXPECT_EQ(eventListRequests(), 1);
    // A marker text: a skipped refresh must leave the status alone too, not only send nothing.
    service->setStatusMessage(QStringLiteral("tetap"));
    clock.advance(std::chrono::seconds(119));
    // 119 seconds is just inside the window. The added slash and space still count as the same
    // address, otherwise this would be a new endpoint and a second request.
    run(service->refreshEvents(endpoint() + QStringLiteral("/ "), false));
    EXPECT_EQ(eventListRequests(), 1);
    EXPECT_EQ(service->statusMessage(), QStringLiteral("tetap"));
    // Forcing ignores the window.
    run(service->refreshEvents(endpoint(), true));
    EXPECT_EQ(eventListRequests(), 2);
    // This is 121 seconds after the forced refresh and 240 after the first one, so the window has
    // passed whichever of them it is counted from.
    clock.advance(std::chrono::seconds(121));
    run(service->refreshEvents(endpoint(), false));
    EXPECT_EQ(eventListRequests(), 3);
}

TEST_F(RunnerPortalSyncTest, AddressesOutsideTheRuleAreRefusedWithoutARequest)
{
    // One address for each reason to refuse: plain HTTP, a path after the host, and text that is
    // no URL.
    for (const QString &address : {QStringLiteral("http://runner.example"), QStringLiteral("https://runner.example/api"),
                                   QStringLiteral("bukan alamat")}) {
        // Forced, so the two-minute window cannot be what stops the refresh.
        run(service->refreshEvents(address, true));
        EXPECT_EQ(service->statusMessage(), QStringLiteral("URL Worker tidak valid. Gunakan alamat HTTPS Trovara Runner."));
    }
    EXPECT_EQ(eventListRequests(), 0);
    EXPECT_FALSE(service->hasLoadedEvents());
}

TEST_F(RunnerPortalSyncTest, AnotherHostGetsNoCookieAndARefusalClearsTheSelectionAndItsFaceState)
{
    loadCatalogue();
    service->selectEvent(jakarta);
    // Consent is stored per event, under the prefix, a dot and the slug.
    const QString consentKey = RunnerPortalSyncService::faceConsentKeyPrefix + QStringLiteral(".") + jakarta;
    defaults->set(consentKey, true);
    // Signature keys have the form kind|slug|record. Losing the selection must drop the face entry
    // of that event and leave its metadata entry.
    defaults->set(RunnerPortalSyncService::syncedKey,
                  QVariantMap{{QStringLiteral("face|jakarta-10k-2026|r1"), QStringLiteral("a")},
                              {QStringLiteral("metadata|jakarta-10k-2026|r1"), QStringLiteral("b")}});

    // The same server under another host name. The admin cookie belongs to the host the service
    // was built with, so this request goes out without it and the portal refuses.
    QUrl other = portal.url();
    other.setHost(QStringLiteral("localhost"));
    run(service->refreshEvents(other.toString(), true));
    EXPECT_FALSE(portal.peer().requests().last().hasHeader("Cookie"));
    EXPECT_TRUE(service->statusMessage().startsWith(QStringLiteral("Daftar Event privat memerlukan login Trovara Runner.")));
    EXPECT_TRUE(service->availableEvents().isEmpty());
    EXPECT_EQ(service->selectedEventSlug(), QString());
    EXPECT_FALSE(defaults->contains(RunnerPortalSyncService::eventKey));
    EXPECT_FALSE(defaults->contains(consentKey));
    EXPECT_EQ(service->syncedSignatures().keys(), QStringList{QStringLiteral("metadata|jakarta-10k-2026|r1")});
}

TEST_F(RunnerPortalSyncTest, FailedRepliesReport)
{
    // Nobody is signed in here: scripted replies are returned whether or not a cookie is sent. The
    // redirect must be reported as its own status, not followed to the other host.
    const struct
    {
        FakeReply reply;
        QString status;
    } cases[] = {
        {FakeReply::json(500, QJsonObject{}), QStringLiteral("Gagal memuat event privat (HTTP 500). Periksa koneksi dan deployment Worker.")},
        {FakeReply::raw(200, "<html>"), QStringLiteral("Gagal memuat daftar event: Data dari Worker tidak sesuai format yang diharapkan.")},
        {FakeReply::redirect(302, QStringLiteral("https://elsewhere.example/")), QStringLiteral("Gagal memuat event privat (HTTP 302). Periksa koneksi dan deployment Worker.")},
    };
    for (const auto &c : cases) {
        portal.peer().on("GET", QStringLiteral("/api/admin/events"), c.reply);
        run(service->refreshEvents(endpoint(), true));
        EXPECT_EQ(service->statusMessage(), c.status);
        // The flag holds even though no load has succeeded in this test, so it cannot be read as
        // proof that a list arrived.
        EXPECT_TRUE(service->hasLoadedEvents());
    }
    portal.peer().on("GET", QStringLiteral("/api/admin/events"), FakeReply::drop());
    run(service->refreshEvents(endpoint(), true));
    // Only the opening words are compared; the text that follows them for a dropped connection is
    // left open.
    EXPECT_TRUE(service->statusMessage().startsWith(QStringLiteral("Gagal memuat daftar event: ")));
}

TEST_F(RunnerPortalSyncTest, SelectionFollowsTheList)
{
    // A single event is chosen by itself only when nothing was selected.
    portal.peer().on("GET", QStringLiteral("/api/admin/events"),
                     FakeReply::json(200, QJsonObject{{QStringLiteral("events"), QJsonArray{event(bali, QStringLiteral("Bali Run 2026"), 0)}}}));
    run(service->refreshEvents(endpoint(), true));
    EXPECT_EQ(service->selectedEventSlug(), bali);
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Event aktif otomatis: Bali Run 2026 • /bali-run-2026."));

    // A selection that is missing from the list is cleared, and the single remaining event does
    // not take its place: the user has to choose again.
    service->selectEvent(jakarta);
    run(service->refreshEvents(endpoint(), true));
    EXPECT_EQ(service->selectedEventSlug(), QString());
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Event sebelumnya tidak lagi tersedia pada akun ini. Pilih Event aktif dari daftar."));

    // No events key counts as an empty list, so this is reported as no published events, not as a
    // bad reply.
    portal.peer().on("GET", QStringLiteral("/api/admin/events"), FakeReply::json(200, QJsonObject{}));
    run(service->refreshEvents(endpoint(), true));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Belum ada event Fotografer berstatus published untuk akun ini."));
}

TEST_F(RunnerPortalSyncTest, AnEventWithoutFaceSearchLosesOnlyItsOwnFaceSignatures)
{
    // Bali is listed with face search off and Jakarta with it on. The slug ending in -x starts
    // with Bali's slug, so the match has to include the separator after the slug or that entry
    // would be lost as well.
    defaults->set(RunnerPortalSyncService::syncedKey,
                  QVariantMap{{QStringLiteral("face|bali-run-2026|r1"), QStringLiteral("a")},
                              {QStringLiteral("face|bali-run-2026-x|r1"), QStringLiteral("b")},
                              {QStringLiteral("face|jakarta-10k-2026|r1"), QStringLiteral("c")},
                              {QStringLiteral("metadata|bali-run-2026|r1"), QStringLiteral("d")}});
    loadCatalogue();
    // The map returns its keys sorted, so the expected list is written in that order.
    EXPECT_EQ(service->syncedSignatures().keys(),
              (QStringList{QStringLiteral("face|bali-run-2026-x|r1"), QStringLiteral("face|jakarta-10k-2026|r1"),
                           QStringLiteral("metadata|bali-run-2026|r1")}));
}

} // namespace
} // namespace trovara
