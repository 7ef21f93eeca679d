/*
 * Checks the avatar view against two local peers that stand for the interface and the web host:
 * where an account's picture is fetched from, whether the access token goes along, and what
 * follows a failed fetch. A fetching case sets the host variables, builds a signed-in store with
 * the address under test, lets its start-up traffic settle and clears the records. It then shows a
 * view, so that what the peers record afterwards is the view's doing. The address and token rules
 * are also tested directly, without a fetch.
 */
#include "shell_fixture.h"

#include "core/lumora/api_config.h"
#include "gui/design/trovara_avatar_view.h"

#include <QBuffer>
#include <QImage>

namespace trovara {
namespace {

const QString kProfilePath = QStringLiteral("/member/v1/gs/auth/self");

// An 8 by 8 red picture encoded in memory. It is a real PNG, so a view that fetched it ends with a
// non-null image, which the tests take as the sign of success.
QByteArray png()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The peers' addresses as the avatar sees them: the interface on "localhost", the web peer on
// "127.0.0.1" or "localhost" as a case needs, so that hosts can differ on one machine.
class AvatarViewTest : public test::ShellTest
{
protected:
    void SetUp() override
    {
        test::ShellTest::SetUp();
        // After the base set-up, since the address needs the port of the running peer.
        qputenv(Endpoints::kLumoraApiUrlVar, hostURL(lumora.api(), QStringLiteral("localhost")).toUtf8());
        lumora.web().onPrefix("GET", QStringLiteral("/avatars/"),
                              [](const test::RecordedRequest &) { return test::FakeReply::raw(200, png(), "image/png"); });
    }
    void TearDown() override
    {
        qunsetenv(Endpoints::kLumoraCanopyDomainVar);
    }

    // Https whatever the host: both names lead to this machine, so the port picks the peer and
    // `host` decides how the avatar rules see it.
    static QString hostURL(test::FakePeer &peer, const QString &host)
    {
        return QStringLiteral("https://%1:%2").arg(host).arg(peer.port());
    }
    void configure(const QString &webHost, const QString &canopyDomain)
    {
        qputenv(Endpoints::kLumoraWebUrlVar, hostURL(lumora.web(), webHost).toUtf8());
        qputenv(Endpoints::kLumoraCanopyDomainVar, canopyDomain.toUtf8());
    }

    // A signed-in store whose account carries `avatarURL`, settled after its start-up refresh,
    // with the peers' records cleared.
    std::unique_ptr<SessionStore> signedInWith(const QString &avatarURL)
    {
        // The address goes into both the server's account and the stored session, so the profile
        // read at start-up does not replace it with another.
        lumora.account.insert(QStringLiteral("avatar_url"), avatarURL);
        lumora.account.insert(QStringLiteral("username"), QStringLiteral("Ana Sari"));
        storeSession(QStringLiteral("Ana Sari"), avatarURL);
        lumora.api().clearRequests();
        auto store = makeStore();
        // Start-up: the token check, the forced refresh, then the profile.
        EXPECT_TRUE(test::waitUntil([&] {
            // One refresh and two profile reads make up the start-up. Waiting for these exact
            // counts keeps a late start-up request from being taken for one of the view's.
            return lumora.api().count("POST", QStringLiteral("/gs/v2/auth/refresh")) == 1
                   && lumora.api().count("GET", kProfilePath) == 2 && !store->isLoading();
        }));
        test::spin(100);
        // Trimmed on both sides, because one case wraps its address in a space, quotes and a
        // newline.
        EXPECT_EQ(store->userAvatarURL().value_or(QString()).trimmed(), avatarURL.trimmed());
        lumora.api().clearRequests();
        lumora.web().clearRequests();
        return store;
    }

