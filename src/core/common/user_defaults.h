#pragma once

#include "core/common/durable_file.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace trovara {

// The program's small preferences under the keys the rest of the program names
// ("Trovara.uploadMethod.v1", "TrovaraNightMode", ...), in an INI file that QSettings reads. The
// file is read once; objects over the same file share its values. Changes are kept in memory and
// written on the next turn of the event loop, at `sync` and when an object goes, through
// DurableFile, so a full disk never leaves a cut file behind: a write that fails keeps the old file
// and is tried again until there is room. When another program wrote the file meanwhile, a write
// keeps its keys and replaces only those changed here. A file that is there but cannot be read is
// never written over: the changes wait, told through StorageNotices, until it reads. A file that is
// a symbolic link is written through to its target. Main thread.
class UserDefaults
{
public:
    static UserDefaults &standard();

    // A store over an explicit file, for tools and tests that want their own.
    explicit UserDefaults(const QString &filePath);
    ~UserDefaults();

    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    bool contains(const QString &key) const;
    QVariant object(const QString &key) const;
    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Typed reads in the manner of the platform's defaults: a missing or unreadable value
    // gives false, 0 or none.
    bool boolValue(const QString &key) const;
    qint64 integerValue(const QString &key) const;
    double doubleValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QByteArray> dataValue(const QString &key) const;
    QStringList stringList(const QString &key) const;

    // Writes unsaved changes now. False when they could not be written (see `lastWriteFailure`).
    bool sync();
    QString filePath() const;
    // Why the last write failed; none once a write succeeded.
    const std::optional<StorageFailure> &lastWriteFailure() const;

    struct File;

private:
    void scheduleWrite();

    std::shared_ptr<File> m_file;
};

} // namespace trovara
