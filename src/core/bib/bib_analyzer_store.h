#pragma once

#include "core/bib/bib_analyzer_engine.h"
#include "core/bib/bib_index_saver.h"
#include "core/bib/bib_records.h"
#include "core/common/cancellation_token.h"
#include "core/common/change_coalescer.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace trovara {

class UserDefaults;

// What the bib store needs of the runner portal sync, which sits above it: the coordinator fills
// these in. Unset members read as "no event selected", "no face indexing" and "nobody listening".
struct BIBPortalLink
{
    // The runner event selected in the portal configuration ("" when none).
    std::function<QString()> selectedEventSlug;
    // Hands a record to the publishing queue.
    std::function<void(const BIBAnalysisRecord &record)> enqueue;
    std::function<bool(const QString &eventSlug)> automaticFaceIndexingAllowed;
    // Sets the portal sync's one status line.
    std::function<void(const QString &status)> setStatusMessage;
};

// What a bib store works with; the defaults are the program's own.
struct BIBAnalyzerEnvironment
{
    QString indexPath; // empty: BIBIndexDiskStore::url()
    UserDefaults *defaults = nullptr; // null: UserDefaults::standard()
    // Reads one photo; runs on the thread pool. Empty: BIBAnalyzerEngine::analyze.
    std::function<BIBAnalysisOutcome(const QString &filePath)> analyze;
};

// The size and modification time of a photo file as the store compares them: whole seconds, as the
// index keeps them, so a record still matches its file after a restart.
struct BIBFileFacts
{
    qint64 size = 0;
    std::optional<QDateTime> modifiedAt;

    bool operator==(const BIBFileFacts &) const = default;

    static BIBFileFacts read(const QString &path);
};

// The one holder of every analysed photo: the records and their index file, the analysis queue
// (one photo at a time, off the GUI thread), corrections, the event shown on the bib screen with
// its search results and counts. Photos come from the Drive upload engine and the Drive folder
// sync through `enqueueUploadedPhoto`; the portal publishing queue sets its marks back here.
// GUI thread only.
class BIBAnalyzerStore : public QObject
{
    Q_OBJECT
public:
    using Environment = BIBAnalyzerEnvironment;

    static inline const QString eventSlugDefaultsKey = QStringLiteral("Trovara.Runner.eventSlug.v1");
    static inline const QString recentListClearedAtPrefix = QStringLiteral(
        "Trovara.BIB.recentSuccessfulUploadsClearedAt.v1");
    static inline const QString manualCorrectionMessage = QStringLiteral("Nomor BIB dikonfirmasi manual.");

    // The program's store, made on first use and never released; the coordinator makes it at start.
    static BIBAnalyzerStore &shared();

    // Starts loading the index file at once, off the GUI thread.
    explicit BIBAnalyzerStore(Environment environment = {}, QObject *parent = nullptr);
    // Waits for index writes already handed to the writer; saves nothing new.
    ~BIBAnalyzerStore() override;

    void setPortalLink(BIBPortalLink link);

    // ---- published state
    const QList<BIBAnalysisRecord> &records() const { return m_records; }
    const QList<BIBAnalysisRecord> &searchResults() const { return m_searchResults; }
    int totalCount() const { return m_totalCount; }
    int analyzedCount() const { return m_analyzedCount; }
    int recognizedCount() const { return m_recognizedCount; }
    int reviewCount() const { return m_reviewCount; }
    int pendingCount() const { return m_pendingCount; }
    bool isAnalyzing() const { return m_isAnalyzing; }
    bool isIndexLoaded() const { return m_isIndexLoaded; }
    const QString &searchText() const { return m_searchText; }
    // Every assignment schedules a search, changed or not.
    void setSearchText(const QString &text);
    const QString &selectedEventSlugForDisplay() const { return m_selectedEventSlugForDisplay; }
    const QString &selectedEventNameForDisplay() const { return m_selectedEventNameForDisplay; }
    const QString &indexURL() const { return m_saver.path(); }
    // Where an index file that did not read in full was moved at start; none otherwise.
    const std::optional<QString> &setAsideIndexPath() const { return m_setAsideIndexPath; }

    // ---- events and marks
    // Slug trimmed and lower-cased, name trimmed; refreshes the search.
    void setCurrentEvent(const QString &slug, const QString &name);
    // Empties the recent list of the selected event up to now; nothing without an event.
    void clearSuccessfulUploadList();
    void refreshRecentUploads();
    void markPublishedForEvent(const QString &recordID, const QString &eventSlug);
    void markFaceIndexed(const QString &recordID, const QString &eventSlug);
    // Ties an untied record to the event; returns the record as it now stands, none when unknown.
    std::optional<BIBAnalysisRecord> associateRecordWithEventIfUnassigned(const QString &recordID,
                                                                          const QString &eventSlug);
    // Whether a Drive photo is known already, as a record or waiting for the index to load.
    bool containsGoogleDriveFile(const QString &remoteID) const;
    void removeRecord(const QString &id);

