#pragma once

#include "core/hires/hi_res_request.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <optional>

namespace trovara {

// The keys a file name is compared by: the name folded (compatibility form, case, diacritics),
// trimmed and lower-cased, then the same without its last extension. Zero, one or two keys, full
// key first. Any thread.
QStringList hiResFilenameMatchKeys(const QString &fileNameOrPath);

// Every JPEG and PNG below `folder` by match key; the first file that produced a key owns it.
// Hidden files and folders are skipped, symbolic links are not followed. Blocking; stops early
// (returning what it has) once `cancelled` is set.
QHash<QString, QString> scanHiResOriginalFolderIndex(const QString &folder, const std::atomic<bool> *cancelled = nullptr);

// What the EXIF of an original says, as the strict check reads it.
struct HiResOriginalExif
{
    bool readable = false;
    bool hasExifDirectory = false;
    bool hasTiffDirectory = false;
    // Present only when stored as text.
    std::optional<QString> dateTimeOriginal;
    std::optional<QString> make;
    std::optional<QString> model;
};
HiResOriginalExif readHiResOriginalExif(const QString &path);

// The reasons an automatically found original is held back from sending; none when it may go.
// Both read the disk and nothing else.
namespace HiResMatchChecks {
// The original's capture date, make and model must equal what Lumora reported, exactly.
std::optional<QString> strictEXIFMatchFailure(const HiResRequest &request, const QUrl &fileURL);
// The request has a content ID and the file is there.
std::optional<QString> automaticMatchFailure(const HiResRequest &request, const QUrl &fileURL);
// A request the checks above hold: it has an original and waits for the photographer's word.
bool isHeldByMatchCheck(const HiResRequest &request);
// A failed request whose failure was only a missing or unmatched original.
bool isRecoverableOriginalMatchFailure(const HiResRequest &request);
// Tells a real event name from a placeholder or a file name.
bool isMeaningfulEventName(const QString &name);
} // namespace HiResMatchChecks

} // namespace trovara
