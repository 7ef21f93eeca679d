/*
 * Runs the whole browser sign-in against fake Google servers: consent page, loopback redirect,
 * code exchange at the broker, profile and folder list, then saving the tokens. The fake browser's
 * act decides what comes back to the listener, so it is set before connect() starts. Each test
 * then reads the outcome from the status line, the service's flags, the recorded requests and the
 * keyring. An attempt that fails before its tokens are saved must leave earlier credentials
 * untouched and the service no longer busy.
 */
#include "drive_fixture.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRegularExpression>

namespace trovara {
namespace {

using namespace std::chrono_literals;
using test::FakeBrowser;
using test::FakeReply;

// Opens the status for failures within the sign-in itself; broker refusals and an unreachable
// broker use texts of their own.
const QString kNotFinished = QStringLiteral("Login Google belum selesai: ");

// Adds a way to script the redirect and a common check for attempts that must end signed out.
class GoogleSignIn : public test::DriveTest
{
protected:
    // The browser answers with a redirect built from the sign-in's own state and redirect address.
    void browserSends(std::function<QString(const QString &state)> query)
    {
        browser.act = FakeBrowser::Act::sendRequest;
        // Captures query by value, because the handler runs during connect(), after this function
        // has returned.
        browser.request = [query](const QUrl &url) {
            return test::requestFor(QStringLiteral("/?") + query(FakeBrowser::valueOf(url, QStringLiteral("state"))));
        };
    }

    // Also expects an empty keyring, so it suits only tests that saved no session beforehand.
    void expectSignedOutAfter(const GoogleDriveService &drive, const QString &status)
    {
        EXPECT_EQ(drive.statusMessage(), status);
        EXPECT_FALSE(drive.isConnected());
        EXPECT_FALSE(drive.isBusy());
        EXPECT_FALSE(drive.isAuthenticating());
        EXPECT_FALSE(storedTokens().has_value());
    }
};

// The successful path from start to end, checking what each party received: the consent page, the
// broker, the profile endpoint, the browser and the keyring.
TEST_F(GoogleSignIn, ConnectsThroughTheBrowserWithPkceAndStoresTheSession)
{
    GoogleDriveService &drive = make();
    QStringList statuses;
    // The signal also fires for changes other than the status, so equal texts in a row are
    // recorded once.
    QObject::connect(&drive, &GoogleDriveService::changed, &drive, [&] {
        if (statuses.isEmpty() || statuses.last() != drive.statusMessage())
            statuses.append(drive.statusMessage());
    });
    test::run(drive.connect());

    // Stops the test if no page was opened, since first() needs an entry.
    ASSERT_EQ(browser.opened.size(), 1);
    const QUrl authorization = browser.opened.first();
    EXPECT_EQ(authorization.toString(QUrl::RemoveQuery), google.accounts().url(test::FakeGoogle::consentPath).toString());
    const auto items = GoogleDriveRequests::queryItems(authorization);
    QStringList names;
    for (const auto &item : items)
        names.append(item.name);
    // Compares the order of the parameters as well as their presence.
    EXPECT_EQ(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt", "state",
                                  "code_challenge", "code_challenge_method"}));
    const QString redirect = FakeBrowser::valueOf(authorization, QStringLiteral("redirect_uri"));
    // The redirect is the literal loopback address with a port and no trailing slash or path.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+$")).match(redirect).hasMatch()) << redirect.toStdString();
    EXPECT_EQ(FakeBrowser::valueOf(authorization, QStringLiteral("scope")),
              QStringLiteral("openid https://www.googleapis.com/auth/userinfo.email https://www.googleapis.com/auth/drive"));
    EXPECT_EQ(FakeBrowser::valueOf(authorization, QStringLiteral("prompt")), QStringLiteral("select_account consent"));
    // 43 characters are 32 random bytes in unpadded Base64.
    EXPECT_EQ(FakeBrowser::valueOf(authorization, QStringLiteral("state")).size(), 43);

