#include "gui/upload/queue_list_model.h"

#include <algorithm>
#include <array>

namespace trovara {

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
    if (!filterShows(m_filter, status))
        return false;
    return m_query.isEmpty() || m_source().at(queueIndex).fileName.contains(m_query, Qt::CaseInsensitive);
}

std::vector<int> QueueListModel::computeRows() const
{
    // One walk of the queue's name order into a bucket per status rank: the rows come out sorted.
    const UploadQueue &queue = m_source();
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

void QueueListModel::setRowIndex()
{
    m_rowOfIndex.assign(m_seenStatus.size(), -1);
    for (size_t r = 0; r < m_rows.size(); ++r)
        m_rowOfIndex[size_t(m_rows[r])] = int(r);
}

void QueueListModel::rebuild()
{
    // The queue may have moved on since the last sync; whatever the feed held is read now.
    const UploadQueue &queue = m_source();
    queue.changesSince(m_cursor);
    m_seenStatus.resize(size_t(queue.size()));
    for (qsizetype i = 0; i < queue.size(); ++i)
        m_seenStatus[size_t(i)] = queue.statusAt(i);
    m_rows = computeRows();
    setRowIndex();
}

std::vector<int>::iterator QueueListModel::rowPosition(int queueIndex, UploadStatus status)
{
    const UploadQueue &queue = m_source();
    const auto key = [&queue](int index, UploadStatus s) { return std::make_pair(QueueFigures::statusRank(s), queue.nameRank(index)); };
    const auto wanted = key(queueIndex, status);
    return std::lower_bound(m_rows.begin(), m_rows.end(), wanted, [this, &key](int row, const auto &value) {
        return key(row, m_seenStatus[size_t(row)]) < value;
    });
}

bool QueueListModel::applyStatusChanges(const std::vector<int> &changed)
{
    const UploadQueue &queue = m_source();
    const auto statusChanged = [&](int index) { return m_seenStatus[size_t(index)] != queue.statusAt(index); };
    // Many at once (a retry of every failed item): one pass over the queue is cheaper.
    constexpr std::ptrdiff_t kOneByOne = 64;
    if (std::count_if(changed.cbegin(), changed.cend(), statusChanged) > kOneByOne) {
        beginResetModel();
        rebuild();
        endResetModel();
        return true;
    }
    std::vector<int> moving;
    bool rowsChanged = false;
    // Items entering or leaving the filter are inserted or removed one by one; the rest move.
    for (const int index : changed) {
        const UploadStatus before = m_seenStatus[size_t(index)];
        const UploadStatus after = queue.statusAt(index);
        if (before == after)
            continue;
        const bool shownBefore = m_rowOfIndex[size_t(index)] >= 0;
        const bool shownAfter = shows(index, after);
        if (shownBefore && shownAfter) {
            moving.push_back(index);
            continue;
        }
        if (shownBefore) {
            const auto at = rowPosition(index, before);
            const int row = int(at - m_rows.begin());
            beginRemoveRows({}, row, row);
            m_rows.erase(at);
            m_seenStatus[size_t(index)] = after;
            // Row numbers are renumbered once at the end; only whether it is shown counts here.
            m_rowOfIndex[size_t(index)] = -1;
            endRemoveRows();
            rowsChanged = true;
        } else {
            m_seenStatus[size_t(index)] = after;
            if (shownAfter) {
                const auto at = rowPosition(index, after);
                const int row = int(at - m_rows.begin());
                beginInsertRows({}, row, row);
                m_rows.insert(at, index);
                m_rowOfIndex[size_t(index)] = row;
                endInsertRows();
                rowsChanged = true;
            }
        }
    }
    if (moving.empty()) {
        if (rowsChanged)
            setRowIndex();
        return rowsChanged;
    }

    // Same rows in a new order: the views' persistent indexes move along with their items.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> persistentItems;
    persistentItems.reserve(size_t(before.size()));
    for (const QModelIndex &old : before)
        persistentItems.push_back(old.isValid() ? m_rows[size_t(old.row())] : -1);
    for (const int index : moving) {
        m_rows.erase(rowPosition(index, m_seenStatus[size_t(index)]));
        m_seenStatus[size_t(index)] = queue.statusAt(index);
        m_rows.insert(rowPosition(index, m_seenStatus[size_t(index)]), index);
    }
    setRowIndex();
    QModelIndexList after;
    after.reserve(before.size());
    for (const int item : persistentItems)
        after.append(item < 0 ? QModelIndex() : this->index(m_rowOfIndex[size_t(item)]));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
}

void QueueListModel::sync()
{
    const UploadQueue &queue = m_source();
    const UploadQueue::Changes changes = queue.changesSince(m_cursor);
    if (changes.reset || changes.appendedFrom < queue.size()) {
        // Items came or went: one pass lays the list out again.
        beginResetModel();
        rebuild();
        endResetModel();
        // Items that left the queue leave the selection's failed count too.
        Q_EMIT selectionChanged();
        return;
    }
    if (changes.edited.empty())
        return;
    const bool rowsChanged = applyStatusChanges(changes.edited);
    emitRowsChanged(changes.edited);
    if (rowsChanged)
        Q_EMIT selectionChanged();
}

void QueueListModel::emitRowsChanged(const std::vector<int> &queueIndexes)
{
    std::vector<int> rows;
    rows.reserve(queueIndexes.size());
    for (const int index : queueIndexes) {
        const int row = m_rowOfIndex[size_t(index)];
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
    clearSelection();
}

void QueueListModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    const QString query = text.trimmed();
    if (query == m_query)
        return;
    m_query = query;
    beginResetModel();
    rebuild();
    endResetModel();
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
    if (index < 0 || size_t(index) >= m_rowOfIndex.size())
        return -1;
    return m_rowOfIndex[size_t(index)];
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
    const int row = rowOf(id);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), {SelectedRole});
    Q_EMIT selectionChanged();
}

bool QueueListModel::allShownSelected() const
{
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
        if (index >= 0 && queue.statusAt(index) == UploadStatus::failed)
            failed.insert(id);
    }
    return failed;
}

int QueueListModel::rowCount(const QModelIndex &parent) const
{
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
