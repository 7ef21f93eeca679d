#include "lumora/fake_lumora.h"
#include "in_memory_keychain.h"
#include "test_util.h"

#include "core/common/endpoints.h"
#include "core/session/session_store.h"
#include "gui/login/lumora_web_login_view_controller.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <memory>

namespace trovara {
namespace {

using test::FakeLumora;
using test::FakeReply;
using test::RecordedRequest;

// ---- without a browser

TEST(WebLoginRules, TokenShapeCheck)
{
    const struct
    {
        const char *token;
        bool ok;
    } cases[] = {
        {"eyJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl", true},
        {"abcdefgh.ijklmnop.qrstuvwx", true},
        {"abc-_efgh..ijklmnop.qrstuvwx.", true}, // empty pieces are dropped
        {"eyJhbGciOi.eyJzdWIiOi", false},       // two parts
        {"eyJhbGciOi.eyJzdWI.c2lnbmF0dXJl", false}, // a part of 7
        {"eyJhbGciOi.eyJzdWIiOi.c2lnbm+0dXJl", false},
        {"eyJhbGciOi.eyJzdWIiOi.c2lnbm/0dXJl", false},
        {"eyJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl=", false},
        {"eyJhbGciOi.eyJzdWIiOi.c2lnbmF0.dXJlAAAA", false}, // four parts
    };
    for (const auto &c : cases)
        EXPECT_EQ(LumoraWebLoginViewController::isWellFormedToken(QString::fromLatin1(c.token)), c.ok) << c.token;
}

TEST(WebLoginRules, TokensAreTakenOnlyFromHttpsPagesOfTheSite)
{
    qputenv(Endpoints::kLumoraWebUrlVar, "https://www.lumora.example");
    const struct
    {
        const char *url;
        bool ok;
    } cases[] = {
        {"https://www.lumora.example/login", true},
        {"https://lumora.example/login", true},
        {"https://accounts.lumora.example/x", true},
        {"http://www.lumora.example/login", false},
        {"https://lumora.example.evil.test/login", false},
        {"https://evillumora.example/login", false},
        {"https://127.0.0.1/login", false},
        {"about:blank", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LumoraWebLoginViewController::isTrustedLoginPage(QUrl(QString::fromLatin1(c.url))), c.ok) << c.url;
    EXPECT_EQ(LumoraWebLoginViewController::loginPageURL(), QUrl(QStringLiteral("https://www.lumora.example/login")));
}

TEST(WebLoginRules, PrefillKeepsQuotesInert)
{
    const QString script = LumoraWebLoginViewController::prefillIdentifierScript(QStringLiteral("a\"b\\c'</script>"));
    EXPECT_TRUE(script.contains(QStringLiteral("[\"a\\\"b\\\\c'</script>\"][0]")));
}

// ---- in the browser, against the fake site

class WebLoginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lumora.start());
        qputenv(Endpoints::kLumoraWebUrlVar, lumora.web().url().toString().toUtf8());
        store = std::make_unique<SessionStore>(LumoraAuthService(lumora.api().url(), Endpoints::lumoraWebOrigin()),
                                               KeychainService(QStringLiteral("com.qj.Trovara.test"), keyring));
    }

    std::unique_ptr<LumoraWebLoginViewController> openLogin(bool *finished)
    {
        auto controller = std::make_unique<LumoraWebLoginViewController>(store.get());
        controller->onAuthenticationStateChanged = [finished] { *finished = true; };
        controller->resize(900, 650);
        controller->show();
        const bool shown = test::waitUntil(
            [&] { return controller->statusText() == QStringLiteral("Silakan login melalui halaman resmi Lumora."); }, 30000);
        EXPECT_TRUE(shown) << controller->statusText().toStdString();
        return controller;
    }

    void fillForm(LumoraWebLoginViewController &controller)
    {
        controller.page()->runJavaScript(
            QStringLiteral("document.getElementById('email').value = %1; document.getElementById('password').value = %2;")
                .arg(jsString(lumora.identifier), jsString(lumora.password)));
    }