    // The broker saw the verifier whose S256 transform the consent page was given.
    const auto exchanges = google.broker().requests("POST", test::FakeGoogle::brokerPath);
    // Exactly one exchange: an authorization code must not be sent twice.
    ASSERT_EQ(exchanges.size(), 1);
    const QJsonObject body = exchanges.first().json();
    const QString verifier = body.value(QStringLiteral("code_verifier")).toString();
    EXPECT_EQ(verifier.size(), 86);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$")).match(verifier).hasMatch());
    // Recomputes the challenge from the verifier: the SHA-256 digest of its ASCII text, in
    // URL-safe Base64 without padding. A padded or standard-alphabet form would not match what the
    // consent page was given.
    EXPECT_EQ(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
              FakeBrowser::valueOf(authorization, QStringLiteral("code_challenge")).toLatin1());
    EXPECT_EQ(body.value(QStringLiteral("operation")).toString(), QStringLiteral("exchange"));
    // OAuth requires the exchange to repeat the redirect address of the authorization request,
    // port included.
    EXPECT_EQ(body.value(QStringLiteral("redirect_uri")).toString(), redirect);
    EXPECT_EQ(body.value(QStringLiteral("grant_type")).toString(), QStringLiteral("authorization_code"));
    EXPECT_EQ(exchanges.first().header("Cache-Control"), "no-store");
    EXPECT_FALSE(exchanges.first().hasHeader("Authorization"));

    // The page may reach the browser after connect() has finished, so the test waits for the visit
    // before reading it.
    ASSERT_TRUE(test::waitUntil([&] { return browser.visits == 1; }));
    EXPECT_TRUE(browser.page.contains("Respons Google diterima. Trovara sedang menyelesaikan login."));
    EXPECT_TRUE(drive.isConnected());
    EXPECT_FALSE(drive.isBusy());
    EXPECT_FALSE(drive.isAuthenticating());
    EXPECT_EQ(drive.accountEmail(), google.email);
    EXPECT_EQ(defaults->stringValue(GoogleDriveService::accountEmailKey), google.email);
    EXPECT_EQ(drive.statusMessage(), QStringLiteral("Login berhasil sebagai %1. Silakan pilih folder tujuan Google Drive.").arg(google.email));
    // Only the first text is fixed here; mid() gives an empty list if nothing was recorded, so the
    // comparison fails without reading out of range.
    EXPECT_EQ(statuses.mid(0, 1), QStringList{QStringLiteral("Menyiapkan login Google…")});

    const auto stored = storedTokens();
    ASSERT_TRUE(stored.has_value());
    // The saved tokens and those in memory must be the same.
    EXPECT_EQ(stored, drive.tokens());
    EXPECT_FALSE(stored->refreshToken.isEmpty());
    EXPECT_EQ(stored->tokenType, QStringLiteral("Bearer"));
    // The fake's lifetime of 3600 seconds is counted from the fixture's now().
    EXPECT_EQ(stored->expiresAt, now().addSecs(3600));
    // The profile is requested with the token just received, which is how the account's address
    // becomes known.
    EXPECT_EQ(google.apis().requests("GET", test::FakeGoogle::userInfoPath).first().header("Authorization"),
              "Bearer " + stored->accessToken.toUtf8());
    // The listener is gone once the sign-in has its answer.
    EXPECT_TRUE(test::run(test::sendToLoopback(quint16(QUrl(redirect).port()), test::requestFor("/?code=x"))).isEmpty());
}

// A redirect query and the status it must lead to.
struct RedirectCase
{
    const char *name;
    // A function rather than a string, because the state is random and known only once the sign-in
    // has opened its page.
    std::function<QString(const QString &state)> query;
    QString status;
};

