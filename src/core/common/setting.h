#pragma once

#include "core/common/raw_enum.h"
#include "core/common/user_defaults.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <type_traits>
#include <utility>

namespace trovara {

template<typename E>
concept RawValuedEnum = std::is_enum_v<E> && requires { RawEnum<E>::cases; };

// One stored preference: the key it is kept under and what it reads as while nothing (or nothing
// readable) is stored. Each area lists its preferences together in its `<area>_settings.h`, so a
// key and its default are written once. Reads follow UserDefaults: a stored value of the wrong
// type reads as UserDefaults reads it (false, 0, empty), only a missing one gives the default;
// an enum's unknown raw text gives the default too.
template<typename T>
class Setting
{
public:
    explicit Setting(QString key, T fallback = T{}) : m_key(std::move(key)), m_fallback(std::move(fallback)) {}

    const QString &key() const { return m_key; }
    const T &fallback() const { return m_fallback; }

    T value(const UserDefaults &defaults = UserDefaults::standard()) const
    {
        if constexpr (RawValuedEnum<T>) {
            const auto raw = defaults.stringValue(m_key);
            return raw ? fromRawValue<T>(*raw).value_or(m_fallback) : m_fallback;
        } else if constexpr (std::is_same_v<T, QString>) {
            return defaults.stringValue(m_key).value_or(m_fallback);
        } else if constexpr (std::is_same_v<T, QByteArray>) {
            return defaults.dataValue(m_key).value_or(m_fallback);
        } else {
            if (!defaults.contains(m_key))
                return m_fallback;
            if constexpr (std::is_same_v<T, bool>)
                return defaults.boolValue(m_key);
            else if constexpr (std::is_same_v<T, qint64>)
                return defaults.integerValue(m_key);
            else if constexpr (std::is_same_v<T, double>)
                return defaults.doubleValue(m_key);
            else {
                static_assert(std::is_same_v<T, QStringList>, "no UserDefaults read for this type");
                return defaults.stringList(m_key);
            }
        }
    }

    void set(const T &value, UserDefaults &defaults = UserDefaults::standard()) const
    {
        if constexpr (RawValuedEnum<T>)
            defaults.set(m_key, rawValue(value));
        else
            defaults.set(m_key, QVariant::fromValue(value));
    }

    void remove(UserDefaults &defaults = UserDefaults::standard()) const { defaults.remove(m_key); }
    bool isStored(const UserDefaults &defaults = UserDefaults::standard()) const { return defaults.contains(m_key); }

private:
    QString m_key;
    T m_fallback;
};

} // namespace trovara
