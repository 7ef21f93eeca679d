#pragma once

#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace trovara {

// Enumerations with text raw values: specialise RawEnum<E> with a `cases` table in declaration
// order; rawValue / fromRawValue / allCases then work for it. Raw values match case-sensitively.
template<typename E>
struct RawEnum;

template<typename E>
QString rawValue(E value)
{
    for (const auto &entry : RawEnum<E>::cases) {
        if (entry.first == value)
            return QString::fromLatin1(entry.second);
    }
    return {};
}

template<typename E>
std::optional<E> fromRawValue(const QString &raw)
{
    for (const auto &entry : RawEnum<E>::cases) {
        if (raw == QLatin1String(entry.second))
            return entry.first;
    }
    return std::nullopt;
}

template<typename E>
constexpr auto allCases()
{
    std::array<E, RawEnum<E>::cases.size()> out{};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = RawEnum<E>::cases[i].first;
    return out;
}

} // namespace trovara