// The redirect is judged in a fixed order: state, then error, then code. Whichever check fails
// first chooses the text, and none of these answers may reach the broker.
TEST_F(GoogleSignIn, JudgesTheRedirectStateFirstThenTheErrorThenTheCode)
{
    const QString stateFailed = kNotFinished + QStringLiteral("Validasi keamanan login Google gagal (state tidak cocok). Silakan ulangi login.");
    // "declined without state" gets the state message although it carries an error, which shows
    // that the state comes first. With two states the forged first one counts, even though the
    // right one follows. ACCESS_DENIED in capitals is not taken for a cancellation and is reported
    // as a general failure, ahead of the code beside it.
    const RedirectCase cases[] = {
        {"state mismatch", [](const QString &) { return QStringLiteral("state=forged&code=abc"); }, stateFailed},
        {"declined without state", [](const QString &) { return QStringLiteral("error=access_denied"); }, stateFailed},
        {"two states, first compared", [](const QString &s) { return QStringLiteral("state=forged&state=%1&code=abc").arg(s); }, stateFailed},
        {"declined", [](const QString &s) { return QStringLiteral("state=%1&error=access_denied").arg(s); },
         kNotFinished + QStringLiteral("Login Google dibatalkan oleh pengguna.")},
        {"error wins over code, compared exactly",
         [](const QString &s) { return QStringLiteral("state=%1&error=ACCESS_DENIED&code=abc").arg(s); },
         kNotFinished + QStringLiteral("Login Google gagal: ACCESS_DENIED")},
        {"empty code", [](const QString &s) { return QStringLiteral("state=%1&code=").arg(s); },
         kNotFinished + QStringLiteral("Google tidak mengirim kode otorisasi. Silakan coba login kembali.")},
    };
    for (const RedirectCase &c : cases) {
        SCOPED_TRACE(c.name);
        browserSends(c.query);
        GoogleDriveService &drive = make();
        test::run(drive.connect());
        expectSignedOutAfter(drive, c.status);
        // The broker's record is not cleared between rows, so this also covers the rows before.
        EXPECT_EQ(google.broker().count("POST", test::FakeGoogle::brokerPath), 0);
    }

    // The browser connects but sends no request, which is reported as a callback address that does
    // not match.
    browser.act = FakeBrowser::Act::emptyConnection;
    test::run(make().connect());
    // The service made by the line above is reached through the fixture, as no reference to it was
    // kept.
    expectSignedOutAfter(*service, kNotFinished + QStringLiteral("Alamat callback OAuth tidak cocok."));

    browser.act = FakeBrowser::Act::followConsent;
    // Here the refusal comes from the consent page itself, so the redirect carries the real state
    // without the test building it.
    google.consentError = QStringLiteral("access_denied");
    // Earlier visits remain in the counter, so the wait below looks for an increase and not for a
    // fixed number.
    const int visits = browser.visits;
    test::run(make().connect());
    expectSignedOutAfter(*service, kNotFinished + QStringLiteral("Login Google dibatalkan oleh pengguna."));
    ASSERT_TRUE(test::waitUntil([&] { return browser.visits > visits; }));
    // The browser page words a refusal differently from the application's status line.
    EXPECT_TRUE(browser.page.contains("Login Google dibatalkan atau ditolak."));
}

// A broker reply to the code exchange and the complete status line expected for it.
struct BrokerCase
{
    const char *name;
    FakeReply reply;
    QString status;
};

