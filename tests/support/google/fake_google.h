#pragma once

#include "fake_peer.h"
#include "google/fake_drive.h"

#include "core/drive/google_drive_service.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace trovara::test {

// Google's side of the Drive sign-in on HTTPS peers: the consent page (which approves at once and
// redirects the browser to the loopback address with a code), the maker's token broker (code
// exchange checked against the PKCE challenge, refresh), and Google's interface host with the
// user information and the Drive routes. Tests may override any route on the peers.
class FakeGoogle
{
public:
    FakeGoogle();
    ~FakeGoogle();

    bool start();
    FakePeer &accounts() { return *m_accounts; }
    FakePeer &broker() { return *m_broker; }
    FakePeer &apis() { return *m_apis; }
    FakeDrive &drive() { return *m_drive; }

    static inline const QString consentPath = QStringLiteral("/o/oauth2/v2/auth");
    static inline const QString brokerPath = QStringLiteral("/google-drive/token");
    static inline const QString userInfoPath = QStringLiteral("/v1/userinfo");

    QString clientID = QStringLiteral("trovara-sandbox.apps.googleusercontent.com");
    QString email = QStringLiteral("fotografer.drive@example.com");
    QString scope = QStringLiteral("openid https://www.googleapis.com/auth/userinfo.email https://www.googleapis.com/auth/drive");
    qint64 expiresIn = 3600;
    bool issuesRefreshToken = true;
    // The error the consent page sends back instead of a code ("access_denied" when the user declines).
    std::optional<QString> consentError;

    QUrl brokerURL() const { return m_broker->url(brokerPath); }
    // The program's configuration pointed at these peers.
    GoogleDriveConfiguration configuration() const;

    // A new access token the interface host accepts.
    QString issueAccessToken();
    // A new refresh token the broker accepts.
    QString issueRefreshToken();
    void revokeAccessTokens() { m_accessTokens.clear(); }
    void revokeRefreshTokens() { m_refreshTokens.clear(); }
    bool isAuthorized(const RecordedRequest &request) const;

    void installDefaultRoutes();

    // For the fakepeers program: starts the peers with a small Drive and prints their variables.
    static std::unique_ptr<FakeGoogle> startForSandbox();

private:
    struct PendingCode
    {
        QString challenge;
        QString redirectURI;
    };

    FakeReply consent(const RecordedRequest &request);
    FakeReply tokenBroker(const RecordedRequest &request);
    QJsonObject tokenReply(bool withRefreshToken);

    std::unique_ptr<FakePeer> m_accounts;
    std::unique_ptr<FakePeer> m_broker;
    std::unique_ptr<FakePeer> m_apis;
    std::unique_ptr<FakeDrive> m_drive;
    QHash<QString, PendingCode> m_codes;
    QSet<QString> m_accessTokens;
    QSet<QString> m_refreshTokens;
    int m_counter = 0;
};

} // namespace trovara::test
