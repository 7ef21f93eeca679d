/*
 * Checks the develop settings record and the LUT record: their defaults, their JSON form and what
 * decoding refuses. The decoding cases start from the object that toJson writes or from a small
 * literal, alter one part and pass it to fromJson, whose empty result means refusal. A LUT record
 * can nest develop settings under customSettings, so settings that do not decode also refuse the
 * LUT around them. The tests share no state and can run in any order.
 */
#include "core/common/json_util.h"
#include "core/imaging/trovara_custom_lut_settings.h"
#include "core/imaging/trovara_lut.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

using namespace trovara;

namespace {

// A text that does not parse gives an empty object here, so a typo in a literal would act like a
// record with every key missing.
QJsonObject parseObject(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

TEST(DevelopSettings, DefaultsSharpenAndHoldEightZeroChannels)
{
    const TrovaraCustomLUTSettings s;
    EXPECT_EQ(s.sharpening, 35);
    for (double v : {s.exposure, s.contrast, s.highlights, s.shadows, s.whites, s.blacks, s.saturation, s.vibrance,
                     s.temperature, s.tint})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(s.curve.points, (QList<double>{0, 0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(s.curve.values, s.curve.points);
    // The map hands out its keys alphabetically while trovaraHSLChannelNames keeps the order round
    // the colour wheel: the same eight names, two orders.
    EXPECT_EQ(s.hsl.keys(), QStringList({"Aqua", "Blue", "Green", "Magenta", "Orange", "Purple", "Red", "Yellow"}));
    EXPECT_EQ(trovaraHSLChannelNames,
              QStringList({"Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple", "Magenta"}));
    for (const auto &channel : s.hsl)
        EXPECT_EQ(channel, TrovaraHSLChannel{});

    const QJsonObject json = s.toJson();
    EXPECT_EQ(json.value("sharpening").toDouble(), 35);
    EXPECT_EQ(json.value("curve").toObject().value("points").toArray().size(), 5);
    // The fallback of -1 tells a missing key from a stored 0.
    EXPECT_EQ(json.value("hsl").toObject().value("Magenta").toObject().value("luminance").toDouble(-1), 0);
}

TEST(DevelopSettings, RoundTripKeepsUnknownChannelsAndOddCurves)
{
    TrovaraCustomLUTSettings s;
    s.exposure = -1.25;
    s.temperature = 250; // records limit nothing
    // Three points against two values: the record keeps both lists as given and neither pairs nor
    // trims them.
    s.curve = TrovaraCurve{{0, 0.5, 1}, {0.1, 0.9}};
    s.hsl.insert("Teal", TrovaraHSLChannel{12, -5, 3});
    s.hsl["Red"].saturation = 40;

    const auto back = TrovaraCustomLUTSettings::fromJson(s.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
    // Eight default channels plus Teal make nine; Red was changed in place.
    EXPECT_EQ(back->hsl.size(), 9);
    EXPECT_EQ(back->curve.values.size(), 2);
}

TEST(DevelopSettings, DecodingIsStrict)
{
    const QJsonObject full = TrovaraCustomLUTSettings().toJson();
    struct Case
    {
        const char *what;
        QJsonObject object;
        bool ok;
    };
    QJsonObject nullCurve = full;
    nullCurve.insert("curve", QJsonValue::Null);
    QJsonObject wrongType = full;
    wrongType.insert("tint", "0");
    QJsonObject missingHue = full;
    QJsonObject hsl = missingHue.value("hsl").toObject();
    hsl.insert("Red", parseObject(R"({"saturation": 0, "luminance": 0})"));
    missingHue.insert("hsl", hsl);
    QJsonObject emptyHsl = full;
    emptyHsl.insert("hsl", QJsonObject());
    QJsonObject extraKey = full;
    extraKey.insert("grain", 3);
    QJsonObject badPoint = full;
    badPoint.insert("curve", parseObject(R"({"points": [0, "x"], "values": [0, 1]})"));

    const Case cases[] = {
        {"only exposure", parseObject(R"({"exposure": 1})"), false},
        {"null curve", nullCurve, false},
        {"string tint", wrongType, false},
        {"channel without hue", missingHue, false},
        {"non-number curve point", badPoint, false},
        {"empty channel map", emptyHsl, true},
        {"unknown key", extraKey, true},
    };
    for (const Case &c : cases) {
        const auto decoded = TrovaraCustomLUTSettings::fromJson(c.object);
        EXPECT_EQ(decoded.has_value(), c.ok) << c.what;
    }
    // An empty map stays empty; the default channels are not filled in.
    EXPECT_TRUE(TrovaraCustomLUTSettings::fromJson(emptyHsl)->hsl.isEmpty());
}

TEST(DevelopSettings, EqualityIgnoresFillOrderButNotNaN)
{
    TrovaraCustomLUTSettings a, b;
    a.hsl.clear();
    b.hsl.clear();
    a.hsl.insert("Red", {1, 2, 3});
    a.hsl.insert("Blue", {4, 5, 6});
    b.hsl.insert("Blue", {4, 5, 6});
    b.hsl.insert("Red", {1, 2, 3});
    EXPECT_EQ(a, b);

    b.exposure = -0.0;
    // Negative zero equals zero in floating-point comparison and NaN differs even from itself, so
    // comparing the records byte by byte would fail both this check and the last one.
    EXPECT_EQ(a, b);
    a.exposure = std::nan("");
    EXPECT_FALSE(a == a);
}

TEST(TrovaraLUTRecord, JsonFormAndRequiredKeys)
{
    TrovaraLUT lut;
    lut.id = QUuid::createUuid();
    lut.name = "Look";
    lut.fileName = "Look-ABCDEF12.cube";
    lut.path = "/tmp/Look-ABCDEF12.cube";
    lut.source = kLUTSourceCube;
    lut.createdAt = QDateTime::fromString("2024-05-01T07:30:00.250Z", Qt::ISODateWithMs);

    const QJsonObject json = lut.toJson();
    EXPECT_EQ(json.value("id").toString(), json::uuidText(lut.id));
    EXPECT_EQ(json.value("id").toString(), json.value("id").toString().toUpper());
    // Seconds counted from the start of 2001 in UTC: 8521 days give 736214400, 7 h 30 min add
    // 27000, and the milliseconds stay as .25.
    EXPECT_DOUBLE_EQ(json.value("createdAt").toDouble(), 736241400.25);
    EXPECT_FALSE(json.contains("customSettings"));
    EXPECT_EQ(TrovaraLUT::fromJson(json), lut);

    QJsonObject withNull = json;
    // A null customSettings reads like an absent one, which is the form toJson writes.
    withNull.insert("customSettings", QJsonValue::Null);
    EXPECT_EQ(TrovaraLUT::fromJson(withNull), lut);

    TrovaraLUT custom = lut;
    custom.customSettings = TrovaraCustomLUTSettings{};
    EXPECT_NE(custom, lut);
    EXPECT_EQ(TrovaraLUT::fromJson(custom.toJson()), custom);

    for (const char *key : {"id", "name", "fileName", "path", "source", "createdAt"}) {
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_FALSE(TrovaraLUT::fromJson(missing)) << key;
    }
    // Broken settings refuse the whole record instead of being dropped from it.
    QJsonObject badSettings = json;
    badSettings.insert("customSettings", parseObject(R"({"exposure": 1})"));
    EXPECT_FALSE(TrovaraLUT::fromJson(badSettings));
}
