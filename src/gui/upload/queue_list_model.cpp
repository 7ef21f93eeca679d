/*
 * Turns the upload queue into a sorted, filtered list of rows, where a row is just a queue index
 * in m_rows. A sync reads the queue's changes through consume, then either rebuilds everything
 * inside a model reset or inserts the new items, moves those whose status changed and finally
 * announces the edited rows. Rows are found by binary search on status rank and name rank, using
 * the statuses remembered in m_seenStatus. So m_rows and m_seenStatus have to change together,
 * item by item, or the searches go wrong. The selection is kept by id and so outlives any change
 * of row numbers.
 */
#include "gui/upload/queue_list_model.h"

#include <algorithm>
#include <array>

namespace trovara {

// The source is called during construction, so it must already be able to return a queue.
QueueListModel::QueueListModel(Source source, QObject *parent)
    : QAbstractListModel(parent)
    , m_source(std::move(source))
{
    beginResetModel();
    rebuild();
    endResetModel();
}

bool QueueListModel::shows(int queueIndex, UploadStatus status) const
{
    // The status test is the cheap one and goes first; the name is searched only when there is a
    // query.
    if (!filterShows(m_filter, status))
        return false;
    return m_query.isEmpty() || m_source().at(queueIndex).fileName.contains(m_query, Qt::CaseInsensitive);
}

std::vector<int> QueueListModel::computeRows() const
{
    // One walk of the queue's name order into a bucket per status rank: the rows come out sorted.
    const UploadQueue &queue = m_source();
    // Ranks index this array directly, so statusRank must stay within 0 to 6; a further rank needs
    // a larger array.
    std::array<std::vector<int>, 7> buckets;
    for (const int index : queue.nameOrder()) {
        const UploadStatus status = queue.statusAt(index);
        if (shows(index, status))
            buckets[size_t(QueueFigures::statusRank(status))].push_back(index);
    }
    std::vector<int> rows;
    size_t total = 0;
    for (const auto &bucket : buckets)
        total += bucket.size();
    rows.reserve(total);
    for (const auto &bucket : buckets)
        rows.insert(rows.end(), bucket.cbegin(), bucket.cend());
    return rows;
}

bool QueueListModel::consume(UploadQueue::Changes &changes)
{
    const UploadQueue &queue = m_source();
    changes = queue.changesSince(m_cursor);
    // Room for what the queue has room for, taken at once: a long list comes in a few hundred
    // pieces, and growing step by step would copy the whole table again and again.
    m_seenStatus.reserve(size_t(queue.capacity()));
    m_revision.reserve(size_t(queue.capacity()));
    if (changes.reset) {
        // Change counts restart at 0 here. Without a new epoch, another item now at the same index
        // could repeat a revision the view has already stored heights for.
        ++m_epoch;
        m_revision.assign(size_t(queue.size()), 0);
        return true;
    }
    // Runs before the resize below, so edited indexes must lie within the size known from the
    // previous read. Appended items then start at 0.
    for (const int index : changes.edited)
        ++m_revision[size_t(index)];
    m_revision.resize(size_t(queue.size()), 0);
    return false;
}

void QueueListModel::rebuild()
{
    // The queue may have moved on since the last sync; whatever the feed held is read now.
    UploadQueue::Changes changes;
    // The result is ignored because everything is laid out anew either way, but the call still
    // brings the revisions up to the queue's size.
    consume(changes);
    const UploadQueue &queue = m_source();
    // Hidden items get an entry too, since rowOfIndex looks statuses up by queue index whether or
    // not the item has a row.
    m_seenStatus.resize(size_t(queue.size()));
    for (qsizetype i = 0; i < queue.size(); ++i)
        m_seenStatus[size_t(i)] = queue.statusAt(i);
    m_rows = computeRows();
}

quint64 QueueListModel::revisionAt(int row) const
{
    // The epoch fills the upper 32 bits and the item's change count the lower: epoch 1 with count
    // 2 gives 4294967298.
    return quint64(m_epoch) << 32 | m_revision[size_t(m_rows[size_t(row)])];
}

std::vector<int>::const_iterator QueueListModel::rowPosition(int queueIndex, UploadStatus status) const
{
    const UploadQueue &queue = m_source();
    const auto key = [&queue](int index, UploadStatus s) { return std::make_pair(QueueFigures::statusRank(s), queue.nameRank(index)); };
    const auto wanted = key(queueIndex, status);
    // The lambda's "row" is a queue index taken from m_rows. It is compared by its remembered
    // status, not the queue's current one, because m_rows is sorted by the former; midway through
    // a batch of changes the current statuses may no longer be in order.
    return std::lower_bound(m_rows.cbegin(), m_rows.cend(), wanted, [this, &key](int row, const auto &value) {
        return key(row, m_seenStatus[size_t(row)]) < value;
    });
}

int QueueListModel::rowOfIndex(int queueIndex) const
{
    const auto at = rowPosition(queueIndex, m_seenStatus[size_t(queueIndex)]);
    // For a hidden item the search stops at a neighbour or at the end, so the index found there
    // has to be checked.
    return at != m_rows.cend() && *at == queueIndex ? int(at - m_rows.cbegin()) : -1;
}

bool QueueListModel::insertAppended(qsizetype from)
{
    const UploadQueue &queue = m_source();
    // Only an unfiltered list can grow to the whole queue, so a narrowed one doesn't take that
    // much room.
    if (m_filter == QueueFilter::all && m_query.isEmpty())
        m_rows.reserve(size_t(queue.capacity()));
    std::vector<int> fresh;
    for (qsizetype i = from; i < queue.size(); ++i) {
        const UploadStatus status = queue.statusAt(i);
        // Recorded for hidden items as well. "from" must equal the old size of m_seenStatus, or
        // statuses would land at the wrong indexes.
        m_seenStatus.push_back(status);
        if (shows(int(i), status))
            fresh.push_back(int(i));
    }
    if (fresh.empty())
        return false;
    const auto key = [&](int index) {
        return std::make_pair(QueueFigures::statusRank(m_seenStatus[size_t(index)]), queue.nameRank(index));
    };
    std::sort(fresh.begin(), fresh.end(), [&key](int a, int b) { return key(a) < key(b); });
    // Each new item's place among the rows as they were; items that fall into the same gap go in
    // together, as one range.
    std::vector<int> gap(fresh.size());
    // All gaps are measured before anything is inserted, so they use the old numbering. As fresh
    // is sorted, equal gaps are adjacent. With gaps 2, 2 and 4, the first two items become rows 2
    // to 3, and the third goes to 4 + 2 = 6.
    for (size_t k = 0; k < fresh.size(); ++k)
        gap[k] = int(rowPosition(fresh[k], m_seenStatus[size_t(fresh[k])]) - m_rows.cbegin());
    int inserted = 0;
    for (size_t k = 0; k < fresh.size();) {
        size_t end = k + 1;
        while (end < fresh.size() && gap[end] == gap[k])
            ++end;
        const int first = gap[k] + inserted;
        const int count = int(end - k);
        beginInsertRows({}, first, first + count - 1);
        m_rows.insert(m_rows.begin() + first, fresh.cbegin() + qsizetype(k), fresh.cbegin() + qsizetype(end));
        endInsertRows();
        inserted += count;
        k = end;
    }
    return true;
}

bool QueueListModel::applyStatusChanges(const std::vector<int> &changed)
{
    const UploadQueue &queue = m_source();
    const auto statusChanged = [&](int index) { return m_seenStatus[size_t(index)] != queue.statusAt(index); };
    // Many at once (a retry of every failed item): one pass over the queue is cheaper.
    constexpr std::ptrdiff_t kOneByOne = 64;
    // Exactly 64 changed statuses are still handled one by one; the 65th brings the reset.
    if (std::count_if(changed.cbegin(), changed.cend(), statusChanged) > kOneByOne) {
        beginResetModel();
        rebuild();
        endResetModel();
        return true;
    }
    bool rowsChanged = false;
    // Each item whose status changed leaves its row and enters where its new status ranks it: a
    // move, a removal or an insertion of that one row.
    for (const int index : changed) {
        const UploadStatus after = queue.statusAt(index);
        // Skips items with only a progress change, and an index listed twice, since its first pass
        // has already updated the remembered status.
        if (m_seenStatus[size_t(index)] == after)
            continue;
        // Must come before m_seenStatus is updated: the row is still sorted under the old status
        // and is found only by it.
        const int row = rowOfIndex(index);
        const bool shownAfter = shows(index, after);
        if (row >= 0 && !shownAfter) {
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            m_seenStatus[size_t(index)] = after;
            endRemoveRows();
            rowsChanged = true;
            continue;
        }
        if (row < 0) {
            // Safe to set first, because an item without a row takes no part in the order of
            // m_rows.
            m_seenStatus[size_t(index)] = after;
            if (shownAfter) {
                const int at = int(rowPosition(index, after) - m_rows.cbegin());
                beginInsertRows({}, at, at);
                m_rows.insert(m_rows.begin() + at, index);
                endInsertRows();
                rowsChanged = true;
            }
            continue;
        }
        // Where it goes among the other rows; in the numbering before the move, a place below its
        // own row counts that row too.
        m_rows.erase(m_rows.begin() + row);
        m_seenStatus[size_t(index)] = after;
        // Searched with the item taken out, as its old position would not fit its new status. It
        // is put back next so that beginMoveRows is called on the layout the view still knows.
        const int place = int(rowPosition(index, after) - m_rows.cbegin());
        m_rows.insert(m_rows.begin() + row, index);
        // Qt refuses a move onto the same place, so none is announced. The result still counts as
        // changed, because the selection's failed items may differ.
        if (place == row) {
            rowsChanged = true;
            continue;
        }
        // Qt wants the destination in the numbering before the move. Going from row 1 to place 3
        // passes 4, while going from row 3 to place 1 passes 1.
        beginMoveRows({}, row, row, {}, place > row ? place + 1 : place);
        m_rows.erase(m_rows.begin() + row);
        m_rows.insert(m_rows.begin() + place, index);
        endMoveRows();
        rowsChanged = true;
    }
    return rowsChanged;
}

void QueueListModel::sync()
{
    UploadQueue::Changes changes;
    if (consume(changes)) {
        // Items went: the indexes moved, one pass lays the list out again.
        beginResetModel();
        rebuild();
        endResetModel();
        // Items that left the queue leave the selection's failed count too.
        Q_EMIT selectionChanged();
        return;
    }
    // Appended items go first, so that m_seenStatus covers the whole queue before edited indexes
    // are looked up in it.
    bool rowsChanged = insertAppended(changes.appendedFrom);
    if (!changes.edited.empty()) {
        // The call stands left of the || on purpose: on the right it would be skipped whenever
        // rows had been inserted.
        rowsChanged = applyStatusChanges(changes.edited) || rowsChanged;
        // Comes after the moves, so the signals carry final row numbers.
        emitRowsChanged(changes.edited);
    }
    if (rowsChanged)
        Q_EMIT selectionChanged();
}

void QueueListModel::emitRowsChanged(const std::vector<int> &queueIndexes)
{
    std::vector<int> rows;
    rows.reserve(queueIndexes.size());
    for (const int index : queueIndexes) {
        const int row = rowOfIndex(index);
        if (row >= 0)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    // One signal per run of neighbouring rows.
    size_t k = 0;
    while (k < rows.size()) {
        size_t end = k;
        while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1)
            ++end;
        // Rows 3, 4, 5 and 9 give two signals, 3 to 5 and 9 to 9. No roles are named, which tells
        // the view that anything may have changed.
        Q_EMIT dataChanged(index(rows[k]), index(rows[end]));
        k = end + 1;
    }
}

void QueueListModel::setFilter(QueueFilter filter)
{
    if (filter != m_filter) {
        m_filter = filter;
        beginResetModel();
        rebuild();
        endResetModel();
    }
    // Runs even when the filter stays the same, so choosing the current filter again also empties
    // the selection.
    clearSelection();
}

void QueueListModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    const QString query = text.trimmed();
    // Adding a trailing space updates the stored text but not the trimmed query, so the list isn't
    // laid out again.
    if (query == m_query)
        return;
    m_query = query;
    beginResetModel();
    rebuild();
    endResetModel();
    // The selection itself is kept, but whether all shown items are selected depends on the rows.
    Q_EMIT selectionChanged();
}

