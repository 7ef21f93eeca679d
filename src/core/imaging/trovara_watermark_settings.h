#pragma once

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

// The case lists, in picker order.
inline constexpr std::array<TrovaraWatermarkKind, 2> allWatermarkKinds = {TrovaraWatermarkKind::text,
                                                                         TrovaraWatermarkKind::png};
inline constexpr std::array<TrovaraWatermarkPosition, 10> allWatermarkPositions = {
    TrovaraWatermarkPosition::topLeft,     TrovaraWatermarkPosition::topCenter,   TrovaraWatermarkPosition::topRight,
    TrovaraWatermarkPosition::centerLeft,  TrovaraWatermarkPosition::center,      TrovaraWatermarkPosition::centerRight,
    TrovaraWatermarkPosition::bottomLeft,  TrovaraWatermarkPosition::bottomCenter, TrovaraWatermarkPosition::bottomRight,
    TrovaraWatermarkPosition::custom,
};

// Raw values are the case names; titles are what the pickers show.
QString rawValue(TrovaraWatermarkKind kind);
QString rawValue(TrovaraWatermarkPosition position);
QString title(TrovaraWatermarkKind kind);
QString title(TrovaraWatermarkPosition position);
std::optional<TrovaraWatermarkKind> watermarkKindFromRawValue(const QString &raw);
std::optional<TrovaraWatermarkPosition> watermarkPositionFromRawValue(const QString &raw);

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

    // Every field is written except an absent pngPath.
    QJsonObject toJson() const;
    // Every key is optional (missing or null takes the default); a wrong type or an unknown kind
    // or position fails the whole record.
    static std::optional<TrovaraWatermarkSettings> fromJson(const QJsonValue &value);
    static std::optional<TrovaraWatermarkSettings> fromJsonData(const QByteArray &data);
};

} // namespace trovara
