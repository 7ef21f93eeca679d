/*
 * Tests the sign-in service against a local fake peer, covering session checks, token refresh,
 * profile loading, password sign-in and the MFA step. A test registers replies by method and path,
 * runs one call to its end, then checks both the result and the requests the peer recorded.
 * Password sign-in goes through an identifier request, a password request, a token request and a
 * profile read. Replies and recorded requests stay in the peer between calls of one test, so the
 * order of registering, clearing and counting matters.
 */
#include "fake_peer.h"
#include "test_util.h"

#include "core/lumora/lumora_auth_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;
using Kind = LumoraAuthError::Kind;

namespace {

// The tests register replies and count requests by these exact paths, so they have to match what
// the service sends.
const QString kProfile = QStringLiteral("/member/v1/gs/auth/self");
const QString kCreators = QStringLiteral("/gs/v2/creators");
const QString kRefresh = QStringLiteral("/gs/v2/auth/refresh");
const QString kOAuth = QStringLiteral("/oauth/v4/login");
const QString kAuthLogin = QStringLiteral("/gs/v2/auth/login");

// Text that is not a JSON object gives an empty object, so a mistyped literal would act as an
// empty reply.
QJsonObject obj(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

class AuthServiceTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test talks to a peer that
    // did not start.
    void SetUp() override { ASSERT_TRUE(peer.start()); }
    // Returns a new service for each call, so nothing is carried over from one call to the next.
    // In run(client().x()) the temporary lives until the full expression ends, which covers the
    // whole run. The second address is the one expected in Origin and Referer.
    LumoraAuthService client() const { return LumoraAuthService(peer.url(), QStringLiteral("https://www.lumora.example")); }

    FakePeer peer{true};
};

LoginResult baseResult()
{
    // The "in-" values differ from those in the replies, so a test can see whether a field came
    // from the input or from the server. The MFA flag starts as true to show whether hydration
    // clears it, and the avatar is left unset.
    return LoginResult(AuthTokens{QStringLiteral("tok"), QStringLiteral("ref"), 60.0}, true, QStringLiteral("typed"),
                       QStringLiteral("typed@x"), QStringLiteral("Shown"), QStringLiteral("in-acc"),
                       QStringLiteral("in-cr"), QStringLiteral("in-cur"), std::nullopt);
}

} // namespace

