/*
 * Keeps each key's bytes in a JSON-named file and holds a value in memory when its write fails.
 * Each path has one FileState, whose mutex puts writes, retries and removals in order and whose
 * generation number says which of them is the latest. set, write and remove report their outcome
 * to StorageNotices, and set adds a callback that leads back to retryUnwritten. data looks at the
 * held value first and at the disk after that.
 */
#include "core/session/trovara_large_data_store.h"

#include "core/common/app_paths.h"
#include "core/common/storage_notices.h"
#include "core/common/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <memory>
#include <mutex>

namespace trovara {

QString TrovaraLargeDataStore::directory()
{
    const QString dir = AppPaths::persistenceDirectory();
    QDir().mkpath(dir);
    return dir;
}

QString TrovaraLargeDataStore::filePath(const QString &key)
{
    QString name = key;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    name.replace(QLatin1Char(':'), QLatin1Char('_'));
    return directory() + QLatin1Char('/') + name + QStringLiteral(".json");
}

namespace {

// One file's writes, in the order they were made: a retry never lands over a newer value.
struct FileState
{
    std::mutex writing;
    // Goes up with each set, write and remove of the path; a retry carries the number of the set
    // it belongs to.
    quint64 generation = 0;
    // What `set` could not write yet.
    std::optional<QByteArray> unwritten;
};

std::shared_ptr<FileState> stateOf(const QString &path)
{
    // Held for the lookup only, so a slow write to one path does not hold up the others. Entries
    // are never erased: all callers of a path must share one mutex and one generation.
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<FileState>> states;
    std::lock_guard lock(mutex);
    std::shared_ptr<FileState> &state = states[path];
    if (!state)
        state = std::make_shared<FileState>();
    return state;
}

// Writes the value `set` was given at `generation`, unless something newer took its place.
bool retryUnwritten(const QString &path, quint64 generation)
{
    const std::shared_ptr<FileState> state = stateOf(path);
    std::lock_guard lock(state->writing);
    // If set failed at generation 4 and a write then made it 5, the retry for 4 stops here and the
    // older bytes never reach the file.
    if (state->generation != generation || !state->unwritten)
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const auto written = DurableFile::write(path, *state->unwritten);
    if (written)
        state->unwritten.reset();
    StorageNotices::shared().report(path, written, [path, generation] { return retryUnwritten(path, generation); });
    // True says the value was still due and was tried, not that it was written; after a failure
    // the report above carries a new retry.
    return true;
}

} // namespace

std::optional<QByteArray> TrovaraLargeDataStore::data(const QString &key)
{
    const QString path = filePath(key);
    {
        // The lock covers the held value only. The file is read without it, which works because a
        // write replaces the file as a whole.
        const std::shared_ptr<FileState> state = stateOf(path);
        std::lock_guard lock(state->writing);
        if (state->unwritten)
            return state->unwritten;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool TrovaraLargeDataStore::set(const QByteArray &data, const QString &key)
{
    const QString path = filePath(key);
    const std::shared_ptr<FileState> state = stateOf(path);
    std::lock_guard lock(state->writing);
    // Raised before the write, so retries of earlier values are out of date even if this write
    // fails.
    const quint64 generation = ++state->generation;
    const auto written = DurableFile::write(path, data);
    if (written)
        state->unwritten.reset();
    else
        state->unwritten = data;
    StorageNotices::shared().report(path, written, [path, generation] { return retryUnwritten(path, generation); });
    return written.ok();
}

Result<void, StorageFailure> TrovaraLargeDataStore::write(const QByteArray &data, const QString &key)
{
    const QString path = filePath(key);
    const std::shared_ptr<FileState> state = stateOf(path);
    std::lock_guard lock(state->writing);
    ++state->generation;
    // Drops what an earlier set still held, even if the write below fails: data then gives the old
    // file's bytes, and trying again is up to the caller.
    state->unwritten.reset();
    auto written = DurableFile::write(path, data);
    StorageNotices::shared().report(path, written);
    return written;
}

void TrovaraLargeDataStore::remove(const QString &key)
{
    const QString path = filePath(key);
    const std::shared_ptr<FileState> state = stateOf(path);
    std::lock_guard lock(state->writing);
    // Without a new generation and the reset below, a waiting retry could bring the removed file
    // back.
    ++state->generation;
    state->unwritten.reset();
    QFile::remove(path);
    // A file that is gone no longer waits to be written.
    StorageNotices::shared().report(path, std::nullopt);
}

void TrovaraLargeDataStore::migrateFromUserDefaultsIfNeeded(const QString &key)
{
    UserDefaults &defaults = UserDefaults::standard();
    const auto legacy = defaults.dataValue(key);
    if (!legacy)
        return;
    // Written once: the defaults value stays until the file holds it.
    if (!data(key) && !write(*legacy, key))
        return;
    defaults.remove(key);
}

} // namespace trovara
