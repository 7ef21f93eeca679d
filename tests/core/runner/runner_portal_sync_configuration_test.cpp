/*
 * Tests how the sync service accepts, stores and refuses its settings: portal address, event,
 * publishing token and face consent. A save first needs a loaded event catalogue, then checks the
 * fields, and keeps the token in the keyring under the event's slug while the address goes to the
 * defaults. A refused save must leave both stores as they were. Selecting an event and confirming
 * consent have their own rules, and each test also checks the status message shown to the user.
 */
#include "runner_portal_sync_fixture.h"

#include "core/runner/runner_face_descriptor_extractor.h"
#include "core/runner/runner_portal_address.h"

namespace trovara {
namespace {

using test::RunnerPortalSyncTest;
using test::run;

// Exactly 24 characters, the shortest length these tests see accepted; the last case below cuts it
// to 23 and is refused.
const QString kToken24 = QStringLiteral("abcdefghijklmnopqrstuvwx");

TEST_F(RunnerPortalSyncTest, ConfigurationIsValidatedAgainstTheLoadedCatalogue)
{
    // Right in every field, but no catalogue yet.
    EXPECT_FALSE(service->saveConfiguration(endpoint(), jakarta, kToken24));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Pilih event published dari daftar dan pastikan URL Worker menggunakan HTTPS."));
    // The save above failed only for want of a catalogue. The cases below load one and can then
    // succeed with the same slug and token.
    loadCatalogue();

    // Spaces around address and slug are dropped, and upper case in the slug is accepted. Plain
    // HTTP is allowed for localhost but not for another host, and the address may have no path
    // beyond a final slash. An unknown slug is refused even when it is well formed.
    const struct
    {
        QString endpoint;
        QString slug;
        QString token;
        bool ok;
    } cases[] = {
        {QStringLiteral("  https://runner.example/  "), QStringLiteral(" JAKARTA-10K-2026 "), kToken24, true},
        {QStringLiteral("HTTPS://runner.example"), jakarta, kToken24, true},
        {QStringLiteral("http://localhost:8787"), jakarta, kToken24, true},
        {QStringLiteral("http://runner.example"), jakarta, kToken24, false},
        {QStringLiteral("https://runner.example/api"), jakarta, kToken24, false},
        {QStringLiteral("https://runner.example"), QStringLiteral("tidak-ada-2026"), kToken24, false},
        {QStringLiteral("https://runner.example"), QStringLiteral("-jakarta"), kToken24, false},
        {QStringLiteral("https://runner.example"), jakarta, kToken24.left(23), false},
    };
    for (const auto &c : cases) {
        // A new service for each case, so no selection made by an earlier one can help a later one
        // pass. It starts without a catalogue, hence the refresh on the next line.
        makeService();
        run(service->refreshEvents(endpoint(), true));
        // The keyring outlives the service. Without this, a refused case would find the token of
        // an earlier accepted one and the check for no token would fail.
        keyring->items.remove({RunnerPortalSyncService::keychainService, jakarta});
        EXPECT_EQ(service->saveConfiguration(c.endpoint, c.slug, c.token), c.ok) << c.endpoint.toStdString() << " " << c.slug.toStdString();
        if (c.ok) {
            // The address is stored in its normalised form and not as typed, so later reads need
            // no clean-up.
            EXPECT_EQ(defaults->stringValue(RunnerPortalSyncService::endpointKey), RunnerPortalAddress::normalized(c.endpoint));
            EXPECT_EQ(service->selectedEventSlug(), jakarta);
            EXPECT_EQ(service->selectedEventName(), QStringLiteral("Jakarta 10K 2026"));
            EXPECT_EQ(storedToken(jakarta), c.token);
            // The token may be read once the device has been unlocked after a start, and it does
            // not move to another device.
            EXPECT_EQ(keyring->items.value({RunnerPortalSyncService::keychainService, jakarta}).accessibility,
                      KeychainAccessibility::afterFirstUnlockThisDeviceOnly);
        } else {
            EXPECT_FALSE(storedToken(jakarta));
        }
    }
}

// A slug is one character or 3 to 50, so two is the gap in the rule. It may not end in a hyphen.
// This check does not lower-case its input: "Abc" fails here, while saveConfiguration accepts
// capitals because it converts the slug first.
TEST_F(RunnerPortalSyncTest, SlugRuleAcceptsOneCharacterAndThreeToFifty)
{
    EXPECT_TRUE(RunnerPortalSyncService::isValidSlug(QStringLiteral("a")));
    EXPECT_FALSE(RunnerPortalSyncService::isValidSlug(QStringLiteral("ab")));
    EXPECT_TRUE(RunnerPortalSyncService::isValidSlug(QStringLiteral("abc")));
    EXPECT_TRUE(RunnerPortalSyncService::isValidSlug(QString(50, QLatin1Char('a'))));
    EXPECT_FALSE(RunnerPortalSyncService::isValidSlug(QString(51, QLatin1Char('a'))));
    EXPECT_FALSE(RunnerPortalSyncService::isValidSlug(QStringLiteral("abc-")));
    EXPECT_FALSE(RunnerPortalSyncService::isValidSlug(QStringLiteral("Abc")));
}

TEST_F(RunnerPortalSyncTest, AnEmptyTokenFieldKeepsTheStoredTokenAndAShortOneIsRefused)
{
    loadCatalogue();
    // An empty field means "keep the stored token", so with none stored there is nothing to keep
    // and the save is refused.
    EXPECT_FALSE(service->saveConfiguration(endpoint(), jakarta, QString()));
    EXPECT_EQ(service->statusMessage(),
              QStringLiteral("Masukkan token publikasi untuk event ini. Token disimpan per event di keyring sistem."));
    // The address was valid, yet it is not written either: a save takes effect as a whole or not
    // at all.
    EXPECT_FALSE(defaults->contains(RunnerPortalSyncService::endpointKey));

    (void)publisherKeychain.save(jakartaToken, jakarta);
    // Spaces only count as an empty field and not as a token that is too short, so the stored one
    // stays.
    EXPECT_TRUE(service->saveConfiguration(endpoint(), jakarta, QStringLiteral("   ")));
    EXPECT_EQ(storedToken(jakarta), jakartaToken);
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Konfigurasi event ") + jakarta
                                            + QStringLiteral(" tersimpan. Foto baru diindeks sesuai event yang dipilih; daftar terbaru berlaku 24 jam."));
    EXPECT_EQ(service->loadSavedConfiguration().token, jakartaToken);
}

TEST_F(RunnerPortalSyncTest, ARefusedKeyringSaveSavesNothing)
{
    loadCatalogue();
    // A value other than 0 makes the keyring refuse each save; 0 lets saves through again.
    keyring->failSavesWith = -1;
    EXPECT_FALSE(service->saveConfiguration(endpoint(), jakarta, kToken24));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Token tidak berhasil disimpan ke keyring sistem."));
    // The missing address shows that the keyring's answer is known before the defaults are
    // written. The other way round, the service would look configured without having a token.
    EXPECT_FALSE(defaults->contains(RunnerPortalSyncService::endpointKey));
}

TEST_F(RunnerPortalSyncTest, ARefusedKeyringSaveKeepsTheEventsOldToken)
{
    loadCatalogue();
    (void)publisherKeychain.save(jakartaToken, jakarta);
    keyring->failSavesWith = -1;
    EXPECT_FALSE(service->saveConfiguration(endpoint(), jakarta, kToken24));
    // The old token must outlast the failed save, so it may not be deleted first to make room for
    // the new one.
    EXPECT_EQ(storedToken(jakarta), jakartaToken);

    keyring->failSavesWith = 0;
    EXPECT_TRUE(service->saveConfiguration(endpoint(), jakarta, kToken24));
    EXPECT_EQ(storedToken(jakarta), kToken24);
}

TEST_F(RunnerPortalSyncTest, SelectingAnEventStoresItEvenWhenTheCatalogueDoesNotListIt)
{
    // No catalogue is loaded here. The slug is trimmed and lower-cased all the same, and the name
    // stays empty because only the catalogue could supply it.
    service->selectEvent(QStringLiteral(" Lain-Event "));
    EXPECT_EQ(service->selectedEventSlug(), QStringLiteral("lain-event"));
    EXPECT_EQ(service->selectedEventName(), QString());
    EXPECT_EQ(defaults->stringValue(RunnerPortalSyncService::eventKey), QStringLiteral("lain-event"));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Event dipilih. Masukkan token publikasi event ini lalu Simpan & Aktifkan."));

    (void)publisherKeychain.save(jakartaToken, jakarta);
    // The message depends on whether the keyring holds a token for this event: the one before
    // asked for a token, this one says that it is stored.
    service->selectEvent(jakarta);
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Event dipilih. Token tersimpan aman di keyring sistem."));

    // An empty slug clears the selection: the key is removed instead of being stored as empty
    // text, and the status returns to its initial one.
    service->selectEvent(QString());
    EXPECT_FALSE(defaults->contains(RunnerPortalSyncService::eventKey));
    EXPECT_EQ(service->statusMessage(), RunnerPortalSyncService::initialStatus);
}

TEST_F(RunnerPortalSyncTest, ConsentNeedsAnEventWithFaceSearchOn)
{
    RunnerFaceDescriptorExtractor extractor; // no page: the warm-up fails quietly
    service->setFaceDescriptorExtractor(&extractor);
    loadCatalogue();
    const QString baliKey = RunnerPortalSyncService::faceConsentKeyPrefix + QStringLiteral(".") + bali;
    // Plants an old consent directly in the defaults, as if given while face search was still on.
    // The refusal below has to remove it and not just leave it unconfirmed.
    defaults->set(baliKey, true);
    service->setFaceConsentConfirmed(true, bali);
    EXPECT_FALSE(defaults->contains(baliKey));
    EXPECT_FALSE(service->faceConsentConfirmed(bali));
    EXPECT_EQ(service->statusMessage(), QStringLiteral("Pencarian wajah belum diaktifkan pada event ini. Aktifkan terlebih dahulu di Dashboard Fotografer."));

    // Consent is stored under the cleaned slug, so a value typed with a space and capitals is
    // found again under the plain one.
    service->setFaceConsentConfirmed(true, QStringLiteral(" JAKARTA-10K-2026"));
    EXPECT_TRUE(service->faceConsentConfirmed(jakarta));
    EXPECT_TRUE(service->statusMessage().startsWith(QStringLiteral("Persetujuan indeks wajah otomatis tersimpan untuk event jakarta-10k-2026.")));
    service->setFaceConsentConfirmed(false, jakarta);
    // Withdrawing consent keeps the key with the value false, whereas the refusal above removed
    // it. A recorded "no" thus stays distinct from never having been asked.
    EXPECT_TRUE(defaults->contains(RunnerPortalSyncService::faceConsentKeyPrefix + QStringLiteral(".") + jakarta));
    EXPECT_FALSE(service->faceConsentConfirmed(jakarta));
    // Without an event there is no consent, so an empty slug gives false.
    EXPECT_FALSE(service->faceConsentConfirmed(QString()));
}

} // namespace
} // namespace trovara
