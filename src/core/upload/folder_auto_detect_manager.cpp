#include "core/upload/folder_auto_detect_manager.h"

#include "core/common/local_files.h"
#include "core/common/service_call_log.h"
#include "core/upload/queue_order.h"
#include "core/upload/upload_settings.h"
#include "core/upload/upload_store.h"

#include <QFileInfo>

#include <algorithm>

namespace trovara {

namespace {
constexpr std::chrono::milliseconds kScanInterval{1000};
}

FolderAutoDetectManager &FolderAutoDetectManager::shared()
{
    static auto *manager = [] {
        ServiceCallLog::record(QStringLiteral("FolderAutoDetectManager.shared"));
        return new FolderAutoDetectManager;
    }();
    return *manager;
}

FolderAutoDetectManager::FolderAutoDetectManager(QObject *parent)
    : QObject(parent)
{
    m_isEnabled = UploadSettings::autoDetectFolderEnabled.value();
    const QString path = UploadSettings::autoDetectFolderPath.value();
    if (!path.isEmpty())
        m_monitoredFolderURL = QUrl::fromLocalFile(QueueOrder::standardizedPath(path));
}

FolderAutoDetectManager::~FolderAutoDetectManager() = default;

bool FolderAutoDetectManager::isSupportedExtension(const QString &fileName)
{
    static const QStringList supported = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("heic"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("webp"),
    };
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && supported.contains(fileName.mid(dot + 1).toLower());
}

QList<QPair<QString, FolderAutoDetectManager::FileSignature>> FolderAutoDetectManager::supportedFiles(const QString &folder)
{
    QList<QPair<QString, FileSignature>> files;
    // Listed by hand: a name that is not valid UTF-8 is reached through its link, not passed over.
    for (const LocalFiles::Entry &entry : LocalFiles::list(folder)) {
        if (entry.isHidden || !entry.isFile || !isSupportedExtension(entry.fileName))
            continue;
        files.append({entry.path, FileSignature{entry.size, entry.modified}});
    }
    return files;
}

QHash<QString, FolderAutoDetectManager::FileSignature> FolderAutoDetectManager::signatures(
    const QList<QPair<QString, FileSignature>> &files)
{
    QHash<QString, FileSignature> map;
    map.reserve(files.size());
    for (const auto &[path, signature] : files)
        map.insert(path, signature);
    return map;
}

bool FolderAutoDetectManager::folderExists() const
{
    return m_monitoredFolderURL && QFileInfo::exists(m_monitoredFolderURL->toLocalFile());
}

void FolderAutoDetectManager::configure(UploadStore *uploadStore)
{
    ServiceCallLog::record(QStringLiteral("FolderAutoDetectManager.configure"));
    m_uploadStore = uploadStore;
    if (m_monitoredFolderURL) {
        if (m_uploadStore)
            m_uploadStore->setSelectedFolder(*m_monitoredFolderURL);
        if (folderExists()) {
            // Files that were there before the program started are never queued.
            m_knownSignatures = signatures(supportedFiles(m_monitoredFolderURL->toLocalFile()));
            m_settlingSignatures.clear();
            if (m_isEnabled)
                startMonitoring();
        } else {
            m_isEnabled = false;
            UploadSettings::autoDetectFolderEnabled.set(false);
        }
    }
    Q_EMIT changed();
}

void FolderAutoDetectManager::setFolder(const std::optional<QUrl> &url, bool queueExistingFiles)
{
    stopTimer();
    m_knownSignatures.clear();
    m_settlingSignatures.clear();
    m_detectedCount = 0;
    if (!url) {
        m_monitoredFolderURL.reset();
        UploadSettings::autoDetectFolderPath.remove();
        if (m_uploadStore)
            m_uploadStore->clearSelectedFolder();
        Q_EMIT changed();
        return;
    }
    const QString path = QueueOrder::standardizedPath(*url);
    m_monitoredFolderURL = QUrl::fromLocalFile(path);
    UploadSettings::autoDetectFolderPath.set(path);
    if (m_uploadStore)
        m_uploadStore->setSelectedFolder(*m_monitoredFolderURL);
    if (queueExistingFiles) {
        const auto present = supportedFiles(path);
        m_knownSignatures = signatures(present);
        if (m_uploadStore) {
            QList<QUrl> urls;
            for (const auto &file : present)
                urls.append(QUrl::fromLocalFile(file.first));
            m_uploadStore->addFoundFiles(urls);
        }
    }
    if (m_isEnabled)
        startMonitoring();
    Q_EMIT changed();
}

void FolderAutoDetectManager::setEnabled(bool enabled)
{
    m_isEnabled = enabled;
    UploadSettings::autoDetectFolderEnabled.set(enabled);
    if (enabled && m_monitoredFolderURL) {
        m_knownSignatures = signatures(supportedFiles(m_monitoredFolderURL->toLocalFile()));
        m_settlingSignatures.clear();
        startMonitoring();
    } else {
        stopTimer();
        if (m_uploadStore)
            m_uploadStore->disarmAutoUpload();
    }
    Q_EMIT changed();
}

void FolderAutoDetectManager::stopAndClearFolder()
{
    stopTimer();
    m_knownSignatures.clear();
    m_settlingSignatures.clear();
    m_detectedCount = 0;
    m_monitoredFolderURL.reset();
    UploadSettings::autoDetectFolderPath.remove();
    if (m_uploadStore) {
        m_uploadStore->clearSelectedFolder();
        m_uploadStore->disarmAutoUpload();
    }
    Q_EMIT changed();
}

void FolderAutoDetectManager::stopForApplicationTermination()
{
    ServiceCallLog::record(QStringLiteral("FolderAutoDetectManager.stopForApplicationTermination"));
    stopTimer();
    m_knownSignatures.clear();
    m_settlingSignatures.clear();
}

void FolderAutoDetectManager::startMonitoring()
{
    if (m_scanTimer || !folderExists())
        return;
    m_scanTimer = new QTimer(this);
    m_scanTimer->setInterval(kScanInterval);
    connect(m_scanTimer, &QTimer::timeout, this, &FolderAutoDetectManager::scanForNewFiles);
    m_scanTimer->start();
    scanForNewFiles();
}

void FolderAutoDetectManager::stopTimer()
{
    delete m_scanTimer;
    m_scanTimer = nullptr;
}

void FolderAutoDetectManager::scanForNewFiles()
{
    if (!m_isEnabled || !folderExists())
        return;
    const auto present = supportedFiles(m_monitoredFolderURL->toLocalFile());
    QHash<QString, FileSignature> known;
    QHash<QString, FileSignature> settling;
    QStringList newFiles;
    for (const auto &[path, signature] : present) {
        if (m_knownSignatures.contains(path)) {
            known.insert(path, signature);
            continue;
        }
        const auto previous = m_settlingSignatures.constFind(path);
        if (previous != m_settlingSignatures.cend() && *previous == signature) {
            known.insert(path, signature);
            newFiles.append(path);
        } else {
            settling.insert(path, signature);
        }
    }
    m_knownSignatures = std::move(known);
    m_settlingSignatures = std::move(settling);
    if (newFiles.isEmpty())
        return;

    m_detectedCount += int(newFiles.size());
    Q_EMIT changed();
    if (!m_uploadStore)
        return;
    std::stable_sort(newFiles.begin(), newFiles.end(), [](const QString &a, const QString &b) {
        return QueueOrder::fileNameLess(QFileInfo(a).fileName(), QFileInfo(b).fileName());
    });
    QList<QUrl> urls;
    for (const QString &path : std::as_const(newFiles))
        urls.append(QUrl::fromLocalFile(path));
    m_uploadStore->addFoundFiles(urls);
    m_uploadStore->setStatusMessage(QStringLiteral("Auto Detect: %1 foto baru masuk antrean").arg(newFiles.size()));
}

} // namespace trovara
