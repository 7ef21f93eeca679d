/*
 * Tests how a SessionStore comes up from what the keychain and UserDefaults already hold. Storage
 * and the fake Lumora API's replies are seeded before the store is built, because construction is
 * what reads them. Validation and refresh follow asynchronously, so the tests that count requests
 * also let time pass before they trust a count.
 */
#include "session_store_fixture.h"
#include "core/session/session_settings.h"

using namespace trovara;
using namespace trovara::test;

namespace {

// Compared as a whole string, so a change of wording in the store has to be made here too.
const QString kRestoredExpiredNoRefresh = QStringLiteral(
    "Access Token Lumora kedaluwarsa dan Refresh Token tidak tersedia. Akun tetap tersimpan; autentikasi ulang "
    "mungkin diperlukan untuk akses API.");
const QString kValidationConnectionFailed =
    QStringLiteral("Belum dapat memeriksa sesi Lumora karena koneksi sementara gagal. Sesi tetap tersimpan.");

// Encodes count saved logins as the JSON array kept under SessionSettings::savedAccounts. The
// index runs through the texts, so a test can tell which entries survived a cut: with count 5, the
// third entry is id-2.
QByteArray registryOf(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        array.append(SavedLumoraLogin{QUuid::createUuid(), QStringLiteral("id-%1").arg(i), QStringLiteral("user%1").arg(i),
                                      QStringLiteral("u%1@example.com").arg(i)}
                         .toJson());
    }
    return json::compact(array);
}

} // namespace

