#pragma once

#include "core/common/cancellation_token.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace trovara {

class UploadStore;

// Watches the top level of one folder and hands each new supported photo to the upload store,
// once it looks the same at two looks a second apart (a file still being copied changes size or
// time between them). A photo is kept in the store's list of found photos from the moment it is
// seen, so that one landing just before a quit or a crash is queued at the next start: the
// kernel's notice of a new name in the folder keeps it at once, and a look keeps what no notice
// told (a folder whose file system sends none). The folder is listed on a thread of its own: a
// folder of 20,000 photos takes long enough to stall the window every second. The switch and the
// folder are kept in the user defaults so watching resumes at the next start. Main thread.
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
    // Waits for a look under way.
    ~FolderAutoDetectManager() override;

    bool isEnabled() const { return m_isEnabled; }
    const std::optional<QUrl> &monitoredFolderURL() const { return m_monitoredFolderURL; }
    int detectedCount() const { return m_detectedCount; }
    UploadStore *uploadStore() const { return m_uploadStore.data(); }
    bool isMonitoring() const { return m_scanLoop.has_value(); }

    // Binds the detector to the store (kept weakly) and resumes watching the saved folder; files
    // already in it are remembered, not queued.
    void configure(UploadStore *uploadStore);
    // A new folder (or none). With `queueExistingFiles` its present photos are queued once.
    void setFolder(const std::optional<QUrl> &url, bool queueExistingFiles);
    void setEnabled(bool enabled);
    // Forgets the folder and disarms the automatic upload; the switch stays.
    void stopAndClearFolder();
    // Stops watching; the switch and the folder stay saved, and so do the photos seen and not
    // handed on yet.
    void stopForApplicationTermination();

    // Asks for a look at the folder; it is asked every second while watching. Returns a
    // ticket that `hasScanned` answers once every look asked for so far has been taken in.
    quint64 scanForNewFiles();
    bool hasScanned(quint64 ticket) const { return m_looksTakenIn >= ticket; }

    static bool isSupportedExtension(const QString &fileName);

Q_SIGNALS:
    void changed();

private:
    // What one watching (a folder with the switch on, from the moment it was set) knows of the
    // folder; read and written only by the looks, one at a time.
    struct Watch;
    // What a look found that the store must hear of.
    struct Look
    {
        // Present at the first look, to be queued (a folder chosen with its photos).
        QStringList present;
        // Seen for the first time, still settling; and settled now, in listing order.
        QStringList sighted;
        QStringList settled;
        // Still settling after this look.
        QSet<QString> settling;
        // The folder was there to look at.
        bool looked = false;
    };
    enum class FirstLook { remember, queue, handOn };

    // Starts a new watching of the current folder: what the last one saw settling and did not
    // hand on is forgotten, unless the program is ending.
    void rewatch(FirstLook first, bool forgetUnsettled = true);
    void startMonitoring();
    void stopTimer();
    // Asks for a look every second, on the program's clock.
    static QCoro::Task<> scanLoop(QPointer<FolderAutoDetectManager> self, CancellationToken token);
    // Asks for a look whatever the switch.
    quint64 look();
    void startLook();
    // The look numbered `look` (in the order looks were started).
    void takeIn(const std::shared_ptr<Watch> &watch, const Look &found, quint64 look);
    static Look lookAt(Watch &watch);
    bool folderExists() const;
    // The kernel's notices of new names in the folder, while monitoring.
    void startNotices();
    void stopNotices();
    void readNotices();

    bool m_isEnabled = false;
    std::optional<QUrl> m_monitoredFolderURL;
    int m_detectedCount = 0;
    QPointer<UploadStore> m_uploadStore;
    std::optional<CancellationToken> m_scanLoop;
    std::shared_ptr<Watch> m_watch;
    // Photos kept in the store's list, seen and not handed on yet, each with the number of the
    // last look started when it was kept: a look started later would have seen it.
    QHash<QString, quint64> m_sighted;
    int m_noticesFd = -1;
    QSocketNotifier *m_notices = nullptr;
    quint64 m_looksStarted = 0;
    bool m_looking = false;
    bool m_lookAgain = false;
    quint64 m_looksAsked = 0;
    quint64 m_looksTakenIn = 0;
    QThreadPool m_thread;
};

} // namespace trovara
