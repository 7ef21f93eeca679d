/*
 * Exercises the life of a saved Google session: refreshing the access token through the broker,
 * reading settings and tokens at start-up, the upload switches, disconnecting, and the static
 * checks on client ID and broker address. The tests share the fixture's fake keyring, defaults and
 * Google servers. Because a service reads the keyring and defaults while it is made, each scenario
 * seeds those stores first, then calls make(), and finally compares the service's own state with
 * what the stores hold. A failed refresh has to leave the saved tokens exactly as they were.
 */
#include "drive_fixture.h"

#include <QRegularExpression>

namespace trovara {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;

// Serves as both the returned error and the status line when the reconnect flag stops a refresh
// before the broker is asked.
const QString kReconnect = QStringLiteral("Konfigurasi OAuth Google berubah. Hubungkan ulang akun Google untuk memperbarui "
                                          "sesi; kredensial lama tetap disimpan sampai koneksi baru berhasil.");
// A prefix only: the described error follows directly, so the blank after "Detail:" belongs to the
// exact comparison.
const QString kTemporary = QStringLiteral("Belum dapat memperbarui sesi Google karena koneksi sementara gagal. Akun dan "
                                          "refresh token tetap tersimpan. Detail: ");

class GoogleSession : public test::DriveTest
{
protected:
    // Counts the POSTs the fake broker has recorded, so a scenario that follows other traffic
    // needs clearRequests() first.
    int refreshes() { return google.broker().count("POST", test::FakeGoogle::brokerPath); }
};

// One row of the refresh table. The fields up to brokerReply set the scene before the service is
// made; the rest state what must hold after one validAccessToken() call.
struct RefreshCase
{
    const char *name;
    // Lifetime left in the saved access token; a negative value means it has already expired.
    int secondsLeft;
    bool withRefreshToken;
    // Written to clientIDMismatchKey before the service is made, so the service starts with it.
    bool reconnectFlag;
    // Replaces the broker's default answer; nullopt keeps the default route, which grants a
    // refresh.
    std::optional<FakeReply> brokerReply;
    // Expected: the error (empty when a token comes back), the status line, the state after.
    QString error;
    // Equals the marker text where the call has to leave the status line alone.
    QString status;
    bool connected;
    // Checked twice, on the service and in the defaults, because a later start reads only the
    // stored value.
    bool flagAfter;
    int brokerCalls;
};

// Each row runs one validAccessToken() call against a fresh service. The limit lies at 60 seconds:
// with 61 left the saved token is returned without a broker call, with 60 left one refresh is
// sent.
TEST_F(GoogleSession, AccessTokenIsRefreshedOnlyWhenItExpiresAndFailuresKeepTheSession)
{
    // Set after start-up, so finding it again proves that the call wrote no status of its own.
    const QString marker = QStringLiteral("(status awal)");
    // %1 takes the HTTP status and %2 the described OAuth error, filled in that order by the
    // chained arg() calls in the table.
    const QString refused = QStringLiteral("Google meminta otorisasi ulang (HTTP %1). Hubungkan ulang akun Google. Token "
                                           "tersimpan tidak dihapus. Detail: %2");
    const QString revoked = QStringLiteral("OAuth error=invalid_grant; description=Token has been expired or revoked.");
    // The broker's answer decides between two outcomes. The 400 with invalid_grant and the 401
    // raise the reconnect flag and end the connected state. The 403, the 503 and the unusable 200
    // replies count as temporary: 403 with message "quota" returns "Google API HTTP 403: quota",
    // shows the same text behind kTemporary, and leaves the session connected. Without a refresh
    // token, or with the flag already set, no request goes out at all.
    const RefreshCase cases[] = {
        {"61 s left", 61, true, false, std::nullopt, {}, marker, true, false, 0},
        {"60 s left", 60, true, false, std::nullopt, {}, marker, true, false, 1},
        {"expired, refreshed", -30, true, false, std::nullopt, {}, marker, true, false, 1},
        {"no refresh token", 30, false, false, std::nullopt,
         QStringLiteral("Sesi Google telah berakhir dan akun ini tidak memiliki refresh token. Tekan Logout, kemudian Login "
                        "dengan Google kembali."),
         marker, false, false, 0},
        {"reconnect required", 30, true, true, std::nullopt, kReconnect, kReconnect, false, true, 0},
        {"revoked refresh token", 30, true, false, FakeReply::json(400, QJsonObject{{"error", "invalid_grant"},
                                                                                      {"error_description", "Token has been expired or revoked."}}),
         QStringLiteral("Google API HTTP 400: ") + revoked, refused.arg(400).arg(revoked), false, true, 1},
        {"unauthorised", 30, true, false, FakeReply::json(401, QJsonObject{{"error", "unauthorized_client"}}),
         QStringLiteral("Google API HTTP 401: OAuth error=unauthorized_client"),
         refused.arg(401).arg(QStringLiteral("OAuth error=unauthorized_client")), false, true, 1},
        {"forbidden is temporary", 30, true, false, FakeReply::json(403, QJsonObject{{"message", "quota"}}),
         QStringLiteral("Google API HTTP 403: quota"), kTemporary + QStringLiteral("Google API HTTP 403: quota"), true, false, 1},
        {"busy broker", 30, true, false, FakeReply::raw(503, "Service Unavailable", "text/plain"),
         QStringLiteral("Google API HTTP 503: Service Unavailable"),
         kTemporary + QStringLiteral("Google API HTTP 503: Service Unavailable"), true, false, 1},
        {"not JSON", 30, true, false, FakeReply::raw(200, "<html>captive portal</html>", "text/html"),
         QStringLiteral("Respons Google tidak dapat dibaca (bukan JSON)."),
         kTemporary + QStringLiteral("Respons Google tidak dapat dibaca (bukan JSON)."), true, false, 1},
        {"no access token", 30, true, false, FakeReply::json(200, QJsonObject{{"expires_in", 3600}}),
         QStringLiteral("Respons Google tidak dapat dibaca (kolom \"access_token\" tidak ada)."),
         kTemporary + QStringLiteral("Respons Google tidak dapat dibaca (kolom \"access_token\" tidak ada)."), true, false, 1},
        {"empty access token", 30, true, false, FakeReply::json(200, QJsonObject{{"access_token", ""}, {"expires_in", 3600}}),
         QStringLiteral("Google tidak mengirim access token. Silakan ulangi login."),
         kTemporary + QStringLiteral("Google tidak mengirim access token. Silakan ulangi login."), true, false, 1},
    };
    for (const RefreshCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one fixture, so tokens, recorded requests and routes from the row before are
        // reset before anything new is seeded.
        keyring->items.clear();
        google.broker().clearRequests();
        google.installDefaultRoutes();
        // Has to follow installDefaultRoutes(), which would otherwise put the default broker route
        // back over this reply.
        if (c.brokerReply)
            google.broker().on("POST", test::FakeGoogle::brokerPath, *c.brokerReply);
        // Written for false as well as true, since a refused refresh in an earlier row leaves the
        // stored flag on.
        defaults->set(GoogleDriveService::clientIDMismatchKey, c.reconnectFlag);
        // Keeps the exact tokens that were saved, for the comparison after a failure.
        const GoogleDriveTokens saved = storeTokens(c.secondsLeft, c.withRefreshToken);
        // A session without a refresh token counts as connected only while it has time left.
        GoogleDriveService &drive = make();
        // Only after make(), because start-up sets a status line itself and would overwrite the
        // marker.
        drive.setStatusMessage(marker);
        const auto token = test::run(drive.validAccessToken());

        if (c.error.isEmpty()) {
            // Stops the test here, as the next line dereferences the result.
            ASSERT_TRUE(token.ok()) << describe(token.error()).toStdString();
            // After a refresh this also shows that the new token reached the keyring before the
            // caller received it.
            EXPECT_EQ(*token, storedTokens()->accessToken);
        } else {
            ASSERT_FALSE(token.ok());
            EXPECT_EQ(describe(token.error()), c.error);
            EXPECT_EQ(storedTokens(), saved) << "the saved session is never replaced by a failed refresh";
        }
        EXPECT_EQ(drive.statusMessage(), c.status);
        // With 30 seconds left, a raised flag means not connected even though a refresh token is
        // saved; a temporary failure keeps the session connected.
        EXPECT_EQ(drive.isConnected(), c.connected);
        EXPECT_EQ(drive.requiresOAuthReconnect(), c.flagAfter);
        EXPECT_EQ(defaults->boolValue(GoogleDriveService::clientIDMismatchKey), c.flagAfter);
        EXPECT_EQ(refreshes(), c.brokerCalls);
    }

    // Once a refresh was refused, the next call stops before the broker.
    keyring->items.clear();
    // The table leaves the flag in whatever state its last row produced, so this scenario sets its
    // own start.
    defaults->set(GoogleDriveService::clientIDMismatchKey, false);
    google.installDefaultRoutes();
    storeTokens(30, true);
    // Now the fake broker itself turns the refresh down, instead of a reply prepared by the test.
    google.revokeRefreshTokens();
    GoogleDriveService &drive = make();
    ASSERT_FALSE(test::run(drive.validAccessToken()).ok());
    EXPECT_TRUE(drive.requiresOAuthReconnect());
    // Drops the refused request from the record, so that the count below covers the second call
    // only.
    google.broker().clearRequests();
    const auto again = test::run(drive.validAccessToken());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(describe(again.error()), kReconnect);
    // Zero requests show that the flag alone stopped the call; the token still had the same 30
    // seconds as before.
    EXPECT_EQ(refreshes(), 0);
}

// Neither a keyring that cannot save nor a broker that cannot be reached may cost the user the
// session: both give the temporary status and leave the reconnect flag or connection as it was.
TEST_F(GoogleSession, OfflineAndKeyringFailuresAreTemporary)
{
    // Ten seconds is below the 60-second limit, so both services below have to attempt a refresh.
    const GoogleDriveTokens saved = storeTokens(10);
    GoogleDriveService &drive = make();
    // Switched on only after the tokens were stored and read; earlier, the seeding itself would
    // have failed.
    keyring->failSavesWith = 5;
    ASSERT_FALSE(test::run(drive.validAccessToken()).ok());
    EXPECT_TRUE(drive.statusMessage().startsWith(kTemporary)) << drive.statusMessage().toStdString();
    EXPECT_TRUE(drive.isConnected());
    // The tokens in memory stay equal to the saved ones, so a renewal that could not be stored is
    // not used for this run either.
    EXPECT_EQ(drive.tokens(), saved);

    // Saving works again, which leaves the unreachable broker as the only cause of the next
    // failure.
    keyring->failSavesWith = 0;
    GoogleDriveConfiguration offlineBroker = google.configuration();
    // An address without a listener makes the request fail in transport, before any HTTP status
    // exists.
    offlineBroker.oauthTokenBrokerURLText = nobodyListening(test::FakeGoogle::brokerPath).toString();
    GoogleDriveService &offlineDrive = make(offlineBroker);
    const auto offline = test::run(offlineDrive.validAccessToken());
    ASSERT_FALSE(offline.ok());
    // The origin tells a lost connection apart from a refusal by the server, and only a refusal
    // may demand a new sign-in.
    EXPECT_EQ(offline.error().origin(), DriveFailure::Origin::transport);
    EXPECT_EQ(offlineDrive.statusMessage(), kTemporary + QStringLiteral("Tidak dapat terhubung ke server."));
    EXPECT_FALSE(offlineDrive.requiresOAuthReconnect());
    EXPECT_TRUE(offlineDrive.isConnected());
    EXPECT_EQ(storedTokens(), saved);
}

// A broker reply together with the refresh token and scope that must be stored after it.
struct ReplyFieldsCase
{
    const char *name;
    QJsonObject reply;
    QString refreshToken;
    QString scope;
};

// Checks how a refresh reply is merged into the saved tokens: access token and expiry come from
// the reply, the token type stays, and refresh token and scope follow different rules when they
// arrive empty.
TEST_F(GoogleSession, RefreshTakesOnlyWhatTheReplyCarries)
{
    // The type "mac" differs on purpose from the saved "Bearer"; the check below finds "Bearer"
    // unchanged.
    const QJsonObject base{{"access_token", "ya29.renewed"}, {"expires_in", 1800}, {"token_type", "mac"}};
    // Works on a copy of base, so one row's extra fields do not reach the next.
    auto with = [&](std::initializer_list<QPair<QString, QJsonValue>> extra) {
        QJsonObject o = base;
        for (const auto &pair : extra)
            o.insert(pair.first, pair.second);
        return o;
    };
    // An empty refresh token counts as absent and R-old stays. An empty scope counts as a value
    // and replaces S-old, while a reply with no scope field at all keeps it.
    const ReplyFieldsCase cases[] = {
        {"nothing extra", base, QStringLiteral("R-old"), QStringLiteral("S-old")},
        {"empty refresh token", with({{"refresh_token", ""}}), QStringLiteral("R-old"), QStringLiteral("S-old")},
        {"new refresh token", with({{"refresh_token", "R-new"}}), QStringLiteral("R-new"), QStringLiteral("S-old")},
        {"empty scope", with({{"scope", ""}}), QStringLiteral("R-old"), QString()},
        {"new scope", with({{"scope", "openid"}}), QStringLiteral("R-old"), QStringLiteral("openid")},
    };
    for (const ReplyFieldsCase &c : cases) {
        SCOPED_TRACE(c.name);
        google.broker().on("POST", test::FakeGoogle::brokerPath, FakeReply::json(200, c.reply));
        // Encodes known old values instead of using storeTokens(), so that kept and replaced
        // fields can be told apart. It also overwrites the previous row's result, and five seconds
        // left force a refresh.
        keychain().saveData(GoogleDriveTokens{QStringLiteral("old"), QStringLiteral("R-old"), QStringLiteral("Bearer"),
                                              QStringLiteral("S-old"), now().addSecs(5)}
                                .encode(),
                            GoogleDriveService::tokensKeychainKey);
        GoogleDriveService &drive = make();
        test::run(drive.refreshSessionIfNeeded());
        const auto stored = storedTokens();
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->accessToken, QStringLiteral("ya29.renewed"));
        EXPECT_EQ(stored->refreshToken, c.refreshToken);
        EXPECT_EQ(stored->scope, c.scope);
        EXPECT_EQ(stored->tokenType, QStringLiteral("Bearer"));
        // The reply's 1800 seconds are counted from the fixture's now(), not from the old expiry,
        // which was five seconds away.
        EXPECT_EQ(stored->expiresAt, now().addSecs(1800));
        // Memory and keyring must hold the same merged tokens, or a restart would continue with a
        // different session.
        EXPECT_EQ(drive.tokens(), stored);
    }
    // Requests pile up over the rows; the last one belongs to "new scope", whose saved refresh
    // token was again R-old.
    const QJsonObject sent = google.broker().requests().last().json();
    EXPECT_EQ(sent.value(QStringLiteral("operation")).toString(), QStringLiteral("refresh"));
    EXPECT_EQ(sent.value(QStringLiteral("grant_type")).toString(), QStringLiteral("refresh_token"));
    EXPECT_EQ(sent.value(QStringLiteral("refresh_token")).toString(), QStringLiteral("R-old"));
    EXPECT_EQ(sent.value(QStringLiteral("client_id")).toString(), google.clientID);
}

