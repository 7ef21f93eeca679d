/*
 * Turns a LUT record into JSON and back with the same key names in both directions. Writing leaves
 * out the custom settings when there are none, and reading passes them to their own parser.
 * Reading gives a complete record or nullopt, never a partly filled one.
 */
#include "core/imaging/trovara_lut.h"

#include "core/common/json_util.h"

namespace trovara {

QJsonObject TrovaraLUT::toJson() const
{
    json::ObjectWriter writer;
    writer.set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .set(QStringLiteral("fileName"), fileName)
        .set(QStringLiteral("path"), path)
        .set(QStringLiteral("source"), source)
        .set(QStringLiteral("createdAt"), createdAt);
    if (customSettings)
        writer.set(QStringLiteral("customSettings"), QJsonValue(customSettings->toJson()));
    return writer.object();
}

std::optional<TrovaraLUT> TrovaraLUT::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::ObjectReader reader(value.toObject());
    TrovaraLUT lut;
    lut.id = reader.uuid(QStringLiteral("id"));
    lut.name = reader.string(QStringLiteral("name"));
    lut.fileName = reader.string(QStringLiteral("fileName"));
    lut.path = reader.string(QStringLiteral("path"));
    lut.source = reader.string(QStringLiteral("source"));
    lut.createdAt = reader.date(QStringLiteral("createdAt"));
    const auto settings = reader.optObject(QStringLiteral("customSettings"));
    // One check after the reads covers them together, before the settings are parsed.
    if (!reader.ok())
        return std::nullopt;
    if (settings) {
        lut.customSettings = TrovaraCustomLUTSettings::fromJson(*settings);
        // Settings that are present but don't parse reject the whole LUT.
        if (!lut.customSettings)
            return std::nullopt;
    }
    return lut;
}

} // namespace trovara
