/*
 * Tests how upload prices are obtained: reading amounts out of loosely shaped fee replies, calling
 * the fee and profile endpoints, choosing a currency and sharing cached results. The reader tests
 * feed JSON straight in. The fixture tests register replies on a local fake peer, run the service
 * against it, then inspect both the outcome and the recorded requests. The cache test needs no
 * peer and counts how often its loader runs.
 */
#include "fake_peer.h"
#include "manual_clock.h"
#include "test_util.h"

#include "core/lumora/fee_reply_reader.h"
#include "core/lumora/lumora_upload_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

using namespace trovara;
using namespace trovara::test;
using Kind = LumoraUploadError::Kind;

namespace {

const QString kFee = QStringLiteral("/payment/v2/transactions/fee");
const QString kProfile = QStringLiteral("/member/v1/gs/auth/self");

// Text that is not a JSON object gives an empty object here, so a typo in a row shows up as
// missing fields, not as a parse error.
QJsonObject obj(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

class UploadFeeTest : public ::testing::Test
{
protected:
    // A fatal assertion in SetUp makes gtest skip the test body, so no test runs against a peer
    // that did not start.
    void SetUp() override { ASSERT_TRUE(peer.start()); }
    // Builds a new service for each call, so nothing held in one service object carries over to
    // the next. As a temporary it lives until the end of the full expression, which covers the
    // surrounding run().
    LumoraUploadService service() const
    {
        return LumoraUploadService(peer.url(), QStringLiteral("https://www.lumora.example"));
    }
    LumoraUploadService::Outcome<LumoraPriceResult> price(qint64 base, const QString &tag,
                                                          std::optional<QString> currency = QStringLiteral("IDR"))
    {
        return run(service().preparePrice(base, tag, QStringLiteral("tok"), currency));
    }

    ManualClock clock;
    FakePeer peer{true};
};

} // namespace

TEST(UploadFeeReader, AmountsFromTolerantReplies)
{
    struct Case
    {
        const char *reply;
        ParsedFeeResponse expected;
    };
    // Expected values are selling price, creator's net, fee and percent, with 10000 as the base
    // price. A missing or unreadable selling price falls back to that base. A missing fee is
    // selling minus net, never below zero: 11000 - 10000 gives 1000, but 11000 - 12000 gives 0. A
    // zero selling price is passed over for the nested 13000. Commas are dropped from amounts, yet
    // "12,5" as a percent means 12.5.
    const Case cases[] = {
        {R"({"data":{"selling_price":12500,"lumora_fee":2500,"fee_percent":20}})", {12500, 0, 2500, 20}},
        {R"({"creator":{"final":{"nominal":9000}},"fee":{"final":{"nominal":"1,000"}}})", {10000, 9000, 1000, 0}},
        {R"({"selling_price":11000,"net_creator":10000})", {11000, 10000, 1000, 0}},
        {R"({"selling_price":11000,"net_creator":12000})", {11000, 12000, 0, 0}},
        {R"({"selling_price":0,"data":{"final_price":13000}})", {13000, 0, 0, 0}},
        {R"({"feeAmount":700,"lumora_fee":{"final":{"nominal":900}}})", {10000, 0, 700, 0}},
        {R"({"items":[{"lumora_fee":{"final":{"nominal":400}}},{"Lumora_Fee":{"final":{"nominal":"650"}}}]})",
         {10000, 0, 650, 0}},
        {R"({"selling":"  12000 ","percent":"12,5"})", {12000, 0, 0, 12.5}},
        {R"({"selling":"12.000","feePercent":"12%"})", {12, 0, 0, 0}},
        {R"({"selling":"Rp 12000","fee":"-500","net_creator":"12000.75"})", {10000, 12000, 0, 0}},
        {R"({"selling":true,"fee":"","percentage":"1e1"})", {1, 0, 0, 10}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FeeReplyReader::parseLumoraFeeResponse(obj(c.reply), 10000), c.expected) << c.reply;

    struct Money
    {
        QJsonValue value;
        std::optional<qint64> amount;
    };
    // Fractions are cut off, not rounded: 15000.9 gives 15000. The dot is a decimal point, so
    // "15.000" is 15, while "15,000" is fifteen thousand.
    const Money money[] = {
        {QJsonValue(15000.9), 15000},          {QJsonValue(QStringLiteral("15,000")), 15000},
        {QJsonValue(QStringLiteral("15.000")), 15},   {QJsonValue(QStringLiteral("+7")), 7},
        {QJsonValue(QStringLiteral(" ")), std::nullopt}, {QJsonValue(QStringLiteral("$5")), std::nullopt},
        {QJsonValue(QStringLiteral("1e400")), std::nullopt}, {QJsonValue(), std::nullopt},
        {QJsonValue(QJsonObject{}), std::nullopt},
    };
    for (const Money &m : money)
        EXPECT_EQ(FeeReplyReader::moneyInt(m.value), m.amount) << QJsonDocument(QJsonArray{m.value}).toJson().toStdString();
    EXPECT_EQ(FeeReplyReader::moneyInt(std::nullopt), std::nullopt);

    // Integers in the reply text are read exactly up to the 64-bit limits, and not past them.
    const QJsonArray limits = QJsonDocument::fromJson(
        "[9223372036854775807, -9223372036854775808, 9300000000000000000, 9223372036854775808, "
        "9007199254740993, \"9223372036854775807\", \"9223372036854775808\"]").array();
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so reading it through a double
    // would give 9007199254740992. The two absent numbers in the middle lie above the 64-bit
    // maximum and must not wrap or clamp.
    const std::optional<qint64> exact[] = {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(),
                                           std::nullopt, std::nullopt, 9007199254740993LL,
                                           std::numeric_limits<qint64>::max(), std::nullopt};
    // Fatal on purpose, since the loop below indexes exact[] by the size of limits.
    ASSERT_EQ(limits.size(), qsizetype(std::size(exact)));
    for (qsizetype i = 0; i < limits.size(); ++i)
        EXPECT_EQ(FeeReplyReader::moneyInt(limits.at(i)), exact[i]) << i;
}

TEST_F(UploadFeeTest, FeeCallEncodesTheTagAndReadsTheReply)
{
    peer.on("GET", kFee, FakeReply::json(200, obj(R"({"data":{"selling_price":12500,"lumora_fee":2500,
                                                       "creator":{"final":{"nominal":10000}},"fee_percent":20}})")));
    const auto result = price(10000, QStringLiteral("tag&x=1/2 #"));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, (LumoraPriceResult{10000, 12500, 10000, 2500, 20, QStringLiteral("IDR")}));
    const auto sent = peer.requests("GET", kFee).first();
    // The tag holds characters with a meaning in a URL. Left unescaped, its & would start another
    // parameter and its # would end the query.
    EXPECT_EQ(sent.rawQuery, QStringLiteral("price=10000&tag_id=tag%26x%3D1%2F2%20%23"));
    EXPECT_EQ(sent.header("Authorization"), "Bearer tok");
    EXPECT_EQ(sent.header("Origin"), "https://www.lumora.example");
    EXPECT_TRUE(sent.body.isEmpty());

    struct Failure
    {
        FakeReply reply;
        LumoraUploadError error;
    };
    // The server's own detail text is used when the error body has one, and a fixed message
    // otherwise. A 200 status is not enough: an array and an empty body both fail, with different
    // messages.
    const Failure failures[] = {
        {FakeReply::json(422, obj(R"({"errors":[{"detail":"tag tidak dikenal"}]})")),
         LumoraUploadError::http(422, QStringLiteral("tag tidak dikenal"))},
        {FakeReply::raw(500, "<html>", "text/html"), LumoraUploadError::http(500, QStringLiteral("Gagal menghitung harga."))},
        {FakeReply::json(200, QJsonArray{1}), LumoraUploadError::invalidResponse(QStringLiteral("Respons fee bukan object JSON."))},
        {FakeReply::raw(200, ""), LumoraUploadError::invalidResponse(QStringLiteral("JSON tidak dapat dibaca."))},
    };
    for (const Failure &f : failures) {
        peer.on("GET", kFee, f.reply);
        EXPECT_EQ(price(10000, QStringLiteral("t")).error(), f.error);
    }

    // Forgets the earlier requests so that the count below covers only the calls that follow.
    peer.clearRequests();
    const auto input = LumoraUploadError::invalidResponse(QStringLiteral("Harga tidak boleh negatif dan Canopy wajib diisi."));
    EXPECT_EQ(price(-1, QStringLiteral("t")).error(), input);
    EXPECT_EQ(price(10, QString()).error(), input);
    price(10, QStringLiteral("  ")); // a blank tag is sent as it is
    // A zero price gives an all-zero result without asking the server, and keeps the caller's
    // currency.
    const auto free = price(0, QStringLiteral("t"), QStringLiteral("USD"));
    EXPECT_EQ(*free, (LumoraPriceResult{0, 0, 0, 0, 0, QStringLiteral("USD")}));
    // Of the four calls, only the one with the blank tag reaches the peer. The negative price and
    // the empty tag are refused before sending.
    EXPECT_EQ(peer.count("GET", kFee), 1);
    EXPECT_EQ(peer.requests("GET", kFee).first().query.queryItemValue(QStringLiteral("tag_id")), QStringLiteral("  "));
}

TEST_F(UploadFeeTest, CurrencyComesFromCallerFeeReplyOrProfile)
{
    struct Case
    {
        std::optional<QString> session;
        const char *fee;
        std::optional<FakeReply> profile;
        std::optional<QString> currency;
    };
    // The session value wins if it is not empty, even when it is only blanks, and is returned
    // untrimmed. Next comes the fee reply, where numbers become text, values are trimmed, key case
    // and underscores are ignored, and JSON held inside a string is searched too. A currency
    // object with only a code does not count, so that row goes on to the profile.
    const Case cases[] = {
        {QStringLiteral("  "), R"({"currency_id":"X"})", std::nullopt, QStringLiteral("  ")},
        {QString(), R"({"currency_id":360})", std::nullopt, QStringLiteral("360")},
        {std::nullopt, R"({"data":{"currencyId":"  IDR "}})", std::nullopt, QStringLiteral("IDR")},
        {std::nullopt, R"({"data":{"Cur_Rency":"SGD"}})", std::nullopt, QStringLiteral("SGD")},
        {std::nullopt, R"({"meta":"{\"currency_id\":\"MYR\"}"})", std::nullopt, QStringLiteral("MYR")},
        {std::nullopt, R"({"currency":{"code":"x"}})", FakeReply::json(200, obj(R"({"result":{"currency_id":"IDR"}})")),
         QStringLiteral("IDR")},
        {std::nullopt, R"({})", FakeReply::json(200, obj(R"({"result":{"name":"no currency"}})")), std::nullopt},
        {std::nullopt, R"({})", FakeReply::json(401, obj(R"({"message":"expired"})")), std::nullopt},
    };
    for (const Case &c : cases) {
        peer.clearRequests();
        if (c.profile)
            peer.on("GET", kProfile, *c.profile);
        const auto id = run(service().resolveCurrencyID(obj(c.fee), QStringLiteral("tok"), c.session));
        if (c.currency) {
            // Stops before the dereference below if there is no value.
            ASSERT_TRUE(id.ok()) << c.fee;
            EXPECT_EQ(*id, *c.currency);
        } else {
            EXPECT_EQ(id.error().kind, Kind::missingCurrency) << c.fee;
        }
        // The profile is a last resort: it is requested once when the fee reply yields nothing,
        // and not at all otherwise.
        EXPECT_EQ(peer.count("GET", kProfile), c.profile ? 1 : 0) << c.fee;
    }
}

TEST_F(UploadFeeTest, FetchCurrencyReadsCodeAndName)
{
    struct Case
    {
        FakeReply reply;
        std::optional<LumoraCurrencyInfo> info;
    };
    // Expected values are id, code and name. The name is the account's "Rina", not the currency's
    // "Rupiah", and falls back to the code when absent. Without a currency id the call still
    // succeeds, but with no info.
    const Case cases[] = {
        {FakeReply::json(200, obj(R"({"name":"Rina","data":{"currency":{"currency_id":"1","currencyName":"Rupiah","code":"IDR"}}})")),
         LumoraCurrencyInfo{QStringLiteral("1"), QStringLiteral("IDR"), QStringLiteral("Rina")}},
        {FakeReply::json(200, obj(R"({"currency_id":"2","currency_code":"  SGD "})")),
         LumoraCurrencyInfo{QStringLiteral("2"), QStringLiteral("SGD"), QStringLiteral("SGD")}},
        {FakeReply::json(200, obj(R"({"currency_id":"3"})")), LumoraCurrencyInfo{QStringLiteral("3"), QString(), QString()}},
        {FakeReply::json(200, obj(R"({"user":{"id":5}})")), std::nullopt},
    };
    for (const Case &c : cases) {
        peer.on("GET", kProfile, c.reply);
        const auto info = run(service().fetchCurrency(QStringLiteral("tok")));
        ASSERT_TRUE(info.ok());
        EXPECT_EQ(*info, c.info);
    }
    // The server's message is kept with its surrounding spaces, unlike the trimmed currency code
    // above.
    peer.on("GET", kProfile, FakeReply::json(401, obj(R"({"message":" expired "})")));
    EXPECT_EQ(run(service().fetchCurrency(QStringLiteral("tok"))).error(),
              LumoraUploadError::http(401, QStringLiteral(" expired ")));
    peer.on("GET", kProfile, FakeReply::raw(503, "busy", "text/plain"));
    EXPECT_EQ(run(service().fetchCurrency(QStringLiteral("tok"))).error(),
              LumoraUploadError::http(503, QStringLiteral("Gagal membaca mata uang akun Lumora.")));
    peer.on("GET", kProfile, FakeReply::raw(200, "{"));
    EXPECT_EQ(run(service().fetchCurrency(QStringLiteral("tok"))).error().kind, Kind::invalidResponse);
}

TEST(UploadPriceCache, ConcurrentCallersShareOneLoadAndFailuresAreForgotten)
{
    LumoraPriceCache cache;
    int loads = 0;
    bool fail = true;
    // The loader pauses on the event loop so every caller arrives while it is in flight.
    const LumoraPriceCache::Loader loader = [&loads, &fail]() -> QCoro::Task<LumoraPriceCache::Outcome> {
        // The values go in as parameters because a coroutine copies those into its frame, whereas
        // captures stay in the closure object, which may be gone when the coroutine resumes.
        // Passing fail by value also fixes the outcome at the moment the load starts.
        return [](int *loads, bool failNow) -> QCoro::Task<LumoraPriceCache::Outcome> {
            ++*loads;
            co_await cancellableSleep(std::chrono::milliseconds(20), CancellationToken::none());
            if (failNow)
                co_return Err{LumoraUploadError::http(503, QStringLiteral("sibuk"))};
            co_return LumoraPriceResult{100, 125, 100, 25, 20, QStringLiteral("IDR")};
        }(&loads, fail);
    };
    const auto four = [&]() {
        QList<LumoraPriceCache::Outcome> outcomes;
        run([](LumoraPriceCache *cache, LumoraPriceCache::Loader loader,
               QList<LumoraPriceCache::Outcome> *out) -> QCoro::Task<> {
            // QCoro tasks start as soon as they are created, so all four calls are in flight
            // before the first is awaited. Awaiting inside the creating loop would run them one
            // after another, and the failing round would then load four times.
            std::vector<QCoro::Task<LumoraPriceCache::Outcome>> tasks;
            for (int i = 0; i < 4; ++i)
                tasks.push_back(cache->valueOrLoad(100, QStringLiteral("t"), QStringLiteral("IDR"), loader));
            for (auto &task : tasks)
                out->append(co_await task);
        }(&cache, loader, &outcomes));
        return outcomes;
    };

    const auto failed = four();
    EXPECT_EQ(loads, 1);
    for (const auto &o : failed)
        EXPECT_EQ(o.error(), LumoraUploadError::http(503, QStringLiteral("sibuk")));

    // The failure reached all four callers but was not stored, so the next round loads once more,
    // bringing the count to 2. The round after that is served from the stored result.
    fail = false;
    const auto stored = four();
    EXPECT_EQ(loads, 2);
    for (const auto &o : stored)
        EXPECT_EQ(o->sellingPrice, 125);
    four();
    EXPECT_EQ(loads, 2);

    // The requested currency is part of the key, and an empty one differs from an absent one.
    // These three calls therefore add two loads, 2 + 2 = 4, with the repeated absent currency
    // answered from the cache.
    run(cache.valueOrLoad(100, QStringLiteral("t"), QString(), loader));
    run(cache.valueOrLoad(100, QStringLiteral("t"), std::nullopt, loader));
    run(cache.valueOrLoad(100, QStringLiteral("t"), std::nullopt, loader));
    EXPECT_EQ(loads, 4);
}
