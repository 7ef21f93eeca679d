#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace trovara {

class UploadStore;

// Watches the top level of one folder and hands each new supported photo to the upload store,
// which keeps it until it is uploaded. The switch and the folder are kept in the user defaults so
// watching resumes at the next start. Main thread.
class FolderAutoDetectManager : public QObject
{
    Q_OBJECT
public:
    // Size in bytes and content modification time in seconds since 1970; 0 when unreadable.
    struct FileSignature
    {
        qint64 size = 0;
        double modified = 0;
        bool operator==(const FileSignature &) const = default;
    };

    // The program's one detector, created on first use.
    static FolderAutoDetectManager &shared();
    // A detector with the saved switch and folder; watches nothing until configured.
    explicit FolderAutoDetectManager(QObject *parent = nullptr);
    ~FolderAutoDetectManager() override;

    bool isEnabled() const { return m_isEnabled; }
    const std::optional<QUrl> &monitoredFolderURL() const { return m_monitoredFolderURL; }
    int detectedCount() const { return m_detectedCount; }
    UploadStore *uploadStore() const { return m_uploadStore.data(); }
    bool isMonitoring() const { return m_scanTimer != nullptr; }

    // Binds the detector to the store (kept weakly) and resumes watching the saved folder; files
    // already in it are remembered, not queued.
    void configure(UploadStore *uploadStore);
    // A new folder (or none). With `queueExistingFiles` its present photos are queued once.
    void setFolder(const std::optional<QUrl> &url, bool queueExistingFiles);
    void setEnabled(bool enabled);
    // Forgets the folder and disarms the automatic upload; the switch stays.
    void stopAndClearFolder();
    // Stops watching; the switch and the folder stay saved.
    void stopForApplicationTermination();

    // One look at the folder; the timer runs it every second while watching.
    void scanForNewFiles();

    static bool isSupportedExtension(const QString &fileName);

Q_SIGNALS:
    void changed();

private:
    void startMonitoring();
    void stopTimer();
    // Supported regular files directly inside the folder, hidden ones left out, with their
    // signatures, in listing order.
    static QList<QPair<QString, FileSignature>> supportedFiles(const QString &folder);
    static QHash<QString, FileSignature> signatures(const QList<QPair<QString, FileSignature>> &files);
    bool folderExists() const;

    bool m_isEnabled = false;
    std::optional<QUrl> m_monitoredFolderURL;
    int m_detectedCount = 0;
    QPointer<UploadStore> m_uploadStore;
    QTimer *m_scanTimer = nullptr;
    QHash<QString, FileSignature> m_knownSignatures;
    // New files seen at the last scan, not handed on until a second scan finds them unchanged:
    // a file still being copied changes size or time between scans.
    QHash<QString, FileSignature> m_settlingSignatures;
};

} // namespace trovara