// Covers a missing keyring item and one that cannot be decoded. Both are treated as signed out,
// and neither may lead to a request.
TEST_F(GoogleSession, WithoutReadableTokensNothingIsSent)
{
    // Nothing was seeded, so refreshing returns quietly while asking for a token gives an error.
    GoogleDriveService &drive = make();
    test::run(drive.refreshSessionIfNeeded());
    const auto token = test::run(drive.validAccessToken());
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(describe(token.error()), QStringLiteral("Token Google tidak tersedia. Login kembali."));

    // An item without its expiry is no session at all.
    keychain().saveData(R"({"accessToken":"a","refreshToken":"r","tokenType":"Bearer","scope":""})",
                        GoogleDriveService::tokensKeychainKey);
    // The item is present but lacks its expiry, so decoding yields no tokens and the service
    // starts unconnected.
    GoogleDriveService &broken = make();
    EXPECT_FALSE(broken.isConnected());
    EXPECT_FALSE(broken.loadSavedTokens().has_value());
    test::run(broken.refreshSessionIfNeeded());
    EXPECT_EQ(refreshes(), 0);
    // Wider than the count above: it rules out requests to the broker by other methods or paths
    // too.
    EXPECT_TRUE(google.broker().requests().isEmpty());
}

// Settings and session found at launch, followed by the state the service must show before
// anything is called on it.
struct StartCase
{
    const char *name;
    // Client ID from the configuration; it takes precedence over the saved one unless it is empty.
    QString bundledClientID;
    QString savedClientID;
    // nullopt stores no session, and withRefreshToken then has no effect.
    std::optional<int> tokenSecondsLeft;
    bool withRefreshToken;
    bool connected;
    bool reconnect;
    QString status;
};

