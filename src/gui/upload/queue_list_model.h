#pragma once

#include "core/upload/upload_queue.h"
#include "gui/upload/queue_figures.h"

#include <QAbstractListModel>
#include <QSet>
#include <QUuid>

#include <functional>
#include <vector>

namespace trovara {

// The queue screen's list: the items that pass the status filter and the file-name search,
// waiting work first, then failed, duplicates and completed, each in the queue's natural name
// order (kept by the queue, never sorted here). It follows the queue's feed of changes and tells
// the view only what changed: new items are inserted where they belong, a progress step touches
// only the rows that moved on, a status change moves only its row; only removed items (and a new
// filter or search) lay the list out again. Also holds the list's selection.
class QueueListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { ItemIDRole = Qt::UserRole + 1, StatusRole, ProgressRole, SelectedRole };

    using Source = std::function<const UploadQueue &()>;

    explicit QueueListModel(Source source, QObject *parent = nullptr);

    // Reads what changed in the queue and reports it.
    void sync();

    QueueFilter filter() const { return m_filter; }
    // Empties the selection.
    void setFilter(QueueFilter filter);
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    // The shown item of a row (valid until the next sync).
    const UploadItem &itemAt(int row) const;
    // The row's place in the queue, and a number that changes whenever its item may look
    // different (for the heights the view keeps per item).
    int queueIndexAt(int row) const { return m_rows[size_t(row)]; }
    quint64 revisionAt(int row) const;
    // The shown items in order.
    QList<UploadItem> filteredItems() const;
    // How many rows the list can come to hold: the room the queue has made.
    int rowCapacity() const { return int(m_source().capacity()); }
    int rowOf(const QUuid &id) const;

    // ---- selection
    const QSet<QUuid> &selectedIDs() const { return m_selectedIDs; }
    void setSelected(const QUuid &id, bool selected);
    // Every shown item is selected (and at least one is shown).
    bool allShownSelected() const;
    // Adds or removes exactly the shown items.
    void setAllShownSelected(bool selected);
    void clearSelection();
    // Selected items that are failed, shown or not.
    QSet<QUuid> selectedFailedIDs() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void selectionChanged();

private:
    // Reads the queue's feed; notes which items changed. True when the queue's indexes moved.
    bool consume(UploadQueue::Changes &changes);
    // Lays every row out again from the queue as it is now.
    void rebuild();
    std::vector<int> computeRows() const;
    bool shows(int queueIndex, UploadStatus status) const;
    // Where a queue index goes among the rows, by status rank then name order.
    std::vector<int>::const_iterator rowPosition(int queueIndex, UploadStatus status) const;
    // The row of a queue index, or -1 while it is not shown.
    int rowOfIndex(int queueIndex) const;
    // Inserts the rows of the items appended from `from` on; true when any row came.
    bool insertAppended(qsizetype from);
    // Moves, hides or shows the rows of items whose status changed; true when any row changed.
    bool applyStatusChanges(const std::vector<int> &changed);
    void emitRowsChanged(const std::vector<int> &queueIndexes);

    Source m_source;
    UploadQueue::Cursor m_cursor;
    // Each item's status as the rows were laid out, and its count of changes, by queue index.
    std::vector<UploadStatus> m_seenStatus;
    std::vector<quint32> m_revision;
    // Counts the times the queue's indexes moved, so old revisions never match again.
    quint32 m_epoch = 0;
    // Shown row -> queue index; sorted by status rank, then name rank.
    std::vector<int> m_rows;
    QueueFilter m_filter = QueueFilter::all;
    QString m_searchText;
    QString m_query;
    QSet<QUuid> m_selectedIDs;
};

} // namespace trovara