TEST_F(AuthServiceTest, ValidateSendsOneCleanBearerAndMapsStatuses)
{
    struct Case
    {
        int status;
        std::optional<Kind> kind;
    };
    // An empty kind stands for success. Here 400 counts as a server error, whereas refresh treats
    // it as unauthorized.
    const Case cases[] = {{200, std::nullopt}, {204, std::nullopt}, {401, Kind::unauthorized},
                          {403, Kind::unauthorized}, {400, Kind::server}, {500, Kind::server}};
    for (const Case &c : cases) {
        peer.on("GET", kProfile, FakeReply::json(c.status, QJsonObject{}));
        const auto result = run(client().validate(QStringLiteral("  bearer  tok-1 ")));
        if (!c.kind) {
            EXPECT_TRUE(result.ok()) << c.status;
            // A successful result has no error to read, so the checks below are skipped.
            continue;
        }
        ASSERT_FALSE(result.ok()) << c.status;
        EXPECT_EQ(result.error().kind, *c.kind);
        EXPECT_EQ(result.error().description(), QStringLiteral("Pemeriksaan session Lumora gagal. HTTP %1.").arg(c.status));
    }
    // The token went in as "  bearer  tok-1 ", so this header shows that it was cleaned before a
    // single prefix was put in front.
    const auto sent = peer.requests("GET", kProfile).first();
    EXPECT_EQ(sent.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(sent.header("Accept"), "application/json");
    EXPECT_FALSE(sent.hasHeader("Origin"));
    EXPECT_FALSE(sent.hasHeader("Referer"));

    // The connection is dropped without an HTTP status, which must give the network kind. Just the
    // start of the text is compared, because the rest depends on the transport.
    peer.on("GET", kProfile, FakeReply::drop());
    const auto dropped = run(client().validate(QStringLiteral("t")));
    EXPECT_EQ(dropped.error().kind, Kind::network);
    EXPECT_TRUE(dropped.error().description().startsWith(QStringLiteral("Koneksi Lumora gagal: ")));
}

TEST_F(AuthServiceTest, RefreshStatusMatrixAndTolerantReply)
{
    // 400, 401 and 403 mean the refresh token was refused and a new sign-in is needed; 402 and 500
    // say nothing about the token and stay server errors.
    for (const int status : {400, 401, 403, 402, 500}) {
        peer.on("POST", kRefresh, FakeReply::json(status, QJsonObject{}));
        const auto r = run(client().refresh(QStringLiteral("r1")));
        EXPECT_EQ(r.error().kind, status == 402 || status == 500 ? Kind::server : Kind::unauthorized) << status;
        EXPECT_EQ(r.error().description(), QStringLiteral("Refresh session Lumora gagal. HTTP %1.").arg(status));
    }

    // The reply differs from the plain form in four ways: it is wrapped in "result", uses the
    // camel-case key, carries a Bearer prefix and gives the expiry as a string. It names no
    // refresh token, so the old one is kept.
    peer.on("POST", kRefresh, FakeReply::json(200, obj(R"({"result":{"accessToken":"Bearer new","expires_in":"7200"}})")));
    const auto r = run(client().refresh(QStringLiteral(" r1 ")));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->accessToken, QStringLiteral("new"));
    EXPECT_EQ(r->refreshToken, QStringLiteral(" r1 ")); // kept as passed in
    EXPECT_EQ(r->expiresIn, 7200.0);
    // The loop above has already recorded five refresh requests, so the last one is the one to
    // inspect.
    const auto sent = peer.requests("POST", kRefresh).last();
    EXPECT_EQ(sent.json().value(QStringLiteral("refresh_token")).toString(), QStringLiteral(" r1 "));
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.header("Accept"), "application/json, text/plain, */*");
    EXPECT_EQ(sent.header("Origin"), "https://www.lumora.example");
    EXPECT_EQ(sent.header("Referer"), "https://www.lumora.example/");
    // The refresh token travels in the body, and no bearer header goes with it.
    EXPECT_FALSE(sent.hasHeader("Authorization"));

    // Status 200 is not enough: an empty body fails as unreadable JSON, and readable JSON without
    // a token fails with a message of its own.
    peer.on("POST", kRefresh, FakeReply::raw(200, ""));
    EXPECT_EQ(run(client().refresh(QStringLiteral("r"))).error().description(),
              QStringLiteral("Format respons tidak dapat dibaca: JSON tidak dapat dibaca."));
    peer.on("POST", kRefresh, FakeReply::json(200, obj(R"({"ok":true})")));
    EXPECT_EQ(run(client().refresh(QStringLiteral("r"))).error().message,
              QStringLiteral("access_token tidak ditemukan pada refresh response."));
}