    static QString jsString(const QString &text)
    {
        const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(json.mid(1, json.size() - 2));
    }

    // Records what the page posts to the program.
    void recordMessages(LumoraWebLoginViewController &controller)
    {
        auto *bridge = controller.findChild<LumoraTokenBridge *>();
        EXPECT_NE(bridge, nullptr);
        QObject::connect(bridge, &LumoraTokenBridge::messageReceived, bridge,
                         [this](const QVariant &body) { messages.append(body.toMap()); });
    }

    void load(LumoraWebLoginViewController &controller, const QUrl &url)
    {
        bool done = false;
        QObject::connect(controller.page(), &QWebEnginePage::loadFinished, controller.page(), [&done] { done = true; },
                         Qt::SingleShotConnection);
        controller.page()->load(url);
        EXPECT_TRUE(test::waitUntil([&] { return done; }, 30000)) << url.toString().toStdString();
    }

    FakeLumora lumora;
    std::shared_ptr<test::InMemoryKeychain> keyring = std::make_shared<test::InMemoryKeychain>();
    std::unique_ptr<SessionStore> store;
    QList<QVariantMap> messages;
};

TEST_F(WebLoginTest, SignsInWithTheTokenCapturedFromFetchAndFromXhr)
{
    for (const QString via : {QStringLiteral("fetch"), QStringLiteral("xhr")}) {
        bool finished = false;
        auto controller = openLogin(&finished);
        fillForm(*controller);
        controller->page()->runJavaScript(QStringLiteral("signIn('%1')").arg(via));
        ASSERT_TRUE(test::waitUntil([&] { return finished; }, 30000)) << via.toStdString() << " "
                                                                      << controller->statusText().toStdString();
        EXPECT_EQ(controller->statusText(), QStringLiteral("Session Lumora aman dan aktif."));
        EXPECT_FALSE(controller->isSpinning());
        ASSERT_TRUE(store->currentSession().has_value());
        EXPECT_EQ(store->currentSession()->accessToken, lumora.accessToken);
        // The refresh token and lifetime of the same reply came along.
        EXPECT_EQ(store->currentSession()->refreshToken, lumora.refreshToken);
        EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(store->currentSession()->expiresAt)), lumora.expiresIn, 30);
        store->logout();
        test::spin(50);
    }
}

