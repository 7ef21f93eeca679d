/*
 * Pins down how the Lumora value types behave when built, compared, written to JSON and read back.
 * The session, canopy and upload item tests round-trip a value; the session and canopy tests also
 * feed the reader hand-written JSON to separate keys that may be missing or null from those that
 * fail the whole read. The upload options test checks lookups between settings, profiles and raw
 * text. Tests that compare times set up a ManualClock before building their values. No state
 * passes from one test to another.
 */
#include "manual_clock.h"

#include "core/common/json_util.h"
#include "core/lumora/canopy.h"
#include "core/lumora/lumora_records.h"
#include "core/lumora/upload_item.h"
#include "core/upload/upload_options.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace trovara;
using namespace std::chrono_literals;

namespace {

// Each call draws a new random id, so two calls never give equal accounts; a test that needs equal
// ones must copy a single value.
LumoraAccount sampleAccount()
{
    return LumoraAccount{QUuid::createUuid(), QStringLiteral("acc-1"), QStringLiteral("cr-1"), QStringLiteral("Rina"),
                         QStringLiteral("rina@example.com"), QStringLiteral("https://api.lumora.example"), false,
                         QStringLiteral("IDR"), QStringLiteral("/a.png")};
}

// Text that does not parse yields an empty object, not an error, so a typo in a literal could make
// an EXPECT_FALSE on the result pass for the wrong reason.
QJsonObject parseObject(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

TEST(LumoraSession, ExpiryAndRefreshWindowIncludeTheirBoundaries)
{
    // The cases at exactly 0 and 300 seconds hold only if no time passes between building the
    // session and asking it.
    test::ManualClock clock;
    struct Case
    {
        int secondsLeft;
        bool expired;
        bool refresh;
    };
    // Both limits are inclusive: 0 seconds left is already expired, and 300 left already asks for
    // a refresh while 301 does not. An expired session asks for one too.
    const Case cases[] = {{0, true, true}, {-10, true, true}, {300, false, true}, {301, false, false}};
    for (const Case &c : cases) {
        const LumoraSession session{sampleAccount(), QStringLiteral("t"), std::nullopt, clock.now().addSecs(c.secondsLeft)};
        EXPECT_EQ(session.isExpired(), c.expired) << c.secondsLeft;
        EXPECT_EQ(session.shouldRefresh(), c.refresh) << c.secondsLeft;
    }
}

TEST(LumoraSession, RoundTripsAndReadsOptionalKeysLeniently)
{
    // The expiry ends in 500 ms, so a round trip that cut it to whole seconds would fail the
    // comparison of expiresAt.
    const LumoraSession session{sampleAccount(), QStringLiteral("tok"), QStringLiteral("ref"),
                                QDateTime::fromMSecsSinceEpoch(1790000000500LL, QTimeZone::utc())};
    const auto back = LumoraSession::decode(session.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->account, session.account);
    EXPECT_EQ(back->accessToken, session.accessToken);
    EXPECT_EQ(back->refreshToken, session.refreshToken);
    EXPECT_EQ(back->expiresAt, session.expiresAt);
    const QJsonObject written = session.toJson();
    // Compares the written text itself, which a round trip would not pin: another spelling of the
    // same id could still read back equal.
    EXPECT_EQ(written.value(QStringLiteral("account")).toObject().value(QStringLiteral("id")).toString(),
              json::uuidText(session.account.id));

    // The %1 before the closing brace takes the extra key, so refreshToken is first absent and
    // then null; both must read as no value. An empty email is accepted here.
    const char *base = R"({"account":{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","name":"R","email":"",
        "apiURL":"https://x","requiresMFA":false},"accessToken":"a","expiresAt":100.5%1})";
    for (const char *extra : {"", R"(,"refreshToken":null)"}) {
        const auto s = LumoraSession::decode(QString::fromUtf8(base).arg(QString::fromUtf8(extra)).toUtf8());
        ASSERT_TRUE(s) << extra;
        EXPECT_FALSE(s->refreshToken);
        EXPECT_FALSE(s->account.remoteID);
        EXPECT_FALSE(s->account.avatarURL);
    }
}

TEST(LumoraSession, MissingRequiredAccountFieldsFailTheWholeValue)
{
    // In turn: no email key, no requiresMFA key, and an id that is not a UUID.
    for (const char *account : {R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","name":"R","apiURL":"x","requiresMFA":false})",
                                R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","name":"R","email":"","apiURL":"x"})",
                                R"({"id":"not-a-uuid","name":"R","email":"","apiURL":"x","requiresMFA":false})"}) {
        // The rest of the session is well formed, so a failed read can only come from the account.
        const QByteArray text = QByteArray(R"({"account":)") + account + R"(,"accessToken":"a","expiresAt":1})";
        EXPECT_FALSE(LumoraSession::decode(text)) << account;
    }
    EXPECT_FALSE(LumoraSession::decode("not json"));
}

TEST(LumoraAccount, EqualityIncludesTheLocalIdentifierAndAbsentOptionalsAreOmitted)
{
    LumoraAccount a = sampleAccount();
    LumoraAccount b = a;
    EXPECT_EQ(a, b);
    b.id = QUuid::createUuid();
    EXPECT_NE(a, b);
    a.currencyID.reset();
    EXPECT_FALSE(a.toJson().contains(QStringLiteral("currencyID")));
}

