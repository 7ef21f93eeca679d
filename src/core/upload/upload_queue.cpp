#include "core/upload/upload_queue.h"

#include "core/upload/queue_order.h"

#include <algorithm>
#include <numeric>

namespace trovara {

namespace {

// Past this many unread edits the oldest half is dropped; a view that fell that far behind reads
// the whole queue again.
constexpr size_t kJournalLimit = 16384;

} // namespace

const UploadQueue &UploadQueue::empty()
{
    static const UploadQueue queue;
    return queue;
}

const UploadItem *UploadQueue::find(const QUuid &id) const
{
    const qsizetype index = indexOf(id);
    return index < 0 ? nullptr : &m_items.at(index);
}

const UploadItem *UploadQueue::fingerprintHolder(const QString &fingerprint) const
{
    const auto carriers = m_byFingerprint.constFind(fingerprint);
    if (carriers == m_byFingerprint.cend())
        return nullptr;
    qsizetype best = -1;
    for (const QUuid &id : *carriers) {
        const qsizetype index = indexOf(id);
        const UploadStatus status = index >= 0 ? m_statuses[size_t(index)] : UploadStatus::duplicate;
        if (status != UploadStatus::duplicate && status != UploadStatus::failed && (best < 0 || index < best))
            best = index;
    }
    return best < 0 ? nullptr : &m_items.at(best);
}

QList<qsizetype> UploadQueue::fingerprintCarriers(const QString &fingerprint) const
{
    QList<qsizetype> indexes;
    const auto carriers = m_byFingerprint.constFind(fingerprint);
    if (carriers == m_byFingerprint.cend())
        return indexes;
    for (const QUuid &id : *carriers) {
        if (const qsizetype index = indexOf(id); index >= 0)
            indexes.append(index);
    }
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

bool UploadQueue::nameBefore(int a, int b) const
{
    const int order = m_keys[size_t(a)].compare(m_keys[size_t(b)]);
    return order != 0 ? order < 0 : a < b;
}

void UploadQueue::reserve(qsizetype count)
{
    // Each table on its own: the list can have room the indexes lack (a room adopted whole), and
    // a table with room enough keeps it.
    const qsizetype total = m_items.size() + count;
    m_items.reserve(total);
    m_indexByID.reserve(total);
    m_paths.reserve(total);
    m_byFingerprint.reserve(total);
    m_statuses.reserve(size_t(total));
    m_keys.reserve(size_t(total));
    m_nameOrder.reserve(size_t(total));
    m_nameRank.reserve(size_t(total));
}

QList<UploadItem> UploadQueue::preparedRoom(qsizetype count)
{
    QList<UploadItem> room;
    room.reserve(count);
    // Filled and emptied: an unshared list keeps its capacity.
    room.resize(count, UploadItem{});
    room.clear();
    return room;
}

bool UploadQueue::adoptRoom(QList<UploadItem> room)
{
    if (!room.isEmpty() || !room.isDetached() || room.capacity() < m_items.capacity())
        return false;
    room.append(std::move(m_items));
    m_items = std::move(room);
    return true;
}

qsizetype UploadQueue::append(QList<UploadItem> added)
{
    // One look-up a path, which also takes it in: the path index grows only for a new one.
    std::vector<bool> repeated;
    for (qsizetype i = 0; i < added.size(); ++i) {
        const qsizetype before = m_paths.size();
        m_paths.insert(std::as_const(added).at(i).filePath);
        if (m_paths.size() != before)
            continue;
        if (repeated.empty())
            repeated.resize(size_t(added.size()), false);
        repeated[size_t(i)] = true;
    }
    if (!repeated.empty()) {
        qsizetype index = 0;
        added.removeIf([&repeated, &index](const UploadItem &) { return repeated[size_t(index++)]; });
    }
    if (added.isEmpty())
        return 0;
    const int first = int(m_items.size());
    m_items.append(std::move(added));
    const int total = int(m_items.size());
    m_statuses.reserve(size_t(total));
    m_keys.reserve(size_t(total));
    for (int i = first; i < total; ++i) {
        const UploadItem &item = m_items.at(i);
        m_indexByID.insert(item.id, i);
        ++m_counts[size_t(item.status)];
        m_statuses.push_back(item.status);
        m_keys.push_back(QueueOrder::sortKey(item.fileName));
        if (item.fingerprint && !item.fingerprint->isEmpty())
            addFingerprint(*item.fingerprint, item.id);
    }
    return total - first;
}

void UploadQueue::ensureNameOrder() const
{
    const int total = int(m_items.size());
    if (m_unorderedFrom >= total) {
        if (m_ranksStale)
            rebuildNameRanks();
        return;
    }
    // The new names are sorted among themselves and each placed by a binary search: no name that
    // was already in order is compared again, whatever the length of the queue.
    std::vector<int> fresh(size_t(total - m_unorderedFrom));
    std::iota(fresh.begin(), fresh.end(), int(m_unorderedFrom));
    std::sort(fresh.begin(), fresh.end(), [this](int a, int b) { return nameBefore(a, b); });
    const auto before = [this](int a, int b) { return nameBefore(a, b); };
    // Older items go first among equal names: they are earlier in the queue.
    const auto first = std::upper_bound(m_nameOrder.cbegin(), m_nameOrder.cend(), fresh.front(), before);
    const size_t unchanged = size_t(first - m_nameOrder.cbegin());
    if (first == m_nameOrder.cend()) {
        // A folder read in name order: the new names all come last.
        m_nameOrder.insert(m_nameOrder.end(), fresh.cbegin(), fresh.cend());
    } else {
        std::vector<int> merged;
        merged.reserve(size_t(total));
        merged.insert(merged.end(), m_nameOrder.cbegin(), first);
        auto from = first;
        for (const int index : fresh) {
            const auto at = std::upper_bound(from, m_nameOrder.cend(), index, before);
            merged.insert(merged.end(), from, at);
            merged.push_back(index);
            from = at;
        }
        merged.insert(merged.end(), from, m_nameOrder.cend());
        m_nameOrder = std::move(merged);
    }
    m_unorderedFrom = total;
    // Names before the first new one keep their ranks.
    rebuildNameRanks(m_ranksStale ? 0 : unchanged);
}

void UploadQueue::rebuildNameRanks(size_t from) const
{
    m_nameRank.resize(m_nameOrder.size());
    for (size_t rank = from; rank < m_nameOrder.size(); ++rank)
        m_nameRank[size_t(m_nameOrder[rank])] = int(rank);
    m_ranksStale = false;
}

qsizetype UploadQueue::retain(const std::function<bool(const UploadItem &)> &keep)
{
    // Only a removal copies the queue; keeping every item changes nothing.
    std::vector<int> newIndex(size_t(m_items.size()), -1);
    QList<UploadItem> kept;
    int next = 0;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (keep(m_items.at(i)))
            newIndex[size_t(i)] = next++;
    }
    const qsizetype removed = m_items.size() - next;
    if (removed == 0)
        return 0;
    kept.reserve(next);
    std::vector<QString> keys;
    keys.reserve(size_t(next));
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (newIndex[size_t(i)] < 0)
            continue;
        kept.append(std::move(m_items[i]));
        keys.push_back(std::move(m_keys[size_t(i)]));
    }
    ensureNameOrder();
    std::vector<int> order;
    order.reserve(size_t(next));
    for (const int index : m_nameOrder) {
        if (newIndex[size_t(index)] >= 0)
            order.push_back(newIndex[size_t(index)]);
    }
    m_items = std::move(kept);
    m_keys = std::move(keys);
    m_nameOrder = std::move(order);
    // Every item is in the order; the ranks are worked out again on the next read.
    m_unorderedFrom = next;
    m_ranksStale = true;
    rebuildIndexes();
    return removed;
}

