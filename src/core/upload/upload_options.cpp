/*
 * Holds the fixed tables behind the upload choices: display texts, icon names, and the longest
 * side and JPEG quality of each resize profile. matchingResizeProfile goes the other way, from a
 * pair of numbers to its profile. The numbers also stand as text in detail, so a change to a
 * profile has to be made there as well as in maxDimension and jpegQuality.
 */
#include "core/upload/upload_options.h"

namespace trovara {

QString title(QJUploadMethod method)
{
    switch (method) {
    case QJUploadMethod::folderPhotos: return QStringLiteral("Folder / Foto");
    case QJUploadMethod::tetherUSB: return QStringLiteral("Tether USB Kamera");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler that
    // warns about unhandled cases can point here when an enumerator is added.
    return {};
}

QString icon(QJUploadMethod method)
{
    switch (method) {
    case QJUploadMethod::folderPhotos: return QStringLiteral("folder.badge.plus");
    case QJUploadMethod::tetherUSB: return QStringLiteral("camera.on.rectangle");
    }
    return {};
}

QString title(QJResizeProfile profile)
{
    switch (profile) {
    case QJResizeProfile::standard: return QStringLiteral("Standart");
    case QJResizeProfile::highQuality: return QStringLiteral("Lumora High Quality");
    case QJResizeProfile::quality: return QStringLiteral("Lumora Quality");
    case QJResizeProfile::fast: return QStringLiteral("Lumora Fast");
    case QJResizeProfile::custom: return QStringLiteral("Custom");
    }
    return {};
}

QString detail(QJResizeProfile profile)
{
    switch (profile) {
    case QJResizeProfile::standard: return QStringLiteral("1440 px • JPG 82% • Bentuk asli dipertahankan");
    case QJResizeProfile::highQuality: return QStringLiteral("6000 px • JPEG 88%");
    case QJResizeProfile::quality: return QStringLiteral("5000 px • JPEG 85%");
    case QJResizeProfile::fast: return QStringLiteral("3000 px • JPEG 80%");
    case QJResizeProfile::custom: return QStringLiteral("Atur ukuran & kualitas sendiri");
    }
    return {};
}

std::optional<int> maxDimension(QJResizeProfile profile)
{
    switch (profile) {
    case QJResizeProfile::standard: return 1440;
    case QJResizeProfile::highQuality: return 6000;
    case QJResizeProfile::quality: return 5000;
    case QJResizeProfile::fast: return 3000;
    // A custom profile has no numbers of its own, so the caller gets none and must supply them.
    case QJResizeProfile::custom: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> jpegQuality(QJResizeProfile profile)
{
    switch (profile) {
    case QJResizeProfile::standard: return 82;
    case QJResizeProfile::highQuality: return 88;
    case QJResizeProfile::quality: return 85;
    case QJResizeProfile::fast: return 80;
    case QJResizeProfile::custom: return std::nullopt;
    }
    return std::nullopt;
}

QJResizeProfile matchingResizeProfile(int maxDim, int quality)
{
    for (const auto profile : allCases<QJResizeProfile>()) {
        // Both numbers must match: (5000, 85) gives `quality`, while (5000, 88) fits no profile
        // and falls through to `custom`. In the loop `custom` itself cannot match, because an
        // empty optional never equals an int.
        if (maxDimension(profile) == maxDim && jpegQuality(profile) == quality)
            return profile;
    }
    return QJResizeProfile::custom;
}

} // namespace trovara
