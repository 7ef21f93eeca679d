/*
 * Runs LumoraTreeService searches against FakeLumora, a scripted HTTP peer, then calls the
 * service's ranking and normalizing functions directly. In the fixture, search builds a service
 * and waits for its answer, while the service passes its ranked list to a callback that appends it
 * to delivered. Tests can therefore check three things: the returned value, the requests that
 * reached the peer, and what was delivered. Short queries, failures and cancelled searches deliver
 * nothing; a reply that was read delivers its whole ranking, even an empty one.
 */
#include "lumora/fake_lumora.h"
#include "test_util.h"

#include "core/lumora/api_config.h"
#include "core/lumora/lumora_tree_service.h"

#include <QCoroTimer>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

namespace {

QJsonObject entry(const QString &id, const QString &name)
{
    return QJsonObject{{QStringLiteral("tag_id"), id}, {QStringLiteral("name"), name}};
}

// Keeps the order of the list, so comparing names also checks the ranking.
QStringList names(const QList<Canopy> &canopies)
{
    QStringList out;
    for (const Canopy &c : canopies)
        out.append(c.name);
    return out;
}

// A reply of exactly `size` bytes holding one Canopy.
QByteArray replyOfSize(qsizetype size)
{
    // The filler is what remains of size after the opening and the two closing bytes, so size must
    // not be smaller than those together. The name contains "jakarta", so the search for it finds
    // the entry when the reply is read.
    QByteArray body = R"({"result":[{"id":"big","name":"Jakarta Marathon"}],"pad":")";
    const QByteArray tail = "\"}";
    body.append(QByteArray(size - body.size() - tail.size(), 'x'));
    body.append(tail);
    return body;
}

class TreeSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The peer has to be running before service() asks for its address. "tok" is also the
        // default token of search, and the default routes come first so that a test can put its
        // own answer on the search path afterwards.
        ASSERT_TRUE(lumora.start());
        lumora.accessToken = QStringLiteral("tok");
        lumora.installDefaultRoutes();
    }

    // Builds a new service on each call, so no state passes from one search to the next. The
    // callback holds this, which means a service must not outlive the fixture.
    LumoraTreeService service()
    {
        return LumoraTreeService(lumora.api().url(), QStringLiteral("https://web.lumora.example"),
                                 [this](const QList<Canopy> &ranked) { delivered.append(ranked); });
    }
    Result<QList<Canopy>, LumoraTreeError> search(const QString &query, const QString &token = QStringLiteral("tok"),
                                                  int page = 1, int limit = 20)
    {
        // The temporary service lives until the end of the full expression, so it is still there
        // while run waits for the search.
        return run(service().search(query, token, page, limit));
    }
    int searches() { return lumora.api().count("GET", APIConfig::treeSearchPath); }
    void reply(const FakeReply &r) { lumora.api().on("GET", APIConfig::treeSearchPath, r); }

    FakeLumora lumora;
    QList<QList<Canopy>> delivered;
};

} // namespace