const UploadItem &QueueListModel::itemAt(int row) const
{
    return m_source().at(m_rows[size_t(row)]);
}

QList<UploadItem> QueueListModel::filteredItems() const
{
    QList<UploadItem> out;
    out.reserve(qsizetype(m_rows.size()));
    const UploadQueue &queue = m_source();
    for (const int index : m_rows)
        out.append(queue.at(index));
    return out;
}

int QueueListModel::rowOf(const QUuid &id) const
{
    const qsizetype index = m_source().indexOf(id);
    // An item added to the queue since the last sync has no remembered status yet, so it counts as
    // not shown.
    if (index < 0 || size_t(index) >= m_seenStatus.size())
        return -1;
    return rowOfIndex(int(index));
}

void QueueListModel::setSelected(const QUuid &id, bool selected)
{
    const bool had = m_selectedIDs.contains(id);
    if (had == selected)
        return;
    if (selected)
        m_selectedIDs.insert(id);
    else
        m_selectedIDs.remove(id);
    // An item that is hidden can be selected too; then there is no row to repaint, only the
    // selection signal.
    const int row = rowOf(id);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), {SelectedRole});
    Q_EMIT selectionChanged();
}

bool QueueListModel::allShownSelected() const
{
    // Fewer selected ids than rows can't cover them all, which saves the walk. Enough ids prove
    // nothing, as some may belong to hidden items.
    if (m_rows.empty() || size_t(m_selectedIDs.size()) < m_rows.size())
        return false;
    const UploadQueue &queue = m_source();
    return std::all_of(m_rows.cbegin(), m_rows.cend(),
                       [&](int index) { return m_selectedIDs.contains(queue.at(index).id); });
}

