/*
 * Runs the interactive Google login in the system browser, using the OAuth code flow with PKCE and
 * a local server that catches the redirect. connect() drives it from start to end: check the
 * configuration, start the listener, open the browser, check the answer, exchange the code, load
 * the profile, save the tokens and list the folders. The busy and authenticating flags and the
 * active listener are shared state, and endSignIn() resets them on success and failure alike.
 * After the waits in connect() the service is checked for still being alive.
 */
#include "core/drive/google_drive_loopback_server.h"
#include "core/drive/google_drive_requests.h"
#include "core/drive/google_drive_service.h"

#include "core/common/json_util.h"
#include "core/common/user_defaults.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QWindow>

namespace trovara {

namespace {

const QString kAccessDenied = QStringLiteral("access_denied");

} // namespace

QCoro::Task<> GoogleDriveService::connect()
{
    const QString clientID = json::trimmed(m_oauthClientID);
    // These checks come before any flag is set, so a plain return is enough here; an ID that still
    // starts with the REPLACE_ prefix counts as not configured.
    if (clientID.isEmpty() || !clientID.endsWith(googleClientIDSuffix) || clientID.startsWith(QLatin1String("REPLACE_"))) {
        setStatusMessage(QStringLiteral("Konfigurasi OAuth Google Drive belum disiapkan admin Trovara. Silakan hubungi admin."));
        co_return;
    }
    if (!m_bundledOAuthTokenBrokerURL) {
        setStatusMessage(QStringLiteral("Layanan login Google Drive belum dikonfigurasi. Admin perlu menyiapkan endpoint "
                                        "OAuth broker HTTPS."));
        co_return;
    }
    // Nothing suspends between this test and setting the flag, so a second call on the same thread
    // cannot slip in. From here on, a return while the service still exists has to go through
    // failSignIn() or endSignIn(), or the busy flag would stay set.
    if (m_isBusy)
        co_return;
    publish(m_isBusy, true);
    publish(m_isAuthenticating, true);
    setStatusMessage(QStringLiteral("Menyiapkan login Google…"));

    if (m_activeOAuthListener)
        m_activeOAuthListener->deleteLater();
    auto *listener = new GoogleDriveLoopbackServer(m_configuration.loginWaitTimeout,
                                                   m_configuration.callbackReceiveDeadline, this);
    m_activeOAuthListener = listener;
    // The redirect address comes from the started listener, so this has to happen before the
    // authorization URL is built.
    const auto started = listener->start();
    if (!started) {
        failSignIn(started.error());
        co_return;
    }
    const QString redirectURI = started->toString();

    // The state ties the browser's answer to this attempt. The verifier's 64 bytes become 86
    // characters, inside the 43 to 128 that PKCE allows.
    const QString state = randomURLSafeString(32);
    const QString codeVerifier = randomURLSafeString(64);
    // The browser carries only this SHA-256 digest, 43 characters without padding; the verifier
    // itself goes to the broker with the code, which lets Google match the two.
    const QString codeChallenge = QString::fromLatin1(
        QCryptographicHash::hash(codeVerifier.toUtf8(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));

    const QUrl endpoint = appendPath(m_configuration.accountsURL, QStringLiteral("/o/oauth2/v2/auth"));
    if (!endpoint.isValid() || endpoint.host().isEmpty()) {
        failSignIn(GoogleDriveError::message(QStringLiteral("Alamat login Google tidak dapat dibuat.")));
        co_return;
    }
    // Offline access together with the consent prompt asks Google for a refresh token; without one
    // the session ends when the access token does.
    const QUrl authorizationURL = withQuery(
        endpoint, {{QStringLiteral("client_id"), clientID},
                   {QStringLiteral("redirect_uri"), redirectURI},
                   {QStringLiteral("response_type"), QStringLiteral("code")},
                   {QStringLiteral("scope"), QStringLiteral("openid https://www.googleapis.com/auth/userinfo.email "
                                                            "https://www.googleapis.com/auth/drive")},
                   {QStringLiteral("access_type"), QStringLiteral("offline")},
                   {QStringLiteral("prompt"), QStringLiteral("select_account consent")},
                   {QStringLiteral("state"), state},
                   {QStringLiteral("code_challenge"), codeChallenge},
                   {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}});

    QPointer<GoogleDriveService> self(this);
    // The listener has its own guard because it can be deleted during the wait while the service
    // lives on.
    QPointer<GoogleDriveLoopbackServer> guard(listener);
    // The wait is armed before the browser opens, so an answer can never come too early.
    QCoro::Task<GoogleDriveLoopbackServer::Callback> wait = listener->waitForCallback();
    QDesktopServices::openUrl(authorizationURL);
    const GoogleDriveLoopbackServer::Callback callback = co_await std::move(wait);
    if (!self)
        co_return;
    // One answer is enough, so the port is released now; the listener object itself stays until
    // endSignIn().
    if (guard)
        guard->closeListeningSocket();
    if (!callback) {
        failSignIn(callback.error());
        co_return;
    }

    bringApplicationToFront();
    setStatusMessage(QStringLiteral("Respons Google diterima. Trovara sedang menyelesaikan login…"));
    const auto items = GoogleDriveRequests::queryItems(*callback);
    const auto *returnedState = GoogleDriveRequests::firstQueryItem(items, QStringLiteral("state"));
    // Checked before the error and code fields, so an answer that does not belong to this attempt
    // is not acted on. A missing state, one without a value and a different one all fail.
    if (!returnedState || !returnedState->value || *returnedState->value != state) {
        failSignIn(GoogleDriveError::message(
            QStringLiteral("Validasi keamanan login Google gagal (state tidak cocok). Silakan ulangi login.")));
        co_return;
    }
    if (const auto *error = GoogleDriveRequests::firstQueryItem(items, QStringLiteral("error")); error && error->value) {
        failSignIn(GoogleDriveError::message(*error->value == kAccessDenied
                                                 ? QStringLiteral("Login Google dibatalkan oleh pengguna.")
                                                 : QStringLiteral("Login Google gagal: ") + *error->value));
        co_return;
    }
    const auto *code = GoogleDriveRequests::firstQueryItem(items, QStringLiteral("code"));
    if (!code || !code->value || code->value->isEmpty()) {
        failSignIn(GoogleDriveError::message(
            QStringLiteral("Google tidak mengirim kode otorisasi. Silakan coba login kembali.")));
        co_return;
    }
    const QString authorizationCode = *code->value;

    setStatusMessage(QStringLiteral("Kode otorisasi Google diterima. Memverifikasi akun…"));
    // Takes the same redirect address as the authorization URL, since OAuth requires the two to
    // match.
    const auto exchanged = co_await exchangeAuthorizationCode(authorizationCode, clientID, redirectURI, codeVerifier);
    if (!self)
        co_return;
    if (!exchanged) {
        failSignIn(exchanged.error());
        co_return;
    }

    // Both old values are read now because the steps below overwrite them: the address is
    // published anew and the keychain entry replaced. loadSavedTokens() reads the keychain, so
    // setting m_tokens does not affect it.
    const std::optional<GoogleDriveTokens> previousTokens = loadSavedTokens();
    const QString previousEmail = m_accountEmail;
    GoogleDriveTokens tokens = *exchanged;
    // Set before the tokens are saved, so that the profile request can be authorized with the new
    // access token.
    m_tokens = tokens;
    publish(m_isConnected, true);
    setStatusMessage(QStringLiteral("Token Google diterima. Memuat informasi akun…"));
    const DriveResult<QString> email = co_await fetchAccountEmail();
    if (!self)
        co_return;

    if (email) {
        publish(m_accountEmail, *email);
        // Google often leaves the refresh token out when the same account consents again.
        if (tokens.refreshToken.isEmpty() && !m_requiresOAuthReconnect && !previousEmail.isEmpty()
            && previousEmail.compare(*email, Qt::CaseInsensitive) == 0 && previousTokens
            && !previousTokens->refreshToken.isEmpty())
            tokens.refreshToken = previousTokens->refreshToken;
        m_defaults.set(accountEmailKey, *email);
        setStatusMessage(!tokens.refreshToken.isEmpty()
                             ? QStringLiteral("Login Google berhasil sebagai %1.").arg(*email)
                             : QStringLiteral("Login berhasil sebagai %1, tetapi Google tidak memberikan refresh token. "
                                              "Akun tersimpan sampai access token berakhir; hubungkan ulang dengan "
                                              "persetujuan offline agar dapat diperbarui otomatis.")
                                   .arg(*email));
    } else {
        // A failed profile request does not end the login. The last saved address is shown, and no
        // old refresh token is carried over because the account could not be compared.
        publish(m_accountEmail, m_defaults.stringValue(accountEmailKey).value_or(QString()));
        setStatusMessage(QStringLiteral("Token Google berhasil diterima, tetapi profil akun belum berhasil dimuat: ")
                         + email.error().description());
    }
    // Saved after the carry-over above, so the keychain entry includes a refresh token kept from
    // before.
    if (const auto stored = storeTokens(tokens); !stored) {
        failSignIn(stored.error());
        co_return;
    }
    m_tokens = tokens;
    // Cleared this late because the carry-over above still needs the flag, and a login that fails
    // earlier must leave it set.
    publish(m_requiresOAuthReconnect, false);
    m_defaults.set(clientIDMismatchKey, false);
    publish(m_isAuthenticating, false);

    const DriveResult<void> listed = co_await refreshFolders();
    if (!self)
        co_return;
    const QString label = m_accountEmail.isEmpty() ? QStringLiteral("akun Google") : m_accountEmail;
    // The login stands even if the folder list fails; only the closing text differs. A list error
    // comes first, then a folder already chosen, then whether the session can be renewed.
    if (!listed) {
        setStatusMessage(QStringLiteral("Login berhasil sebagai %1, tetapi daftar folder belum berhasil dimuat: %2")
                             .arg(label, listed.error().description()));
    } else if (!m_selectedFolderID.isEmpty()) {
        setStatusMessage(QStringLiteral("Login berhasil sebagai %1. Folder tujuan: %2.")
                             .arg(label, m_selectedFolderName.isEmpty() ? m_selectedFolderID : m_selectedFolderName));
    } else if (m_tokens && !m_tokens->refreshToken.isEmpty()) {
        // m_tokens is tested again because it may have been reset while the folders were loading.
        setStatusMessage(QStringLiteral("Login berhasil sebagai %1. Silakan pilih folder tujuan Google Drive.").arg(label));
    } else {
        setStatusMessage(QStringLiteral("Login berhasil sebagai %1, tetapi Google tidak memberikan refresh token. Sesi ini "
                                        "berlaku sampai access token kedaluwarsa; setelah itu login ulang diperlukan. "
                                        "Pilih folder tujuan setelah daftar folder dimuat.")
                             .arg(label));
    }
    startSavedAutomationIfPossible();
    endSignIn();
}

// Changes no flags itself: connect() receives this error from its wait and cleans up through
// failSignIn(). With no active listener it does nothing.
void GoogleDriveService::cancelLogin()
{
    if (m_activeOAuthListener)
        m_activeOAuthListener->finish(Err{GoogleDriveError::message(QStringLiteral("Login Google dibatalkan."))});
}

void GoogleDriveService::failSignIn(const DriveFailure &failure)
{
    setStatusMessage(signInFailureText(failure));
    endSignIn();
}

void GoogleDriveService::endSignIn()
{
    publish(m_isBusy, false);
    publish(m_isAuthenticating, false);
    if (m_activeOAuthListener)
        m_activeOAuthListener->deleteLater();
    // Deletion is left to the event loop, as the listener may still be running code further up the
    // call stack; clearing the pointer turns a later cancelLogin() into a no-op.
    m_activeOAuthListener = nullptr;
}

// Picks the text from the most specific cause to the least: known broker replies, other HTTP
// errors, transport failures, then everything else.
QString GoogleDriveService::signInFailureText(const DriveFailure &failure)
{
    if (failure.isDrive() && failure.driveError().kind() == GoogleDriveError::Kind::httpStatus) {
        const int code = failure.driveError().code();
        const QString &detail = failure.driveError().text();
        // The lower-case copy serves the matching only; the general HTTP message shows the detail
        // as received.
        const QString lower = detail.toLower();
        if (lower.contains(QLatin1String("client_secret is missing")))
            return QStringLiteral("Login Google gagal (HTTP %1): OAuth broker belum memiliki "
                                  "GOOGLE_DRIVE_OAUTH_CLIENT_SECRET. Admin perlu mengatur secret yang cocok di "
                                  "Cloudflare Worker, bukan di aplikasi desktop.")
                .arg(code);
        if (lower.contains(QLatin1String("invalid_client")) || lower.contains(QLatin1String("client secret is invalid")))
            return QStringLiteral("Login Google gagal (HTTP %1): kredensial OAuth di Cloudflare tidak cocok dengan Client "
                                  "ID Trovara. Periksa Client ID dan secret yang dikonfigurasi pada Worker. Jangan kirim "
                                  "secret atau token ke chat.")
                .arg(code);
        return QStringLiteral("Login Google gagal (HTTP %1): %2. Periksa konfigurasi OAuth broker Cloudflare dan OAuth "
                              "Client ID Desktop yang digunakan.")
            .arg(code)
            .arg(detail);
    }
    if (failure.origin() == DriveFailure::Origin::transport)
        return QStringLiteral("Tidak dapat menghubungi OAuth broker Google Drive (%1). Pastikan Worker "
                              "trovara-google-drive-oauth sudah dideploy pada Cloudflare dan URL-nya benar di "
                              "konfigurasi Trovara.")
            .arg(failure.description());
    return QStringLiteral("Login Google belum selesai: ") + failure.description();
}

void GoogleDriveService::bringApplicationToFront()
{
    // Window calls need a GUI application, so under a plain QCoreApplication this does nothing.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        // Dialogs, popups and tool tips have other window types and are skipped, as are hidden
        // windows, which should not be brought up by a login.
        if (window->isVisible() && window->type() == Qt::Window) {
            window->raise();
            window->requestActivate();
        }
    }
}

} // namespace trovara