// An HTTP refusal gets a text chosen by its content, while a 200 reply that cannot be used falls
// under the "not finished" prefix. In each case the earlier session stays in the keyring.
TEST_F(GoogleSignIn, BrokerFailuresGetTheirOwnTextsAndNeverReplaceTheSavedSession)
{
    const QString check = QStringLiteral(". Periksa konfigurasi OAuth broker Cloudflare dan OAuth Client ID Desktop yang digunakan.");
    // The first row contains both "client_secret is missing" and "invalid_client", and the text
    // about the missing secret wins. "INVALID_Client" shows that the refused client is recognised
    // in any letter case. Refusals that fit neither get the described OAuth error followed by the
    // general advice.
    const BrokerCase cases[] = {
        {"secret missing wins", FakeReply::json(500, QJsonObject{{"error", "server_error"},
                                                                 {"error_description", "client_secret is missing; invalid_client"}}),
         QStringLiteral("Login Google gagal (HTTP 500): OAuth broker belum memiliki GOOGLE_DRIVE_OAUTH_CLIENT_SECRET. Admin "
                        "perlu mengatur secret yang cocok di Cloudflare Worker, bukan di aplikasi desktop.")},
        {"client refused, any case", FakeReply::json(401, QJsonObject{{"error", "INVALID_Client"}}),
         QStringLiteral("Login Google gagal (HTTP 401): kredensial OAuth di Cloudflare tidak cocok dengan Client ID Trovara. "
                        "Periksa Client ID dan secret yang dikonfigurasi pada Worker. Jangan kirim secret atau token ke chat.")},
        {"other refusal", FakeReply::json(400, QJsonObject{{"error", "invalid_grant"}, {"error_description", "Bad"}}),
         QStringLiteral("Login Google gagal (HTTP 400): OAuth error=invalid_grant; description=Bad") + check},
        {"not JSON", FakeReply::raw(200, "<html>maintenance</html>", "text/html"),
         kNotFinished + QStringLiteral("Respons Google tidak dapat dibaca (bukan JSON).")},
        {"no expiry", FakeReply::json(200, QJsonObject{{"access_token", "ya29.x"}}),
         kNotFinished + QStringLiteral("Respons Google tidak dapat dibaca (kolom \"expires_in\" tidak ada).")},
        {"empty access token", FakeReply::json(200, QJsonObject{{"access_token", ""}, {"expires_in", 3600}}),
         kNotFinished + QStringLiteral("Google tidak mengirim access token. Silakan ulangi login.")},
    };
    // Saved once for all rows: as no failure may alter it, each row also proves that the one
    // before left it alone.
    const GoogleDriveTokens saved = storeTokens(10, true);
    for (const BrokerCase &c : cases) {
        SCOPED_TRACE(c.name);
        google.broker().on("POST", test::FakeGoogle::brokerPath, c.reply);
        GoogleDriveService &drive = make();
        test::run(drive.connect());
        EXPECT_EQ(drive.statusMessage(), c.status);
        EXPECT_FALSE(drive.isBusy());
        EXPECT_EQ(storedTokens(), saved);
    }

    GoogleDriveConfiguration unreachable = google.configuration();
    // Nobody listens there, so the exchange fails without an HTTP status; the transport error
    // appears in brackets inside the status.
    unreachable.oauthTokenBrokerURLText = nobodyListening(test::FakeGoogle::brokerPath).toString();
    GoogleDriveService &drive = make(unreachable);
    test::run(drive.connect());
    EXPECT_EQ(drive.statusMessage(),
              QStringLiteral("Tidak dapat menghubungi OAuth broker Google Drive (Tidak dapat terhubung ke server.). Pastikan "
                             "Worker trovara-google-drive-oauth sudah dideploy pada Cloudflare dan URL-nya benar di "
                             "konfigurasi Trovara."));
    EXPECT_EQ(storedTokens(), saved);
}

// Client ID and broker address as they would be configured, and the refusal they must cause.
struct ConfigurationCase
{
    const char *name;
    QString clientID;
    QString broker;
    QString status;
};

