#pragma once

#include "core/imaging/trovara_custom_lut_settings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace trovara {

// One look of the LUT library: a .cube file in the library folder, with the develop settings it
// was made from when it came from a preset or the editor.
struct TrovaraLUT
{
    QUuid id;
    QString name;
    QString fileName;
    QString path;
    QString source; // "Cube LUT", "Lightroom XMP" or "Custom LUT"
    QDateTime createdAt;
    std::optional<TrovaraCustomLUTSettings> customSettings;

    bool operator==(const TrovaraLUT &) const = default;

    QJsonObject toJson() const;
    // The first six keys are required; "customSettings" may be missing or null.
    static std::optional<TrovaraLUT> fromJson(const QJsonValue &value);
};

inline const QString kLUTSourceCube = QStringLiteral("Cube LUT");
inline const QString kLUTSourceXMP = QStringLiteral("Lightroom XMP");
inline const QString kLUTSourceCustom = QStringLiteral("Custom LUT");

} // namespace trovara
