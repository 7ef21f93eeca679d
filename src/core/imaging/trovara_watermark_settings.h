#pragma once

#include <QString>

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
};

} // namespace trovara
