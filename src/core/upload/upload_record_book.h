#pragma once

#include "core/common/cancellation_token.h"
#include "core/lumora/canopy.h"
#include "core/lumora/upload_item.h"
#include "core/upload/upload_record_map.h"
#include "core/upload/upload_record_writer.h"
#include "core/upload/upload_records.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace trovara {

// What the uploads remember between runs of the program: per account, the fingerprints of
// uploaded files, the local original of each remote photo and what is known of each Canopy; and
// the history of runs. The history is read at once; the three per-account records, which reach
// 100,000 entries in a season, are read on the writer thread, so the window opens meanwhile, and
// every use of them waits until they are in. Every change reaches the disk through the writer's
// journal. Also answers the lookups of the hi-res engine and the Canopy search. The account key
// selects the inner maps every read and write uses. GUI thread only.
class UploadRecordBook
{
public:
    static inline const QString defaultAccountID = QStringLiteral("default");

    UploadRecordBook();
    ~UploadRecordBook();
    UploadRecordBook(const UploadRecordBook &) = delete;
    UploadRecordBook &operator=(const UploadRecordBook &) = delete;

    // Moves the older user-defaults documents over, deletes the former dashboard list, reads the
    // history and starts reading the other three records; one that is missing or unreadable stays
    // empty.
    void load();
    // The three records are in: nothing asked of them waits any more.
    bool isLoaded() const { return m_maps || (m_loading.isValid() && m_loading.isFinished()); }
    // The reading of the three records, for a continuation once they are in.
    const QFuture<std::shared_ptr<UploadRecordMaps>> &loading() const { return m_loading; }

    const QString &account() const { return m_account; }
    void setAccount(const QString &account) { m_account = account; }

    // Copies of the records, as maps of strings (for tests and tools; lookups below are cheaper).
    AccountStringMaps fingerprints() const { return toHash(maps().fingerprints); }
    AccountStringMaps remoteOriginals() const { return toHash(maps().originals); }
    AccountCanopyMetadata canopyMetadata() const { return maps().metadata.toHash(); }
    const QList<UploadHistoryEntry> &history() const { return m_history; }

    // The file name recorded for the fingerprint under the account, if it was uploaded.
    std::optional<QString> uploadedFileName(const QString &fingerprint) const;
    // Whether any account's upload created the remote photo, creation or file.
    bool isKnownRemoteID(const QString &id) const;

    // Records a completed item under the account: its fingerprint, its remote identifiers to its
    // path and, with a named Canopy, the Canopy under "remote:", "path:" and "filename:"; then
    // schedules a write.
    void recordCompletion(const UploadItem &item, const std::optional<Canopy> &tree);
    // Puts a run first in the history (at most 100 kept) and schedules its write.
    void addHistoryEntry(const UploadHistoryEntry &entry);

    // Hands every change to the writer now (a no-op when nothing is due); the ticket tells
    // `isWritten` when they are all on the disk.
    quint64 flush() { return m_writer.schedule(); }
    bool isWritten(quint64 ticket) const { return m_writer.isWritten(ticket); }
    // Blocks until every change handed in has been written (or its write failed).
    void waitForWrites() { m_writer.waitForDone(); }
    // As the program ends: the writes, and the journal folded into the records when that is quick.
    void finishWrites() { m_writer.foldIfSmall(); }
    // A change is not on the disk yet: being written, or its write failed.
    bool hasUnsavedChanges() const { return m_writer.hasUnsavedChanges(); }
    // Told on the writer thread when writes start or stop failing.
    void setWriteOutcomeHandler(UploadRecordWriter::OutcomeHandler handler)
    {
        m_writer.setOutcomeHandler(std::move(handler));
    }
    // What of the stored records could not be read (waits for the reading). Looked at again
    // every few seconds while there is any: once it reads, its entries are taken in.
    const QList<UnreadableRecord> &unreadable();
    // A record could not be read and the photographer has not let it go: any photo the records
    // do not know may be one they hold, so none is uploaded meanwhile. Told in the notice every
    // screen shows (`StorageNotices::holdMessage`).
    bool holdsUploads();
    // The photographer lets go of what cannot be read: photos it may hold are uploaded again,
    // and what this build does not understand leaves the records (its copy stays). A file that
    // could not be read at all stays let go, also at later starts, until it changes on disk.
    void letGoOfUnreadable();
    // Told on the GUI thread when what cannot be read changes, or the records took in more.
    void setUnreadableHandler(std::function<void()> handler) { m_onUnreadable = std::move(handler); }
    UploadRecordWriter::Statistics writerStatistics() const { return m_writer.statistics(); }
    // What the three records take in memory.
    qsizetype memoryBytes() const;

