/*
 * Turns the media kind and the video resize profile into display text and a pixel limit. Title,
 * detail and limit of a profile are separate switches over the same enum, so a changed limit also
 * means rewording the detail line that quotes it.
 */
#include "core/lumora/media_options.h"

namespace trovara {

QString title(QJMediaKind kind)
{
    return kind == QJMediaKind::photo ? QStringLiteral("Foto") : QStringLiteral("Video");
}

QString icon(QJMediaKind kind)
{
    return rawValue(kind);
}

QString title(QJVideoResizeProfile profile)
{
    switch (profile) {
    case QJVideoResizeProfile::original: return QStringLiteral("Otomatis");
    case QJVideoResizeProfile::recommended1080: return QStringLiteral("Recommended 1080p");
    case QJVideoResizeProfile::hd720: return QStringLiteral("HD 720p");
    case QJVideoResizeProfile::custom: return QStringLiteral("Custom");
    }
    // Reached only by a value outside the enum, which gets a null string.
    return {};
}

QString detail(QJVideoResizeProfile profile)
{
    switch (profile) {
    case QJVideoResizeProfile::original: return QStringLiteral("Otomatis • maksimal 1920 px • MP4/H.264");
    case QJVideoResizeProfile::recommended1080: return QStringLiteral("Maks. 1920 px • MP4 • H.264");
    case QJVideoResizeProfile::hd720: return QStringLiteral("Maks. 1280 px • MP4 • H.264 kompatibel");
    case QJVideoResizeProfile::custom: return QStringLiteral("Atur sisi terpanjang sendiri");
    }
    return {};
}

// The automatic profile is capped at 1920 just like recommended1080. Custom has no number of its
// own, so the caller must supply one.
std::optional<int> maxDimension(QJVideoResizeProfile profile)
{
    switch (profile) {
    case QJVideoResizeProfile::original:
    case QJVideoResizeProfile::recommended1080: return 1920;
    case QJVideoResizeProfile::hd720: return 1280;
    case QJVideoResizeProfile::custom: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace trovara
