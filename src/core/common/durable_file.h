#pragma once

#include "core/common/result.h"

#include <QByteArray>
#include <QString>

namespace trovara {

// Why a stored file could not be written, in the terms the photographer can act on: which folder,
// and whether it is full or closed to writing; or that the file there could not be read, and so is
// not replaced.
struct StorageFailure
{
    enum class Kind { full, notWritable, failed, unreadable };

    Kind kind = Kind::failed;
    // The errno behind it; 0 when the data on disk did not match what was written.
    int errorNumber = 0;
    // The file that was being written.
    QString path;
    // Not the folder but the file itself refuses: a file written in place whose own permissions
    // do not let this program at it.
    bool fileRefused = false;

    static StorageFailure fromErrorNumber(int errorNumber, const QString &path);
    // The same for a file written in place: a refusal where the folder takes writes is the file's.
    static StorageFailure ofFileInPlace(int errorNumber, const QString &path);
    // The file exists and reading it failed with `errorNumber`.
    static StorageFailure unreadableFile(int errorNumber, const QString &path);

    QString folder() const;
    // One Indonesian sentence naming the folder (the file, when it refuses).
    QString description() const;

    bool operator==(const StorageFailure &) const = default;
};

// The one way a stored file is written: into a temporary beside it, every write checked, flushed
// to the disk (fsync), its size on disk verified, and only then renamed over the old file. A
// buffered writer reports a full disk only at its last flush, when it is too late: the old file
// is gone and a cut copy has taken its place. On any failure here the old file stays as it was and
// the temporary is removed. A path that is a symbolic link is written through to its target.
// Blocking; any thread.
namespace DurableFile {

// A scratch copy (a prepared upload, a download to read once) need not survive a crash, only be
// whole: it skips the flush to the disk and keeps every other check.
enum class Durability { survivesCrash, scratch };

Result<void, StorageFailure> write(const QString &path, const QByteArray &bytes,
                                   Durability durability = Durability::survivesCrash);

// Whether a file name is that of a temporary of this writer: "<file>.tmp-<random>".
bool isTemporaryName(const QByteArray &name);

// Removes the temporaries ("<file>.tmp-<random>") that writes cut short by a kill or a crash left
// in `folder` itself (only those of the file named `onlyOf` when given), never one that a write in
// this or another running program still holds. Links are not followed. Returns how many went.
int removeLeftovers(const QString &folder, const QString &onlyOf = {});

// Makes a rename or a truncation in `folder` itself survive a crash. Failures are ignored: some
// file systems cannot sync a folder, and the data is already in place.
void syncFolder(const QString &folder);

} // namespace DurableFile

} // namespace trovara