TEST(LoginResult, DisplayNameDefaultsToTheUserName)
{
    EXPECT_EQ(LoginResult(std::nullopt, true, QStringLiteral("rina"), QString()).displayName, QStringLiteral("rina"));
    EXPECT_EQ(LoginResult(std::nullopt, false, QStringLiteral("rina"), QString(), QStringLiteral("Rina P")).displayName,
              QStringLiteral("Rina P"));
}

TEST(Canopy, DefaultsRoundTripAndStrictKeys)
{
    Canopy c;
    c.id = QStringLiteral("t1");
    c.name = QStringLiteral("Jakarta Marathon");
    c.coverURL = QStringLiteral("https://img/x.jpg");
    EXPECT_TRUE(c.lines.isEmpty());
    EXPECT_EQ(c.source, QStringLiteral("canopy_search"));
    EXPECT_TRUE(c.fromSearch);
    EXPECT_EQ(Canopy::fromJson(c.toJson()), c);

    // A null coverURL is accepted, but source and fromSearch must be present: the defaults of a
    // new Canopy do not stand in for missing keys.
    EXPECT_TRUE(Canopy::fromJson(parseObject(R"({"id":"1","name":"n","lines":[],"coverURL":null,"source":"s","fromSearch":true})")));
    EXPECT_FALSE(Canopy::fromJson(parseObject(R"({"id":"1","name":"n","lines":[],"fromSearch":true})")));
    EXPECT_FALSE(Canopy::fromJson(parseObject(R"({"id":"1","name":"n","lines":[],"source":"s"})")));

    // Copied before the lines are set, so the two differ in nothing but the order of the same two
    // lines.
    Canopy swapped = c;
    c.lines = {QStringLiteral("a"), QStringLiteral("b")};
    swapped.lines = {QStringLiteral("b"), QStringLiteral("a")};
    EXPECT_NE(c, swapped);
}

TEST(UploadItem, NewItemsAndStatusRawValues)
{
    test::ManualClock clock;
    const UploadItem item = UploadItem::make(QStringLiteral("a.jpg"), QStringLiteral("/p/a.jpg"));
    EXPECT_FALSE(item.id.isNull());
    EXPECT_EQ(item.fileSize, 0);
    EXPECT_EQ(item.status, UploadStatus::pending);
    EXPECT_EQ(item.createdAt, clock.now());
    EXPECT_EQ(item.updatedAt, clock.now());
    // Changing progress alone makes the items unequal though the id stays, so equality is no test
    // for "the same upload"; compare ids for that.
    UploadItem moved = item;
    moved.progress = 0.5;
    EXPECT_NE(moved, item);
    EXPECT_EQ(moved.id, item.id);
    EXPECT_EQ(UploadItem::fromJson(moved.toJson()), moved);

    EXPECT_FALSE(fromRawValue<UploadStatus>(QStringLiteral("Pending")));
    EXPECT_EQ(fromRawValue<UploadStatus>(QStringLiteral("duplicate")), UploadStatus::duplicate);
    // Pins the order of the cases at both ends: a status added before pending or after duplicate
    // fails here.
    const auto all = allCases<UploadStatus>();
    EXPECT_EQ(all.front(), UploadStatus::pending);
    EXPECT_EQ(all.back(), UploadStatus::duplicate);
    EXPECT_EQ(displayName(UploadStatus::failed), QStringLiteral("Gagal"));
    EXPECT_EQ(iconName(UploadStatus::preparing), QStringLiteral("gearshape.2"));
}

TEST(UploadOptions, ProfilesAndRawValues)
{
    EXPECT_EQ(matchingResizeProfile(1440, 82), QJResizeProfile::standard);
    EXPECT_EQ(matchingResizeProfile(3000, 80), QJResizeProfile::fast);
    // Dimension and quality must both match: 1440 with 88 shares only the dimension of standard,
    // 6000 with 82 only its quality, and both give custom.
    for (const auto [dim, q] : {std::pair{1440, 88}, {6000, 82}, {0, 0}, {-1, -1}})
        EXPECT_EQ(matchingResizeProfile(dim, q), QJResizeProfile::custom) << dim << " " << q;
    EXPECT_EQ(fromRawValue<QJUploadMethod>(QStringLiteral("tetherUSB")), QJUploadMethod::tetherUSB);
    EXPECT_FALSE(fromRawValue<QJUploadMethod>(QStringLiteral("TetherUSB")));
    EXPECT_FALSE(fromRawValue<QJUploadMethod>(QStringLiteral("tether")));
    // The original profile has a limit too, the same 1920 as recommended1080, so the dimension
    // alone does not tell these profiles apart.
    EXPECT_EQ(maxDimension(QJVideoResizeProfile::original), 1920);
    EXPECT_EQ(maxDimension(QJVideoResizeProfile::recommended1080), 1920);
    // Custom has no preset figures, so callers must handle an empty result.
    EXPECT_FALSE(maxDimension(QJVideoResizeProfile::custom));
    EXPECT_FALSE(jpegQuality(QJResizeProfile::custom));
}
