/*
 * Keeps a list in memory in step with one JSON array on disk. load replaces the list with what is
 * stored; put and both forms of remove find their entry through indexOf, change the list and call
 * save. save writes the whole list, or deletes the file once the list is empty, and on failure
 * hands StorageNotices a retry that calls save again. load has to come before the first change,
 * because a save writes only what is in memory.
 */
#include "core/upload/unsettled_registrations.h"

#include "core/common/json_util.h"
#include "core/common/storage_notices.h"
#include "core/common/trovara_logger.h"
#include "core/session/trovara_large_data_store.h"

#include <QFile>
#include <QJsonArray>

#include <cerrno>

#include <unistd.h>

namespace trovara {

QJsonObject UnsettledRegistrations::Entry::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("account"), account)
        .set(QStringLiteral("fingerprint"), fingerprint)
        .set(QStringLiteral("path"), path)
        .set(QStringLiteral("registration"), registration.toJson())
        .object();
}

std::optional<UnsettledRegistrations::Entry> UnsettledRegistrations::Entry::fromJson(const QJsonObject &object)
{
    json::ObjectReader r(object);
    Entry entry;
    entry.account = r.string(QStringLiteral("account"));
    entry.fingerprint = r.string(QStringLiteral("fingerprint"));
    entry.path = r.string(QStringLiteral("path"));
    const auto registration = SentRegistration::fromJson(r.object(QStringLiteral("registration")));
    // An entry is taken whole or not at all: a bad field or an unreadable registration drops it,
    // so no half-filled Entry reaches the list.
    if (!r.ok() || !registration)
        return std::nullopt;
    entry.registration = *registration;
    return entry;
}

void UnsettledRegistrations::load()
{
    // Cleared before reading, so absent or unparseable data leaves an empty list and not the
    // earlier entries.
    m_entries.clear();
    const auto bytes = TrovaraLargeDataStore::data(storageKey);
    const auto parsed = bytes ? json::parse(*bytes) : std::nullopt;
    if (!parsed || !parsed->isArray())
        return;
    for (const QJsonValue &value : parsed->toArray()) {
        if (auto entry = Entry::fromJson(value.toObject()))
            m_entries.append(*entry);
    }
}

// Returns the first match or -1. With "aa" and "/p/1.jpg" stored, a lookup for "aa" and "/p/2.jpg"
// matches by content, "bb" and "/p/1.jpg" does not match, and an empty fingerprint with "/p/1.jpg"
// matches by path.
qsizetype UnsettledRegistrations::indexOf(const QString &account, const QString &fingerprint, const QString &path) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries.at(i);
        if (entry.account != account)
            continue;
        // The content wins where both know it: a copy elsewhere is the same photo, another photo
        // saved under the old name is not.
        const bool byContent = !entry.fingerprint.isEmpty() && !fingerprint.isEmpty();
        if (byContent ? entry.fingerprint == fingerprint : entry.path == path)
            return i;
    }
    return -1;
}

std::optional<SentRegistration> UnsettledRegistrations::find(const QString &account, const QString &fingerprint,
                                                             const QString &path) const
{
    const qsizetype index = indexOf(account, fingerprint, path);
    return index < 0 ? std::nullopt : std::optional<SentRegistration>(m_entries.at(index).registration);
}

QList<SentRegistration> UnsettledRegistrations::othersTitled(const QString &account, const QString &fingerprint,
                                                             const QString &path, const QString &title) const
{
    // -1 when the file has no entry of its own; no index equals that, so nothing is left out
    // below.
    const qsizetype own = indexOf(account, fingerprint, path);
    const QString wanted = json::trimmed(title).toLower();
    QList<SentRegistration> others;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries.at(i);
        if (i != own && entry.account == account && json::trimmed(entry.registration.title).toLower() == wanted)
            others.append(entry.registration);
    }
    return others;
}

void UnsettledRegistrations::put(const Entry &entry)
{
    const qsizetype index = indexOf(entry.account, entry.fingerprint, entry.path);
    // An entry stored without a fingerprint is matched by path and replaced whole, so it gains the
    // new entry's fingerprint and is matched by content from then on.
    if (index >= 0)
        m_entries[index] = entry;
    else
        m_entries.append(entry);
    save();
}

void UnsettledRegistrations::remove(const QString &account, const QString &fingerprint, const QString &path)
{
    const qsizetype index = indexOf(account, fingerprint, path);
    if (index < 0)
        return;
    m_entries.removeAt(index);
    save();
}

void UnsettledRegistrations::remove(const QList<Entry> &files)
{
    bool removed = false;
    for (const Entry &file : files) {
        // Looked up afresh for each file, since every removal shifts the indexes behind it.
        const qsizetype index = indexOf(file.account, file.fingerprint, file.path);
        if (index >= 0) {
            m_entries.removeAt(index);
            removed = true;
        }
    }
    // When no file matched, the list is unchanged and the disk is left alone.
    if (removed)
        save();
}

void UnsettledRegistrations::save()
{
    Result<void, StorageFailure> written;
    if (m_entries.isEmpty()) {
        // An entry left behind would only send the next start to look for a creation again.
        const QString path = TrovaraLargeDataStore::filePath(storageKey);
        // ENOENT counts as success: a file that is already gone is the wanted state.
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            written = Err{StorageFailure::fromErrorNumber(errno, path)};
        StorageNotices::shared().report(path, written);
    } else {
        QJsonArray array;
        for (const Entry &entry : std::as_const(m_entries))
            array.append(entry.toJson());
        written = TrovaraLargeDataStore::write(json::compact(array), storageKey);
    }
    if (written) {
        m_writeFailure.reset();
        return;
    }
    // Logged only when the failure differs from the last one, so a retry that keeps failing the
    // same way does not fill the log.
    if (m_writeFailure != written.error())
        TrovaraLogger::shared().log(QStringLiteral("[Upload] Registrasi yang belum pasti tidak tersimpan:"), written.error().description());
    m_writeFailure = written.error();
    // The retry may run after this list is destroyed, so it tests the weak pointer before it
    // touches any member. It returns false when the list is gone or a later save has succeeded;
    // true says that save ran again, not that it worked, and a new failure registers a new retry.
    StorageNotices::shared().report(written.error().path, m_writeFailure, [this, alive = std::weak_ptr<char>(m_alive)] {
        if (alive.expired() || !m_writeFailure)
            return false;
        save();
        return true;
    });
}

} // namespace trovara