void UploadQueue::assign(QList<UploadItem> items)
{
    m_items = std::move(items);
    m_keys.clear();
    m_keys.reserve(size_t(m_items.size()));
    for (const UploadItem &item : std::as_const(m_items))
        m_keys.push_back(QueueOrder::sortKey(item.fileName));
    m_nameOrder.clear();
    m_nameRank.clear();
    m_unorderedFrom = 0;
    rebuildIndexes();
}

void UploadQueue::rebuildIndexes()
{
    m_indexByID.clear();
    m_paths.clear();
    m_byFingerprint.clear();
    m_counts.fill(0);
    m_statuses.clear();
    m_indexByID.reserve(m_items.size());
    m_paths.reserve(m_items.size());
    m_statuses.reserve(size_t(m_items.size()));
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const UploadItem &item = m_items.at(i);
        m_indexByID.insert(item.id, i);
        m_paths.insert(item.filePath);
        ++m_counts[size_t(item.status)];
        m_statuses.push_back(item.status);
        if (item.fingerprint && !item.fingerprint->isEmpty())
            addFingerprint(*item.fingerprint, item.id);
    }
    // Indexes moved: whoever follows the queue reads it again.
    ++m_generation;
    m_editsBase += m_edits.size();
    m_edits.clear();
}

void UploadQueue::addFingerprint(const QString &fingerprint, const QUuid &id)
{
    m_byFingerprint[fingerprint].append(id);
}

void UploadQueue::removeFingerprint(const QString &fingerprint, const QUuid &id)
{
    const auto carriers = m_byFingerprint.find(fingerprint);
    if (carriers == m_byFingerprint.end())
        return;
    carriers->removeOne(id);
    if (carriers->isEmpty())
        m_byFingerprint.erase(carriers);
}

void UploadQueue::noteEdit(qsizetype index, UploadStatus before, const std::optional<QString> &fingerprintBefore)
{
    const UploadItem &item = m_items.at(index);
    if (item.status != before) {
        --m_counts[size_t(before)];
        ++m_counts[size_t(item.status)];
        m_statuses[size_t(index)] = item.status;
    }
    if (item.fingerprint != fingerprintBefore) {
        if (fingerprintBefore && !fingerprintBefore->isEmpty())
            removeFingerprint(*fingerprintBefore, item.id);
        if (item.fingerprint && !item.fingerprint->isEmpty())
            addFingerprint(*item.fingerprint, item.id);
    }
    m_edits.push_back(int(index));
    if (m_edits.size() > kJournalLimit) {
        const size_t dropped = m_edits.size() / 2;
        m_edits.erase(m_edits.begin(), m_edits.begin() + qsizetype(dropped));
        m_editsBase += dropped;
    }
}

UploadQueue::Changes UploadQueue::changesSince(Cursor &cursor) const
{
    Changes changes;
    const quint64 editsNow = m_editsBase + m_edits.size();
    if (!cursor.started || cursor.generation != m_generation || cursor.edits < m_editsBase
        || cursor.size > m_items.size()) {
        changes.reset = true;
    } else {
        changes.appendedFrom = cursor.size;
        for (size_t k = size_t(cursor.edits - m_editsBase); k < m_edits.size(); ++k) {
            if (m_edits[k] < cursor.size)
                changes.edited.push_back(m_edits[k]);
        }
        std::sort(changes.edited.begin(), changes.edited.end());
        changes.edited.erase(std::unique(changes.edited.begin(), changes.edited.end()), changes.edited.end());
    }
    cursor = Cursor{m_generation, editsNow, m_items.size(), true};
    return changes;
}

} // namespace trovara
