#pragma once

#include "core/common/durable_file.h"
#include "core/lumora/sent_registration.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace trovara {

// Registrations whose outcome never came back, kept on disk until the creation list has been
// searched for them: the file may be on the Canopy although its upload failed, and is looked for
// before it is registered again, in a retry or after a restart. A file is known by its content
// fingerprint (by its path when it has none) under the account that registered it. GUI thread
// only; every change is written at once (the list holds only the few unsettled files), whole or
// not at all (DurableFile); one that could not be stored stays in memory, and the retry service
// writes it again.
class UnsettledRegistrations
{
public:
    static inline const QString storageKey = QStringLiteral("Trovara.unsettledRegistrations.v1");

    UnsettledRegistrations() = default;
    // A retry of its write refers to it.
    UnsettledRegistrations(const UnsettledRegistrations &) = delete;
    UnsettledRegistrations &operator=(const UnsettledRegistrations &) = delete;

    struct Entry
    {
        QString account;
        QString fingerprint;
        QString path;
        SentRegistration registration;

        QJsonObject toJson() const;
        static std::optional<Entry> fromJson(const QJsonObject &object);
        bool operator==(const Entry &) const = default;
    };

    // Reads the stored list; entries that cannot be read are left out.
    void load();

    // The file's unsettled registration under the account.
    std::optional<SentRegistration> find(const QString &account, const QString &fingerprint, const QString &path) const;
    // The registrations of `title` (whatever its case) under the account, other than the file's
    // own: each is out or of unknown outcome, or its completion is not on the disk yet.
    QList<SentRegistration> othersTitled(const QString &account, const QString &fingerprint, const QString &path,
                                         const QString &title) const;
    // Replaces the file's entry.
    void put(const Entry &entry);
    void remove(const QString &account, const QString &fingerprint, const QString &path);
    // Removes the entries of these files (their registrations go unread), in one write.
    void remove(const QList<Entry> &files);
    const QList<Entry> &entries() const { return m_entries; }

    // Why the list could not be stored; none once it was.
    const std::optional<StorageFailure> &writeFailure() const { return m_writeFailure; }

private:
    qsizetype indexOf(const QString &account, const QString &fingerprint, const QString &path) const;
    void save();

    QList<Entry> m_entries;
    std::optional<StorageFailure> m_writeFailure;
    // Tells a retry whether this list is still there.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};

} // namespace trovara
