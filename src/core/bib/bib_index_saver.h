#pragma once

#include "core/bib/bib_records.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>

namespace trovara {

// Writes snapshots of the bib index on a thread of its own, one at a time. Each snapshot carries its
// place in the order they were handed in; one that comes up when a newer one has been handed in is
// dropped, so an older list never replaces a newer one, however the writes get scheduled, and a
// burst of saves during a long write ends in one more write, not one per save.
class BIBIndexSaver
{
public:
    explicit BIBIndexSaver(QString path);
    // Waits for the writes still queued.
    ~BIBIndexSaver();

    BIBIndexSaver(const BIBIndexSaver &) = delete;
    BIBIndexSaver &operator=(const BIBIndexSaver &) = delete;

    const QString &path() const { return m_path; }

    // Off while a file that did not read could not be moved away: nothing replaces it then.
    void setWritable(bool writable) { m_writable = writable; }
    bool isWritable() const { return m_writable; }

    // Queues a write; the future says whether it reached the disk.
    QFuture<bool> write(QList<BIBAnalysisRecord> snapshot);
    // Waits for the queued writes, then writes this list on the calling thread.
    bool writeNow(const QList<BIBAnalysisRecord> &records);

private:
    struct Order
    {
        std::mutex mutex; // held while writing
        std::atomic<quint64> newest = 0;
    };
    // A list the disk refused is written again on the saver's thread (StorageNotices), unless a
    // newer one took its place.
    static bool writeInOrder(const std::shared_ptr<Order> &order, const std::weak_ptr<QThreadPool> &thread,
                             quint64 sequence, const QList<BIBAnalysisRecord> &records, const QString &path);

    QString m_path;
    bool m_writable = true;
    quint64 m_nextSequence = 0;
    std::shared_ptr<Order> m_order = std::make_shared<Order>();
    std::shared_ptr<QThreadPool> m_thread = std::make_shared<QThreadPool>();
};

} // namespace trovara