// Start-up compares the bundled client ID with the saved one and judges the saved session, without
// deleting tokens it finds unusable.
TEST_F(GoogleSession, StartUpReadsTheSettingsAndTheSavedSession)
{
    const QString idle = QStringLiteral("Google Drive belum dihubungkan.");
    const QString other = QStringLiteral("lama.apps.googleusercontent.com");
    // A changed client raises the reconnect flag, yet 3600 remaining seconds still count as
    // connected. With no bundled ID there is nothing to compare, so the flag stays down. Without a
    // refresh token, 61 seconds are enough to be connected and 30 are not.
    const StartCase cases[] = {
        {"first start", google.clientID, {}, std::nullopt, true, false, false, idle},
        {"client changed", google.clientID, other, 3600, true, true, true,
         QStringLiteral("Akun Google tersimpan. Konfigurasi OAuth berubah; hubungkan ulang sebelum token kedaluwarsa.")},
        {"no bundled client", {}, other, 3600, true, true, false, idle},
        {"expiring without refresh token", google.clientID, {}, 30, false, false, false,
         QStringLiteral("Access token Google telah berakhir dan refresh token tidak tersedia. Kredensial tetap tersimpan; "
                        "hubungkan ulang Google dengan persetujuan offline.")},
        {"valid without refresh token", google.clientID, {}, 61, false, true, false, idle},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        keyring->items.clear();
        // A client ID or flag left by the previous row would otherwise decide this one.
        for (const QString &key : {GoogleDriveService::clientIDKey, GoogleDriveService::clientIDMismatchKey})
            defaults->remove(key);
        // An empty entry leaves the key absent, as on a first start, rather than storing an empty
        // string.
        if (!c.savedClientID.isEmpty())
            defaults->set(GoogleDriveService::clientIDKey, c.savedClientID);
        if (c.tokenSecondsLeft)
            storeTokens(*c.tokenSecondsLeft, c.withRefreshToken);
        GoogleDriveConfiguration configuration = google.configuration();
        configuration.oauthClientIDText = c.bundledClientID;
        GoogleDriveService &drive = make(configuration);
        EXPECT_EQ(drive.isConnected(), c.connected);
        EXPECT_EQ(drive.requiresOAuthReconnect(), c.reconnect);
        EXPECT_EQ(drive.statusMessage(), c.status);
        EXPECT_EQ(drive.oauthClientID(), c.bundledClientID.isEmpty() ? c.savedClientID : c.bundledClientID);
        // Holds for the row that starts unconnected as well: expired credentials stay in the
        // keyring.
        if (c.tokenSecondsLeft) {
            EXPECT_TRUE(storedTokens().has_value());
        }
    }
    // A flag stored by an earlier run survives the next start.
    GoogleDriveConfiguration plain = google.configuration();
    // The last row ended without a mismatch, so a raised flag can come only from this stored
    // value.
    defaults->set(GoogleDriveService::clientIDMismatchKey, true);
    EXPECT_TRUE(make(plain).requiresOAuthReconnect());
}

