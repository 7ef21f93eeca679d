#pragma once

#include "core/common/durable_file.h"
#include "core/upload/upload_records.h"

#include <QList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace trovara {

// Writes the upload records on a thread of its own. It keeps its own copy of the three
// per-account maps and is handed only the entries that changed, so the GUI thread never copies or
// encodes a map of 100,000 entries. Writes are coalesced: at most one is in flight, and the next
// one carries every change handed in since it began; a record is written only when it changed or
// its last write failed.
class UploadRecordWriter
{
public:
    UploadRecordWriter();
    // Waits for the write in flight and the one it may still owe.
    ~UploadRecordWriter();

    UploadRecordWriter(const UploadRecordWriter &) = delete;
    UploadRecordWriter &operator=(const UploadRecordWriter &) = delete;

    // The maps as loaded; copied on the writer thread.
    void load(const AccountStringMaps &fingerprints, const AccountStringMaps &originals,
              const AccountCanopyMetadata &metadata);

    void setFingerprint(const QString &account, const QString &fingerprint, const QString &fileName);
    void setOriginal(const QString &account, const QString &remoteID, const QString &path);
    void setMetadata(const QString &account, const QString &key, const UploadedCanopyMetadata &record);
    void removeMetadata(const QString &account, const QString &key);
    void setHistory(const QList<UploadHistoryEntry> &history);

    // Hands every change so far to the writer thread: a write starts now, or, while one is in
    // flight, right after it. Records whose last write failed are written again.
    void schedule();
    // Blocks until nothing handed in is left unwritten (or its write failed).
    void waitForDone();
    // Something handed in is not on the disk yet: being written, or its write failed.
    bool hasUnsavedChanges() const;

    // Called on the writer thread when writing starts failing, fails otherwise, or succeeds
    // again (none). Set before the first change is handed in.
    using OutcomeHandler = std::function<void(const std::optional<StorageFailure> &failure)>;
    void setOutcomeHandler(OutcomeHandler handler);

    // Writes finished so far, the time the writer thread spent in them, and the longest time a
    // change handed in waited until a write carrying it had finished (what a crash could lose).
    struct Statistics
    {
        int writes = 0;
        double busySeconds = 0;
        double longestSeconds = 0;
        double longestUnsavedSeconds = 0;
    };
    Statistics statistics() const;

private:
    struct Shared;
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

    static void drain(const std::shared_ptr<Shared> &shared);
    static void report(Shared &shared, const std::optional<StorageFailure> &failure);

    std::shared_ptr<Shared> m_shared;
    Batch m_buffer;
    QThreadPool m_thread;
};

} // namespace trovara
