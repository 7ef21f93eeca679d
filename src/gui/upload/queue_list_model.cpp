#include "gui/upload/queue_list_model.h"

#include <algorithm>
#include <numeric>

namespace trovara {

QueueListModel::QueueListModel(Source source, QObject *parent)
    : QAbstractListModel(parent)
    , m_source(std::move(source))
{
    beginResetModel();
    rebuild();
    endResetModel();
}

QString QueueListModel::nameSortKey(const QString &name)
{
    // Compared as plain text, the key orders names as the queue's natural comparison does: a run
    // of digits becomes '0', its length without leading zeros, then the digits.
    QString key;
    key.reserve(name.size() + 8);
    const qsizetype n = name.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = name.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            qsizetype start = i;
            while (start < n && name.at(start) == QLatin1Char('0'))
                ++start;
            qsizetype end = start;
            while (end < n && name.at(end) >= QLatin1Char('0') && name.at(end) <= QLatin1Char('9'))
                ++end;
            qsizetype runEnd = std::max(end, start);
            while (runEnd < n && name.at(runEnd) >= QLatin1Char('0') && name.at(runEnd) <= QLatin1Char('9'))
                ++runEnd;
            key.append(QLatin1Char('0'));
            key.append(QChar(char16_t(end - start)));
            key.append(QStringView(name).mid(start, end - start));
            i = runEnd;
            continue;
        }
        key.append(c.isLetter() ? c.toCaseFolded() : c);
        ++i;
    }
    return key;
}

void QueueListModel::computeNameRanks(const QList<UploadItem> &items)
{
    const int count = int(items.size());
    std::vector<QString> keys;
    keys.reserve(size_t(count));
    for (const UploadItem &item : items)
        keys.push_back(nameSortKey(item.fileName));
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
    m_nameRank.assign(size_t(count), 0);
    int rank = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        if (k > 0 && keys[size_t(order[k])] != keys[size_t(order[k - 1])])
            ++rank;
        m_nameRank[size_t(order[k])] = rank;
    }
}

std::vector<int> QueueListModel::computeRows() const
{
    const QList<UploadItem> &items = m_source();
    const auto &entries = m_mirror.entries();
    std::vector<int> rows;
    rows.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!filterShows(m_filter, entries[i].status))
            continue;
        if (!m_query.isEmpty() && !items[qsizetype(i)].fileName.contains(m_query, Qt::CaseInsensitive))
            continue;
        rows.push_back(int(i));
    }
    std::sort(rows.begin(), rows.end(), [&](int a, int b) {
        const int ra = QueueFigures::statusRank(entries[size_t(a)].status);
        const int rb = QueueFigures::statusRank(entries[size_t(b)].status);
        if (ra != rb)
            return ra < rb;
        if (m_nameRank[size_t(a)] != m_nameRank[size_t(b)])
            return m_nameRank[size_t(a)] < m_nameRank[size_t(b)];
        return a < b;
    });
    return rows;
}

void QueueListModel::rebuild()
{
    // The queue may have moved on since the last sync; name ranks cost a sort, so they are
    // recomputed only when the items themselves changed.
    const QList<UploadItem> &items = m_source();
    if (m_mirror.update(items).structural || m_nameRank.size() != size_t(items.size()))
        computeNameRanks(items);
    setRows(computeRows());
}

void QueueListModel::setRows(std::vector<int> rows)
{
    m_rows = std::move(rows);
    m_rowOfIndex.assign(m_mirror.entries().size(), -1);
    for (size_t r = 0; r < m_rows.size(); ++r)
        m_rowOfIndex[size_t(m_rows[r])] = int(r);
}

void QueueListModel::sync()
{
    const QList<UploadItem> &items = m_source();
    const UploadItemsMirror::Changes changes = m_mirror.update(items);
    if (changes.structural) {
        beginResetModel();
        computeNameRanks(items);
        setRows(computeRows());
        endResetModel();
        // Items that left the queue leave the selection's failed count too.
        Q_EMIT selectionChanged();
        return;
    }
    if (changes.changed.empty())
        return;
    if (changes.statusChanged)
        applyRows(computeRows(), changes.changed);
    else
        emitRowsChanged(changes.changed);
    Q_EMIT selectionChanged();
}

void QueueListModel::applyRows(std::vector<int> rows, const std::vector<int> &changed)
{
    if (rows == m_rows) {
        emitRowsChanged(changed);
        return;
    }
    if (rows.size() != m_rows.size()) {
        beginResetModel();
        setRows(std::move(rows));
        endResetModel();
        return;
    }
    // Same rows in a new order: move the views' persistent indexes along with their items.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> queueIndexes;
    queueIndexes.reserve(size_t(before.size()));
    for (const QModelIndex &old : before)
        queueIndexes.push_back(old.isValid() ? m_rows[size_t(old.row())] : -1);
    setRows(std::move(rows));
    QModelIndexList after;
    after.reserve(before.size());
    for (size_t k = 0; k < queueIndexes.size(); ++k)
        after.append(queueIndexes[k] < 0 ? QModelIndex() : index(m_rowOfIndex[size_t(queueIndexes[k])]));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    Q_UNUSED(changed);
}

void QueueListModel::emitRowsChanged(const std::vector<int> &storeIndexes)
{
    std::vector<int> rows;
    rows.reserve(storeIndexes.size());
    for (int index : storeIndexes) {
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
    return m_source()[m_rows[size_t(row)]];
}

QList<UploadItem> QueueListModel::filteredItems() const
{
    QList<UploadItem> out;
    out.reserve(qsizetype(m_rows.size()));
    const QList<UploadItem> &items = m_source();
    for (int index : m_rows)
        out.append(items[index]);
    return out;
}

int QueueListModel::rowOf(const QUuid &id) const
{
    const QList<UploadItem> &items = m_source();
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (items[m_rows[r]].id == id)
            return int(r);
    }
    return -1;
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
    if (m_rows.empty())
        return false;
    const QList<UploadItem> &items = m_source();
    return std::all_of(m_rows.cbegin(), m_rows.cend(),
                       [&](int index) { return m_selectedIDs.contains(items[index].id); });
}

void QueueListModel::setAllShownSelected(bool selected)
{
    const QList<UploadItem> &items = m_source();
    for (int index : m_rows) {
        if (selected)
            m_selectedIDs.insert(items[index].id);
        else
            m_selectedIDs.remove(items[index].id);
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
    QSet<QUuid> failed;
    if (m_selectedIDs.isEmpty())
        return failed;
    for (const UploadItem &item : m_source()) {
        if (item.status == UploadStatus::failed && m_selectedIDs.contains(item.id))
            failed.insert(item.id);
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
