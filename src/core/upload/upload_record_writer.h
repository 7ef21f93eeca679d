#pragma once

#include "core/common/durable_file.h"
#include "core/common/storage_notices.h"
#include "core/upload/upload_record_map.h"
#include "core/upload/upload_records.h"

#include <QFuture>
#include <QList>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace trovara {

// A stored record this build could not read. Nothing is written over it unread: a copy is kept of
// whatever could be read of it, and what this build does not understand stays in the record until
// the photographer lets it go.
struct UnreadableRecord
{
    enum class Reason { refused, readError, unknownForm, damaged };

    QString path;
    Reason reason = Reason::damaged;
    // Where a copy of it is kept; empty when none could be made.
    QString copy;

    // "izin ditolak", "kesalahan baca", "bentuk tidak dikenal" or "rusak".
    QString reasonText() const;
    bool operator==(const UnreadableRecord &) const = default;
};

// Reads and writes the upload records on a thread of its own. It is handed only the entries that
// changed and appends them to the records' journal, flushed to the disk per write, so a write
// costs the size of the change, not of 100,000 entries. When the journal has grown to a quarter
// of the records it is folded into them: the records are read, the journal replayed over them,
// and each written whole (in their stored form, which earlier versions read too). What this build
// does not understand (a newer build's lines, a damaged file) is never replaced unread: a copy is
// kept beside it first. Writes are coalesced: at most one is in flight, and the next one carries
// every change handed in since it began. Lines whose write failed go again with the next one.
class UploadRecordWriter
{
public:
    UploadRecordWriter();
    // Waits for the write in flight and the one it may still owe.
    ~UploadRecordWriter();

    UploadRecordWriter(const UploadRecordWriter &) = delete;
    UploadRecordWriter &operator=(const UploadRecordWriter &) = delete;

    // The journal beside the records in the large-data folder.
    static QString defaultJournalPath();

    // Reads the three records and replays the journal over them, on the writer thread and before
    // any write; a record that is missing or unreadable is empty. What could not be read is then
    // `unreadable`.
    QFuture<std::shared_ptr<UploadRecordMaps>> load();
    // Reads them again, once what could not be read may have been mended.
    QFuture<std::shared_ptr<UploadRecordMaps>> reread();
    // What the last reading of the records could not read.
    QList<UnreadableRecord> unreadable() const;
    // The photographer lets go of what of these records this build does not understand: a fold
    // may now write the records without it (its copy stays).
    void letGo(const QList<UnreadableRecord> &records);

    void setFingerprint(const QString &account, const QString &fingerprint, const QString &fileName);
    void setOriginal(const QString &account, const QString &remoteID, const QString &path);
    void setMetadata(const QString &account, const QString &key, const UploadedCanopyMetadata &record);
    void removeMetadata(const QString &account, const QString &key);
    void setHistory(const QList<UploadHistoryEntry> &history);

    // Hands every change so far to the writer thread: a write starts now, or, while one is in
    // flight, right after it. What failed last time is written again. Returns a ticket that
    // `isWritten` answers once every change handed in so far is on the disk.
    quint64 schedule();
    bool isWritten(quint64 ticket) const;
    // Blocks until nothing handed in is left unwritten (or its write failed), and a fold under way
    // has finished.
    void waitForDone();
    // Something handed in is not on the disk yet: being written, or its write failed.
    bool hasUnsavedChanges() const;
    // Waits for the writes, then folds the journal into the records on the calling thread when
    // that is quick, so that the record files hold everything on their own when the program ends
    // (an earlier version reads only them).
    void foldIfSmall();

    // Called on the writer thread when writing starts failing, fails otherwise, or succeeds
    // again (none). Set before the first change is handed in.
    using OutcomeHandler = std::function<void(const std::optional<StorageFailure> &failure)>;
    void setOutcomeHandler(OutcomeHandler handler);

    // What a fold did that someone should hear of: what it could not read changed (see
    // `unreadable`).
    struct FoldOutcome
    {
        bool unreadableChanged = false;
    };
    // Called on the thread of the fold. Set before `load`.
    using FoldHandler = std::function<void(const FoldOutcome &outcome)>;
    void setFoldHandler(FoldHandler handler);
    // Starts the fold owed since one failed, unless it is too soon after that failure.
    void retryOwedFold();
    bool foldOwed() const;
    // The last write failed: what it held waits for the next.
    bool hasFailedWrite() const;
    // What the retry service calls to have a failed write or fold tried again (see
    // `StorageNotices`); the writer hands it over with each failure. Called on the GUI thread.
    void setRetry(StorageNotices::Retry retry);

    // Writes finished so far, the time the writer thread spent in them (waiting for the disk
    // included) and the processor time of it, and the longest time a change handed in waited
    // until a write carrying it had finished (what a crash could lose); and the folds of the
    // journal into the records, which run beside the writes.
    struct Statistics
    {
        int writes = 0;
        int folds = 0;
        double foldSeconds = 0;
        double busySeconds = 0;
        double busyCpuSeconds = 0;
        double longestSeconds = 0;
        double longestUnsavedSeconds = 0;
    };
    Statistics statistics() const;

    // What the writer's threads share.
    struct Shared;

private:
    template<typename Value>
    struct Change
    {
        QString account;
        QString key;
        std::optional<Value> value;
    };
    struct Batch
    {
        QList<Change<QString>> fingerprints;
        QList<Change<QString>> originals;
        QList<Change<UploadedCanopyMetadata>> metadata;
        std::optional<QList<UploadHistoryEntry>> history;
        bool isEmpty() const;
    };

    static std::shared_ptr<UploadRecordMaps> read(Shared &shared, bool *unreadChanged);
    static void drain(const std::shared_ptr<Shared> &shared);
    static void startFoldIfDue(const std::shared_ptr<Shared> &shared);
    static void startFold(const std::shared_ptr<Shared> &shared);
    static void fold(Shared &shared);
    static void report(Shared &shared, const std::optional<StorageFailure> &failure);

    std::shared_ptr<Shared> m_shared;
    Batch m_buffer;
    quint64 m_tickets = 0;
    QThreadPool m_thread;
};

} // namespace trovara