// The settings file keeps no types: a switch turned on reads as on after a restart.
TEST_F(GoogleSession, TheCompressionSwitchSurvivesARestart)
{
    make().setGoogleDriveCompressionEnabled(true);
    // The service goes before the settings object it works with, and that object goes before the
    // same file is opened again.
    service.reset();
    defaults.reset();
    defaults = std::make_unique<UserDefaults>(home.filePath(QStringLiteral("defaults.ini")));
    EXPECT_TRUE(make().googleDriveCompressionEnabled());
    // Uses the service that make() created on the line above; the second round shows that "off"
    // survives as well.
    service->setGoogleDriveCompressionEnabled(false);
    service.reset();
    defaults.reset();
    defaults = std::make_unique<UserDefaults>(home.filePath(QStringLiteral("defaults.ini")));
    EXPECT_FALSE(make().googleDriveCompressionEnabled());
}

// Follows the stored settings through start-up, then the conditions for automatic upload: a
// signed-in account and a chosen destination folder.
TEST_F(GoogleSession, StartUpSettingsAndTheAutomationSwitch)
{
    // A client secret in the keyring is a leftover that start-up has to delete.
    keychain().saveData("secret", GoogleDriveService::clientSecretKeychainKey);
    keychain().saveData(R"({"fp1":"https://upload.example/session/1"})", GoogleDriveService::resumableSessionsKeychainKey);
    // Text that is neither true nor false, to see how the switch is read.
    defaults->set(GoogleDriveService::compressionEnabledKey, QStringLiteral("yes"));
    defaults->set(GoogleDriveService::autoUploadEnabledKey, true);
    defaults->set(GoogleDriveService::uploadedFingerprintsKey, QStringList{QStringLiteral("a"), QStringLiteral("b")});
    GoogleDriveService &drive = make();
    EXPECT_FALSE(keychain().readData(GoogleDriveService::clientSecretKeychainKey).has_value());
    EXPECT_EQ(drive.resumableSessionURLs().value(QStringLiteral("fp1")), QStringLiteral("https://upload.example/session/1"));
    EXPECT_FALSE(drive.googleDriveCompressionEnabled()) << "a stored value that is not a Boolean counts as off";
    // No target was stored, so 3.0 is the default, and start-up writes it to the defaults too.
    EXPECT_EQ(drive.googleDriveCompressionTargetMB(), 3.0);
    EXPECT_EQ(defaults->doubleValue(GoogleDriveService::compressionTargetKey), 3.0);
    EXPECT_EQ(drive.uploadedFingerprints(), (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    // The limit starts at three or at the device's cap if that is lower: a cap of 2 gives 2, a cap
    // of 6 gives 3.
    EXPECT_EQ(drive.currentUploadConcurrencyLimit(), std::min(3, GoogleDriveService::deviceDerivedUploadConcurrencyCap()));
    EXPECT_GE(GoogleDriveService::deviceDerivedUploadConcurrencyCap(), 1);
    EXPECT_LE(GoogleDriveService::deviceDerivedUploadConcurrencyCap(), 6);

    // The setter accepts the call, but the target stays at 3.0.
    drive.setGoogleDriveCompressionTargetMB(5);
    EXPECT_EQ(drive.googleDriveCompressionTargetMB(), 3.0);
    drive.setGoogleDriveCompressionEnabled(true);
    EXPECT_TRUE(defaults->boolValue(GoogleDriveService::compressionEnabledKey));

    // Signed out at launch: the stored switch starts nothing and says nothing.
    drive.startSavedAutomationIfPossible();
    EXPECT_EQ(drive.statusMessage(), QStringLiteral("Google Drive belum dihubungkan."));

    // Switching on is refused step by step; the switch and its key stay as they were.
    defaults->set(GoogleDriveService::autoUploadEnabledKey, false);
    // Lives until the end of the test, so the source folder exists while the switch is tried.
    QTemporaryDir source;
    storeTokens();
    defaults->set(GoogleDriveService::sourcePathKey, source.path());
    GoogleDriveService &ready = make();
    ready.setAutoUploadEnabled(true);
    EXPECT_EQ(ready.statusMessage(), QStringLiteral("Muat dan pilih folder tujuan di Google Drive terlebih dahulu."));
    EXPECT_FALSE(ready.isAutoUploadEnabled());
    EXPECT_FALSE(defaults->boolValue(GoogleDriveService::autoUploadEnabledKey));
    // The folder was the missing condition; the same call now succeeds and is written to the
    // defaults.
    ready.chooseDestinationFolder(QStringLiteral("fld_1"));
    ready.setAutoUploadEnabled(true);
    EXPECT_TRUE(ready.isAutoUploadEnabled());
    EXPECT_TRUE(defaults->boolValue(GoogleDriveService::autoUploadEnabledKey));
    ready.setAutoUploadEnabled(false);
    EXPECT_EQ(ready.statusMessage(), QStringLiteral("Upload otomatis dinonaktifkan."));
    EXPECT_FALSE(defaults->boolValue(GoogleDriveService::autoUploadEnabledKey));

    // Cleared before make(), so the new service finds no session although the source path is still
    // set.
    keyring->items.clear();
    GoogleDriveService &signedOut = make();
    signedOut.setAutoUploadEnabled(true);
    EXPECT_EQ(signedOut.statusMessage(), QStringLiteral("Login ke Google Drive terlebih dahulu."));
}

// Disconnecting clears the account's data from memory, keyring and defaults, keeps general
// preferences, and sends nothing to the broker.
TEST_F(GoogleSession, DisconnectForgetsTheAccountOnThisComputerOnly)
{
    storeTokens();
    keychain().saveData(R"({"fp":"https://upload.example/s"})", GoogleDriveService::resumableSessionsKeychainKey);
    defaults->set(GoogleDriveService::accountEmailKey, google.email);
    defaults->set(GoogleDriveService::cameraDetectionEnabledKey, true);
    defaults->set(GoogleDriveService::clientIDMismatchKey, true);
    GoogleDriveService &drive = make();
    drive.chooseDestinationFolder(QStringLiteral("fld_9"));
    // A preference that is not tied to the account, set here to show that disconnecting leaves it
    // on.
    drive.setGoogleDriveCompressionEnabled(true);

    drive.disconnect();
    EXPECT_EQ(drive.statusMessage(), QStringLiteral("Akun Google telah dilepas dari Trovara."));
    EXPECT_FALSE(drive.isConnected());
    EXPECT_FALSE(drive.requiresOAuthReconnect());
    EXPECT_FALSE(drive.isCameraDetectionEnabled());
    EXPECT_TRUE(drive.accountEmail().isEmpty());
    EXPECT_TRUE(drive.selectedFolderID().isEmpty());
    EXPECT_TRUE(drive.resumableSessionURLs().isEmpty());
    EXPECT_FALSE(drive.tokens().has_value());
    // Writes out whatever is pending, so that a late save of the upload sessions cannot put an
    // item back after the keyring is inspected.
    drive.flushResumableSessions();
    EXPECT_EQ(keyring->keys(KeychainService::defaultServiceName), QStringList());
    // These keys have to be gone, not merely empty; the two switches below only have to read as
    // false.
    for (const QString &key : {GoogleDriveService::accountEmailKey, GoogleDriveService::destinationFolderIDKey,
                               GoogleDriveService::destinationFolderNameKey})
        EXPECT_FALSE(defaults->contains(key)) << key.toStdString();
    EXPECT_FALSE(defaults->boolValue(GoogleDriveService::clientIDMismatchKey));
    EXPECT_FALSE(defaults->boolValue(GoogleDriveService::cameraDetectionEnabledKey));
    EXPECT_TRUE(drive.googleDriveCompressionEnabled());
    EXPECT_TRUE(google.broker().requests().isEmpty()) << "nothing is revoked at Google";

    const auto token = test::run(drive.validAccessToken());
    EXPECT_EQ(describe(token.error()), QStringLiteral("Token Google tidak tersedia. Login kembali."));
    // A second call with nothing left to clear ends with the same status.
    drive.disconnect();
    EXPECT_EQ(drive.statusMessage(), QStringLiteral("Akun Google telah dilepas dari Trovara."));
}

// These rules are static functions, so neither the fixture nor a service is needed.
TEST(GoogleDriveConfigurationRules, ClientIdentifierBrokerAddressAndRandomText)
{
    EXPECT_EQ(GoogleDriveService::validatedClientID(QStringLiteral(" x.apps.googleusercontent.com\n")),
              QStringLiteral("x.apps.googleusercontent.com"));
    // Refused are an empty ID, the unfilled placeholder, a suffix in other letter case and a
    // foreign domain; each yields an empty string.
    for (const char *refused : {"", "REPLACE_ME.apps.googleusercontent.com", "x.apps.googleusercontent.COM", "x.example.com"})
        EXPECT_TRUE(GoogleDriveService::validatedClientID(QString::fromLatin1(refused)).isEmpty()) << refused;
    // Surrounding blanks are dropped and the scheme is matched without regard to case.
    EXPECT_TRUE(GoogleDriveService::validatedBrokerURL(QStringLiteral(" HTTPS://broker.example/token ")).has_value());
    // In turn: nothing, plain http, no host, a malformed address, and no scheme.
    for (const char *refused : {"", "http://broker.example/token", "https:///token", "https://bro ker/%zz", "broker.example"})
        EXPECT_FALSE(GoogleDriveService::validatedBrokerURL(QString::fromLatin1(refused)).has_value()) << refused;

    const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
    // The argument counts random bytes, not characters. Unpadded Base64 needs one character per 6
    // bits, so 32 bytes (256 bits) give 43 characters and 64 bytes (512 bits) give 86.
    const QString state = GoogleDriveService::randomURLSafeString(32);
    const QString verifier = GoogleDriveService::randomURLSafeString(64);
    EXPECT_EQ(state.size(), 43);
    EXPECT_EQ(verifier.size(), 86);
    EXPECT_TRUE(alphabet.match(state).hasMatch() && alphabet.match(verifier).hasMatch());
    EXPECT_NE(state, GoogleDriveService::randomURLSafeString(32));
}

TEST_F(GoogleSession, ConfiguredOnlyWhenTheClientMatchesTheBundledOneExactly)
{
    GoogleDriveService &drive = make();
    EXPECT_TRUE(drive.isOAuthConfigured());
    // Upper-cases the ID and then restores the suffix, which leaves an ID that is well formed but
    // differs from the bundled one in letter case only.
    drive.setOAuthClientID(google.clientID.toUpper().replace(QStringLiteral(".APPS.GOOGLEUSERCONTENT.COM"),
                                                             GoogleDriveService::googleClientIDSuffix));
    EXPECT_FALSE(drive.isOAuthConfigured());
    // The ID is saved even though it does not match, so the mismatch lies in the comparison and
    // not in a rejected write.
    EXPECT_EQ(defaults->stringValue(GoogleDriveService::clientIDKey), drive.oauthClientID());
}

} // namespace
} // namespace trovara
