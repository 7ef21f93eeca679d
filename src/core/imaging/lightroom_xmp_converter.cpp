/*
 * Reads a develop preset as text, collects its slider values, HSL adjustments and tone curve into
 * settings, and bakes those settings into the text of a 3D .cube table. convert() first refuses
 * input that is not UTF-8, not camera-raw or not well-formed markup, then picks values out with
 * text searches and hands the settings to makeCube(), which can also be called alone. makeCube()
 * runs tone, white balance, vibrance, HSL ranges and saturation in that order for each lattice
 * point. Missing or unreadable attributes count as 0, which leaves the picture unchanged.
 */
#include "core/imaging/lightroom_xmp_converter.h"

#include "core/imaging/cube_lut.h"
#include "core/imaging/hsl_math.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <charconv>
#include <cmath>

namespace trovara::LightroomXMPConverter {

namespace {

// The camera-raw settings namespace, without its version segment.
constexpr auto kCameraRawNamespace = "http://ns.adobe.com/camera-raw-settings/";

// A whole decimal number with an optional leading "+"; nothing else.
std::optional<double> parseDecimal(const QString &text)
{
    QByteArray bytes = text.toLatin1();
    if (text.size() != bytes.size() || bytes.isEmpty())
        return std::nullopt;
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // std::from_chars takes no leading plus, so it is skipped by hand. The second sign check stops
    // "+-5" from being read as -5.
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '+' || *begin == '-')
            return std::nullopt;
    }
    double value = 0;
    // Parsing does not depend on the locale and skips no spaces. "12px" fails because the parse
    // stops before the end, and "inf" or "nan", which from_chars accepts, fail the finite test.
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Finds the first quoted value after the name, ignoring case. No match and a value that is no
// number both give 0, so callers cannot tell them from a stored 0.
double attributeValue(const QString &text, const QString &name)
{
    const QRegularExpression expression(
        QStringLiteral("(?:crs:)?") + QRegularExpression::escape(name) + QStringLiteral("\\s*=\\s*[\"']([^\"']+)[\"']"),
        QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid())
        return 0;
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch())
        return 0;
    QString captured = match.captured(1);
    // A decimal comma is accepted: "0,5" reads as 0.5. A thousands separator is not: "1,234.5"
    // becomes "1.234.5", fails to parse and gives 0.
    captured.replace(QLatin1Char(','), QLatin1Char('.'));
    return parseDecimal(captured).value_or(0);
}

// The tone of one lattice index, the same on every axis.
double curveAt(const TrovaraCurve &curve, double x)
{
    // Fewer than two points, or lists of unequal length, mean no usable curve, and the input
    // passes through without clamping.
    const auto n = curve.points.size();
    if (n < 2 || curve.values.size() != n)
        return x;
    // Outside the end points the curve is flat. Tones below 0 or above 1 do occur here, since
    // exposure and contrast run first.
    if (x <= curve.points[0])
        return curve.values[0];
    if (x >= curve.points[n - 1])
        return curve.values[n - 1];
    for (qsizetype i = 0; i + 1 < n; ++i) {
        // Linear interpolation within the first segment that holds x, with points expected in
        // ascending order. With inputs 0 and 0.5 and outputs 0 and 0.6, x = 0.25 gives 0.3. The
        // 0.0001 floor prevents a division by zero when two inputs coincide.
        if (curve.points[i] <= x && x <= curve.points[i + 1]) {
            return curve.values[i]
                   + (curve.values[i + 1] - curve.values[i]) * (x - curve.points[i])
                         / std::max(curve.points[i + 1] - curve.points[i], 0.0001);
        }
    }
    // Reached only when a NaN is involved: an x strictly between the first and last points falls
    // into some segment.
    return x;
}

} // namespace

