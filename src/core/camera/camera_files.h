#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace trovara::CameraFiles {

// Photo files the tether service takes: jpg, jpeg, heic, heif, png, tif, tiff (any letter case).
bool isTetherPhoto(const QString &name);
// Media files the MTP fallback takes: jpg, jpeg, heic, heif, png, mp4, mov, m4v.
bool isMTPMedia(const QString &name);

// A device's file name reduced to one safe last component: path separators cut away, control
// characters dropped. None for a name that is empty, ".", ".." or holds a NUL.
std::optional<QString> safeName(const QString &deviceName);
// The name a download is saved under: the safe name, or "IMG_" + a new UUID + the original's
// extension (".JPG" when it has none that can be used) when the device's name is rejected.
QString downloadName(const QString &deviceName);

// `directory`/`fileName` when nothing exists there; else base + separator + n (+ "." + extension
// when the name has one) for the first free n up to `limit`; after that a new UUID, "-" and the name.
QString uniqueDestinationPath(const QString &directory, const QString &fileName, QChar separator, int limit);

struct Written
{
    QString path;  // the complete file, when written
    QString error; // why not, in the user's words
    bool ok() const { return error.isEmpty(); }
};

// A hidden scratch name inside `directory`, for a file that is still being written.
QString scratchPath(const QString &directory);
// Moves a complete scratch file to a free name (as uniqueDestinationPath) without ever replacing an
// existing file; the scratch file is gone afterwards whatever happens.
Written moveIntoPlace(const QString &scratch, const QString &directory, const QString &fileName, QChar separator,
                      int limit);
// Writes `data` to a scratch file, flushes it and moves it into place as above.
Written writeExclusively(const QString &directory, const QString &fileName, const QByteArray &data, QChar separator,
                         int limit);
// Why a file operation failed, for a status line: a full disk, a folder that refuses writes, or the
// system's own words.
QString fileErrorText(int errnum);

// Application Support/Trovara/Tether and /TetherMTP (the temporary folder when there is none).
QString tetherDirectory();
QString mtpDirectory();

} // namespace trovara::CameraFiles
