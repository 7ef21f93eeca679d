/*
 * Plays the server side of a Drive sign-in on three peers, so the whole OAuth exchange runs in
 * process. The consent page stores a code with its PKCE challenge and redirect address, the broker
 * trades that code for tokens, and the interface peer accepts a request only while its access
 * token is in the set of issued ones. Routes are installed on construction, but start() must
 * succeed before a client can connect.
 */
#include "google/fake_google.h"

#include "core/common/http_client.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>

#include <cstdio>

namespace trovara::test {

namespace {

FakeReply oauthError(int status, const QString &error, const QString &description)
{
    return FakeReply::json(status, QJsonObject{{QStringLiteral("error"), error},
                                               {QStringLiteral("error_description"), description}});
}

// The prefix is matched in its exact case and is 7 bytes long, hence mid(7). Anything else yields
// a null string, which is never among the issued tokens, so isAuthorized() refuses it.
QString bearer(const RecordedRequest &request)
{
    const QByteArray header = request.header("Authorization");
    return header.startsWith("Bearer ") ? QString::fromUtf8(header.mid(7)) : QString();
}

// A small JPEG of one colour, so the sandbox Drive holds real photos.
QByteArray jpeg(const QColor &colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

} // namespace

FakeGoogle::FakeGoogle()
    : m_accounts(std::make_unique<FakePeer>(true))
    , m_broker(std::make_unique<FakePeer>(true))
    , m_apis(std::make_unique<FakePeer>(true))
{
    // The drive keeps a reference to the interface peer, so that peer is created first and, being
    // declared earlier in the class, destroyed later. The callback lets the drive check tokens
    // without owning the set.
    m_drive = std::make_unique<FakeDrive>(*m_apis, [this](const RecordedRequest &r) { return isAuthorized(r); });
    installDefaultRoutes();
}

FakeGoogle::~FakeGoogle() = default;

bool FakeGoogle::start()
{
    return m_accounts->start() && m_broker->start() && m_apis->start();
}

GoogleDriveConfiguration FakeGoogle::configuration() const
{
    GoogleDriveConfiguration configuration;
    configuration.oauthClientIDText = clientID;
    configuration.oauthTokenBrokerURLText = brokerURL().toString();
    configuration.accountsURL = m_accounts->url();
    configuration.openIdURL = m_apis->url();
    configuration.driveApiURL = m_apis->url();
    configuration.uploadURL = m_apis->url();
    return configuration;
}

QString FakeGoogle::issueAccessToken()
{
    // The counter is shared with refresh tokens and codes. A first sign-in draws 1 for the code, 2
    // for the access token and 3 for the refresh token, giving ya29.fake-access-2 and
    // 1//fake-refresh-3.
    const QString token = QStringLiteral("ya29.fake-access-%1").arg(++m_counter);
    m_accessTokens.insert(token);
    return token;
}

QString FakeGoogle::issueRefreshToken()
{
    const QString token = QStringLiteral("1//fake-refresh-%1").arg(++m_counter);
    m_refreshTokens.insert(token);
    return token;
}

// Tokens do not age here: expiresIn is only reported to the client, and a token works until
// revokeAccessTokens() empties the set.
bool FakeGoogle::isAuthorized(const RecordedRequest &request) const
{
    return m_accessTokens.contains(bearer(request));
}

void FakeGoogle::installDefaultRoutes()
{
    // The handlers read fields such as email, scope and consentError when a request arrives, so a
    // test may change them after construction.
    m_accounts->onHandler("GET", consentPath, [this](const RecordedRequest &r) { return consent(r); });
    m_broker->onHandler("POST", brokerPath, [this](const RecordedRequest &r) { return tokenBroker(r); });
    m_apis->onHandler("GET", userInfoPath, [this](const RecordedRequest &r) {
        if (!isAuthorized(r))
            return FakeReply::json(401, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_token")},
                                                    {QStringLiteral("error_description"),
                                                     QStringLiteral("Invalid Credentials")}});
        return FakeReply::json(200, QJsonObject{{QStringLiteral("sub"), QStringLiteral("110000000000000000001")},
                                                {QStringLiteral("email"), email},
                                                {QStringLiteral("email_verified"), true}});
    });
    m_drive->installRoutes();
}

FakeReply FakeGoogle::consent(const RecordedRequest &request)
{
    const auto value = [&](const char *name) { return request.query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded); };
    const QString redirect = value("redirect_uri");
    const QString state = value("state");
    // The code flow with an S256 challenge is mandatory, and the redirect must be a loopback
    // address with a port. A failure gets an error page instead of a redirect, so the loopback
    // listener receives nothing.
    const bool valid = value("client_id") == clientID && value("response_type") == QLatin1String("code")
                       && redirect.startsWith(QLatin1String("http://127.0.0.1:")) && !state.isEmpty()
                       && value("code_challenge_method") == QLatin1String("S256") && !value("code_challenge").isEmpty();
    if (!valid)
        return FakeReply::raw(400, QByteArray("<html><body><h1>Error 400: invalid_request</h1></body></html>"),
                              "text/html; charset=utf-8");
    QList<QPair<QString, QString>> answer;
    // A refusal still echoes state, which lets the client match the answer to its request; no code
    // is stored.
    if (consentError) {
        answer = {{QStringLiteral("error"), *consentError}, {QStringLiteral("state"), state}};
    } else {
        const QString code = QStringLiteral("4/fake-code-%1").arg(++m_counter);
        m_codes.insert(code, PendingCode{value("code_challenge"), redirect});
        answer = {{QStringLiteral("state"), state}, {QStringLiteral("code"), code}, {QStringLiteral("scope"), scope}};
    }
    return FakeReply::redirect(302, redirect + QLatin1Char('?') + encodeQuery(answer));
}