    // ---- the analysis queue and corrections
    // A photo the Drive upload engine uploaded or the Drive folder sync downloaded. Only "gdrive:"
    // photos with a supported extension are taken; others are dropped without a word.
    void enqueueUploadedPhoto(const QUrl &fileURL, const QString &fileName, const std::optional<QString> &remoteURL,
                              const std::optional<QString> &previewURL, const std::optional<QString> &remoteID,
                              const std::optional<QString> &treeName, const QDateTime &uploadedAt);
    // Reads a photo again; nothing when its file is gone.
    void reanalyze(const QString &recordID);
    // Replaces the reading by a typed number; nothing when it is no valid bib number.
    void setManualBIB(const QString &recordID, const QString &number);
    // Hands every suitable photo of the selected event to the publishing queue, 24 at a time.
    void syncAllRecognizedPhotos();
    // Merges photos uploaded earlier into the list.
    void enqueuePreviouslyUploadedPhotos(const QList<BIBPhotoSeed> &seeds);

    // ---- search and saving
    // Rebuilds the results and counts off the GUI thread; only the newest build publishes.
    void refreshSearchResults();
    // Cancels the pending save, waits for a write in flight and writes the list now.
    void flushPendingWrites();

    // "local:" ids and backfill matching: path | tree | size | modification time (seconds since
    // 1970, shortest form with a fraction, "0.0" when absent).
    static QString fileIdentityKey(const QString &path, const std::optional<QString> &treeName, qint64 size,
                                   const std::optional<QDateTime> &modifiedAt);

Q_SIGNALS:
    // Any published value changed; coalesced to one emission per event-loop turn.
    void changed();

private:
    struct AnalysisInput
    {
        QString recordID;
        QString filePath;
        BIBFileFacts facts;
    };

    static QCoro::Task<> loadIndex(QPointer<BIBAnalyzerStore> self, QString path);
    void finishInitialLoad(QList<BIBAnalysisRecord> records);
    void rebuildRemoteRecordIndex();
    void updateSyncStatusIfSelected(const QString &status, const QString &eventSlug);
    void publish(const BIBAnalysisRecord &record);
    QString portalSelectedEventSlug() const;
    qsizetype indexOfRecord(const QString &id) const;
    void storeRecord(qsizetype index, const BIBAnalysisRecord &record);

    void enqueuePreparedUpload(const BIBPhotoSeed &seed);
    void processNextPending();
    static QCoro::Task<> runAnalysis(QPointer<BIBAnalyzerStore> self,
                                     std::function<BIBAnalysisOutcome(const QString &)> analyze, AnalysisInput input);
    void finishAnalysis(const AnalysisInput &input, const BIBAnalysisOutcome &outcome);
    static QCoro::Task<> prepareBackfillRecords(QPointer<BIBAnalyzerStore> self, QList<BIBPhotoSeed> seeds);
    void mergeBackfillRecords(const QList<BIBAnalysisRecord> &records);
    static QCoro::Task<> runBulkSync(QPointer<BIBAnalyzerStore> self, QString slug, QString name, bool face,
                                     QList<BIBAnalysisRecord> records);

    void schedulePersistence();
    static QCoro::Task<> persistAfterQuietTime(QPointer<BIBAnalyzerStore> self, CancellationToken token);
    void scheduleSearch();
    static QCoro::Task<> searchAfterQuietTime(QPointer<BIBAnalyzerStore> self, CancellationToken token);
    static QCoro::Task<> buildSearch(QPointer<BIBAnalyzerStore> self, quint64 generation,
                                     QList<BIBAnalysisRecord> records, QString slug, QString name, QString query,
                                     QDateTime recentCutoff, QDateTime recentClearedAt);

    UserDefaults &defaults() const;
    void markChanged()
    {
        m_foldedRemoteIDsValid = false;
        m_changes.mark();
    }

    Environment m_environment;
    BIBPortalLink m_portal;
    ChangeCoalescer m_changes;

    QList<BIBAnalysisRecord> m_records;
    QList<BIBAnalysisRecord> m_searchResults;
    int m_totalCount = 0;
    int m_analyzedCount = 0;
    int m_recognizedCount = 0;
    int m_reviewCount = 0;
    int m_pendingCount = 0;
    bool m_isAnalyzing = false;
    bool m_isIndexLoaded = false;
    QString m_searchText;
    QString m_selectedEventSlugForDisplay;
    QString m_selectedEventNameForDisplay;
    std::optional<QString> m_setAsideIndexPath;

    std::optional<CancellationToken> m_persistenceTask;
    std::optional<CancellationToken> m_searchTask;
    quint64 m_searchGeneration = 0;
    QHash<QString, qsizetype> m_recordIndexByRemoteID;
    // Every record's remote identifier case-folded, rebuilt on the first question after a change:
    // a folder sync asks for thousands of new files at once.
    mutable QSet<QString> m_foldedRemoteIDs;
    mutable bool m_foldedRemoteIDsValid = false;
    QList<BIBPhotoSeed> m_deferredUploadedPhotos;
    QList<BIBPhotoSeed> m_deferredBackfillSeeds;
    BIBIndexSaver m_saver;
};

} // namespace trovara
