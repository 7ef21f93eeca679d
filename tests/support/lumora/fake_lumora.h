#pragma once

#include "fake_peer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>

#include <memory>

namespace trovara::test {

class FakeLumoraHiRes;
class FakeLumoraUploads;
class FakeLumoraVideos;

// The access token the fake accepts at the moment; read by routes on any thread.
class FakeLumoraToken
{
public:
    QString current() const;
    void set(const QString &token);
    bool authorises(const RecordedRequest &request) const;

private:
    mutable QMutex m_mutex;
    QString m_token;
};

// The fake Lumora interface: a scripted HTTPS peer with the routes the program calls, backed by a
// small in-memory marketplace so the program can be tried end to end. Tests may override any
// route on `api()`.
class FakeLumora
{
public:
    FakeLumora();

    bool start();
    FakePeer &api() { return *m_api; }
    FakePeer &web() { return *m_web; }

    // The account the fake signs in.
    QString identifier = QStringLiteral("fotografer@example.com");
    QString password = QStringLiteral("rahasia");
    // Shaped like the tokens Lumora issues (three base64url parts), without an expiry claim.
    QString accessToken = QStringLiteral(
        "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJhY2MtMTAwMSIsImlzcyI6ImZha2UtbHVtb3JhIn0."
        "ZmFrZS1zaWduYXR1cmUtZm9yLXRlc3Rz");
    QString refreshToken = QStringLiteral("fake-refresh-token");
    double expiresIn = 3600;
    // How the refresh call answers: it renews the session; it refuses every renewal (401); it
    // closes the connection without a reply; or it issues a new token that every call refuses.
    enum class Renewal { renews, refused, dropped, tokensRefused };
    Renewal renewal = Renewal::renews;
    QJsonObject account;
    // Entries the Canopy search finds by name, as Lumora lists them.
    QJsonArray canopies;

    // Installs the default routes again (after a test changed them).
    void installDefaultRoutes();

    // Ends the access token before the lifetime its sign-in stated, as Lumora may: every call that
    // carries it is answered 401 from now on, and the refresh call issues `next` (also `accessToken`).
    void endTokenEarly(const QString &next);
    // Refuses the session in use: its access and refresh tokens are answered 401 from now on, and
    // the next sign-in issues a new pair.
    void refuseSession();

    // The upload side (fee, upload link, presigned storage, creations): fake_lumora_upload.h.
    FakeLumoraUploads &uploads() { return *m_uploads; }
    // The video side (video link and registration, creation list and details): fake_lumora_video.h.
    FakeLumoraVideos &videos() { return *m_videos; }
    // The hi-res side (resend listing, resend link, confirmation): fake_lumora_hires.h.
    FakeLumoraHiRes &hiRes() { return *m_hiRes; }

private:
    void installUploadRoutes();
    void installCanopySearchRoute();
    void installVideoRoutes();
    void installHiResRoutes();

    std::unique_ptr<FakePeer> m_api;
    std::unique_ptr<FakePeer> m_web;
    std::shared_ptr<FakeLumoraToken> m_token;
    std::shared_ptr<FakeLumoraUploads> m_uploads;
    std::shared_ptr<FakeLumoraVideos> m_videos;
    std::shared_ptr<FakeLumoraHiRes> m_hiRes;
    int m_refusedSessions = 0;
    int m_unacceptedTokens = 0;
};

} // namespace trovara::test