QJsonObject FakeGoogle::tokenReply(bool withRefreshToken)
{
    QJsonObject reply{{QStringLiteral("access_token"), issueAccessToken()},
                      {QStringLiteral("expires_in"), expiresIn},
                      {QStringLiteral("scope"), scope},
                      {QStringLiteral("token_type"), QStringLiteral("Bearer")}};
    // A refresh passes false, so the client has to keep the refresh token it already holds.
    if (withRefreshToken)
        reply.insert(QStringLiteral("refresh_token"), issueRefreshToken());
    return reply;
}

FakeReply FakeGoogle::tokenBroker(const RecordedRequest &request)
{
    const QJsonObject body = request.json();
    const auto field = [&](const char *name) { return body.value(QString::fromLatin1(name)).toString(); };
    // Checked before the code is looked up, so a wrong client does not use the code up.
    if (field("client_id") != clientID)
        return oauthError(401, QStringLiteral("invalid_client"), QStringLiteral("The OAuth client was not found."));

    if (field("operation") == QLatin1String("exchange") && field("grant_type") == QLatin1String("authorization_code")) {
        const auto pending = m_codes.constFind(field("code"));
        if (pending == m_codes.constEnd())
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Malformed auth code."));
        // The verifier's SHA-256 is 32 bytes, which base64url writes as 43 characters without
        // padding. With the padding left on, the text would not equal an unpadded challenge from
        // the client.
        const QString challenge = QString::fromLatin1(
            QCryptographicHash::hash(field("code_verifier").toUtf8(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        // Compared before the erase, which invalidates the iterator. The erase comes before the
        // verdict, so the first exchange spends a code even when the verifier or redirect address
        // is wrong; a second try gets "Malformed auth code."
        const bool matches = challenge == pending->challenge && field("redirect_uri") == pending->redirectURI;
        m_codes.erase(pending);
        if (!matches)
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Missing code verifier."));
        return FakeReply::json(200, tokenReply(issuesRefreshToken));
    }
    if (field("operation") == QLatin1String("refresh") && field("grant_type") == QLatin1String("refresh_token")) {
        // The refresh token is neither replaced nor removed on use, so it works repeatedly until
        // revokeRefreshTokens() clears the set.
        if (!m_refreshTokens.contains(field("refresh_token")))
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Token has been expired or revoked."));
        return FakeReply::json(200, tokenReply(false));
    }
    // Also reached when operation and grant_type disagree, such as exchange with refresh_token.
    return oauthError(400, QStringLiteral("unsupported_grant_type"), QStringLiteral("Invalid grant_type."));
}

std::unique_ptr<FakeGoogle> FakeGoogle::startForSandbox()
{
    // Held on the heap because the route handlers capture its address; the caller must keep the
    // result for as long as the peers should answer.
    auto google = std::make_unique<FakeGoogle>();
    if (!google->start()) {
        std::fprintf(stderr, "trovara-fakepeers: cannot start the fake Google peers\n");
        return nullptr;
    }
    FakeDrive &drive = google->drive();
    const QString race = drive.addFolder(QStringLiteral("Lomba Lari Bandung 2026"));
    const QString finish = drive.addFolder(QStringLiteral("Garis Finis"), race);
    drive.addFolder(QStringLiteral("Arsip Klien"));
    drive.addFile(QStringLiteral("DSC_0001.JPG"), QStringLiteral("image/jpeg"), race, jpeg(QColor(200, 80, 40)));
    drive.addFile(QStringLiteral("DSC_0002.JPG"), QStringLiteral("image/jpeg"), race, jpeg(QColor(40, 120, 200)));
    drive.addFile(QStringLiteral("DSC_0101.JPG"), QStringLiteral("image/jpeg"), finish, jpeg(QColor(60, 160, 80)));

    const GoogleDriveConfiguration configuration = google->configuration();
    std::printf("TrovaraGoogleDriveOAuthClientID=%s\n", qPrintable(configuration.oauthClientIDText));
    std::printf("TrovaraGoogleDriveOAuthTokenBrokerURL=%s\n", qPrintable(configuration.oauthTokenBrokerURLText));
    std::printf("TROVARA_GOOGLE_ACCOUNTS_URL=%s\n", qPrintable(configuration.accountsURL.toString()));
    std::printf("TROVARA_GOOGLE_OPENID_URL=%s\n", qPrintable(configuration.openIdURL.toString()));
    std::printf("TROVARA_GOOGLE_DRIVE_API_URL=%s\n", qPrintable(configuration.driveApiURL.toString()));
    std::printf("TROVARA_GOOGLE_DRIVE_UPLOAD_URL=%s\n", qPrintable(configuration.uploadURL.toString()));
    std::printf("# Google Drive account: %s (the consent page approves at once)\n", qPrintable(google->email));
    return google;
}

} // namespace trovara::test