// Half-open ranges that join without gaps, so a hue of exactly 20/360 is Orange and not Red.
// makeCube() looks up channels by these names and pairs them by position, so names and order both
// matter.
const std::vector<HSLRange> &hslRanges()
{
    static const std::vector<HSLRange> ranges = {
        {QStringLiteral("Red"), 0, 20.0 / 360},          {QStringLiteral("Orange"), 20.0 / 360, 45.0 / 360},
        {QStringLiteral("Yellow"), 45.0 / 360, 75.0 / 360}, {QStringLiteral("Green"), 75.0 / 360, 165.0 / 360},
        {QStringLiteral("Aqua"), 165.0 / 360, 200.0 / 360}, {QStringLiteral("Blue"), 200.0 / 360, 255.0 / 360},
        {QStringLiteral("Purple"), 255.0 / 360, 300.0 / 360}, {QStringLiteral("Magenta"), 300.0 / 360, 1},
    };
    return ranges;
}

// The sequence after the first occurrence of the key, read by plain searches: whether a later
// occurrence could match depends only on what follows the first one, so one forward scan decides
// (a pattern search would rescan the rest of the text from every occurrence).
std::optional<QStringList> firstRDFValueSequence(const QString &text, const QString &key)
{
    static const QString open = QStringLiteral("<rdf:Seq>");
    static const QString close = QStringLiteral("</rdf:Seq>");
    if (key.isEmpty())
        return std::nullopt;
    const qsizetype at = text.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    const qsizetype seq = text.indexOf(open, at + key.size(), Qt::CaseInsensitive);
    if (seq < 0)
        return std::nullopt;
    const qsizetype bodyStart = seq + open.size();
    // The first closing tag ends the body, so items of later sequences are not picked up.
    const qsizetype bodyEnd = text.indexOf(close, bodyStart, Qt::CaseInsensitive);
    if (bodyEnd < 0)
        return std::nullopt;

    // Each item: "<rdf:li", its attributes up to the first ">", then the text up to "</rdf:li>".
    // Once one of these is missing, no later item can be complete either.
    static const QString itemOpen = QStringLiteral("<rdf:li");
    static const QString itemClose = QStringLiteral("</rdf:li>");
    // A view into the text, so nothing is copied until an item is turned into its own string.
    const QStringView body = QStringView(text).mid(bodyStart, bodyEnd - bodyStart);
    QStringList items;
    for (qsizetype from = 0;;) {
        const qsizetype start = body.indexOf(itemOpen, from, Qt::CaseInsensitive);
        if (start < 0)
            break;
        const qsizetype tagEnd = body.indexOf(QLatin1Char('>'), start + itemOpen.size());
        if (tagEnd < 0)
            break;
        const qsizetype end = body.indexOf(itemClose, tagEnd + 1, Qt::CaseInsensitive);
        if (end < 0)
            break;
        items.append(body.mid(tagEnd + 1, end - tagEnd - 1).trimmed().toString());
        from = end + itemClose.size();
    }
    // A sequence without complete items gives an empty list, not nullopt. convert() treats both
    // alike, because a curve needs two points.
    return items;
}

