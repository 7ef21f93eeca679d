/*
 * Runs a real SessionStore against a fake server whose two handlers answer from the fixture's
 * maps. A profile read is looked up by access token in `profiles`, a renewal by refresh token in
 * `refreshReplies`, and both lookups happen when the request arrives, so a test changes the
 * server's mind by editing a map. The store and the test share one keyring object, which lets a
 * test plant items before start-up and read back what was saved. SetUp creates no store:
 * makeStore() has to run before signIn() or any other use of `store`.
 */
#pragma once

#include "lumora/fake_lumora.h"
#include "in_memory_keychain.h"
#include "manual_clock.h"
#include "test_util.h"

#include "core/common/app_paths.h"
#include "core/common/json_util.h"
#include "core/common/user_defaults.h"
#include "core/lumora/api_config.h"
#include "core/session/session_store.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace trovara::test {

// The store's texts that more than one suite of it checks.
inline const QString kRefreshRejected = QStringLiteral(
    "Refresh Token Lumora ditolak server. Akun tetap tersimpan di perangkat; autentikasi ulang diperlukan untuk "
    "melanjutkan akses.");
inline const QString kValidationExpiredNoRefresh = QStringLiteral(
    "Sesi Lumora kedaluwarsa dan tidak memiliki Refresh Token. Akun tetap tersimpan; autentikasi ulang diperlukan "
    "untuk akses API.");

