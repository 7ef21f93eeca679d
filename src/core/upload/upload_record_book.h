#pragma once

#include "core/lumora/canopy.h"
#include "core/lumora/upload_item.h"
#include "core/upload/upload_record_writer.h"
#include "core/upload/upload_records.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace trovara {

// What the uploads remember between runs of the program: per account, the fingerprints of
// uploaded files, the local original of each remote photo and what is known of each Canopy; and
// the history of runs. Loaded once; every change reaches the disk through a coalescing writer on
// its own thread. Also answers the lookups of the hi-res engine and the Canopy search. The
// account key selects the inner maps every read and write uses. GUI thread only.
class UploadRecordBook
{
public:
    static inline const QString defaultAccountID = QStringLiteral("default");

    UploadRecordBook() = default;
    UploadRecordBook(const UploadRecordBook &) = delete;
    UploadRecordBook &operator=(const UploadRecordBook &) = delete;

    // Moves the older user-defaults documents over, deletes the former dashboard list and reads
    // the four records; one that is missing or unreadable stays empty.
    void load();

    const QString &account() const { return m_account; }
    void setAccount(const QString &account) { m_account = account; }

    const AccountStringMaps &fingerprints() const { return m_fingerprints; }
    const AccountStringMaps &remoteOriginals() const { return m_remoteOriginals; }
    const AccountCanopyMetadata &canopyMetadata() const { return m_canopyMetadata; }
    const QList<UploadHistoryEntry> &history() const { return m_history; }

    // The file name recorded for the fingerprint under the account, if it was uploaded.
    std::optional<QString> uploadedFileName(const QString &fingerprint) const;

    // Records a completed item under the account: its fingerprint, its remote identifiers to its
    // path and, with a named Canopy, the Canopy under "remote:", "path:" and "filename:"; then
    // schedules a write.
    void recordCompletion(const UploadItem &item, const std::optional<Canopy> &tree);
    // Puts a run first in the history (at most 100 kept) and schedules its write.
    void addHistoryEntry(const UploadHistoryEntry &entry);

    // Hands every change to the writer now (a no-op when nothing is due).
    void flush() { m_writer.schedule(); }
    // Blocks until every change handed in has been written (or its write failed).
    void waitForWrites() { m_writer.waitForDone(); }
    // A change is not on the disk yet: being written, or its write failed.
    bool hasUnsavedChanges() const { return m_writer.hasUnsavedChanges(); }
    // Told on the writer thread when writes start or stop failing.
    void setWriteOutcomeHandler(UploadRecordWriter::OutcomeHandler handler)
    {
        m_writer.setOutcomeHandler(std::move(handler));
    }
    UploadRecordWriter::Statistics writerStatistics() const { return m_writer.statistics(); }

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
    void setCanopyMetadata(const QString &key, const UploadedCanopyMetadata &record);

    QString m_account = defaultAccountID;
    AccountStringMaps m_fingerprints;
    AccountStringMaps m_remoteOriginals;
    AccountCanopyMetadata m_canopyMetadata;
    QList<UploadHistoryEntry> m_history;
    UploadRecordWriter m_writer;
};

} // namespace trovara