TEST_F(AuthServiceTest, HydrationReadsProfileThenCreatorsOnlyWhenNeeded)
{
    // Profile with currency and an input with an avatar: exactly one request.
    peer.on("GET", kProfile, FakeReply::json(200, obj(R"({"result":{"user":{"id":7,"username":"rina","email":"r@x","currency_id":"IDR"}}})")));
    LoginResult withAvatar = baseResult();
    withAvatar.avatarURL = QStringLiteral("/in.png");
    LoginResult out = run(client().hydrateAccountProfile(withAvatar, QStringLiteral("tok"), QString()));
    EXPECT_EQ(peer.count("GET", kProfile), 1);
    EXPECT_EQ(peer.count("GET", kCreators), 0);
    EXPECT_FALSE(out.requiresMFA);
    // The profile's username replaces the typed one, while the display name, which the profile
    // lacks, stays as given.
    EXPECT_EQ(out.username, QStringLiteral("rina"));
    EXPECT_EQ(out.displayName, QStringLiteral("Shown"));
    EXPECT_EQ(out.accountID, QStringLiteral("7"));
    // The account id is preferred to the input's "in-cr", since the creator has to belong to the
    // account just read.
    EXPECT_EQ(out.creatorID, QStringLiteral("7")); // no creator id: the account id
    EXPECT_EQ(out.currencyID, QStringLiteral("IDR"));
    EXPECT_EQ(out.avatarURL, QStringLiteral("/in.png"));

    // No currency in the profile: the creator list is read; no entry matches, the first counts.
    peer.clearRequests();
    peer.on("GET", kProfile, FakeReply::json(200, obj(R"({"account":{"id":"a1","creator_id":"c9"}})")));
    peer.on("GET", kCreators, FakeReply::json(200, obj(R"({"result":[{"id":"c1","currency":"USD","avatar":"c1.png"},{"id":"c2","currency":"EUR"}]})")));
    out = run(client().hydrateAccountProfile(baseResult(), QStringLiteral("tok"), QString()));
    // The requests were cleared above, so the count covers this call alone.
    EXPECT_EQ(peer.count("GET", kCreators), 1);
    // The creator list fills in currency and avatar but does not replace the creator id from the
    // profile: c9 stays although both values come from c1.
    EXPECT_EQ(out.creatorID, QStringLiteral("c9"));
    EXPECT_EQ(out.currencyID, QStringLiteral("USD"));
    EXPECT_EQ(out.avatarURL, QStringLiteral("c1.png"));
    EXPECT_EQ(out.username, QStringLiteral("typed"));
    EXPECT_EQ(out.email, QStringLiteral("typed@x"));

    // Neither names a currency: none, even though the input had one.
    peer.on("GET", kCreators, FakeReply::json(500, QJsonObject{}));
    // The profile route still answers with account a1. A failed creator list does not fail the
    // hydration, which keeps what the profile gave.
    out = run(client().hydrateAccountProfile(baseResult(), QStringLiteral("tok"), QString()));
    EXPECT_FALSE(out.currencyID);
    EXPECT_EQ(out.accountID, QStringLiteral("a1"));

    // A rejected profile leaves the input untouched, MFA flag included.
    peer.on("GET", kProfile, FakeReply::json(401, QJsonObject{}));
    out = run(client().hydrateAccountProfile(baseResult(), QStringLiteral("tok"), QString()));
    EXPECT_TRUE(out.requiresMFA);
    // Here the old currency survives, unlike in the case above, where the profile was read and
    // simply named none.
    EXPECT_EQ(out.currencyID, QStringLiteral("in-cur"));
}

