#pragma once

#include "core/drive/google_drive_records.h"
#include "core/hires/hi_res_event_recap.h"
#include "core/lumora/lumora_tree_service.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace trovara {

class GoogleDriveService;
class HiResEventRecapCard;
class HiResHistoryCard;
class HiResMatchingCard;
class HiResMonitorCard;
class HiResMonitorStore;
class HiResOriginalFolderCard;
class HiResQueueCard;
class SessionStore;
class UploadStore;

// Why the screen's one file picker is open.
enum class HiResFileImportPurpose { folder, manualOriginal };

// The stores the hi-res screen reads; the program's shared ones by default. Any may be missing
// except the monitor.
struct HiResViewServices
{
    HiResMonitorStore *monitor = nullptr;
    GoogleDriveService *drive = nullptr;
    SessionStore *session = nullptr;
    UploadStore *uploads = nullptr;

    static HiResViewServices shared();
};

// The hi-res screen: a frame over the hi-res monitor with its six cards (monitor, originals
// folders, queue, event recap, matching, history). It holds the state the cards share, starts the
// monitor when shown, restarts it when its switch or interval changes, ticks a minute clock so the
// matching list drops rows past their 24 hours, keeps the per-event recap in step with the
// requests, and owns the one file picker for the originals folder and hand-picked originals.
class HiResView : public QWidget
{
    Q_OBJECT
public:
    // What the picker returned: the chosen addresses, or none when it failed or was cancelled.
    using FilePicker = std::function<void(HiResFileImportPurpose purpose, QWidget *parent,
                                          std::function<void(std::optional<QList<QUrl>>)> done)>;

    explicit HiResView(QWidget *parent = nullptr);
    explicit HiResView(HiResViewServices services, QWidget *parent = nullptr);
    ~HiResView() override;

    HiResMonitorStore *monitor() const { return m_services.monitor; }
    GoogleDriveService *drive() const { return m_services.drive; }
    SessionStore *session() const { return m_services.session; }
    // Where the screen's Canopy searches deliver their ranked lists: the upload store, for the
    // signed-in account, as with every other search.
    LumoraTreeService::RankedCanopiesSink canopySearchSink() const;

    // ---- state the cards share
    QString selectedHiResDriveFolderID;
    QString hiResDriveFolderSearch;
    QString hiResDrivePhotoNameSearch;
    std::optional<HiResFileImportPurpose> fileImportPurpose;
    std::optional<QString> manualPickerTargetRequestID;
    bool showingFileImporter() const { return m_showingFileImporter; }
    const QDateTime &matchingExpiryClock() const { return m_matchingExpiryClock; }

    HiResRecapPeriod recapPeriod() const { return m_recapPeriod; }
    void setRecapPeriod(HiResRecapPeriod period);
    const QSet<QString> &hiddenRecapKeys() const { return m_hiddenRecapKeys; }
    const QList<HiResEventRecap> &cachedEventRecaps() const { return m_cachedEventRecaps; }
    bool isRecapRefreshPending() const { return m_recapRefresh.isActive(); }

    // Drive folders whose name holds the folder search (all when it is blank).
    QList<GoogleDriveFolder> hiResDriveFoldersFiltered() const;
    // At most 30 indexed Drive photos whose name holds the photo search (none when it is blank).
    QList<GoogleDriveIndexFile> hiResDrivePhotosFiltered() const;

    // Opens the picker: the folder of originals, or originals for one request.
    void openFilePicker(HiResFileImportPurpose purpose, const std::optional<QString> &targetRequestID = std::nullopt);
    // What the picker reports; clears the purpose and the target in every case.
    void handlePickerResult(const std::optional<QList<QUrl>> &files);
    void setFilePicker(FilePicker picker) { m_filePicker = std::move(picker); }
    // The default: the system's file dialog, one folder or any number of image files.
    static void systemFilePicker(HiResFileImportPurpose purpose, QWidget *parent,
                                 std::function<void(std::optional<QList<QUrl>>)> done);

    // ---- the event recap
    QString hiResRecapOwnerKey() const;
    // One sync (when asked) and one regrouping 0.35 s after the last call.
    void scheduleRecapRefresh(bool syncLedger);
    void syncHiResEventRecapLedger();
    void refreshCachedEventRecaps();
    // Hides a recap row for the signed-in account, at once and from then on.
    void hideRecap(const QString &recapID);

    // The screen's date format: Indonesian, medium date and short time.
    static QString formattedDate(const QDateTime &date);

    HiResMonitorCard *monitorCard() const { return m_monitorCard; }
    HiResOriginalFolderCard *originalFolderCard() const { return m_folderCard; }
    HiResQueueCard *queueCard() const { return m_queueCard; }
    HiResEventRecapCard *eventRecapCard() const { return m_recapCard; }
    HiResMatchingCard *matchingCard() const { return m_matchingCard; }
    HiResHistoryCard *historyCard() const { return m_historyCard; }

    // Advances the minute clock now (as its timer does every minute).
    void tickMatchingExpiryClock();

Q_SIGNALS:
    // The recap rows changed.
    void eventRecapsChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void build();
    void refreshCards();
    void onMonitorChanged();
    void onSessionChanged();
    // A check that found no session asked for a sign-in; with one there now, checks again at once.
    void checkAgainIfSignedInSince();
    void runRecapRefresh();
    static std::optional<QString> remoteAccountIDOf(const SessionStore *session);

    HiResViewServices m_services;
    FilePicker m_filePicker;
    bool m_showingFileImporter = false;
    QDateTime m_matchingExpiryClock;
    QTimer m_minuteClock;
    bool m_shown = false;
    quint64 m_startGeneration = 0;

    // Values the change handlers compare against.
    bool m_lastEnabled = false;
    qint64 m_lastInterval = 0;
    qint64 m_lastRevision = 0;
    std::optional<QString> m_lastRemoteID;

    HiResRecapPeriod m_recapPeriod = HiResRecapPeriod::today;
    QSet<QString> m_hiddenRecapKeys;
    QList<HiResEventRecap> m_cachedEventRecaps;
    QTimer m_recapRefresh;
    bool m_recapRefreshSyncs = false;

    HiResMonitorCard *m_monitorCard = nullptr;
    HiResOriginalFolderCard *m_folderCard = nullptr;
    HiResQueueCard *m_queueCard = nullptr;
    HiResEventRecapCard *m_recapCard = nullptr;
    HiResMatchingCard *m_matchingCard = nullptr;
    HiResHistoryCard *m_historyCard = nullptr;
};

} // namespace trovara