// An unusable client ID or broker address has to stop the sign-in before a browser page opens. The
// second half shows which deviations are still accepted.
TEST_F(GoogleSignIn, RefusesToStartWithoutAUsableConfiguration)
{
    const QString noClient = QStringLiteral("Konfigurasi OAuth Google Drive belum disiapkan admin Trovara. Silakan hubungi admin.");
    const QString noBroker = QStringLiteral("Layanan login Google Drive belum dikonfigurasi. Admin perlu menyiapkan endpoint OAuth broker HTTPS.");
    const QString broker = google.brokerURL().toString();
    // Replaces the five characters of "https" by "http", so the address differs from the working
    // one in its scheme only.
    const QString httpBroker = QString(broker).replace(0, 5, QStringLiteral("http"));
    // Each row breaks one setting and leaves the other valid, so the status names the setting at
    // fault.
    const ConfigurationCase cases[] = {
        {"no client", QString(), broker, noClient},
        {"placeholder client", QStringLiteral("REPLACE_ME.apps.googleusercontent.com"), broker, noClient},
        {"suffix in other case", QStringLiteral("abc.apps.GoogleUserContent.com"), broker, noClient},
        {"http broker", google.clientID, httpBroker, noBroker},
        {"broker without host", google.clientID, QStringLiteral("https:///token"), noBroker},
    };
    for (const ConfigurationCase &c : cases) {
        SCOPED_TRACE(c.name);
        GoogleDriveConfiguration configuration = google.configuration();
        configuration.oauthClientIDText = c.clientID;
        configuration.oauthTokenBrokerURLText = c.broker;
        GoogleDriveService &drive = make(configuration);
        EXPECT_FALSE(drive.isOAuthConfigured());
        test::run(drive.connect());
        EXPECT_EQ(drive.statusMessage(), c.status);
        EXPECT_FALSE(drive.isBusy());
    }
    // Checked once after the loop, since the browser keeps its list of opened pages over the rows.
    EXPECT_TRUE(browser.opened.isEmpty());

    // Blanks around the identifier are dropped; a capitalised scheme is still https.
    GoogleDriveConfiguration spaced = google.configuration();
    spaced.oauthClientIDText = QStringLiteral("  \n") + google.clientID + QStringLiteral(" \n");
    spaced.oauthTokenBrokerURLText = google.brokerURL().toString().replace(0, 5, QStringLiteral("HTTPS"));
    GoogleDriveService &drive = make(spaced);
    EXPECT_TRUE(drive.isOAuthConfigured());
    // Signs in for real, because isOAuthConfigured() alone would not show that the cleaned values
    // are the ones used.
    test::run(drive.connect());
    EXPECT_TRUE(drive.isConnected()) << drive.statusMessage().toStdString();
    // The consent page receives the identifier without its blanks.
    EXPECT_EQ(FakeBrowser::valueOf(browser.opened.last(), QStringLiteral("client_id")), google.clientID);
}

// Three ways to meet a sign-in that is still waiting: starting another, cancelling it, and letting
// its time run out.
TEST_F(GoogleSignIn, CancelTimeOutAndASecondSignInWhileOneWaits)
{
    // The browser opens the page but never answers, which keeps connect() pending.
    browser.act = FakeBrowser::Act::nothing;
    GoogleDriveService &drive = make();
    // The task begins before it is run to its end: the wait below sees the page open while the
    // sign-in is pending.
    auto first = drive.connect();
    ASSERT_TRUE(test::waitUntil([&] { return browser.opened.size() == 1; }));
    EXPECT_TRUE(drive.isBusy());
    EXPECT_TRUE(drive.isAuthenticating());

    // A marker to show that the second connect() returns without touching the status.
    drive.setStatusMessage(QStringLiteral("tanda"));
    test::run(drive.connect());
    EXPECT_EQ(drive.statusMessage(), QStringLiteral("tanda"));
    // Still one page: the second call did not start a sign-in beside the first.
    EXPECT_EQ(browser.opened.size(), 1);

    drive.cancelLogin();
    // Cancelling only ends the wait, so the first task must still finish before status and busy
    // flag are read.
    test::run(std::move(first));
    EXPECT_EQ(drive.statusMessage(), kNotFinished + QStringLiteral("Login Google dibatalkan."));
    EXPECT_FALSE(drive.isBusy());
    drive.cancelLogin(); // nothing waits: nothing happens
    EXPECT_EQ(drive.statusMessage(), kNotFinished + QStringLiteral("Login Google dibatalkan."));

    // The same service can sign in again after a cancellation.
    auto second = drive.connect();
    ASSERT_TRUE(test::waitUntil([&] { return browser.opened.size() == 2; }));
    // Moves the fixture's clock by the five-minute limit instead of waiting. It comes after the
    // page has opened, so that the sign-in is already waiting when the time passes.
    clock.advance(300s);
    test::run(std::move(second));
    EXPECT_EQ(drive.statusMessage(), kNotFinished + QStringLiteral("Waktu login Google habis. Silakan coba kembali."));
    EXPECT_FALSE(drive.isConnected());
}