TEST_F(SessionStoreTest, RestoresTheStoredSessionAndChecksItAsItsLifetimeAsks)
{
    struct Case
    {
        const char *name;
        int secondsLeft;
        bool withRefreshToken;
        int validateStatus;
        int expectedValidations;
        // A value of -1 leaves the number open; the test then asks for at least one refresh.
        int expectedRefreshes;
        // nullopt demands that no message is shown, not that the message is ignored.
        std::optional<QString> expectedMessage;
    };
    // The lifetime left picks the path: with 600 seconds the stored token is validated, with 120
    // it goes straight to the refresh and no validation is sent.
    const QList<Case> cases{
        {"10 min left: validated and refreshed once at start", 600, true, 200, 1, 1, std::nullopt},
        {"2 min left: only refreshed", 120, true, 200, 0, 1, std::nullopt},
        {"rejected without refresh token", 600, false, 401, 1, 0, kValidationExpiredNoRefresh},
        {"rejected with refresh token: refreshed", 600, true, 401, 1, -1, std::nullopt},
        {"check failed for another reason", 600, false, 500, 1, 0, kValidationConnectionFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, and the exact request counts below hold only if each case
        // starts from zero.
        resetState();
        const auto refresh = c.withRefreshToken ? std::optional<QString>(QStringLiteral("ref-a")) : std::nullopt;
        const LumoraSession stored = sessionFor(QStringLiteral("ana"), QStringLiteral("ana@example.com"),
                                                QStringLiteral("acc-a"), QStringLiteral("tok-a"), refresh, c.secondsLeft);
        putStoredSession(stored);
        // Lets ref-a be exchanged for tok-a2 and ref-a2. The wait below takes tok-a2 as the sign
        // that the refresh went through.
        renewable(QStringLiteral("ref-a"), QStringLiteral("tok-a2"), QStringLiteral("ref-a2"));
        // Two kinds of request reach this path. Profile reads carry an Origin header and get 401
        // here; the validation has none and gets the status of the case.
        lumora.api().onHandler("GET", APIConfig::profilePath, [&](const RecordedRequest &r) {
            return FakeReply::json(r.hasHeader("Origin") ? 401 : c.validateStatus, QJsonObject{});
        });

        makeStore();
        ASSERT_TRUE(store->isLoggedIn());
        EXPECT_EQ(store->currentAccount()->id, stored.account.id);
        EXPECT_EQ(store->savedAccounts().size(), 1);

        const bool refreshedExpected = c.expectedRefreshes != 0;
        // The count can be reached while the reply is still on its way, so the message and the new
        // token are awaited together with it.
        ASSERT_TRUE(waitUntil([&] {
            return validations() == c.expectedValidations && store->errorMessage() == c.expectedMessage
                   && (!refreshedExpected || store->userAccessToken() == QStringLiteral("tok-a2"));
        })) << validations() << " " << store->errorMessage().value_or(QString()).toStdString();
        // The wait ends as soon as its condition holds; this pause gives a surplus request time to
        // show up in the counts.
        spin(50);
        EXPECT_EQ(validations(), c.expectedValidations);
        if (c.expectedRefreshes >= 0)
            EXPECT_EQ(refreshes(), c.expectedRefreshes);
        else
            EXPECT_GE(refreshes(), 1);
        // A check never drops the session or its item.
        EXPECT_TRUE(store->isLoggedIn());
        EXPECT_TRUE(storedSession());
    }
}

TEST_F(SessionStoreTest, ExpiredSessionWithoutRefreshTokenIsRestoredWithItsNotice)
{
    // The negative lifetime puts the expiry 10 seconds in the past.
    putStoredSession(sessionFor(QStringLiteral("ana"), QString(), std::nullopt, QStringLiteral("tok-a"), std::nullopt, -10));
    store = std::make_unique<SessionStore>(LumoraAuthService(lumora.api().url()), keychain());
    EXPECT_TRUE(store->isLoggedIn());
    // Checked without any wait, so the notice has to be set during construction and not by a later
    // reply.
    EXPECT_EQ(store->errorMessage(), kRestoredExpiredNoRefresh);
    spin(50);
    EXPECT_EQ(validations(), 0);
    EXPECT_TRUE(store->isLoggedIn());
}

TEST_F(SessionStoreTest, StartsSignedOutWithoutAUsableStoredSession)
{
    makeStore();
    EXPECT_FALSE(store->isLoggedIn());
    EXPECT_EQ(store->userName(), QString());
    EXPECT_FALSE(store->userAccessToken());
    // The first store goes before the item is planted, so that the second construction is the one
    // that reads it.
    store.reset();

    // Well-formed JSON that still is no session, as its account has no members: it passes the
    // parser and fails in decoding.
    keychain().saveDataThisDeviceOnly("{\"account\":{}}", SessionStore::sessionKeychainKey);
    makeStore();
    EXPECT_FALSE(store->isLoggedIn());
    EXPECT_FALSE(store->errorMessage());
    EXPECT_FALSE(storedSession()) << "an undecodable session is deleted";
    EXPECT_TRUE(keyring->keys(KeychainService::defaultServiceName).isEmpty());
    EXPECT_TRUE(lumora.api().requests().isEmpty());
}

TEST_F(SessionStoreTest, LoadsAtMostThreeSavedAccountsAndDropsLegacyKeys)
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.set(QStringLiteral("Trovara.session"), QByteArray("old"));
    defaults.set(QStringLiteral("Trovara.savedLumoraAccounts.v1"), QByteArray("old"));
    defaults.set(SessionSettings::savedAccounts.key(), registryOf(5));
    makeStore();
    EXPECT_EQ(store->savedAccounts().size(), 3);
    EXPECT_EQ(store->savedAccounts().at(2).identifier, QStringLiteral("id-2"));
    EXPECT_TRUE(store->hasReachedLumoraAccountLimit());
    // The cut to three is written back too, so the stored array shrinks from 5 entries to 3.
    EXPECT_EQ(json::parse(*defaults.dataValue(SessionSettings::savedAccounts.key()))->toArray().size(), 3);
    EXPECT_FALSE(defaults.contains(QStringLiteral("Trovara.session")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("Trovara.savedLumoraAccounts.v1")));
    store.reset();

    // JSON that breaks off loads as no accounts, and its bytes stay as they are instead of being
    // replaced by an empty list.
    defaults.set(SessionSettings::savedAccounts.key(), QByteArray("[{\"id\":"));
    makeStore();
    EXPECT_TRUE(store->savedAccounts().isEmpty());
    EXPECT_EQ(defaults.dataValue(SessionSettings::savedAccounts.key()), QByteArray("[{\"id\":"));
}