TEST_F(AuthServiceTest, PasswordSignInRunsIdentifierPasswordTokenAndProfileSteps)
{
    // Both sign-in steps post to the same path and differ by the password field. The identifier
    // step gets a 500 here, so the test also shows that its failure does not stop the sign-in.
    peer.onHandler("POST", kOAuth, [](const RecordedRequest &r) {
        return r.json().contains(QStringLiteral("password")) ? FakeReply::json(200, QJsonObject{})
                                                             : FakeReply::json(500, QJsonObject{});
    });
    // The access token sits one level deeper than the refresh token and the expiry, so it takes a
    // deep search to find it.
    peer.on("POST", kAuthLogin, FakeReply::json(200, obj(R"({"result":{"data":{"access_token":"Bearer t1"},"refresh_token":"r1","expires_in":3600,
        "account":{"id":"a1","username":"rina","email":"r@x","currency_id":"IDR"}}})")));
    // The token reply has no avatar, so "me.png" in the result shows that the profile was merged
    // in.
    peer.on("GET", kProfile, FakeReply::json(200, obj(R"({"account":{"id":"a1","currency_id":"IDR","avatar":"me.png"}})")));

    // The padding shows the difference in treatment: the identifier is trimmed, while the password
    // is sent exactly as typed, spaces included.
    const auto result = run(client().login(QStringLiteral("  rina@x "), QStringLiteral(" pw ")));
    ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
    EXPECT_EQ(result->tokens->accessToken, QStringLiteral("t1"));
    EXPECT_EQ(result->tokens->refreshToken, QStringLiteral("r1"));
    EXPECT_EQ(result->tokens->expiresIn, 3600.0);
    EXPECT_EQ(result->username, QStringLiteral("rina"));
    EXPECT_EQ(result->avatarURL, QStringLiteral("me.png"));

    const auto oauth = peer.requests("POST", kOAuth);
    // Checked with ASSERT because the lines below index into the list. The order matters too:
    // first the identifier alone, then both fields.
    ASSERT_EQ(oauth.size(), 2);
    EXPECT_EQ(oauth[0].json(), obj(R"({"identifier":"rina@x"})"));
    EXPECT_EQ(oauth[1].json(), obj(R"({"identifier":"rina@x","password":" pw "})"));
    const auto token = peer.requests("POST", kAuthLogin);
    ASSERT_EQ(token.size(), 1);
    EXPECT_EQ(token[0].json(), obj(R"({"identifier":"rina@x","password":" pw "})"));
    EXPECT_EQ(peer.count("GET", kProfile), 1);
}

TEST_F(AuthServiceTest, PasswordStepOutcomes)
{
    // 401 wins over an MFA signal at the password step.
    peer.on("POST", kOAuth, FakeReply::json(401, obj(R"({"mfa_required":true})")));
    // The reply is set for the shared path, so the identifier step gets the 401 as well; the error
    // comes from the password step.
    EXPECT_EQ(run(client().login(QStringLiteral("a"), QStringLiteral("b"))).error().kind, Kind::invalidCredentials);

    // An MFA signal with another status returns the MFA result without the token step.
    peer.on("POST", kOAuth, FakeReply::json(428, obj(R"({"error":"MFA_REQUIRED"})")));
    const auto mfa = run(client().login(QStringLiteral(" a "), QStringLiteral("b")));
    ASSERT_TRUE(mfa.ok());
    EXPECT_TRUE(mfa->requiresMFA);
    // There are no tokens yet, so a caller has to look at requiresMFA before reading them.
    EXPECT_FALSE(mfa->tokens);
    EXPECT_EQ(mfa->username, QStringLiteral("a"));
    EXPECT_EQ(mfa->displayName, QStringLiteral("a"));
    EXPECT_EQ(peer.count("POST", kAuthLogin), 0);

    // A message from the server is shown as it stands. The HTML body after it holds none, so the
    // fixed text is used.
    peer.on("POST", kOAuth, FakeReply::json(422, obj(R"({"message":"Akun dikunci"})")));
    EXPECT_EQ(run(client().login(QStringLiteral("a"), QStringLiteral("b"))).error().description(), QStringLiteral("Akun dikunci"));
    peer.on("POST", kOAuth, FakeReply::raw(502, "<html>"));
    EXPECT_EQ(run(client().login(QStringLiteral("a"), QStringLiteral("b"))).error().description(), QStringLiteral("Lumora menolak login."));

    // Cleared so that the empty request list below proves that a blank identifier is refused
    // before anything is sent.
    peer.clearRequests();
    EXPECT_EQ(run(client().login(QStringLiteral("   "), QStringLiteral("b"))).error().kind, Kind::invalidCredentials);
    EXPECT_TRUE(peer.requests().isEmpty());
}

