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
// order (kept by the queue, never sorted here). It follows the queue's feed of changes: a
// progress step touches only the rows that moved on, a status change moves only its row; only
// new or removed items lay the list out again, in one pass. Also holds the list's selection.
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
    // The shown items in order.
    QList<UploadItem> filteredItems() const;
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
    // Lays every row out again from the queue as it is now.
    void rebuild();
    std::vector<int> computeRows() const;
    void setRowIndex();
    bool shows(int queueIndex, UploadStatus status) const;
    // Where a queue index goes among the rows, by status rank then name order.
    std::vector<int>::iterator rowPosition(int queueIndex, UploadStatus status);
    // Moves, hides or shows the rows of items whose status changed; true when any row changed.
    bool applyStatusChanges(const std::vector<int> &changed);
    void emitRowsChanged(const std::vector<int> &queueIndexes);

    Source m_source;
    UploadQueue::Cursor m_cursor;
    // Each item's status as the rows were laid out, by queue index.
    std::vector<UploadStatus> m_seenStatus;
    // Shown row -> queue index, and back (-1 when hidden).
    std::vector<int> m_rows;
    std::vector<int> m_rowOfIndex;
    QueueFilter m_filter = QueueFilter::all;
    QString m_searchText;
    QString m_query;
    QSet<QUuid> m_selectedIDs;
};

} // namespace trovara