    // ---- lookups under the account; `queue` is the live queue, asked when the records do not know
    std::optional<QString> findOriginalFile(const QString &remoteID, const QList<UploadItem> &queue) const;
    std::optional<UploadedCanopyMetadata> canopyMetadataForRemoteID(const QString &remoteID,
                                                                   const QList<UploadItem> &queue) const;
    std::optional<UploadedCanopyMetadata> canopyMetadataForOriginalPath(const QString &path,
                                                                       const QList<UploadItem> &queue) const;
    std::optional<UploadedCanopyMetadata> canopyMetadataForTreeID(const QString &treeID) const;
    // Learns a "filename:" entry when the queue answers.
    std::optional<UploadedCanopyMetadata> canopyMetadataForOriginalFilename(const QString &fileName,
                                                                           const QList<UploadItem> &queue);
    std::optional<UploadedCanopyMetadata> canopyMetadataForEventName(const QString &eventName) const;
    // Remembers the first 100 results under "tree:", keeping the 200 newest; not for "default".
    void cacheSearchedCanopies(const QList<Canopy> &canopies);

    // The stem of a file name, folded for matching: "/x/Foto É 01.JPG?a=1" gives "foto e 01".
    static QString normalizedRecapFilename(const QString &fileName);

private:
    void foldFinished(const UploadRecordWriter::FoldOutcome &outcome);
    // Takes what the writer's last reading could not read; tells, and says so, when that changed.
    bool takeUnreadable();
    // Reads the records again whenever a file that could not be read changes on disk, and on a
    // timer while one that holds could not be read at all.
    static QCoro::Task<> watchUnreadable(UploadRecordBook *self, CancellationToken token);
    QByteArray unreadableOnDisk() const;
    // The file's identity, size, times and mode: a chmod, a write or a file put in its place
    // changes one of them.
    static QByteArray stateOnDisk(const QString &path);
    // Some record that holds uploads could not be read at all (refused, a read error).
    bool holdsUnreadFile() const;
    // The stored yes to files that could not be read at all: taken at the start for those that
    // stand as they were last seen, and kept with their state as what is let go changes.
    void recallLetGo(const QList<UnreadableRecord> &now);
    void rememberLetGo();
    // Tells the notice every screen shows what holds the uploads, or that nothing does.
    void publishHold();
    // The records as read again, with everything recorded since the first reading on top.
    void takeReread(std::shared_ptr<UploadRecordMaps> reread);

    // The three records, once read: waits for the reading when it has not finished.
    UploadRecordMaps &maps() const;
    void setCanopyMetadata(const QString &key, const UploadedCanopyMetadata &record);

    QString m_account = defaultAccountID;
    QList<UploadHistoryEntry> m_history;
    std::function<void()> m_onUnreadable;
    QList<UnreadableRecord> m_unreadable;
    QList<UnreadableRecord> m_letGo;
    bool m_letGoRecalled = false;
    bool m_unreadableTaken = false;
    bool m_rereading = false;
    std::optional<CancellationToken> m_unreadableWatch;
    // Where the writer's word is handed to the GUI thread; it outlives the writer.
    QObject m_guiThread;
    UploadRecordWriter m_writer;
    mutable QFuture<std::shared_ptr<UploadRecordMaps>> m_loading;
    mutable std::shared_ptr<UploadRecordMaps> m_maps;
};

} // namespace trovara
