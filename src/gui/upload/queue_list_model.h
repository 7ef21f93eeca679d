#pragma once

#include "gui/upload/queue_figures.h"
#include "gui/upload/upload_items_mirror.h"

#include <QAbstractListModel>
#include <QSet>
#include <QUuid>

#include <functional>
#include <vector>

namespace trovara {

// The queue screen's list: the items that pass the status filter and the file-name search,
// waiting work first, then failed, duplicates and completed, each by natural file-name order.
// A change of a few items' progress or message updates only their rows; a change of status
// re-sorts an index vector; nothing is rebuilt per row. Also holds the list's selection.
class QueueListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { ItemIDRole = Qt::UserRole + 1, StatusRole, ProgressRole, SelectedRole };

    using Source = std::function<const QList<UploadItem> &()>;

    explicit QueueListModel(Source source, QObject *parent = nullptr);

    // Reads the queue again and reports what changed.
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

    // Natural file-name order key: case folded, runs of digits by value.
    static QString nameSortKey(const QString &fileName);

Q_SIGNALS:
    void selectionChanged();

private:
    void rebuild();
    void setRows(std::vector<int> rows);
    std::vector<int> computeRows() const;
    void computeNameRanks(const QList<UploadItem> &items);
    void applyRows(std::vector<int> rows, const std::vector<int> &changed);
    void emitRowsChanged(const std::vector<int> &storeIndexes);

    Source m_source;
    UploadItemsMirror m_mirror;
    std::vector<int> m_nameRank;
    // Shown row -> queue index, and back (-1 when hidden).
    std::vector<int> m_rows;
    std::vector<int> m_rowOfIndex;
    QueueFilter m_filter = QueueFilter::all;
    QString m_searchText;
    QString m_query;
    QSet<QUuid> m_selectedIDs;
};

} // namespace trovara
