#pragma once

#include "core/common/raw_enum.h"

#include <QString>

#include <optional>

namespace trovara {

// How photos reach the queue.
enum class QJUploadMethod { folderPhotos, tetherUSB };
// Whether a run uploads photos or videos.
enum class QJMediaKind { photo, video };
// Longest side and JPEG quality of uploaded photos.
enum class QJResizeProfile { standard, highQuality, quality, fast, custom };
// Longest side of uploaded videos.
enum class QJVideoResizeProfile { original, recommended1080, hd720, custom };

template<>
struct RawEnum<QJUploadMethod>
{
    static constexpr std::array<std::pair<QJUploadMethod, const char *>, 2> cases{{
        {QJUploadMethod::folderPhotos, "folderPhotos"},
        {QJUploadMethod::tetherUSB, "tetherUSB"},
    }};
};

template<>
struct RawEnum<QJMediaKind>
{
    static constexpr std::array<std::pair<QJMediaKind, const char *>, 2> cases{{
        {QJMediaKind::photo, "photo"},
        {QJMediaKind::video, "video"},
    }};
};

template<>
struct RawEnum<QJResizeProfile>
{
    static constexpr std::array<std::pair<QJResizeProfile, const char *>, 5> cases{{
        {QJResizeProfile::standard, "standard"},
        {QJResizeProfile::highQuality, "highQuality"},
        {QJResizeProfile::quality, "quality"},
        {QJResizeProfile::fast, "fast"},
        {QJResizeProfile::custom, "custom"},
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

QString title(QJUploadMethod method);
QString icon(QJUploadMethod method);
QString title(QJMediaKind kind);
QString icon(QJMediaKind kind);

QString title(QJResizeProfile profile);
QString detail(QJResizeProfile profile);
std::optional<int> maxDimension(QJResizeProfile profile);
std::optional<int> jpegQuality(QJResizeProfile profile);
// The profile whose pair is exactly (maxDimension, jpegQuality); `custom` for any other pair.
QJResizeProfile matchingResizeProfile(int maxDimension, int jpegQuality);

QString title(QJVideoResizeProfile profile);
QString detail(QJVideoResizeProfile profile);
std::optional<int> maxDimension(QJVideoResizeProfile profile);

} // namespace trovara