Result<Conversion, LUTError> convert(const QByteArray &data, int dimension)
{
    // Stateless makes a multi-byte character cut off at the end count as an error instead of being
    // held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return Err{LUTError::unsupportedXMP};
    if (!text.contains(QLatin1String("crs:"), Qt::CaseInsensitive)
        && !text.contains(QLatin1String(kCameraRawNamespace), Qt::CaseInsensitive))
        return Err{LUTError::unsupportedXMP};
    // A preset written as markup must be whole: a file cut short would otherwise give a look made
    // of whatever values happened to survive.
    if (text.contains(QLatin1Char('<'))) {
        // The reader only checks that the markup is well formed; the values come from searches in
        // the text. Namespace processing is off so that a fragment using a prefix it does not
        // declare still passes. atEnd() also turns true on an error, which ends the loop.
        QXmlStreamReader reader(text);
        reader.setNamespaceProcessing(false);
        while (!reader.atEnd())
            reader.readNext();
        if (reader.hasError())
            return Err{LUTError::unsupportedXMP};
    }

    TrovaraCustomLUTSettings s;
    s.exposure = attributeValue(text, QStringLiteral("Exposure2012"));
    s.contrast = attributeValue(text, QStringLiteral("Contrast2012"));
    s.highlights = attributeValue(text, QStringLiteral("Highlights2012"));
    s.shadows = attributeValue(text, QStringLiteral("Shadows2012"));
    s.whites = attributeValue(text, QStringLiteral("Whites2012"));
    s.blacks = attributeValue(text, QStringLiteral("Blacks2012"));
    s.saturation = attributeValue(text, QStringLiteral("Saturation"));
    s.vibrance = attributeValue(text, QStringLiteral("Vibrance"));
    // The kelvin case is neutral at 6500 and reaches its limits 3500 kelvin to either side: 5500
    // gives about -28.6, while 3000 is clamped to -100. Relative values pass through unclamped.
    const double temperature = attributeValue(text, QStringLiteral("Temperature"));
    // Above 200 the preset holds a colour temperature in kelvin rather than a relative shift.
    s.temperature = temperature > 200 ? std::clamp((temperature - 6500) / 35, -100.0, 100.0) : temperature;
    s.tint = attributeValue(text, QStringLiteral("Tint"));

    // The channel name serves both as the attribute's suffix and as the key in the map. Channels
    // the preset lacks are stored with zeros.
    for (const QString &name : trovaraHSLChannelNames) {
        TrovaraHSLChannel channel;
        channel.hue = attributeValue(text, QStringLiteral("HueAdjustment") + name);
        channel.saturation = attributeValue(text, QStringLiteral("SaturationAdjustment") + name);
        channel.luminance = attributeValue(text, QStringLiteral("LuminanceAdjustment") + name);
        s.hsl.insert(name, channel);
    }

    // Items are "input, output" pairs on a 0 to 255 scale, brought to 0 to 1 for curveAt(): "128,
    // 140" becomes about 0.502 and 0.549.
    if (const auto items = firstRDFValueSequence(text, QStringLiteral("ToneCurvePV2012"))) {
        QList<double> inputs, outputs;
        for (const QString &item : *items) {
            QList<double> numbers;
            for (const QString &piece : item.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                QString trimmed = piece;
                // parseDecimal() refuses spaces, and splitting "128, 140" leaves one before the
                // second number.
                while (!trimmed.isEmpty() && (trimmed.front() == QLatin1Char(' ') || trimmed.front() == QLatin1Char('\t')))
                    trimmed.remove(0, 1);
                while (!trimmed.isEmpty() && (trimmed.back() == QLatin1Char(' ') || trimmed.back() == QLatin1Char('\t')))
                    trimmed.chop(1);
                if (const auto number = parseDecimal(trimmed))
                    numbers.append(*number);
            }
            if (numbers.size() >= 2) {
                inputs.append(numbers[0] / 255);
                outputs.append(numbers[1] / 255);
            }
        }
        // With fewer than two usable points the settings keep their default curve.
        if (inputs.size() >= 2)
            s.curve = TrovaraCurve{inputs, outputs};
    }

    auto cube = makeCube(dimension, s);
    if (!cube)
        return Err{cube.error()};
    return Conversion{std::move(*cube), std::move(s)};
}