// If the reply has no refresh token, the saved one is carried over for the same account, unless a
// reconnect was required. In that case the sign-in succeeds without one and the status says so.
TEST_F(GoogleSignIn, KeepsTheRefreshTokenOfTheSameAccountWhenGoogleSendsNone)
{
    google.issuesRefreshToken = false;
    for (const bool reconnectRequired : {false, true}) {
        SCOPED_TRACE(reconnectRequired);
        const GoogleDriveTokens earlier = storeTokens(-100, true);
        // Stored in capitals while the profile reports the usual spelling, so the accounts have to
        // be compared without regard to case.
        defaults->set(GoogleDriveService::accountEmailKey, google.email.toUpper());
        defaults->set(GoogleDriveService::clientIDMismatchKey, reconnectRequired);
        GoogleDriveService &drive = make();
        test::run(drive.connect());
        const auto stored = storedTokens();
        ASSERT_TRUE(stored.has_value());
        // Confirms that a new access token was stored, so the refresh token below was merged into
        // a new session and not left in an old one.
        EXPECT_NE(stored->accessToken, earlier.accessToken);
        if (!reconnectRequired) {
            EXPECT_EQ(stored->refreshToken, earlier.refreshToken);
            EXPECT_EQ(drive.statusMessage(), QStringLiteral("Login berhasil sebagai %1. Silakan pilih folder tujuan Google Drive.").arg(google.email));
        } else {
            EXPECT_TRUE(stored->refreshToken.isEmpty());
            EXPECT_TRUE(drive.statusMessage().contains(QStringLiteral("tetapi Google tidak memberikan refresh token. Sesi ini berlaku")));
            // The sign-in clears the reconnect requirement in memory and in the defaults, even
            // without a refresh token.
            EXPECT_FALSE(drive.requiresOAuthReconnect());
            EXPECT_FALSE(defaults->boolValue(GoogleDriveService::clientIDMismatchKey));
        }
    }
}

// Once the tokens are saved, an unreadable profile or a failed folder list only changes the text.
// A failure to save the tokens fails the sign-in.
TEST_F(GoogleSignIn, SurvivesAMissingProfileOrFolderListButNotAKeyringFailure)
{
    defaults->set(GoogleDriveService::accountEmailKey, QStringLiteral("lama@example.com"));
    // Not JSON, so no address can be read from it and the one stored earlier remains in use.
    google.apis().on("GET", test::FakeGoogle::userInfoPath, FakeReply::raw(200, "not json"));
    google.apis().on("GET", test::FakeDrive::filesPath, FakeReply::json(500, QJsonObject{{"message", "Backend Error"}}));
    GoogleDriveService &drive = make();
    test::run(drive.connect());
    EXPECT_TRUE(drive.isConnected());
    EXPECT_EQ(drive.accountEmail(), QStringLiteral("lama@example.com"));
    EXPECT_EQ(drive.statusMessage(), QStringLiteral("Login berhasil sebagai lama@example.com, tetapi daftar folder belum "
                                                    "berhasil dimuat: Google API HTTP 500: Backend Error"));
    EXPECT_TRUE(storedTokens().has_value());

    // Removes the session saved above; otherwise the final check could not show that the failed
    // attempt stored nothing.
    keyring->items.clear();
    keyring->failSavesWith = 7;
    GoogleDriveService &failing = make();
    test::run(failing.connect());
    // Only the prefix is compared, as the rest depends on how the keyring error is described.
    EXPECT_TRUE(failing.statusMessage().startsWith(kNotFinished)) << failing.statusMessage().toStdString();
    EXPECT_FALSE(failing.isBusy());
    EXPECT_FALSE(storedTokens().has_value());
}

} // namespace
} // namespace trovara
