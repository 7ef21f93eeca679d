/*
 * Keeps a Google Drive session usable: it gets tokens from an OAuth broker over HTTP, saves them
 * in the keychain and renews the access token shortly before it runs out. validAccessToken takes
 * the copy in memory or else the saved one, and asks the broker for a refresh when too little time
 * is left. Sign-in and refresh replies pass the same check before a token is used. Failures come
 * back as DriveResult errors, and a refused refresh also raises a reconnect flag that blocks
 * further refreshes. Disconnecting wipes both token copies and the account settings.
 */
#include "core/drive/google_drive_requests.h"
#include "core/drive/google_drive_service.h"

#include "core/camera/camera_transport_manager.h"
#include "core/common/clock.h"
#include "core/common/json_util.h"
#include "core/common/service_call_log.h"
#include "core/common/user_defaults.h"

#include <QJsonObject>
#include <QRandomGenerator>

namespace trovara {

namespace {

const QString kNoTokens = QStringLiteral("Token Google tidak tersedia. Login kembali.");
const QString kNoAccessToken = QStringLiteral("Google tidak mengirim access token. Silakan ulangi login.");

// A token "expires soon" when 60 s or less are left.
bool expiresSoon(const GoogleDriveTokens &tokens)
{
    // With 61 s left the difference is 61,000 ms and the token is still used; a token already past
    // its expiry gives a negative number and counts as expiring too.
    return now().msecsTo(tokens.expiresAt) <= 60'000;
}

// The broker's token reply; one without an access token is no session (stored, an empty token
// would replace a working one after a refresh).
DriveResult<GoogleTokenResponse> readBrokerReply(const HttpResponse &response)
{
    const auto body = GoogleDriveRequests::checkedBody(response);
    if (!body)
        return Err{body.error()};
    auto reply = GoogleTokenResponse::read(*body);
    // A reply that could not be read skips this test and is returned as its own error.
    if (reply && reply->accessToken.isEmpty())
        return Err{GoogleDriveError::message(kNoAccessToken)};
    return reply;
}

} // namespace

// A failed keychain read gives the same nullopt as having no saved session, so callers treat both
// as signed out.
std::optional<GoogleDriveTokens> GoogleDriveService::loadSavedTokens() const
{
    const auto bytes = m_keychain.readData(tokensKeychainKey, true);
    if (!bytes)
        return std::nullopt;
    return GoogleDriveTokens::decode(*bytes);
}

DriveResult<void> GoogleDriveService::storeTokens(const GoogleDriveTokens &tokens)
{
    const auto saved = m_keychain.saveData(tokens.encode(), tokensKeychainKey);
    if (!saved)
        return Err{DriveFailure::keychain(saved.error())};
    return {};
}

QString GoogleDriveService::randomURLSafeString(int byteCount)
{
    // Rounds up to whole 32-bit words, since the generator fills words: 33 bytes need 9 words (36
    // bytes), of which the first 33 are encoded. The callers' 32 and 64 bytes give 43 and 86
    // characters.
    QList<quint32> words((byteCount + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.constData()), byteCount);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Builds the JSON POST shared by code exchange and refresh; the operation field tells the broker
// which one is wanted. Without a configured broker address it returns an error, and nothing is
// sent.
DriveResult<HttpRequest> GoogleDriveService::tokenBrokerRequest(const QString &operation,
                                                                QHash<QString, QString> parameters) const
{
    if (!m_bundledOAuthTokenBrokerURL)
        return Err{GoogleDriveError::message(
            QStringLiteral("OAuth broker Google Drive belum dikonfigurasi pada konfigurasi Trovara."))};
    parameters.insert(QStringLiteral("operation"), operation);
    QJsonObject body;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        body.insert(it.key(), it.value());
    HttpRequest request = GoogleDriveRequests::make("POST", *m_bundledOAuthTokenBrokerURL, m_configuration.requestTimeout);
    request.header("Content-Type", "application/json").header("Cache-Control", "no-store");
    request.body = json::compact(body);
    return request;
}

// Trades the authorization code for tokens but neither saves them nor sets m_tokens; connect()
// does both. No member is touched after the await, so the caller can check afterwards whether the
// service still exists.
QCoro::Task<DriveResult<GoogleDriveTokens>> GoogleDriveService::exchangeAuthorizationCode(QString code, QString clientID,
                                                                                         QString redirectURI,
                                                                                         QString codeVerifier)
{
    auto request = tokenBrokerRequest(QStringLiteral("exchange"),
                                      {{QStringLiteral("client_id"), clientID},
                                       {QStringLiteral("code"), code},
                                       {QStringLiteral("code_verifier"), codeVerifier},
                                       {QStringLiteral("redirect_uri"), redirectURI},
                                       {QStringLiteral("grant_type"), QStringLiteral("authorization_code")}});
    if (!request)
        co_return Err{request.error()};
    const HttpResponse response = co_await HttpClient::send(std::move(*request));
    const auto reply = readBrokerReply(response);
    if (!reply)
        co_return Err{reply.error()};
    GoogleDriveTokens tokens;
    tokens.accessToken = reply->accessToken;
    // A missing refresh token becomes an empty string, which the rest of the session code reads as
    // "cannot be renewed".
    tokens.refreshToken = json::trimmed(reply->refreshToken.value_or(QString()));
    tokens.tokenType = reply->tokenType.value_or(QStringLiteral("Bearer"));
    tokens.scope = reply->scope.value_or(QString());
    // Turns the lifetime into a point in time: 3600 s received at 10:00 gives 11:00, and
    // expiresSoon() holds from 10:59.
    tokens.expiresAt = now().addSecs(reply->expiresIn);
    co_return tokens;
}

DriveResult<GoogleDriveTokens> GoogleDriveService::refreshedTokens(const GoogleDriveTokens &current,
                                                                   const HttpResponse &response)
{
    const auto reply = readBrokerReply(response);
    if (!reply)
        return Err{reply.error()};
    // Starts from the current tokens because a refresh reply may leave out the refresh token or
    // scope; whatever is missing keeps its old value.
    GoogleDriveTokens tokens = current;
    tokens.accessToken = reply->accessToken;
    tokens.expiresAt = now().addSecs(reply->expiresIn);
    if (reply->refreshToken && !reply->refreshToken->isEmpty())
        tokens.refreshToken = *reply->refreshToken;
    if (reply->scope)
        tokens.scope = *reply->scope;
    // Saved before the caller updates m_tokens, so a failed save leaves the tokens in memory as
    // they were.
    if (auto stored = storeTokens(tokens); !stored)
        return Err{stored.error()};
    return tokens;
}

QCoro::Task<DriveResult<QString>> GoogleDriveService::validAccessToken()
{
    std::optional<GoogleDriveTokens> current = m_tokens ? m_tokens : loadSavedTokens();
    if (!current)
        co_return Err{GoogleDriveError::message(kNoTokens)};
    if (!expiresSoon(*current)) {
        m_tokens = current;
        co_return current->accessToken;
    }
    if (current->refreshToken.isEmpty()) {
        publish(m_isConnected, false);
        co_return Err{GoogleDriveError::message(
            QStringLiteral("Sesi Google telah berakhir dan akun ini tidak memiliki refresh token. Tekan Logout, kemudian "
                           "Login dengan Google kembali."))};
    }
    // While the reconnect flag is set no refresh is sent, even though a refresh token exists.
    // connect() clears it after a successful login, disconnect() at once.
    if (m_requiresOAuthReconnect) {
        publish(m_isConnected, false);
        setStatusMessage(QStringLiteral("Konfigurasi OAuth Google berubah. Hubungkan ulang akun Google untuk memperbarui "
                                        "sesi; kredensial lama tetap disimpan sampai koneksi baru berhasil."));
        co_return Err{GoogleDriveError::message(m_statusMessage)};
    }
    auto request = tokenBrokerRequest(QStringLiteral("refresh"),
                                      {{QStringLiteral("client_id"), json::trimmed(m_oauthClientID)},
                                       {QStringLiteral("refresh_token"), current->refreshToken},
                                       {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}});
    if (!request)
        co_return Err{request.error()};

    // The service can be destroyed while the reply is awaited. The pointer then turns null, and no
    // member may be read after that.
    QPointer<GoogleDriveService> self(this);
    const HttpResponse response = co_await HttpClient::send(std::move(*request));
    if (!self)
        co_return Err{GoogleDriveError::message(kNoTokens)};

    const DriveResult<GoogleDriveTokens> refreshed = refreshedTokens(*current, response);

    if (!refreshed) {
        const DriveFailure &failure = refreshed.error();
        // Only HTTP 400 and 401 count as a refusal of the refresh token. Other failures, such as
        // HTTP 503 or a lost connection, leave the reconnect flag alone so that a later call can
        // try again.
        const bool refused = failure.isDrive() && failure.driveError().kind() == GoogleDriveError::Kind::httpStatus
                             && (failure.driveError().code() == 400 || failure.driveError().code() == 401);
        if (refused) {
            publish(m_requiresOAuthReconnect, true);
            m_defaults.set(clientIDMismatchKey, true);
            publish(m_isConnected, false);
            // The number is filled in before the free text, so a percent sign with a digit inside
            // the text is not taken for a placeholder.
            setStatusMessage(QStringLiteral("Google meminta otorisasi ulang (HTTP %1). Hubungkan ulang akun Google. Token "
                                            "tersimpan tidak dihapus. Detail: %2")
                                 .arg(failure.driveError().code())
                                 .arg(failure.driveError().text()));
        } else {
            setStatusMessage(QStringLiteral("Belum dapat memperbarui sesi Google karena koneksi sementara gagal. Akun dan "
                                            "refresh token tetap tersimpan. Detail: ")
                             + failure.description());
        }
        co_return Err{failure};
    }
    m_tokens = *refreshed;
    publish(m_isConnected, true);
    co_return refreshed->accessToken;
}

// Renews ahead of need. It returns without touching the status when there is no session or more
// than 60 s remain.
QCoro::Task<> GoogleDriveService::refreshSessionIfNeeded()
{
    ServiceCallLog::record(QStringLiteral("GoogleDriveService.refreshSessionIfNeeded"));
    const std::optional<GoogleDriveTokens> current = m_tokens ? m_tokens : loadSavedTokens();
    if (!current || !expiresSoon(*current))
        co_return;
    // Its status text is the only outcome anyone reads.
    const auto ignored = co_await validAccessToken();
    Q_UNUSED(ignored);
}

QCoro::Task<DriveResult<QString>> GoogleDriveService::fetchAccountEmail()
{
    const QUrl url = appendPath(m_configuration.openIdURL, QStringLiteral("/v1/userinfo"));
    if (!url.isValid() || url.host().isEmpty())
        co_return Err{GoogleDriveError::message(QStringLiteral("URL profil Google tidak valid."))};
    const QByteArray method = "GET";
    auto request = co_await authorizedRequest(method, url);
    if (!request)
        co_return Err{request.error()};
    const HttpResponse response = co_await HttpClient::send(std::move(*request));
    const auto body = GoogleDriveRequests::checkedBody(response);
    if (!body)
        co_return Err{body.error()};
    co_return readGoogleUserEmail(*body);
}

// Turns off uploads and camera detection first, then forgets the credentials, the resumable
// uploads and the account.
void GoogleDriveService::disconnect()
{
    setAutoUploadEnabled(false);
    CameraTransportManager::shared().stopForPhysicalShutterStandby();
    publish(m_isCameraDetectionEnabled, false);
    m_defaults.set(cameraDetectionEnabledKey, false);
    m_keychain.remove(tokensKeychainKey);
    m_resumableSessionURLs.clear();
    m_resumableSessionOrder.clear();
    // After any write still under way, so no older list comes back.
    m_resumableSessionWriter.changedNow();
    // Both copies have to go: validAccessToken falls back from m_tokens to the keychain, so either
    // one left behind would keep the account usable.
    m_tokens.reset();
    publish(m_isConnected, false);
    publish(m_requiresOAuthReconnect, false);
    m_defaults.set(clientIDMismatchKey, false);
    publish(m_accountEmail, QString());
    publish(m_folders, QList<GoogleDriveFolder>());
    publish(m_selectedFolderID, QString());
    publish(m_selectedFolderName, QString());
    // connect() shows the saved address when the profile cannot be loaded, so a leftover one could
    // appear under the next account.
    for (const QString &key : {accountEmailKey, destinationFolderIDKey, destinationFolderNameKey})
        m_defaults.remove(key);
    setStatusMessage(QStringLiteral("Akun Google telah dilepas dari Trovara."));
}

} // namespace trovara
