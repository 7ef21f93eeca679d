#pragma once

#include "core/common/raw_enum.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>

namespace trovara {

enum class TrovaraWatermarkKind { text, png };

enum class TrovaraWatermarkPosition {
    topLeft,
    topCenter,
    topRight,
    centerLeft,
    center,
    centerRight,
    bottomLeft,
    bottomCenter,
    bottomRight,
    custom,
};

// Raw values are the case names (rawValue, fromRawValue, allCases in picker order).
template<>
struct RawEnum<TrovaraWatermarkKind>
{
    static constexpr std::array<std::pair<TrovaraWatermarkKind, const char *>, 2> cases{{
        {TrovaraWatermarkKind::text, "text"},
        {TrovaraWatermarkKind::png, "png"},
    }};
};

template<>
struct RawEnum<TrovaraWatermarkPosition>
{
    static constexpr std::array<std::pair<TrovaraWatermarkPosition, const char *>, 10> cases{{
        {TrovaraWatermarkPosition::topLeft, "topLeft"},
        {TrovaraWatermarkPosition::topCenter, "topCenter"},
        {TrovaraWatermarkPosition::topRight, "topRight"},
        {TrovaraWatermarkPosition::centerLeft, "centerLeft"},
        {TrovaraWatermarkPosition::center, "center"},
        {TrovaraWatermarkPosition::centerRight, "centerRight"},
        {TrovaraWatermarkPosition::bottomLeft, "bottomLeft"},
        {TrovaraWatermarkPosition::bottomCenter, "bottomCenter"},
        {TrovaraWatermarkPosition::bottomRight, "bottomRight"},
        {TrovaraWatermarkPosition::custom, "custom"},
    }};
};

// What the pickers show.
QString title(TrovaraWatermarkKind kind);
QString title(TrovaraWatermarkPosition position);

// The watermark options of an upload path.
struct TrovaraWatermarkSettings
{
    bool enabled = false;
    bool enabledForGoogleDrive = false;
    TrovaraWatermarkKind kind = TrovaraWatermarkKind::text;
    QString text = QStringLiteral("Trovara");
    std::optional<QString> pngPath;
    double opacity = 0.75;
    double textSize = 48;
    double pngWidthPercent = 20;
    double marginPercent = 2.5;
    TrovaraWatermarkPosition position = TrovaraWatermarkPosition::bottomCenter;
    double customXPercent = 50;
    double customYPercent = 50;

    bool operator==(const TrovaraWatermarkSettings &) const = default;

    // What an upload says when the PNG kind has no PNG file to draw.
    static inline const QString missingPNGMessage = QStringLiteral(
        "File watermark PNG tidak ditemukan. Pilih ulang file watermark sebelum upload.");
    // The PNG kind without its file (none chosen, or the copy gone): every photo that should carry
    // the watermark would fail.
    bool lacksPNG() const;

    // Every field is written except an absent pngPath.
    QJsonObject toJson() const;
    // Every key is optional (missing or null takes the default); a wrong type or an unknown kind
    // or position fails the whole record.
    static std::optional<TrovaraWatermarkSettings> fromJson(const QJsonValue &value);
    static std::optional<TrovaraWatermarkSettings> fromJsonData(const QByteArray &data);
};

} // namespace trovara
