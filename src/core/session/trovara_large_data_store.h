#pragma once

#include "core/common/durable_file.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace trovara {

// Values too large for the user defaults, one file per key in the TrovaraPersistence folder.
// Knows nothing of the contents. Synchronous, stateless, callable from any thread.
class TrovaraLargeDataStore
{
public:
    TrovaraLargeDataStore() = delete;

    // The folder, created on demand by every operation.
    static QString directory();
    // The file of `key`: "/", "\" and ":" become "_", then ".json" is appended.
    static QString filePath(const QString &key);

    // Nothing when the file is missing or unreadable. A value `set` could not write yet reads as
    // set.
    static std::optional<QByteArray> data(const QString &key);
    // Atomic and checked (DurableFile): readers see the old or the new bytes, never a mix. False
    // when the write failed; the old file is then untouched, and the value is kept and written
    // again (StorageNotices) until it is on the disk or another write or removal of the key takes
    // its place.
    static bool set(const QByteArray &data, const QString &key);
    // Once, saying why a write failed: for callers that keep what failed and try again themselves.
    static Result<void, StorageFailure> write(const QByteArray &data, const QString &key);
    static void remove(const QString &key);

    // Moves a data value an earlier version kept in the user defaults under `key` into the file.
    // A file already present wins. The defaults value is dropped only once the file holds the
    // bytes, so a failed write loses nothing.
    static void migrateFromUserDefaultsIfNeeded(const QString &key);
};

} // namespace trovara