Result<QByteArray, LUTError> makeCube(int dimension, const TrovaraCustomLUTSettings &s)
{
    // The lower limit keeps the division by n - 1 in the tone step valid. The upper one bounds the
    // output: 64 points per axis reserve about 7 MB, well within an int.
    if (dimension < 2 || dimension > 64)
        return Err{LUTError::invalidCube};
    const int n = dimension;

    QByteArray out;
    out.reserve(n * n * n * 27 + 96);
    out.append("# Trovara 3D LUT\n");
    out.append("LUT_3D_SIZE ").append(QByteArray::number(n)).append('\n');
    out.append("DOMAIN_MIN 0.0 0.0 0.0\n");
    out.append("DOMAIN_MAX 1.0 1.0 1.0\n");

    // Exposure counts in stops, so +1 doubles the tone. Contrast scales the distance from 0.5: at
    // +50 the factor is 1.5 and 0.75 becomes 0.875.
    const double exposure = std::pow(2.0, s.exposure);
    const double contrast = 1 + s.contrast / 100;
    const double whitesBlacks = s.whites / 100 * 0.08 - s.blacks / 100 * 0.08;
    const double temperature = s.temperature / 100 * 0.08;
    const double tint = s.tint / 100 * 0.04;
    const double vibrance = s.vibrance / 100;
    const double saturation = 1 + s.saturation / 100;

    auto tone = [&](int k) {
        const double x = double(k) / (n - 1);
        const double x1 = (x * exposure - 0.5) * contrast + 0.5;
        // Shadows act in proportion to the distance from white: at +100 a tone of 0.2 rises to
        // 0.72. The max() keeps tones already above 1 out of this step. Highlights scale with the
        // tone itself, and the curve comes last, so it sees the result of all sliders.
        const double x2 = x1 + std::max(1 - x1, 0.0) * s.shadows / 100 * 0.65;
        const double x3 = x2 + x2 * s.highlights / 100 * 0.65;
        const double x4 = x3 + whitesBlacks;
        return curveAt(s.curve, x4);
    };

    // Tones depend on a single axis index, so n evaluations serve the whole cube instead of three
    // per lattice point.
    std::vector<double> tones(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        tones[size_t(k)] = tone(k);
    std::vector<TrovaraHSLChannel> channels;
    for (const HSLRange &range : hslRanges())
        channels.push_back(s.channel(range.name));
    const std::vector<HSLRange> &ranges = hslRanges();

    // The .cube format stores red as the fastest-changing axis, so red must be the innermost loop.
    for (int bi = 0; bi < n; ++bi) {
        const double b = tones[size_t(bi)] - temperature;
        for (int gi = 0; gi < n; ++gi) {
            const double g = tones[size_t(gi)] + tint;
            for (int ri = 0; ri < n; ++ri) {
                const double r = tones[size_t(ri)] + temperature;
                const hsl::HSL c = hsl::fromRGB(r, g, b);
                double h = c.h, sat = c.s, l = c.l;
                // Vibrance works hardest where c.delta is small: at +50, a delta of 0.2 multiplies
                // saturation by 1.4, a delta of 0.8 by only 1.1.
                sat = sat * (1 + vibrance * (1 - c.delta));
                // A hue shift into a later range lets that range act as well.
                for (size_t i = 0; i < ranges.size(); ++i) {
                    // The test reads h as already shifted. With Red at +10, a hue of 15 degrees
                    // becomes 25 and Orange acts too; a shift back into an earlier range has no
                    // second effect, as that range has been passed.
                    if (h >= ranges[i].from && h < ranges[i].to) {
                        sat = hsl::clamp01(sat + channels[i].saturation / 100);
                        l = hsl::clamp01(l + channels[i].luminance / 100);
                        h = hsl::reduceUnit(h + channels[i].hue / 360);
                    }
                }
                double s2 = sat * saturation;
                // Written as a negation so that NaN also takes the grey branch. This branch must
                // still write a line, because a line's position in the file decides which lattice
                // point it belongs to.
                if (!(s2 > 0.000001)) {
                    const double grey = hsl::clamp01(l);
                    CubeText::appendLine(out, grey, grey, grey);
                    continue;
                }
                s2 = std::min(s2, 1.0);
                const auto rgb = hsl::toRGB(h, s2, l);
                // Tone and white balance can push channels outside 0 to 1, so they are limited
                // only here, at the end.
                CubeText::appendLine(out, hsl::clamp01(rgb[0]), hsl::clamp01(rgb[1]), hsl::clamp01(rgb[2]));
            }
        }
    }
    return out;
}

} // namespace trovara::LightroomXMPConverter
