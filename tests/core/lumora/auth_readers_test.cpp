/*
 * Tests the static readers that pull tokens, identifiers, currencies, avatars, MFA signals and
 * messages out of loosely shaped JSON replies. They are called directly on small literals, without
 * network or stored state, so the tests can run in any order. Many cases pin down what a reader
 * must refuse, because the deep searches would otherwise pick up a wrong value. The readers differ
 * on purpose-sensitive points such as trimming and depth, so a rule seen for one does not carry
 * over to another.
 */
#include "core/lumora/lumora_auth_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace trovara;
using Auth = LumoraAuthService;

namespace {

// Returns the array or object at the top of the text. Text that does not parse gives an empty
// object, so a typo in a literal shows up as "nothing found" and not as a parse error.
QJsonValue j(const char *text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

const QSet<QString> kTokenKeys{QStringLiteral("access_token"), QStringLiteral("accessToken")};
const QSet<QString> kExpiry{QStringLiteral("expires_in"), QStringLiteral("expiresIn")};

} // namespace

TEST(AuthReaders, CleanTokenAndIdentifier)
{
    // The prefix is matched without regard to case and the space around the token is dropped. One
    // prefix is removed, not several, so "Bearer Bearer x" still keeps the second.
    EXPECT_EQ(Auth::cleanToken(QStringLiteral("  bEaReR  abc.def \n")), QStringLiteral("abc.def"));
    EXPECT_EQ(Auth::cleanToken(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(Auth::cleanToken(QStringLiteral("Bearer Bearer x")), QStringLiteral("Bearer x"));
    EXPECT_EQ(Auth::cleanIdentifier(QStringLiteral("  rina@x  ")).value(), QStringLiteral("rina@x"));
    // A blank identifier is reported as invalidCredentials, which lets a sign-in stop before it
    // sends anything.
    EXPECT_EQ(Auth::cleanIdentifier(QStringLiteral("   ")).error().kind, LumoraAuthError::Kind::invalidCredentials);
}

TEST(AuthReaders, UnwrapResultObject)
{
    // "result" is unwrapped if it is an object or a string that parses to one. With an array, or a
    // string holding an array, the whole reply is returned, so its other fields stay reachable. A
    // top-level array gives an empty object.
    EXPECT_EQ(Auth::unwrapResultObject(j(R"({"result":{"a":1}})")), j(R"({"a":1})").toObject());
    EXPECT_EQ(Auth::unwrapResultObject(j(R"({"result":"{\"a\":2}"})")), j(R"({"a":2})").toObject());
    EXPECT_EQ(Auth::unwrapResultObject(j(R"({"result":[1],"b":1})")), j(R"({"result":[1],"b":1})").toObject());
    EXPECT_EQ(Auth::unwrapResultObject(j(R"({"result":"[1]"})")), j(R"({"result":"[1]"})").toObject());
    EXPECT_EQ(Auth::unwrapResultObject(j(R"({"b":1})")), j(R"({"b":1})").toObject());
    EXPECT_TRUE(Auth::unwrapResultObject(j("[1,2]")).isEmpty());
    EXPECT_TRUE(Auth::topLevelKeys(j("[1]")).isEmpty());
    // The keys come back sorted, which keeps error texts that list them stable.
    EXPECT_EQ(Auth::topLevelKeys(j(R"({"b":1,"a":2})")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(AuthReaders, FindStringAndNumber)
{
    struct Case
    {
        const char *json;
        std::optional<QString> token;
    };
    // A blank string counts as not found and the search goes on, so the third case reaches "deep"
    // under the other key spelling.
    const Case strings[] = {
        {R"({"a":{"b":[{"access_token":" tok "}]}})", QStringLiteral(" tok ")}, // deep, untrimmed
        {R"({"access_token":123})", std::nullopt},                                // numbers are not taken
        {R"({"access_token":"  ","x":{"accessToken":"deep"}})", QStringLiteral("deep")},
        {R"([{"z":1},{"accessToken":"second"}])", QStringLiteral("second")},
        {R"({"none":true})", std::nullopt},
    };
    for (const Case &c : strings)
        EXPECT_EQ(Auth::findString(kTokenKeys, j(c.json)), c.token) << c.json;

    EXPECT_EQ(Auth::findNumber(kExpiry, j(R"({"expires_in":3600})")), 3600.0);
    // Nested values and numeric strings are accepted, but the string must be a number as a whole:
    // a date or a leading space gives nothing. A JSON true reads as 1.
    EXPECT_EQ(Auth::findNumber(kExpiry, j(R"({"result":{"expiresIn":"1800"}})")), 1800.0);
    EXPECT_EQ(Auth::findNumber(kExpiry, j(R"({"expires_in":"2026-01-01"})")), std::nullopt);
    EXPECT_EQ(Auth::findNumber(kExpiry, j(R"({"expires_in":" 5"})")), std::nullopt);
    EXPECT_EQ(Auth::findNumber(kExpiry, j(R"({"expires_in":true})")), 1.0);
}

TEST(AuthReaders, IdentifierAndCurrency)
{
    const QStringList ids{QStringLiteral("id"), QStringLiteral("account_id")};
    EXPECT_EQ(Auth::findIdentifierString(ids, j(R"({"id":" a1 "})")), QStringLiteral(" a1 "));
    // An empty "id" is passed over for the next key. The number is 2^53 + 1, which a double cannot
    // hold, so the digits show that it was read as an integer.
    EXPECT_EQ(Auth::findIdentifierString(ids, j(R"({"id":"","account_id":9007199254740993})")), QStringLiteral("9007199254740993"));
    // Identifiers are taken from the top-level object alone; a nested or listed id could belong to
    // something else.
    EXPECT_EQ(Auth::findIdentifierString(ids, j(R"({"x":{"id":"deep"}})")), std::nullopt);
    EXPECT_EQ(Auth::findIdentifierString(ids, j(R"([{"id":"a"}])")), std::nullopt);

    EXPECT_EQ(Auth::findDirectCurrencyID(j(R"({"currencyId":" IDR "})")), QStringLiteral("IDR"));
    EXPECT_EQ(Auth::findDirectCurrencyID(j(R"({"currency_id":360})")), QStringLiteral("360"));
    // Unlike the direct reader, this one descends into objects and into strings that hold JSON. An
    // object under "currency" is not taken, nor is a code found under an unrelated key such as
    // "name".
    EXPECT_EQ(Auth::findCurrencyID(j(R"({"profile":{"Currency":" USD "}})")), QStringLiteral("USD"));
    EXPECT_EQ(Auth::findCurrencyID(j(R"({"meta":"{\"currency_id\":\"SGD\"}"})")), QStringLiteral("SGD"));
    EXPECT_EQ(Auth::findCurrencyID(j(R"({"currency":{"id":"IDR"}})")), std::nullopt);
    EXPECT_EQ(Auth::findCurrencyID(j(R"({"name":"IDR"})")), std::nullopt);
}

TEST(AuthReaders, AvatarSearch)
{
    struct Case
    {
        const char *json;
        std::optional<QString> avatar;
    };
    // Placeholder strings such as "null" and "{}" are skipped, and large_url wins over small. JSON
    // inside a string is searched for avatar names, so a bare "url" there does not count. The
    // event and cover branches are not followed. The last two cases fix the depth: a photo inside
    // eight nested objects is found, inside nine it is not.
    const Case cases[] = {
        {R"({"avatar":" /a.png "})", QStringLiteral("/a.png")},
        {R"({"photo":"null","avatar_url":"{}","avatarUrl":"https://x/a.png"})", QStringLiteral("https://x/a.png")},
        {R"({"avatar":{"small":"s.png","large_url":"l.png"}})", QStringLiteral("l.png")},
        {R"({"profile_photo":"{\"avatar\":\"nested.png\"}"})", QStringLiteral("nested.png")},
        {R"({"profile_photo":"{\"url\":\"only-nested-name.png\"}"})", std::nullopt},
        {R"({"event":{"photo":"event.png"},"cover":{"avatar":"c.png"}})", std::nullopt},
        {R"({"user":{"profile":{"picture":"deep.png"}}})", QStringLiteral("deep.png")},
        {R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":{"photo":"p.png"}}}}}}}}})", QStringLiteral("p.png")},
        {R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":{"h":{"i":{"photo":"p.png"}}}}}}}}}})", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Auth::findAvatarURL(j(c.json)), c.avatar) << c.json;
}

TEST(AuthReaders, MfaFlagAndMessage)
{
    struct Flag
    {
        const char *json;
        bool mfa;
    };
    // Key case and dashes do not matter. The value does: false or "optional" is no signal, while a
    // status or code text that merely contains mfa_required is one.
    const Flag flags[] = {
        {R"({"MFA-Required":true})", true},
        {R"({"requires_mfa":true})", true},
        {R"({"mfa_required":false})", false},
        {R"({"Mfa_Code":"REQUIRED"})", true},
        {R"({"result":{"status":"error: mfa_required"}})", true},
        {R"([{"x":1},{"code":"MFA_REQUIRED_TOTP"}])", true},
        {R"({"mfa":"optional"})", false},
    };
    for (const Flag &f : flags)
        EXPECT_EQ(Auth::findMFAFlag(j(f.json)), f.mfa) << f.json;

    // The order is message, error, detail, whatever the order in the reply. An empty message is
    // passed over, an object under detail is searched, and a top-level message beats a nested one.
    EXPECT_EQ(Auth::extractMessage(j(R"({"error":"e","message":"m","detail":"d"})")), QStringLiteral("m"));
    EXPECT_EQ(Auth::extractMessage(j(R"({"error":"e","detail":"d"})")), QStringLiteral("e"));
    EXPECT_EQ(Auth::extractMessage(j(R"({"message":"","detail":{"message":"inner"}})")), QStringLiteral("inner"));
    EXPECT_EQ(Auth::extractMessage(j(R"({"nested":{"message":"n"},"message":"top"})")), QStringLiteral("top"));
    EXPECT_EQ(Auth::extractMessage(j(R"({"code":1})")), std::nullopt);
}
