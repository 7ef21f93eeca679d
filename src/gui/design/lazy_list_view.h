#pragma once

#include <QAbstractItemView>

#include <functional>
#include <vector>

namespace trovara {

// A one-column list of rows of different heights for long, busy models. QListView lays every row
// out again after any insertion, move or change of height, asking the delegate for the height of
// each of 100,000 rows; here a row is measured when it comes or its item changes, rows that move
// keep their measure (remembered per item), and the tops of the rows are summed only as far down
// as something is looked at. Rows are as wide as the viewport; the delegate gives their heights.
class LazyListView : public QAbstractItemView
{
    Q_OBJECT
public:
    // What a row shows, for the measure kept per item: `key` names the item (a small number that
    // stays with it while rows move; -1 keeps nothing), `stamp` changes whenever its height may.
    struct RowIdentity
    {
        int key = -1;
        quint64 stamp = 0;
    };
    using IdentityFunction = std::function<RowIdentity(int row)>;

    explicit LazyListView(QWidget *parent = nullptr);

    void setRowIdentity(IdentityFunction identity);
    // Rows wrap their text to the width: a new width measures them again.
    void setHeightsFollowWidth(bool follow) { m_heightsFollowWidth = follow; }
    // Forgets every measure (the delegate's layout or style changed).
    void remeasureAll();
    // Room for `rows` rows (and as many kept measures), taken at once: a long list that comes in
    // pieces would otherwise copy its tables whole each time they grow.
    void reserveRows(int rows);
    // The rows' height together.
    int contentHeight() const;

    void setModel(QAbstractItemModel *model) override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void reset() override;
    void doItemsLayout() override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Measure
    {
        quint64 stamp = 0;
        int height = -1;
    };

    int rowCount() const;
    int measure(int row, const QStyleOptionViewItem &option) const;
    QStyleOptionViewItem measureOption() const;
    // Measures every row again from the kept measures (rows moved or the model was reset).
    void relayout();
    void ensureLayout() const;
    // Tops are summed up to and including `row`.
    void ensureTops(int row) const;
    qint64 top(int row) const;
    // The row covering content position `y`, or -1.
    int rowAtContentY(qint64 y) const;
    void rowsMovedInModel(const QModelIndex &source, int start, int end, const QModelIndex &destination, int row);
    void invalidateFrom(int row);

    IdentityFunction m_identity;
    bool m_heightsFollowWidth = false;
    int m_measuredWidth = -1;
    mutable bool m_layoutPending = true;
    mutable std::vector<int> m_heights;
    // m_tops[r] is where row r begins; valid for rows below m_validTops.
    mutable std::vector<qint64> m_tops;
    mutable int m_validTops = 0;
    mutable qint64 m_total = 0;
    mutable std::vector<Measure> m_measures;
};

} // namespace trovara
