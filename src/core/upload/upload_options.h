#pragma once

#include "core/common/raw_enum.h"
#include "core/lumora/media_options.h"

#include <QString>

#include <optional>

namespace trovara {

// How photos reach the queue.
enum class QJUploadMethod { folderPhotos, tetherUSB };
// Longest side and JPEG quality of uploaded photos.
enum class QJResizeProfile { standard, highQuality, quality, fast, custom };

template<>
struct RawEnum<QJUploadMethod>
{
    static constexpr std::array<std::pair<QJUploadMethod, const char *>, 2> cases{{
        {QJUploadMethod::folderPhotos, "folderPhotos"},
        {QJUploadMethod::tetherUSB, "tetherUSB"},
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

QString title(QJUploadMethod method);
QString icon(QJUploadMethod method);

QString title(QJResizeProfile profile);
QString detail(QJResizeProfile profile);
std::optional<int> maxDimension(QJResizeProfile profile);
std::optional<int> jpegQuality(QJResizeProfile profile);
// The profile whose pair is exactly (maxDimension, jpegQuality); `custom` for any other pair.
QJResizeProfile matchingResizeProfile(int maxDimension, int jpegQuality);

} // namespace trovara