void QueueListModel::setAllShownSelected(bool selected)
{
    const UploadQueue &queue = m_source();
    for (const int index : m_rows) {
        if (selected)
            m_selectedIDs.insert(queue.at(index).id);
        else
            m_selectedIDs.remove(queue.at(index).id);
    }
    if (!m_rows.empty())
        Q_EMIT dataChanged(this->index(0), this->index(int(m_rows.size()) - 1), {SelectedRole});
    Q_EMIT selectionChanged();
}

void QueueListModel::clearSelection()
{
    if (m_selectedIDs.isEmpty())
        return;
    m_selectedIDs.clear();
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
    Q_EMIT selectionChanged();
}

QSet<QUuid> QueueListModel::selectedFailedIDs() const
{
    // Looked up per selected item, not by a walk over the queue.
    QSet<QUuid> failed;
    const UploadQueue &queue = m_source();
    for (const QUuid &id : m_selectedIDs) {
        const qsizetype index = queue.indexOf(id);
        // Ids stay in the selection after their item leaves the queue; the index check drops them
        // here.
        if (index >= 0 && queue.statusAt(index) == UploadStatus::failed)
            failed.insert(id);
    }
    return failed;
}

int QueueListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows exist only under the invalid root index.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant QueueListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const UploadItem &item = itemAt(index.row());
    switch (role) {
    case Qt::DisplayRole: return item.fileName;
    case Qt::ToolTipRole: return item.fileName;
    case ItemIDRole: return item.id;
    case StatusRole: return int(item.status);
    case ProgressRole: return item.progress;
    case SelectedRole: return m_selectedIDs.contains(item.id);
    default: return {};
    }
}

} // namespace trovara
