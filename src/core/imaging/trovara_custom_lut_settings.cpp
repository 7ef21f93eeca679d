/*
 * Writes develop settings to JSON and reads them back, nested as they are in memory: the settings
 * hold one curve and a map of colour channels, and each of these converts itself. A failure at any
 * level empties the whole result, so callers do not get a half-filled record. Ranges, list lengths
 * and channel names are not checked here.
 */
#include "core/imaging/trovara_custom_lut_settings.h"

#include "core/common/json_util.h"

#include <QJsonArray>

namespace trovara {

namespace {

QJsonArray numberArray(const QList<double> &numbers)
{
    QJsonArray array;
    for (double n : numbers)
        array.append(n);
    return array;
}

// Gives the whole list or nothing. An empty array is valid and yields an empty list, which is
// distinct from the empty optional of a failed read.
std::optional<QList<double>> readNumbers(json::ObjectReader &reader, const QString &key)
{
    const QJsonArray array = reader.array(key);
    if (!reader.ok())
        return std::nullopt;
    QList<double> out;
    out.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isDouble())
            return std::nullopt;
        out.append(element.toDouble());
    }
    return out;
}

} // namespace

QList<double> identityCurveSamples()
{
    QList<double> samples;
    samples.reserve(5);
    // Multiples of a quarter are exact in binary, so i = 3 gives exactly 0.75 and the samples
    // compare equal with ==.
    for (int i = 0; i <= 4; ++i)
        samples.append(i * 0.25);
    return samples;
}

QJsonObject TrovaraCurve::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("points"), numberArray(points));
    object.insert(QStringLiteral("values"), numberArray(values));
    return object;
}

std::optional<TrovaraCurve> TrovaraCurve::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::ObjectReader reader(value.toObject());
    auto points = readNumbers(reader, QStringLiteral("points"));
    auto values = readNumbers(reader, QStringLiteral("values"));
    // Both lists must be readable, but three points with two values still pass.
    if (!points || !values)
        return std::nullopt;
    return TrovaraCurve{std::move(*points), std::move(*values)};
}

QJsonObject TrovaraHSLChannel::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("hue"), hue)
        .set(QStringLiteral("saturation"), saturation)
        .set(QStringLiteral("luminance"), luminance)
        .object();
}

std::optional<TrovaraHSLChannel> TrovaraHSLChannel::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::ObjectReader reader(value.toObject());
    TrovaraHSLChannel channel;
    channel.hue = reader.number(QStringLiteral("hue"));
    channel.saturation = reader.number(QStringLiteral("saturation"));
    channel.luminance = reader.number(QStringLiteral("luminance"));
    if (!reader.ok())
        return std::nullopt;
    return channel;
}

// Holds an entry for each listed name, so fresh settings write out all channels even though they
// are zero.
QMap<QString, TrovaraHSLChannel> defaultHSLChannels()
{
    QMap<QString, TrovaraHSLChannel> channels;
    for (const QString &name : trovaraHSLChannelNames)
        channels.insert(name, TrovaraHSLChannel{});
    return channels;
}

QJsonObject TrovaraCustomLUTSettings::toJson() const
{
    QJsonObject channels;
    // Writes the names found in the map, whether or not they are among trovaraHSLChannelNames.
    for (auto it = hsl.cbegin(); it != hsl.cend(); ++it)
        channels.insert(it.key(), it.value().toJson());
    return json::ObjectWriter()
        .set(QStringLiteral("exposure"), exposure)
        .set(QStringLiteral("contrast"), contrast)
        .set(QStringLiteral("highlights"), highlights)
        .set(QStringLiteral("shadows"), shadows)
        .set(QStringLiteral("whites"), whites)
        .set(QStringLiteral("blacks"), blacks)
        .set(QStringLiteral("saturation"), saturation)
        .set(QStringLiteral("vibrance"), vibrance)
        .set(QStringLiteral("temperature"), temperature)
        .set(QStringLiteral("tint"), tint)
        .set(QStringLiteral("sharpening"), sharpening)
        .set(QStringLiteral("curve"), QJsonValue(curve.toJson()))
        .set(QStringLiteral("hsl"), QJsonValue(channels))
        .object();
}

std::optional<TrovaraCustomLUTSettings> TrovaraCustomLUTSettings::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::ObjectReader reader(value.toObject());
    TrovaraCustomLUTSettings s;
    s.exposure = reader.number(QStringLiteral("exposure"));
    s.contrast = reader.number(QStringLiteral("contrast"));
    s.highlights = reader.number(QStringLiteral("highlights"));
    s.shadows = reader.number(QStringLiteral("shadows"));
    s.whites = reader.number(QStringLiteral("whites"));
    s.blacks = reader.number(QStringLiteral("blacks"));
    s.saturation = reader.number(QStringLiteral("saturation"));
    s.vibrance = reader.number(QStringLiteral("vibrance"));
    s.temperature = reader.number(QStringLiteral("temperature"));
    s.tint = reader.number(QStringLiteral("tint"));
    s.sharpening = reader.number(QStringLiteral("sharpening"));
    const QJsonObject curveObject = reader.object(QStringLiteral("curve"));
    const QJsonObject hslObject = reader.object(QStringLiteral("hsl"));
    // One check covers all the reads above; the values taken so far are dropped with `s` if any of
    // them failed.
    if (!reader.ok())
        return std::nullopt;

    auto curve = TrovaraCurve::fromJson(curveObject);
    if (!curve)
        return std::nullopt;
    s.curve = std::move(*curve);

    // A new record already holds the default channels. Without clearing them, JSON that lists only
    // "Red" would come back with the other names added and would not compare equal to the settings
    // it was written from.
    s.hsl.clear();
    for (auto it = hslObject.constBegin(); it != hslObject.constEnd(); ++it) {
        auto channel = TrovaraHSLChannel::fromJson(it.value());
        // One bad channel rejects the whole record, while an absent one is accepted and later read
        // as zero by channel().
        if (!channel)
            return std::nullopt;
        s.hsl.insert(it.key(), *channel);
    }
    return s;
}

} // namespace trovara