TEST_F(AuthServiceTest, TokenStepOutcomes)
{
    // Lets the identifier and password steps pass, so the outcome depends on the token reply
    // alone.
    peer.on("POST", kOAuth, FakeReply::json(200, QJsonObject{}));
    struct Case
    {
        FakeReply reply;
        QString description;
    };
    // 401 is the case read as wrong credentials; 403 is reported by its status, and 500 by the
    // text in "detail". The last case is a 200 without a token, whose message lists the sorted
    // top-level keys "b, result" and leaves out the nested "x".
    const Case cases[] = {
        {FakeReply::json(401, QJsonObject{}), QStringLiteral("Email/identifier atau password Lumora salah.")},
        {FakeReply::json(403, QJsonObject{}), QStringLiteral("Lumora mengembalikan HTTP 403.")},
        {FakeReply::json(500, obj(R"({"detail":"down"})")), QStringLiteral("down")},
        {FakeReply::raw(200, "nope"), QStringLiteral("Format respons tidak dapat dibaca: JSON tidak dapat dibaca.")},
        {FakeReply::json(200, obj(R"({"result":{"x":1},"b":2})")),
         QStringLiteral("Format respons tidak dapat dibaca: Login /gs/v2/auth/login berhasil tetapi access_token tidak ditemukan.\nFields: b, result")},
    };
    for (const Case &c : cases) {
        peer.on("POST", kAuthLogin, c.reply);
        const auto r = run(client().login(QStringLiteral("a"), QStringLiteral("b")));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().description(), c.description);
    }

    // Token beside "result": found by the whole-reply search; refresh and expiry come from "result" only.
    peer.on("GET", kProfile, FakeReply::json(401, QJsonObject{}));
    peer.on("POST", kAuthLogin, FakeReply::json(200, obj(R"({"result":{"refresh_token":null},"access_token":"top"})")));
    const auto r = run(client().login(QStringLiteral("  who "), QStringLiteral("b")));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->tokens->accessToken, QStringLiteral("top"));
    EXPECT_FALSE(r->tokens->refreshToken);
    EXPECT_FALSE(r->tokens->expiresIn);
    // The reply names no account, so the trimmed identifier serves as username and display name,
    // but it is not used as the email.
    EXPECT_EQ(r->username, QStringLiteral("who"));
    EXPECT_EQ(r->displayName, QStringLiteral("who"));
    EXPECT_EQ(r->email, QString());
}

TEST_F(AuthServiceTest, VerifyMfaKeepsSixNumberCharacters)
{
    peer.on("POST", kAuthLogin, FakeReply::json(200, obj(R"({"access_token":"t","account":{"id":"a"}})")));
    peer.on("GET", kProfile, FakeReply::json(401, QJsonObject{}));
    // Everything except digits is dropped and the first six are kept: "12 3-45 6789" becomes
    // 123456789 and then 123456.
    ASSERT_TRUE(run(client().verifyMFA(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("12 3-45 6789"))).ok());
    const auto sent = peer.requests("POST", kAuthLogin).last().json();
    EXPECT_EQ(sent.value(QStringLiteral("mfa_code")).toString(), QStringLiteral("123456"));
    EXPECT_EQ(sent.value(QStringLiteral("mfa_method")).toString(), QStringLiteral("totp"));

    peer.clearRequests();
    // Five digits cannot make a code, so the call fails before any request, as the empty list
    // confirms.
    EXPECT_EQ(run(client().verifyMFA(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("12345"))).error().kind, Kind::invalidMFA);
    EXPECT_TRUE(peer.requests().isEmpty());

    // At this step a 403 also means a wrong code, unlike in the password sign-in, where it is
    // reported by status. A 200 that still asks for MFA counts as a refused code too.
    for (const auto &reply : {FakeReply::json(401, QJsonObject{}), FakeReply::json(403, QJsonObject{}),
                              FakeReply::json(200, obj(R"({"mfa_required":true})"))}) {
        peer.on("POST", kAuthLogin, reply);
        EXPECT_EQ(run(client().verifyMFA(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("123456"))).error().kind,
                  Kind::invalidMFA);
    }
}