// A session store against the fake Lumora and an in-memory keyring, on a clock the test moves.
// The fake knows several marketplace accounts, each behind its own access token.
class SessionStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.holdSleeps = true;
        ASSERT_TRUE(lumora.start());
        resetState();
        lumora.api().onHandler("GET", APIConfig::profilePath, [this](const RecordedRequest &r) {
            // Seven characters are the length of "Bearer ", so "Bearer tok-a" gives "tok-a". A
            // missing header gives an empty token, which is looked up like any other.
            const QString token = QString::fromUtf8(r.header("Authorization")).mid(7);
            if (!profiles.contains(token))
                return FakeReply::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Unauthorized")}});
            // A token without an entry in `profileDelays` gets a zero duration from value(), so
            // its reply is not held back.
            return FakeReply::json(200, QJsonObject{{QStringLiteral("result"),
                                                     QJsonObject{{QStringLiteral("account"), profiles.value(token)}}}})
                .withDelay(profileDelays.value(token));
        });
        lumora.api().onHandler("POST", APIConfig::refreshPath, [this](const RecordedRequest &r) {
            const QString token = r.json().value(QStringLiteral("refresh_token")).toString();
            // Replies are not used up: the same refresh token gets the same answer until its entry
            // is replaced. One that was never registered is rejected with 401.
            return refreshReplies.value(token, FakeReply::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("invalid")}}));
        });
    }

    void TearDown() override { store.reset(); }

    // A clean slate between the rows of a table test.
    void resetState()
    {
        // The store goes first, so none is running while its settings, files and keyring items are
        // taken away. `profiles`, `refreshReplies` and `profileDelays` keep their entries, so a
        // row that needs other answers must overwrite them.
        store.reset();
        UserDefaults &defaults = UserDefaults::standard();
        for (const char *key : {"Trovara.savedLumoraAccounts.v2", "Trovara.session", "Trovara.savedLumoraAccounts.v1"})
            defaults.remove(QString::fromLatin1(key));
        QDir(AppPaths::persistenceDirectory()).removeRecursively();
        keyring->items.clear();
        // Makes validations() and refreshes() count from zero again, which rows waiting for an
        // exact number rely on.
        lumora.api().clearRequests();
    }

    // A marketplace account the fake signs in with `token`.
    QJsonObject remoteAccount(const QString &token, const QString &id, const QString &username, const QString &email)
    {
        QJsonObject account{{QStringLiteral("id"), id},
                            {QStringLiteral("username"), username},
                            {QStringLiteral("email"), email},
                            {QStringLiteral("currency_id"), QStringLiteral("IDR")}};
        // Replaces an earlier entry, so a token taken out of `profiles` is accepted again after
        // this call.
        profiles.insert(token, account);
        return account;
    }

    // Refresh token `from` is traded for `access`.
    void renewable(const QString &from, const QString &access, std::optional<QString> refresh = std::nullopt,
                   std::optional<double> expiresIn = 3600)
    {
        // Absent values are left out of the body rather than sent as null, so the store has to
        // fall back on its own defaults.
        QJsonObject body{{QStringLiteral("access_token"), access}};
        if (refresh)
            body.insert(QStringLiteral("refresh_token"), *refresh);
        if (expiresIn)
            body.insert(QStringLiteral("expires_in"), *expiresIn);
        // The whole reply is replaced, together with any delay set on it; withDelay() must
        // therefore come after this call.
        refreshReplies.insert(from, FakeReply::json(200, body));
    }

    KeychainService keychain() const { return KeychainService(KeychainService::defaultServiceName, keyring); }

    SessionStore &makeStore()
    {
        // When a store already exists, the new one is constructed before the old one is destroyed.
        // Call resetState() first where the two must not overlap.
        store = std::make_unique<SessionStore>(LumoraAuthService(lumora.api().url(), lumora.web().url().toString()),
                                               keychain());
        spin();
        return *store;
    }

    // Each call makes a new local account id, even for the same remote id. A negative
    // `secondsLeft` gives a session that has already expired, such as -8 * 3600 for eight hours
    // ago.
    static LumoraSession sessionFor(const QString &name, const QString &email, std::optional<QString> remoteID,
                                    const QString &accessToken, std::optional<QString> refreshToken, int secondsLeft)
    {
        LumoraAccount account;
        account.id = QUuid::createUuid();
        account.remoteID = remoteID;
        account.name = name;
        account.email = email;
        account.apiURL = QStringLiteral("https://api.example");
        account.currencyID = QStringLiteral("IDR");
        return LumoraSession{account, accessToken, refreshToken, now().addSecs(secondsLeft)};
    }

    void putStoredSession(const LumoraSession &session)
    {
        keychain().saveDataThisDeviceOnly(session.encode(), SessionStore::sessionKeychainKey);
    }

    // Empty both when there is no item under `key` and when its bytes do not decode.
    std::optional<LumoraSession> storedSession(const QString &key = SessionStore::sessionKeychainKey) const
    {
        const auto bytes = keychain().readData(key);
        return bytes ? LumoraSession::decode(*bytes) : std::nullopt;
    }

    // Signs in through the captured-token path, as the web login does.
    void signIn(const QString &token, std::optional<QString> refresh = std::nullopt, std::optional<double> expiresIn = 3600)
    {
        run(store->loginWithCapturedAccessToken(token, QString(), refresh, expiresIn));
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(store->userAccessToken(), token) << store->errorMessage().value_or(QString()).toStdString();
    }

    // Token checks carry no Origin; profile reads do.
    int validations()
    {
        int n = 0;
        for (const RecordedRequest &r : lumora.api().requests("GET", APIConfig::profilePath))
            n += r.hasHeader("Origin") ? 0 : 1;
        return n;
    }
    int refreshes() { return lumora.api().count("POST", APIConfig::refreshPath); }

    ManualClock clock;
    FakeLumora lumora;
    std::shared_ptr<InMemoryKeychain> keyring = std::make_shared<InMemoryKeychain>();
    QHash<QString, QJsonObject> profiles;
    QHash<QString, FakeReply> refreshReplies;
    // Profile replies held back, by access token.
    QHash<QString, std::chrono::milliseconds> profileDelays;
    // Declared last, so it is destroyed before the clock, server and keyring it works with.
    std::unique_ptr<SessionStore> store;
};

} // namespace trovara::test
