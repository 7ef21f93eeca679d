#pragma once

#include <QString>

#include <variant>

namespace trovara {

// Failures of the .cube reader and writers, the XMP converter and the LUT library.
enum class LUTError {
    unsupportedFormat,
    invalidCube,
    unsupportedXMP,
};

// Failures of the watermark manager and renderer.
enum class WatermarkError {
    invalidPNG,
    invalidImage,
};

// A file that could not be read, copied or written; the description names the file.
struct FileError
{
    QString description;

    bool operator==(const FileError &) const = default;

    static FileError cannotRead(const QString &path);
    static FileError cannotWrite(const QString &path);
};

// What LUTManager's import and create operations can fail with.
using LUTLibraryError = std::variant<LUTError, FileError>;
// What WatermarkManager::choosePNG can fail with.
using WatermarkChooseError = std::variant<WatermarkError, FileError>;

// The sentence the user sees for each failure.
QString errorDescription(LUTError error);
QString errorDescription(WatermarkError error);
QString errorDescription(const FileError &error);
QString errorDescription(const LUTLibraryError &error);
QString errorDescription(const WatermarkChooseError &error);

} // namespace trovara
