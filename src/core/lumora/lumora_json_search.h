#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

namespace trovara {

// The depth-first search the upload client reads Lumora's replies with: within an object the listed
// keys first, in list order (`accept` turns a member into a value or passes it over), then every
// member value; arrays element by element. The outer object's keys win over nested ones.
template<typename T, typename Accept>
std::optional<T> findFirstJSON(const QStringList &keys, const QJsonValue &value, const Accept &accept)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (const QString &key : keys) {
            const auto it = object.constFind(key);
            if (it == object.constEnd())
                continue;
            if (std::optional<T> hit = accept(*it))
                return hit;
        }
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (auto hit = findFirstJSON<T>(keys, it.value(), accept))
                return hit;
        }
        return std::nullopt;
    }
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            if (auto hit = findFirstJSON<T>(keys, element, accept))
                return hit;
        }
    }
    return std::nullopt;
}

} // namespace trovara