TEST_F(WebLoginTest, CapturedValuesAreBounded)
{
    const QString token = lumora.accessToken;
    QJsonObject deep{{QStringLiteral("access_token"), token}};
    for (int i = 0; i < 8; ++i)
        deep = QJsonObject{{QStringLiteral("level"), deep}};
    const QHash<QString, QJsonObject> replies = {
        {QStringLiteral("nested"),
         QJsonObject{{QStringLiteral("data"),
                      QJsonObject{{QStringLiteral("session"),
                                   QJsonObject{{QStringLiteral("access_token"), token},
                                               {QStringLiteral("refresh_token"), QStringLiteral("r-0123456789abcdef")},
                                               {QStringLiteral("expires_in"), QStringLiteral("3600")}}}}}}},
        {QStringLiteral("deep"), deep},
        {QStringLiteral("short"),
         QJsonObject{{QStringLiteral("accessToken"), token},
                     {QStringLiteral("refreshToken"), QStringLiteral("012345678901234")},
                     {QStringLiteral("expiresIn"), 59}}},
        {QStringLiteral("same"),
         QJsonObject{{QStringLiteral("access_token"), token},
                     {QStringLiteral("refresh_token"), token},
                     {QStringLiteral("expires_in"), 86401}}},
    };
    lumora.web().onHandler("GET", QStringLiteral("/reply"), [replies](const RecordedRequest &r) {
        return FakeReply::json(200, replies.value(r.query.queryItemValue(QStringLiteral("case"))));
    });
    // Two token replies in one document: only the first is posted.
    lumora.web().onHandler("GET", QStringLiteral("/page"), [](const RecordedRequest &r) {
        const QString which = r.query.queryItemValue(QStringLiteral("case"));
        // The second request waits for the first reply's body: the first is then the first read.
        const QString html = QStringLiteral("<html><body><script>fetch('/reply?case=%1').then(function(r){"
                                            "return r.text();}).then(function(){setTimeout(function(){"
                                            "var x=new XMLHttpRequest();x.open('GET','/reply?case=short');x.send();},50);});"
                                            "</script></body></html>")
                                 .arg(which);
        return FakeReply::raw(200, html.toUtf8(), "text/html");
    });

    bool finished = false;
    auto controller = openLogin(&finished);
    recordMessages(*controller);
    const auto expectMessage = [&](const QString &which, const QVariant &refresh, const QVariant &expires) {
        messages.clear();
        const int before = lumora.web().count("GET", QStringLiteral("/reply"));
        load(*controller, lumora.web().url(QStringLiteral("/page?case=") + which));
        ASSERT_TRUE(test::waitUntil([&] { return lumora.web().count("GET", QStringLiteral("/reply")) == before + 2; }, 10000));
        // The post crosses the web channel after the reply: wait for it, then give a wrong second one time to show.
        ASSERT_TRUE(test::waitUntil([&] { return !messages.isEmpty(); }, 10000)) << which.toStdString();
        test::spin(300);
        ASSERT_EQ(messages.size(), 1) << which.toStdString();
        EXPECT_EQ(messages[0].value(QStringLiteral("accessToken")).toString(), token) << which.toStdString();
        EXPECT_EQ(messages[0].value(QStringLiteral("refreshToken")), refresh) << which.toStdString();
        EXPECT_EQ(messages[0].value(QStringLiteral("expiresIn")).toDouble(), expires.toDouble()) << which.toStdString();
        EXPECT_EQ(messages[0].value(QStringLiteral("expiresIn")).isNull(), expires.isNull()) << which.toStdString();
    };
    const QVariant none = QVariant::fromValue(nullptr);
    expectMessage(QStringLiteral("nested"), QStringLiteral("r-0123456789abcdef"), 3600.0);
    expectMessage(QStringLiteral("deep"), none, none);
    expectMessage(QStringLiteral("short"), none, none);
    expectMessage(QStringLiteral("same"), none, none);
}

TEST_F(WebLoginTest, IgnoresTokensFromPagesOfOtherHosts)
{
    // A page that talks to the program's channel by itself, as hostile script would.
    lumora.web().onHandler("GET", QStringLiteral("/channel.js"), [](const RecordedRequest &) {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        file.open(QIODevice::ReadOnly);
        return FakeReply::raw(200, file.readAll(), "text/javascript");
    });
    const QString token = lumora.accessToken;
    lumora.web().onHandler("GET", QStringLiteral("/direct"), [token](const RecordedRequest &) {
        const QString html = QStringLiteral(
                                 "<html><head><script src='/channel.js'></script></head><body><script>"
                                 "new QWebChannel(qt.webChannelTransport, function(c){"
                                 "c.objects.trovaraToken.postMessage({accessToken:'%1'});"
                                 "document.title='posted';});</script></body></html>")
                                 .arg(token);
        return FakeReply::raw(200, html.toUtf8(), "text/html");
    });

    bool finished = false;
    auto controller = openLogin(&finished);
    recordMessages(*controller);

    // The same page under another host name of this machine.
    QUrl foreign = lumora.web().url(QStringLiteral("/direct"));
    foreign.setHost(QStringLiteral("localhost"));
    load(*controller, foreign);
    ASSERT_TRUE(test::waitUntil([&] { return controller->page()->title() == QStringLiteral("posted"); }, 10000));
    ASSERT_TRUE(test::waitUntil([&] { return !messages.isEmpty(); }, 5000));
    test::spin(200);
    EXPECT_FALSE(controller->didCaptureToken());
    EXPECT_EQ(lumora.api().count("GET", QStringLiteral("/member/v1/gs/auth/self")), 0);

    // The same message from the site itself is taken.
    load(*controller, lumora.web().url(QStringLiteral("/direct")));
    EXPECT_TRUE(test::waitUntil([&] { return finished; }, 30000)) << controller->statusText().toStdString();
}

} // namespace
} // namespace trovara
