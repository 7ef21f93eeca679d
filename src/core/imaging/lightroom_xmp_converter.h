#pragma once

#include "core/common/result.h"
#include "core/imaging/imaging_errors.h"
#include "core/imaging/trovara_custom_lut_settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace trovara {

// Turns develop presets into develop settings and bakes develop settings into .cube looks.
namespace LightroomXMPConverter {

struct HSLRange
{
    QString name;
    double from = 0; // inclusive, fraction of a full turn
    double to = 0;   // exclusive
};

// The colour-channel hue ranges of the look cube, in channel order.
const std::vector<HSLRange> &hslRanges();

struct Conversion
{
    QByteArray cube;
    TrovaraCustomLUTSettings settings;
};

// Reads a preset's camera-raw attributes and bakes them into a cube of `dimension` points per axis.
Result<Conversion, LUTError> convert(const QByteArray &data, int dimension = 32);

// The .cube text of the look for N = `dimension` (2...64) points per axis.
Result<QByteArray, LUTError> makeCube(int dimension, const TrovaraCustomLUTSettings &settings);

// The items of the first rdf:Seq inside the element named `key`, trimmed; none when there is none.
std::optional<QStringList> firstRDFValueSequence(const QString &text, const QString &key);

} // namespace LightroomXMPConverter

} // namespace trovara
