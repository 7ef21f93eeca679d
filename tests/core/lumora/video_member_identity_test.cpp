/*
 * Checks how the user's identity is put together for video requests: the subject inside the access
 * token, the member and creator ids in a profile reply, and the headers with a stored unique id
 * and a location. Parsing is tested on plain strings, fetching against a fake peer. The header
 * test works on the shared UserDefaults store, so its steps depend on their order: the id made by
 * the first call is expected again later and then replaced.
 */
#include "core/common/user_defaults.h"
#include "core/lumora/lumora_settings.h"
#include "core/lumora/video_member_identity.h"

#include "fake_peer.h"
#include "test_util.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;

namespace {

// Builds three pieces joined by dots, of which just the middle one depends on the argument. It is
// written in the URL form of base64 without trailing equals signs, so the parser has to cope with
// lengths that are not a multiple of four.
QString token(const QByteArray &payload)
{
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
           + QStringLiteral(".c2lnbmF0dXJl");
}

} // namespace

TEST(VideoMemberIdentity, TokenSubject)
{
    struct Case
    {
        const char *what;
        QString token;
        std::optional<QString> subject;
    };
    // Empty pieces are dropped before the second piece is taken as the payload. So .payload.sig
    // yields sig, which holds no JSON object, while .hdr.payload yields the payload and y. The
    // payload abcde has 5 characters, one over a multiple of four, a length base64 can't produce.
    // White space inside the payload and JSON other than an object give no subject either.
    const Case cases[] = {
        {"sub wins over member_id", token(R"({"member_id":"m-2","sub":"m-1"})"), QStringLiteral("m-1")},
        {"numeric member id", token(R"({"member_id":77})"), QStringLiteral("77")},
        // 2 and 3 characters over a multiple of four are padded
        {"padding of two", token(R"({"sub":"a"})"), QStringLiteral("a")},
        {"padding of one", token(R"({"sub":"ab"})"), QStringLiteral("ab")},
        {"one part only", QStringLiteral("abc"), std::nullopt},
        {"leading dot takes the signature as payload", QStringLiteral(".") + token(R"({"sub":"x"})").section('.', 1, 1) + QStringLiteral(".sig"),
         std::nullopt},
        {"leading dot: the second piece is the payload",
         QStringLiteral(".hdr.") + token(R"({"sub":"y"})").section('.', 1, 1), QStringLiteral("y")},
        {"remainder of one", QStringLiteral("h.abcde.s"), std::nullopt},
        {"white space", QStringLiteral("h.eyJz dWIiOiJ4In0.s"), std::nullopt},
        {"not an object", token(R"(["sub"])"), std::nullopt},
        {"not JSON", token("sub"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VideoMemberIdentity::jwtSubject(c.token), c.subject) << c.what;
}

TEST(VideoMemberIdentity, IdentityFromProfileReplies)
{
    const QString tok = token(R"({"sub":"acc-1"})");
    struct Case
    {
        int status;
        QByteArray body;
        std::optional<QString> member;
        std::optional<QString> creator;
    };
    // The 401 row holds an id that must not be used. result is preferred to account though account
    // comes first in the text, a number turns into text, and ids are found deeper inside objects;
    // a top-level array is not searched.
    const Case cases[] = {
        {401, R"({"result":{"id":"acc-1"}})", std::nullopt, std::nullopt},
        {200, R"({"result":{"id":123,"creator_id":"cr-9"}})", QStringLiteral("123"), QStringLiteral("cr-9")},
        {200, R"({"account":{"id":"from-account"},"result":{"id":"from-result"}})", QStringLiteral("from-result"), std::nullopt},
        {200, R"({"account":{"profile":{"member_id":"deep"}}})", QStringLiteral("deep"), std::nullopt},
        {200, R"([{"id":"in-array"}])", std::nullopt, std::nullopt},
        {200, "<html>", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const VideoAuthIdentity identity = VideoMemberIdentity::identityFromProfile(c.status, c.body, tok);
        EXPECT_EQ(identity.memberID, c.member) << c.body.constData();
        EXPECT_EQ(identity.creatorID, c.creator) << c.body.constData();
        // The subject comes from the token, so it is there even when the reply is an error or not
        // JSON.
        EXPECT_EQ(identity.tokenSubject, QStringLiteral("acc-1"));
    }
}

TEST(VideoMemberIdentity, FetchFailsOnlyInTransport)
{
    FakePeer peer(true);
    ASSERT_TRUE(peer.start());
    peer.on("GET", QStringLiteral("/member/v1/gs/auth/self"), FakeReply::json(200, QJsonObject{{QStringLiteral("id"), QStringLiteral("m-5")}}));
    const LumoraUploadService service(peer.url(), QStringLiteral("https://www.lumora.example"));
    const auto identity = run(VideoMemberIdentity::fetchVideoAuthIdentity(service, QStringLiteral("tok")));
    ASSERT_TRUE(identity.ok());
    EXPECT_EQ(identity->memberID, QStringLiteral("m-5"));
    EXPECT_EQ(peer.requests().at(0).header("Authorization"), "Bearer tok");

    peer.on("GET", QStringLiteral("/member/v1/gs/auth/self"), FakeReply::drop());
    const auto failed = run(VideoMemberIdentity::fetchVideoAuthIdentity(service, QStringLiteral("tok")));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, LumoraUploadError::Kind::network);
}

TEST(VideoMemberIdentity, BrowserHeaders)
{
    // Starts without a stored id, so the call below has to create one and save it.
    UserDefaults::standard().remove(LumoraSettings::videoUniqueID.key());
    const HeaderList first = VideoMemberIdentity::videoBrowserHeaders(QStringLiteral(R"({"latitude":-6.2,"longitude":106.8456})"));
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first.at(0).first, "x-unique-id");
    const QString id = QString::fromUtf8(first.at(0).second);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(UserDefaults::standard().stringValue(LumoraSettings::videoUniqueID.key()), id);
    EXPECT_EQ(first.at(1), (QPair<QByteArray, QByteArray>{"x-location-lat", "-6.2"}));
    EXPECT_EQ(first.at(2), (QPair<QByteArray, QByteArray>{"x-location-long", "106.8456"}));

    // A coordinate given as text is left out, so longitude moves up to index 1. The JSON value
    // true passes as a number and becomes 1.
    const HeaderList textLatitude = VideoMemberIdentity::videoBrowserHeaders(QStringLiteral(R"({"latitude":"-6.2","longitude":true})"));
    ASSERT_EQ(textLatitude.size(), 2);
    EXPECT_EQ(textLatitude.at(0).second, id.toUtf8()) << "kept once created";
    EXPECT_EQ(textLatitude.at(1), (QPair<QByteArray, QByteArray>{"x-location-long", "1"}));
    for (const QString &location : {QString(), QStringLiteral("{not json"), QStringLiteral("[1,2]")})
        EXPECT_EQ(VideoMemberIdentity::videoBrowserHeaders(location).size(), 1);

    // An empty stored id counts as none, and a new one is made.
    UserDefaults::standard().set(LumoraSettings::videoUniqueID.key(), QString());
    const QString replaced = QString::fromUtf8(VideoMemberIdentity::videoBrowserHeaders(QString()).at(0).second);
    EXPECT_EQ(replaced.size(), 36);
    EXPECT_NE(replaced, id);
}

TEST(VideoMemberIdentity, SignatureCandidates)
{
    const QString a = QStringLiteral("aaaa"), b = QStringLiteral("bbbb");
    // Order matters, since the first candidate is sent first; a repeated or empty hash is left
    // out.
    EXPECT_EQ(VideoMemberIdentity::signatureCandidates(a, b), (QStringList{a, b}));
    EXPECT_EQ(VideoMemberIdentity::signatureCandidates(a, a), QStringList{a});
    EXPECT_EQ(VideoMemberIdentity::signatureCandidates(a, QString()), QStringList{a});
    EXPECT_EQ(VideoMemberIdentity::signatureCandidates(QString(), QString()), QStringList{});
}