TEST_F(TreeSearch, ShortQueryOrMissingTokenSendsNothing)
{
    // The length is checked before the token: one character after trimming is a successful, empty
    // search even with no token at all.
    const auto oneCharacter = search(QStringLiteral(" a "), QString());
    ASSERT_TRUE(oneCharacter);
    EXPECT_TRUE(oneCharacter->isEmpty());
    EXPECT_TRUE(search(QStringLiteral("é"))->isEmpty()) << "one character even as two code points";

    // Two characters pass the length check, so now the missing token is reported, with the same
    // text as a 401 reply.
    const auto noToken = search(QStringLiteral("ab"), QString());
    ASSERT_FALSE(noToken);
    EXPECT_EQ(noToken.error().description(), QStringLiteral("Sesi Lumora tidak valid. Silakan login kembali."));
    EXPECT_EQ(searches(), 0);
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(TreeSearch, SendsOneClampedRequestAndReturnsAtMostTheLimit)
{
    lumora.canopies = {};
    for (int i = 0; i < 30; ++i)
        lumora.canopies.append(entry(QStringLiteral("c%1").arg(i), QStringLiteral("Run & Ride %1").arg(i, 2, 10, QLatin1Char('0'))));
    // The handler sends all 30 entries whatever page and limit were asked for, so cutting the list
    // down is left to the service.
    lumora.api().onHandler("GET", APIConfig::treeSearchPath, [this](const RecordedRequest &) {
        return FakeReply::json(200, QJsonObject{{QStringLiteral("data"), lumora.canopies}});
    });

    struct Case
    {
        int page, limit;
        const char *query;
        int returned;
    };
    // The page is raised to at least 1 and the limit held between 1 and 20, so page 0 with limit
    // 50 asks for page 1 with limit 20. The last number is how many entries the caller gets back.
    const QList<Case> cases{
        {0, 50, "page=1&limit=20", 20},
        {-3, 0, "page=1&limit=1", 1},
        {7, 5, "page=7&limit=5", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        // Both records are emptied for each case, because the checks below expect one request and
        // one delivery and read them at index 0.
        lumora.api().clearRequests();
        delivered.clear();
        // The query has outer spaces, and the token has them too along with its own "Bearer"
        // prefix. The header check below expects the prefix once, not twice.
        const auto found = search(QStringLiteral(" run & ride "), QStringLiteral(" Bearer tok "), c.page, c.limit);
        ASSERT_TRUE(found) << found.error().description().toStdString();
        EXPECT_EQ(found->size(), c.returned);
        ASSERT_EQ(delivered.size(), 1);
        EXPECT_EQ(delivered.at(0).size(), 30) << "the store gets every ranked Canopy";
        // The caller gets the front part of the very ranking that was delivered, in the same
        // order.
        EXPECT_EQ(delivered.at(0).mid(0, c.returned), *found);

        ASSERT_EQ(searches(), 1);
        const RecordedRequest r = lumora.api().requests().at(0);
        // Compared in raw form so that encoding and order count as well: the ampersand must be
        // sent as %26, or it would end the name parameter after "run ".
        EXPECT_EQ(r.rawQuery, QStringLiteral("name=run%20%26%20ride&") + QLatin1String(c.query) + QStringLiteral("&is_map=true"));
        EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer tok"));
        EXPECT_EQ(r.header("Accept"), QByteArray("application/json"));
        EXPECT_EQ(r.header("User-Agent"), QByteArray("Trovara-Mac/89.20.46"));
        EXPECT_EQ(r.header("Origin"), QByteArray("https://web.lumora.example"));
        EXPECT_EQ(r.header("Referer"), QByteArray("https://web.lumora.example/"));
    }
}

TEST_F(TreeSearch, FailuresCarryTheirTextAndLeaveTheStoreAlone)
{
    struct Case
    {
        const char *name;
        FakeReply reply;
        QString text;
    };
    const QString longBody(300, QLatin1Char('e'));
    // 401 and 403 share the session text. Other statuses add the trimmed body after a colon, cut
    // to 180 of the 300 characters here; a blank body or one that is not UTF-8 leaves only the
    // status. The last case is a single byte over the limit.
    const QList<Case> cases{
        {"401", FakeReply::json(401, QJsonObject{}), QStringLiteral("Sesi Lumora tidak valid. Silakan login kembali.")},
        {"403", FakeReply::json(403, QJsonObject{}), QStringLiteral("Sesi Lumora tidak valid. Silakan login kembali.")},
        {"500 empty", FakeReply::raw(500, " \n"), QStringLiteral("Lumora mengembalikan HTTP 500.")},
        {"404 text", FakeReply::raw(404, " not found\n", "text/plain"), QStringLiteral("Lumora mengembalikan HTTP 404: not found")},
        {"long body", FakeReply::raw(502, longBody.toUtf8(), "text/plain"),
         QStringLiteral("Lumora mengembalikan HTTP 502: ") + QString(180, QLatin1Char('e'))},
        {"body not UTF-8", FakeReply::raw(500, "\xff\xfe", "text/plain"), QStringLiteral("Lumora mengembalikan HTTP 500.")},
        {"dropped", FakeReply::drop(),
         QStringLiteral("Koneksi ke Lumora terputus atau timeout. Periksa internet lalu coba lagi.")},
        {"too large", FakeReply::raw(200, replyOfSize(LumoraTreeService::maximumReplyBytes + 1)),
         QStringLiteral("Respons pencarian terlalu besar; gunakan kata kunci yang lebih spesifik.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reply(c.reply);
        const auto found = search(QStringLiteral("jakarta"));
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().description(), c.text);
        EXPECT_FALSE(found.error().isCancellation());
    }

    // Status 200 does not make a reply valid: a body that is not JSON is an error with a kind of
    // its own.
    reply(FakeReply::raw(200, "<html>"));
    const auto notJson = search(QStringLiteral("jakarta"));
    ASSERT_FALSE(notJson);
    EXPECT_EQ(notJson.error().kind, LumoraTreeError::Kind::jsonReader);

    // Starting and stopping a peer leaves an address where nothing listens, so the connection is
    // refused. It must read the same as one that was dropped.
    FakePeer closed(true);
    ASSERT_TRUE(closed.start());
    closed.stop();
    const auto refused = run(LumoraTreeService(closed.url(), QStringLiteral("https://w"), [](const QList<Canopy> &) {})
                                 .search(QStringLiteral("jakarta"), QStringLiteral("tok")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(),
              QStringLiteral("Koneksi ke Lumora terputus atau timeout. Periksa internet lalu coba lagi."));
    // The refused service has a callback of its own, so this covers the searches made through the
    // fixture.
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(TreeSearch, ReplyOfExactlyTwoMebibytesIsRead)
{
    // Together with the "too large" case this fixes the boundary: the maximum itself is accepted,
    // one byte more is not.
    reply(FakeReply::raw(200, replyOfSize(LumoraTreeService::maximumReplyBytes)));
    const auto found = search(QStringLiteral("jakarta"));
    ASSERT_TRUE(found) << found.error().description().toStdString();
    EXPECT_EQ(names(*found), QStringList{QStringLiteral("Jakarta Marathon")});
}

TEST_F(TreeSearch, CancellationIsNeverALumoraError)
{
    // A token cancelled beforehand must stop the search before any request goes out.
    CancellationToken early;
    early.cancel();
    const auto before = run(service().search(QStringLiteral("jakarta"), QStringLiteral("tok"), 1, 20, early));
    ASSERT_FALSE(before);
    EXPECT_TRUE(before.error().isCancellation());
    EXPECT_EQ(searches(), 0);

    // The peer never answers, so the cancellation after 50 ms is what ends the wait. The timer
    // cancels its own copy of the token, and that has to reach the copy held by the search.
    reply(FakeReply::stall());
    CancellationToken token;
    QTimer::singleShot(50, [token] { token.cancel(); });
    const auto during = run(service().search(QStringLiteral("jakarta"), QStringLiteral("tok"), 1, 20, token));
    ASSERT_FALSE(during);
    EXPECT_TRUE(during.error().isCancellation());
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(TreeSearch, PunctuationOnlyQueryIsSentButMatchesNothing)
{
    // Two characters are enough to send the request, but normalizing leaves nothing to match.
    // Unlike a query that is too short, this one still delivers a list, an empty one.
    const auto found = search(QStringLiteral("!!"));
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->isEmpty());
    EXPECT_EQ(searches(), 1);
    EXPECT_EQ(delivered, QList<QList<Canopy>>{QList<Canopy>{}});
}

TEST(TreeRanking, BestMatchFirst)
{
    const auto canopy = [](const char *id, const char *name) { return Canopy{QString::fromUtf8(id), QString::fromUtf8(name)}; };
    struct Case
    {
        const char *query;
        QList<Canopy> reply;
        QStringList expected;
    };
    // In the first case the order is equal name, name that begins with the query, same words in
    // another order, then "jakarta mara thon", since a hyphen becomes a space; "Bandung Marathon"
    // is dropped. "34" is too short to be looked for inside ids, so there the equal name wins. For
    // "bali", the repeated id and name count once, while the spelling "Bali Run" stays as an entry
    // of its own.
    const QList<Case> cases{
        {"jakarta marathon",
         {canopy("1", "Jakarta Mara-thon"), canopy("2", "Marathon Jakarta"), canopy("3", "Jakarta Marathon 2024"),
          canopy("4", "Jakarta Marathon"), canopy("5", "Bandung Marathon")},
         {QStringLiteral("Jakarta Marathon"), QStringLiteral("Jakarta Marathon 2024"), QStringLiteral("Marathon Jakarta"),
          QStringLiteral("Jakarta Mara-thon")}},
        // 9000 (begins with) against an 8000 (contains).
        {"cafe", {canopy("1", "Run for Café"), canopy("2", "Café Run")}, {QStringLiteral("Café Run"), QStringLiteral("Run for Café")}},
        {"ＣＡＦＥ", {canopy("2", "Café Run")}, {QStringLiteral("Café Run")}},
        // An id containing a query of 3 characters scores 2500 and its name is not looked at.
        {"234", {canopy("12345", "234"), canopy("9", "234 Run")}, {QStringLiteral("234 Run"), QStringLiteral("234")}},
        {"34", {canopy("12345", "34"), canopy("9", "34 Run")}, {QStringLiteral("34"), QStringLiteral("34 Run")}},
        // An id equal to the query outranks any name.
        {"c 9", {canopy("x", "c 9 x"), canopy("C-9", "Other")}, {QStringLiteral("Other"), QStringLiteral("c 9 x")}},
        {"bali", {canopy("1", "Bali Run 2"), canopy("2", "bali run"), canopy("2", "bali run"), canopy("2", "Bali Run")},
         {QStringLiteral("bali run"), QStringLiteral("Bali Run"), QStringLiteral("Bali Run 2")}},
        {"!!", {canopy("1", "!!")}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(names(LumoraTreeService::rankMatches(c.reply, QString::fromUtf8(c.query))), c.expected);
    }
}

TEST(TreeRanking, NormalizedForm)
{
    // Full-width letters become plain ones, the dash and the tab each turn into a space, and the
    // exclamation marks and outer spaces disappear.
    EXPECT_EQ(LumoraTreeService::normalizedForSearch(QStringLiteral("  Ｊakarta—MARATHON\t2024!! ")), QStringLiteral("jakarta marathon 2024"));
    EXPECT_EQ(LumoraTreeService::normalizedForSearch(QStringLiteral("Çurug Éxpress İndah")), QStringLiteral("curug express indah"));
    // These characters leave nothing behind, just as punctuation does.
    EXPECT_EQ(LumoraTreeService::normalizedForSearch(QStringLiteral("日本")), QString());
}
