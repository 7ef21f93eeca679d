/*
 * Builds the Indonesian text for imaging failures: enum errors map to fixed sentences, while a
 * FileError carries the sentence composed when it was created, and the variant overloads dispatch
 * to whichever applies.
 */
#include "core/imaging/imaging_errors.h"

#include <QFileInfo>

namespace trovara {

FileError FileError::cannotRead(const QString &path)
{
    // Only the last path component is quoted, so "/a/b/look.cube" appears as "look.cube".
    return {QStringLiteral("File \"%1\" tidak dapat dibaca.").arg(QFileInfo(path).fileName())};
}

FileError FileError::cannotWrite(const QString &path)
{
    return {QStringLiteral("File \"%1\" tidak dapat disimpan.").arg(QFileInfo(path).fileName())};
}

QString errorDescription(LUTError error)
{
    switch (error) {
    case LUTError::unsupportedFormat:
        return QStringLiteral("Format LUT tidak didukung. Gunakan .XMP atau .CUBE.");
    case LUTError::invalidCube:
        return QStringLiteral("File CUBE tidak valid atau jumlah data LUT tidak sesuai.");
    case LUTError::unsupportedXMP:
        return QStringLiteral("Preset XMP tidak berisi data Lightroom yang dapat diproses.");
    }
    // Reached only by a value outside the enumerators; having no default case lets compilers warn
    // about an enumerator without text.
    return {};
}

QString errorDescription(WatermarkError error)
{
    switch (error) {
    case WatermarkError::invalidPNG:
        return QStringLiteral("File watermark tidak dapat dibaca sebagai gambar.");
    case WatermarkError::invalidImage:
        return QStringLiteral("Gambar tidak dapat diproses untuk watermark.");
    }
    return {};
}

QString errorDescription(const FileError &error)
{
    return error.description;
}

QString errorDescription(const LUTLibraryError &error)
{
    // Each alternative picks its exact overload. One without an overload would convert back to the
    // variant and recurse endlessly.
    return std::visit([](const auto &e) { return errorDescription(e); }, error);
}

QString errorDescription(const WatermarkChooseError &error)
{
    return std::visit([](const auto &e) { return errorDescription(e); }, error);
}

} // namespace trovara
