/*
 * Converts the watermark options to and from their JSON record, supplies the picker labels, and
 * tells whether the PNG kind has a file to draw. Raw bytes pass through fromJsonData() to
 * fromJson(), which fills a fresh record and hands it out only if the whole input is accepted;
 * toJson() writes the same keys back. Numbers are taken over as read, with no range check at this
 * stage, so code that draws with them has to do its own clamping.
 */
#include "core/imaging/trovara_watermark_settings.h"

#include "core/common/json_util.h"

#include <QFileInfo>

namespace trovara {

QString title(TrovaraWatermarkKind kind)
{
    return kind == TrovaraWatermarkKind::png ? QStringLiteral("PNG") : QStringLiteral("Text");
}

QString title(TrovaraWatermarkPosition position)
{
    switch (position) {
    case TrovaraWatermarkPosition::topLeft:
        return QStringLiteral("Kiri Atas");
    case TrovaraWatermarkPosition::topCenter:
        return QStringLiteral("Tengah Atas");
    case TrovaraWatermarkPosition::topRight:
        return QStringLiteral("Kanan Atas");
    case TrovaraWatermarkPosition::centerLeft:
        return QStringLiteral("Kiri Tengah");
    case TrovaraWatermarkPosition::center:
        return QStringLiteral("Tengah");
    case TrovaraWatermarkPosition::centerRight:
        return QStringLiteral("Kanan Tengah");
    case TrovaraWatermarkPosition::bottomLeft:
        return QStringLiteral("Kiri Bawah");
    case TrovaraWatermarkPosition::bottomCenter:
        return QStringLiteral("Tengah Bawah");
    case TrovaraWatermarkPosition::bottomRight:
        return QStringLiteral("Kanan Bawah");
    case TrovaraWatermarkPosition::custom:
        return QStringLiteral("Custom / Geser");
    }
    // Reached only by a value outside the enumeration, which gets a null string. The switch has no
    // default label, so a compiler that checks switches can point out a position added without a
    // label.
    return {};
}

QJsonObject TrovaraWatermarkSettings::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("enabled"), enabled)
        .set(QStringLiteral("enabledForGoogleDrive"), enabledForGoogleDrive)
        .set(QStringLiteral("kind"), rawValue(kind))
        .set(QStringLiteral("text"), text)
        .setOptional(QStringLiteral("pngPath"), pngPath)
        .set(QStringLiteral("opacity"), opacity)
        .set(QStringLiteral("textSize"), textSize)
        .set(QStringLiteral("pngWidthPercent"), pngWidthPercent)
        .set(QStringLiteral("marginPercent"), marginPercent)
        .set(QStringLiteral("position"), rawValue(position))
        .set(QStringLiteral("customXPercent"), customXPercent)
        .set(QStringLiteral("customYPercent"), customYPercent)
        .object();
}

std::optional<TrovaraWatermarkSettings> TrovaraWatermarkSettings::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::ObjectReader reader(value.toObject());
    // The fresh record supplies the fallbacks below, which keeps the defaults in one place, the
    // struct's initialisers: a record without "opacity" comes back with 0.75.
    TrovaraWatermarkSettings s;
    s.enabled = reader.optBoolean(QStringLiteral("enabled")).value_or(s.enabled);
    s.enabledForGoogleDrive = reader.optBoolean(QStringLiteral("enabledForGoogleDrive")).value_or(s.enabledForGoogleDrive);
    if (const auto kind = reader.optString(QStringLiteral("kind"))) {
        const auto parsed = fromRawValue<TrovaraWatermarkKind>(*kind);
        if (!parsed)
            return std::nullopt;
        s.kind = *parsed;
    }
    s.text = reader.optString(QStringLiteral("text")).value_or(s.text);
    // No fallback is applied to the path: an absent one stays absent, which lacksPNG() takes as no
    // file chosen.
    s.pngPath = reader.optString(QStringLiteral("pngPath"));
    s.opacity = reader.optNumber(QStringLiteral("opacity")).value_or(s.opacity);
    s.textSize = reader.optNumber(QStringLiteral("textSize")).value_or(s.textSize);
    s.pngWidthPercent = reader.optNumber(QStringLiteral("pngWidthPercent")).value_or(s.pngWidthPercent);
    s.marginPercent = reader.optNumber(QStringLiteral("marginPercent")).value_or(s.marginPercent);
    if (const auto position = reader.optString(QStringLiteral("position"))) {
        const auto parsed = fromRawValue<TrovaraWatermarkPosition>(*position);
        if (!parsed)
            return std::nullopt;
        s.position = *parsed;
    }
    s.customXPercent = reader.optNumber(QStringLiteral("customXPercent")).value_or(s.customXPercent);
    s.customYPercent = reader.optNumber(QStringLiteral("customYPercent")).value_or(s.customYPercent);
    // value_or() cannot tell a missing key from one of the wrong type, so the reader's own verdict
    // decides. The check has to stay behind the last read to cover every field.
    if (!reader.ok())
        return std::nullopt;
    return s;
}

std::optional<TrovaraWatermarkSettings> TrovaraWatermarkSettings::fromJsonData(const QByteArray &data)
{
    const auto parsed = json::parse(data);
    if (!parsed)
        return std::nullopt;
    return fromJson(*parsed);
}

bool TrovaraWatermarkSettings::lacksPNG() const
{
    // The text kind answers without touching the disk. For PNG the disk is asked at each call, and
    // a directory at that path counts as lacking too.
    return kind == TrovaraWatermarkKind::png && (!pngPath || !QFileInfo(*pngPath).isFile());
}

} // namespace trovara
