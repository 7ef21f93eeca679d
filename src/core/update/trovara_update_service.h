#pragma once

#include "core/update/trovara_update_info.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace trovara {

// Finds out whether a newer version has been published: reads the update manifest from the
// configured addresses and publishes it when its version is newer than ours. Downloads nothing.
// Main thread.
class TrovaraUpdateService : public QObject
{
    Q_OBJECT
public:
    // The program's one checker.
    static TrovaraUpdateService &shared();
    // Tests make their own; the program uses shared().
    explicit TrovaraUpdateService(QObject *parent = nullptr);

    // Never fails: the outcome is updateInfo, isChecking and lastError. A call while a check
    // runs returns at once.
    QCoro::Task<> checkForUpdates();
    void clearUpdate();

    const std::optional<TrovaraUpdateInfo> &updateInfo() const { return m_updateInfo; }
    bool isChecking() const { return m_isChecking; }
    const std::optional<QString> &lastError() const { return m_lastError; }

    // "CFBundleShortVersionString", else "0.0.0".
    static QString currentVersion();
    // The https manifest address first, then the Drive file's download address; no duplicates.
    static QList<QUrl> manifestURLs();
    // Dotted numbers compared position by position; a piece that is not a number counts as 0.
    static bool isVersion(const QString &candidate, const QString &reference);

    void setUpdateInfo(std::optional<TrovaraUpdateInfo> info);
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

    static inline const QString notConfiguredMessage = QStringLiteral("Alamat manifest update belum dikonfigurasi.");
    static inline const QString driveFileIDPlaceholder = QStringLiteral("GANTI_FILE_ID_MANIFEST");

Q_SIGNALS:
    // Any published value changed.
    void changed();

private:
    void setChecking(bool checking);
    void setLastError(std::optional<QString> error);

    std::optional<TrovaraUpdateInfo> m_updateInfo;
    bool m_isChecking = false;
    std::optional<QString> m_lastError;
    std::chrono::milliseconds m_requestTimeout{12'000};
};

} // namespace trovara
