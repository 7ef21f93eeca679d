#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace trovara {

// The colour channels of the develop settings, in the order the engines and the XMP attributes use.
inline const QStringList trovaraHSLChannelNames = {
    QStringLiteral("Red"),  QStringLiteral("Orange"), QStringLiteral("Yellow"), QStringLiteral("Green"),
    QStringLiteral("Aqua"), QStringLiteral("Blue"),   QStringLiteral("Purple"), QStringLiteral("Magenta"),
};

// 0, 0.25, 0.5, 0.75, 1: the inputs and outputs of the identity curve.
QList<double> identityCurveSamples();

// A tone curve as parallel lists of inputs and outputs on 0...1. Lengths and order are not enforced;
// the engines ignore a curve whose lists differ in length or hold fewer than two points.
struct TrovaraCurve
{
    QList<double> points = identityCurveSamples();
    QList<double> values = identityCurveSamples();

    bool operator==(const TrovaraCurve &) const = default;

    QJsonObject toJson() const;
    static std::optional<TrovaraCurve> fromJson(const QJsonValue &value);
};

// One colour channel: hue shift in degrees, saturation and luminance shifts in percent.
struct TrovaraHSLChannel
{
    double hue = 0;
    double saturation = 0;
    double luminance = 0;

    bool operator==(const TrovaraHSLChannel &) const = default;

    QJsonObject toJson() const;
    static std::optional<TrovaraHSLChannel> fromJson(const QJsonValue &value);
};

QMap<QString, TrovaraHSLChannel> defaultHSLChannels();

// The develop settings of a custom look. The record stores values as given; the engines give
// them meaning (percentages are divided by 100 there).
struct TrovaraCustomLUTSettings
{
    double exposure = 0;
    double contrast = 0;
    double highlights = 0;
    double shadows = 0;
    double whites = 0;
    double blacks = 0;
    double saturation = 0;
    double vibrance = 0;
    double temperature = 0;
    double tint = 0;
    double sharpening = 35;
    TrovaraCurve curve;
    QMap<QString, TrovaraHSLChannel> hsl = defaultHSLChannels();

    bool operator==(const TrovaraCustomLUTSettings &) const = default;

    // A channel by name; a missing name counts as a zero channel.
    TrovaraHSLChannel channel(const QString &name) const { return hsl.value(name); }

    QJsonObject toJson() const;
    // Strict: every key must be present with the right type; unknown keys are ignored.
    static std::optional<TrovaraCustomLUTSettings> fromJson(const QJsonValue &value);
};

} // namespace trovara
