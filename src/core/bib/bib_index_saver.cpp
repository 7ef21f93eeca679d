#include "core/bib/bib_index_saver.h"

#include "core/bib/bib_index_disk_store.h"

#include <QtConcurrent/QtConcurrentRun>

namespace trovara {

BIBIndexSaver::BIBIndexSaver(QString path)
    : m_path(std::move(path))
{
    m_thread->setMaxThreadCount(1);
    // The thread stays, so a burst of saves does not start one thread each.
    m_thread->setExpiryTimeout(-1);
}

BIBIndexSaver::~BIBIndexSaver()
{
    m_thread->waitForDone();
}

bool BIBIndexSaver::writeInOrder(const std::shared_ptr<Order> &order, const std::weak_ptr<QThreadPool> &thread,
                                 quint64 sequence, const QList<BIBAnalysisRecord> &records, const QString &path)
{
    std::lock_guard lock(order->mutex);
    if (sequence < order->newest)
        return true; // a newer list is on its way, or on disk already
    const auto retry = [order = std::weak_ptr<Order>(order), thread, sequence, records, path] {
        const auto alive = order.lock();
        const auto pool = thread.lock();
        if (!alive || !pool || sequence < alive->newest)
            return false;
        QtConcurrent::run(pool.get(), [alive, thread, sequence, records, path] {
            writeInOrder(alive, thread, sequence, records, path);
        });
        return true;
    };
    return BIBIndexDiskStore::write(records, path, retry);
}

QFuture<bool> BIBIndexSaver::write(QList<BIBAnalysisRecord> snapshot)
{
    if (!m_writable)
        return QtFuture::makeReadyFuture(false);
    const quint64 sequence = ++m_nextSequence;
    m_order->newest = sequence;
    return QtConcurrent::run(
        m_thread.get(),
        [order = m_order, thread = std::weak_ptr<QThreadPool>(m_thread), sequence, path = m_path,
         snapshot = std::move(snapshot)] { return writeInOrder(order, thread, sequence, snapshot, path); });
}

bool BIBIndexSaver::writeNow(const QList<BIBAnalysisRecord> &records)
{
    if (!m_writable)
        return false;
    // Waits for a write in flight; writes still queued are older and will be dropped.
    const quint64 sequence = ++m_nextSequence;
    m_order->newest = sequence;
    return writeInOrder(m_order, m_thread, sequence, records, m_path);
}

} // namespace trovara
