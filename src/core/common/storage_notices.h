#pragma once

#include "core/common/durable_file.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <optional>

namespace trovara {

// The stored files that could not be written, so that the photographer learns at once, whichever
// screen is open, which folder is full or closed to writing. The writers of the program's stored
// files report every write; a failure stands until a later write of the same file succeeds. Any
// thread; `changed` comes on the GUI thread.
class StorageNotices : public QObject
{
    Q_OBJECT
public:
    static StorageNotices &shared();

    // The outcome of a write of `path`: none when it succeeded.
    void report(const QString &path, const std::optional<StorageFailure> &failure);
    void report(const QString &path, const Result<void, StorageFailure> &written)
    {
        report(path, written ? std::nullopt : std::optional<StorageFailure>(written.error()));
    }

    // The oldest failure still standing.
    std::optional<StorageFailure> current() const;
    // What the photographer is told of it; empty when every file was written.
    QString message() const;

Q_SIGNALS:
    void changed();

private:
    StorageNotices();

    mutable QMutex m_mutex;
    QList<StorageFailure> m_failures;
};

} // namespace trovara
