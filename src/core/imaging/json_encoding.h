#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace trovara {

// JSON has no NaN or infinity: a record holding one cannot be encoded, and the stores then keep
// what they had instead of writing a damaged value.
inline bool isEncodableJson(const QJsonValue &value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array) {
            if (!isEncodableJson(element))
                return false;
        }
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (!isEncodableJson(it.value()))
                return false;
        }
    }
    return true;
}

} // namespace trovara
