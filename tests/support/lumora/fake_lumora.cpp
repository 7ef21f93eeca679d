/*
 * Plays the marketplace's login, renewal and account endpoints, and has helpers add the upload,
 * web, search and video routes. start() brings up both peers and then installs the routes. The one
 * token the checks accept lives in a locked object shared with the handlers, while accessToken is
 * a plain copy beside it; installDefaultRoutes() and endTokenEarly() bring the two together.
 */
#include "lumora/fake_lumora.h"
#include "lumora/fake_lumora_hires.h"
#include "lumora/fake_lumora_upload.h"
#include "lumora/fake_lumora_video.h"

#include "lumora/fake_lumora_web.h"

#include <QJsonArray>

namespace trovara::test {

QString FakeLumoraToken::current() const
{
    QMutexLocker lock(&m_mutex);
    return m_token;
}

void FakeLumoraToken::set(const QString &token)
{
    QMutexLocker lock(&m_mutex);
    m_token = token;
}

// Takes no lock of its own, since current() locks and returns a copy. The whole header must match,
// so a missing one or a differently cased scheme is refused.
bool FakeLumoraToken::authorises(const RecordedRequest &request) const
{
    return QString::fromUtf8(request.header("Authorization")) == QStringLiteral("Bearer ") + current();
}

FakeLumora::FakeLumora()
    : m_api(std::make_unique<FakePeer>(true))
    , m_web(std::make_unique<FakePeer>(true))
    , m_token(std::make_shared<FakeLumoraToken>())
    , m_uploads(std::make_shared<FakeLumoraUploads>())
    , m_videos(std::make_shared<FakeLumoraVideos>())
    , m_hiRes(std::make_shared<FakeLumoraHiRes>())
{
    // One clock for both sides of the marketplace, unless a test sets the video side's own.
    m_videos->now = [uploads = m_uploads] { return uploads->now(); };
    // The email is copied from identifier once, here, while the login routes compare against
    // identifier on each request; a test that changes one must change the other for them to agree.
    account = QJsonObject{
        {QStringLiteral("id"), QStringLiteral("acc-1001")},
        {QStringLiteral("username"), QStringLiteral("fotografer")},
        {QStringLiteral("email"), identifier},
        {QStringLiteral("currency_id"), QStringLiteral("IDR")},
        {QStringLiteral("avatar_url"), QStringLiteral("/avatars/acc-1001.png")},
    };
}

bool FakeLumora::start()
{
    if (!m_api->start() || !m_web->start())
        return false;
    installDefaultRoutes();
    return true;
}

void FakeLumora::installDefaultRoutes()
{
    FakePeer &api = *m_api;
    // A token assigned to accessToken before start() takes effect here. Afterwards the assignment
    // alone does not change what the checks accept; endTokenEarly() does.
    m_token->set(accessToken);
    const std::shared_ptr<FakeLumoraToken> token = m_token;
    const auto authorised = [token](const RecordedRequest &r) { return token->authorises(r); };
    const auto unauthorised = FakeReply::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Unauthorized")}});

    api.onHandler("POST", QStringLiteral("/oauth/v4/login"), [this](const RecordedRequest &r) {
        const QJsonObject body = r.json();
        // A body without a password is answered with a request for one, whatever the identifier; a
        // wrong identifier is refused only once the password comes too.
        if (!body.contains(QStringLiteral("password")))
            return FakeReply::json(200, QJsonObject{{QStringLiteral("next"), QStringLiteral("password")}});
        if (body.value(QStringLiteral("identifier")).toString() != identifier
            || body.value(QStringLiteral("password")).toString() != password)
            return FakeReply::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("invalid")}});
        return FakeReply::json(200, QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("ok"), true}}}});
    });
    api.onHandler("POST", QStringLiteral("/gs/v2/auth/login"), [this, token](const RecordedRequest &r) {
        const QJsonObject body = r.json();
        if (body.value(QStringLiteral("identifier")).toString() != identifier
            || body.value(QStringLiteral("password")).toString() != password)
            return FakeReply::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("invalid")}});
        return FakeReply::json(200, QJsonObject{{QStringLiteral("result"),
                                                 QJsonObject{{QStringLiteral("access_token"), token->current()},
                                                             {QStringLiteral("refresh_token"), refreshToken},
                                                             {QStringLiteral("expires_in"), expiresIn},
                                                             {QStringLiteral("account"), account}}}});
    });
    api.onHandler("POST", QStringLiteral("/gs/v2/auth/refresh"), [this, token](const RecordedRequest &r) {
        // Renewal has four outcomes: a dropped connection, a 401, a 200 whose token the checks
        // will refuse, and a 200 with the accepted token. The last is how a client recovers after
        // endTokenEarly().
        if (renewal == Renewal::dropped)
            return FakeReply::drop();
        if (renewal == Renewal::refused || r.json().value(QStringLiteral("refresh_token")).toString() != refreshToken)
            return FakeReply::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("invalid refresh")}});
        // Shaped like Lumora's tokens, and never the one the fake accepts.
        const QString issued = renewal == Renewal::tokensRefused
                                   ? accessToken.section(QLatin1Char('-'), 0, 0) + QStringLiteral("-renewed-")
                                         + QString::number(++m_unacceptedTokens)
                                   : token->current();
        // With an accessToken of abc-1, the unacceptable tokens run abc-renewed-1, abc-renewed-2
        // and so on. The fields sit at the top level here, whereas the login reply nests them
        // under result.
        return FakeReply::json(200, QJsonObject{{QStringLiteral("access_token"), issued},
                                                {QStringLiteral("refresh_token"), refreshToken},
                                                {QStringLiteral("expires_in"), expiresIn}});
    });
    api.onHandler("GET", QStringLiteral("/member/v1/gs/auth/self"), [this, authorised, unauthorised](const RecordedRequest &r) {
        if (!authorised(r))
            return unauthorised;
        return FakeReply::json(200, QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("account"), account}}}});
    });
    api.onHandler("GET", QStringLiteral("/gs/v2/creators"), [this, authorised, unauthorised](const RecordedRequest &r) {
        if (!authorised(r))
            return unauthorised;
        // Works on a copy, so adding creator_id leaves account as the other routes report it.
        QJsonObject creator = account;
        creator.insert(QStringLiteral("creator_id"), account.value(QStringLiteral("id")));
        return FakeReply::json(200, QJsonObject{{QStringLiteral("result"), QJsonArray{creator}}});
    });
    installUploadRoutes();
    installFakeLumoraWeb(*this);
    installCanopySearchRoute();
    installVideoRoutes();
    installHiResRoutes();
}

// The old token gets a 401 from the next check on, while refreshToken stays valid, so a normal
// renewal hands out the new one.
void FakeLumora::endTokenEarly(const QString &next)
{
    accessToken = next;
    m_token->set(next);
}

void FakeLumora::refuseSession()
{
    // Still shaped like Lumora's tokens, so the web login takes the new one.
    const QString suffix = QStringLiteral("-") + QString::number(++m_refusedSessions);
    // Only the part before the first dash is kept, so suffixes do not pile up: abc-x becomes
    // abc-1, then abc-2. With the refresh token changed too, renewal fails and the client has to
    // log in with the password again.
    endTokenEarly(accessToken.section(QLatin1Char('-'), 0, 0) + suffix);
    refreshToken = QStringLiteral("fake-refresh-token") + suffix;
}

} // namespace trovara::test
