/*
 * Declares the two upload choices, pairs their values with fixed strings through RawEnum, and
 * offers display text and a pixel limit for them.
 */
#pragma once

#include "core/common/raw_enum.h"

#include <QString>

#include <optional>

namespace trovara {

// Whether a run uploads photos or videos.
enum class QJMediaKind { photo, video };
// Longest side of uploaded videos.
enum class QJVideoResizeProfile { original, recommended1080, hd720, custom };

// The row count is written out, so a new enumerator needs a row and a higher count. Raising the
// count alone leaves an entry with a null string.
template<>
struct RawEnum<QJMediaKind>
{
    static constexpr std::array<std::pair<QJMediaKind, const char *>, 2> cases{{
        {QJMediaKind::photo, "photo"},
        {QJMediaKind::video, "video"},
    }};
};

template<>
struct RawEnum<QJVideoResizeProfile>
{
    static constexpr std::array<std::pair<QJVideoResizeProfile, const char *>, 4> cases{{
        {QJVideoResizeProfile::original, "original"},
        {QJVideoResizeProfile::recommended1080, "recommended1080"},
        {QJVideoResizeProfile::hd720, "hd720"},
        {QJVideoResizeProfile::custom, "custom"},
    }};
};

QString title(QJMediaKind kind);
QString icon(QJMediaKind kind);

QString title(QJVideoResizeProfile profile);
QString detail(QJVideoResizeProfile profile);
// An empty result means custom, not "no limit".
std::optional<int> maxDimension(QJVideoResizeProfile profile);

} // namespace trovara