    // What the peers saw apart from the profile and creators paths, so a fetch to an unexpected
    // path shows up too. The interface's requests come first, then the web peer's; the order is
    // not that of arrival.
    QList<test::RecordedRequest> avatarRequests()
    {
        QList<test::RecordedRequest> out;
        for (test::FakePeer *peer : {&lumora.api(), &lumora.web()}) {
            for (const test::RecordedRequest &r : peer->requests()) {
                if (r.path != kProfilePath && r.path != QStringLiteral("/gs/v2/creators"))
                    out.append(r);
            }
        }
        return out;
    }
};

TEST_F(AvatarViewTest, FetchesOnlyFromLumoraHostsOverHttpsAndSendsTheTokenOnlyToTheInterface)
{
    const QString web = QString::number(lumora.web().port());
    enum class Peer { none, api, web };
    const struct
    {
        const char *address;
        const char *webHost;
        const char *canopyDomain;
        Peer peer;
        const char *path;
        // True for the rows that end at the interface, false for those that end at the web peer or
        // nowhere.
        bool bearer;
    } cases[] = {
        {"/avatars/a.png", "127.0.0.1", "canopy.lumora.test", Peer::api, "/avatars/a.png", true},
        {"avatars/b.png", "127.0.0.1", "canopy.lumora.test", Peer::api, "/avatars/b.png", true},
        // A bare host name without a slash is a path under the interface address.
        {"lumora.example", "127.0.0.1", "canopy.lumora.test", Peer::api, "/lumora.example", true},
        {" \"//127.0.0.1:@WEB@/avatars/c.png\"\n", "127.0.0.1", "canopy.lumora.test", Peer::web, "/avatars/c.png", false},
        // The web peer speaks only TLS: an answer proves the upgrade.
        {"http://127.0.0.1:@WEB@/avatars/d.png", "127.0.0.1", "canopy.lumora.test", Peer::web, "/avatars/d.png", false},
        {"https://127.0.0.1:@WEB@/avatars/e.png", "localhost", "127.0.0.1", Peer::web, "/avatars/e.png", false},
        // The same peer, but its host is now neither the interface, the site nor the Canopy pages.
        {"https://127.0.0.1:@WEB@/avatars/f.png", "localhost", "canopy.lumora.test", Peer::none, "", false},
        {"null", "127.0.0.1", "canopy.lumora.test", Peer::none, "", false},
        {"\"{}\"", "127.0.0.1", "canopy.lumora.test", Peer::none, "", false},
    };
    for (const auto &c : cases) {
        // The peer's port is not known until run time, so the table holds a mark that is replaced
        // here.
        const QString address = QString::fromLatin1(c.address).replace(QStringLiteral("@WEB@"), web);
        SCOPED_TRACE(address.toStdString());
        configure(QString::fromLatin1(c.webHost), QString::fromLatin1(c.canopyDomain));
        auto store = signedInWith(address);
        TrovaraAvatarView view(store.get(), 46);
        view.show();
        EXPECT_TRUE(test::waitUntil([&] { return !view.isLoading(); }));
        // Time for an unwanted second request to arrive; without it the count of one could be read
        // too early.
        test::spin(50);

        const QList<test::RecordedRequest> requests = avatarRequests();
        if (c.peer == Peer::none) {
            EXPECT_TRUE(requests.isEmpty()) << requests.size();
            EXPECT_TRUE(view.image().isNull());
            continue;
        }
        test::FakePeer &peer = c.peer == Peer::api ? lumora.api() : lumora.web();
        // One fetch; a failed one is not repeated for the same address after the profile refresh.
        QStringList seen;
        for (const test::RecordedRequest &r : requests)
            seen.append(QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path);
        ASSERT_EQ(requests.size(), 1) << seen.join(QStringLiteral(", ")).toStdString();
        ASSERT_EQ(peer.count("GET", QString::fromLatin1(c.path)), 1);
        const test::RecordedRequest &r = requests.first();
        EXPECT_EQ(r.header("Accept"), "image/avif,image/webp,image/apng,image/*,*/*;q=0.8");
        EXPECT_EQ(r.header("Origin"), Endpoints::lumoraWebOrigin().toUtf8());
        EXPECT_EQ(r.header("Referer"), Endpoints::lumoraWebOrigin().toUtf8() + '/');
        if (c.bearer)
            EXPECT_EQ(r.header("Authorization"), "Bearer " + lumora.accessToken.toUtf8());
        else
            EXPECT_FALSE(r.hasHeader("Authorization"));
        // /lumora.example is requested with the token like the other interface paths but yields no
        // picture, so its image stays null; the other fetched paths give one.
        EXPECT_EQ(view.image().isNull(), QString::fromLatin1(c.path) == QStringLiteral("/lumora.example"));
    }
}

TEST_F(AvatarViewTest, NormalisesAddressesOntoLumoraHosts)
{
    qputenv(Endpoints::kLumoraApiUrlVar, "https://api.lumora.test");
    qputenv(Endpoints::kLumoraWebUrlVar, "https://www.lumora.test");
    qputenv(Endpoints::kLumoraCanopyDomainVar, "canopy.test");
    // With these variables lumora.test and the hosts below it pass, matched on whole labels:
    // cdn.img.lumora.test is accepted, notlumora.test and lumora.test.example.org are not. Without
    // a scheme, img.lumora.test:8443 is still read as host and port, while media/a.jpg is a path
    // under the interface address.
    const struct
    {
        const char *raw;
        const char *normalized; // nullptr: rejected
    } cases[] = {
        {"//img.lumora.test/a.jpg", "https://img.lumora.test/a.jpg"},
        {"http://cdn.img.lumora.test/a.jpg", "https://cdn.img.lumora.test/a.jpg"},
        {"img.lumora.test:8443/a.jpg", "https://img.lumora.test:8443/a.jpg"},
        {"https://event.canopy.test/cover.png", "https://event.canopy.test/cover.png"},
        {"/media/a.jpg", "https://api.lumora.test/media/a.jpg"},
        {"media/a.jpg", "https://api.lumora.test/media/a.jpg"},
        {"https://LUMORA.TEST/a.jpg", "https://lumora.test/a.jpg"},
        {"https://images.example.org/a.jpg", nullptr},
        {"https://notlumora.test/a.jpg", nullptr},
        {"https://lumora.test.example.org/a.jpg", nullptr},
        {"\"null\"", nullptr},
        {"{}", nullptr},
        {"  ", nullptr},
    };
    for (const auto &c : cases) {
        const auto url = TrovaraAvatarView::normalizedURL(QString::fromLatin1(c.raw));
        if (!c.normalized) {
            EXPECT_FALSE(url.has_value()) << c.raw << " -> " << url.value_or(QUrl()).toString().toStdString();
            continue;
        }
        ASSERT_TRUE(url.has_value()) << c.raw;
        EXPECT_EQ(url->toString(), QString::fromLatin1(c.normalized)) << c.raw;
    }

    // The token goes to the interface's origin only (scheme, host and port; any letter case), never when empty.
    const QString token = QStringLiteral("tok");
    EXPECT_EQ(TrovaraAvatarView::avatarRequest(QUrl(QStringLiteral("https://API.lumora.test/a")), token)
                  .headerValue("Authorization"),
              "Bearer tok");
    // The explicit 443 is the default port of https, so the origin is the same; :8443 or plain
    // http below makes it a different one.
    EXPECT_EQ(TrovaraAvatarView::avatarRequest(QUrl(QStringLiteral("https://api.lumora.test:443/a")), token)
                  .headerValue("Authorization"),
              "Bearer tok");
    for (const char *other : {"https://www.lumora.test/a", "https://img.api.lumora.test/a", "https://event.canopy.test/a",
                              "https://api.lumora.test:1/a", "https://api.lumora.test:8443/a", "http://api.lumora.test/a"})
        EXPECT_TRUE(TrovaraAvatarView::avatarRequest(QUrl(QString::fromLatin1(other)), token)
                        .headerValue("Authorization").isEmpty())
            << other;
    // An empty token must leave the header without a value, not send a bare "Bearer".
    EXPECT_TRUE(TrovaraAvatarView::avatarRequest(QUrl(QStringLiteral("https://api.lumora.test/a")), QString())
                    .headerValue("Authorization").isEmpty());
}

TEST_F(AvatarViewTest, AFailedFetchTriesTheAddressFromTheRefreshedProfileOnce)
{
    configure(QStringLiteral("127.0.0.1"), QStringLiteral("canopy.lumora.test"));
    lumora.api().on("GET", QStringLiteral("/avatars/gone.png"), test::FakeReply::raw(404, "gone", "text/plain"));
    auto store = signedInWith(QStringLiteral("/avatars/gone.png"));
    // The profile now names another picture.
    lumora.account.insert(QStringLiteral("avatar_url"), QStringLiteral("/avatars/new.png"));
    // By now the store holds gone.png and the server's account new.png. The view gets a 404, the
    // profile is read once, and the address found there is fetched in its place.
    TrovaraAvatarView view(store.get(), 46);
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return !view.image().isNull(); }));
    test::spin(50);
    // One of each: the failed address is not tried again, and a single profile read is enough.
    EXPECT_EQ(lumora.api().count("GET", QStringLiteral("/avatars/gone.png")), 1);
    EXPECT_EQ(lumora.api().count("GET", kProfilePath), 1);
    EXPECT_FALSE(view.isLoading());
    EXPECT_EQ(store->userAvatarURL(), std::optional<QString>(QStringLiteral("/avatars/new.png")));
}

} // namespace
} // namespace trovara
