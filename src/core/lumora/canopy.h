/*
 * Declares the plain value record for an event page, compared field by field and convertible to
 * and from JSON.
 */
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace trovara {

// One Lumora event page, the target photos are uploaded to.
struct Canopy
{
    // Search results are merged on id and name together, so the id alone need not be unique in a
    // list.
    QString id;
    QString name;
    QStringList lines;
    std::optional<QString> creator;
    std::optional<QString> coverURL;
    std::optional<QString> canopyURL;
    std::optional<QString> eventStartDate;
    std::optional<QString> locationName;
    std::optional<QString> locationJSON;
    QString source = QStringLiteral("canopy_search");
    bool fromSearch = true;

    bool operator==(const Canopy &) const = default;

    QJsonObject toJson() const;
    static std::optional<Canopy> fromJson(const QJsonObject &object);
};

} // namespace trovara
