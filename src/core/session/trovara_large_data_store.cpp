#include "core/session/trovara_large_data_store.h"

#include "core/common/app_paths.h"
#include "core/common/storage_notices.h"
#include "core/common/user_defaults.h"

#include <QDir>
#include <QFile>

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

std::optional<QByteArray> TrovaraLargeDataStore::data(const QString &key)
{
    QFile file(filePath(key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool TrovaraLargeDataStore::set(const QByteArray &data, const QString &key)
{
    return write(data, key).ok();
}

Result<void, StorageFailure> TrovaraLargeDataStore::write(const QByteArray &data, const QString &key)
{
    const QString path = filePath(key);
    auto written = DurableFile::write(path, data);
    StorageNotices::shared().report(path, written);
    return written;
}

void TrovaraLargeDataStore::remove(const QString &key)
{
    const QString path = filePath(key);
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
    if (!data(key) && !set(*legacy, key))
        return;
    defaults.remove(key);
}

} // namespace trovara
