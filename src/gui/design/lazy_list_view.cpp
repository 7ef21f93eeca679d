/*
 * Shows a model's rows as one vertical list of varying heights, scrolled by the pixel and painted
 * only where needed. Heights come from the delegate through measure(), which remembers them by row
 * identity, so summing the rows again need not ask the delegate again. Each row has a height,
 * their sum sets the scroll range, and the row tops are running sums worked out only as far down
 * as something asks. Model changes patch the heights and cut back the valid tops, or mark the
 * layout pending; ensureLayout() then rebuilds it before the next lookup. Positions in the content
 * are 64-bit, and the scroll bar's value turns them into viewport positions.
 */
#include "gui/design/lazy_list_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace trovara {

LazyListView::LazyListView(QWidget *parent)
    : QAbstractItemView(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void LazyListView::setRowIdentity(IdentityFunction identity)
{
    m_identity = std::move(identity);
    // Measures stored under the old function's keys mean nothing to the new one, so they all go.
    remeasureAll();
}

void LazyListView::setModel(QAbstractItemModel *model)
{
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
    QAbstractItemView::setModel(model);
    m_layoutPending = true;
    if (!model)
        return;
    // Rows that moved keep their measures; the rows are summed again when next looked at.
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] {
        m_layoutPending = true;
        updateGeometries();
        viewport()->update();
    });
    connect(model, &QAbstractItemModel::rowsMoved, this, &LazyListView::rowsMovedInModel);
    // The heights were already taken out in rowsAboutToBeRemoved(), but the scroll range waits
    // until now: before this the model still counts the old rows, and ensureLayout() would see a
    // mismatch and rebuild everything.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        updateGeometries();
        viewport()->update();
    });
}

int LazyListView::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

QStyleOptionViewItem LazyListView::measureOption() const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The delegate gets the real width, so it can wrap text to it; the height is what is being
    // asked for.
    option.rect = QRect(0, 0, viewport()->width(), 0);
    return option;
}

// Returns the remembered height while the row's stamp is unchanged, so the identity function must
// give a new stamp whenever the content that sets the height changes. A negative key means the row
// is measured afresh each time. Keys index a vector directly, so its size follows the largest key,
// not the number of rows.
int LazyListView::measure(int row, const QStyleOptionViewItem &option) const
{
    const RowIdentity identity = m_identity ? m_identity(row) : RowIdentity{};
    if (identity.key >= 0 && size_t(identity.key) < m_measures.size()) {
        const Measure &known = m_measures[size_t(identity.key)];
        if (known.height >= 0 && known.stamp == identity.stamp)
            return known.height;
    }
    const QModelIndex index = model()->index(row, 0, rootIndex());
    const int height = std::max(0, itemDelegateForIndex(index)->sizeHint(option, index).height());
    if (identity.key >= 0) {
        if (size_t(identity.key) >= m_measures.size()) {
            // Grown by half, within the room reserved while it lasts.
            size_t grown = std::max(size_t(identity.key) + 1, m_measures.size() * 3 / 2);
            // With 100 entries, room for 120 and key 100, growing by half would ask for 150 and
            // reallocate; stopping at 120 still holds the key and uses the reserved room.
            if (grown > m_measures.capacity() && size_t(identity.key) < m_measures.capacity())
                grown = m_measures.capacity();
            m_measures.resize(grown);
        }
        m_measures[size_t(identity.key)] = Measure{identity.stamp, height};
    }
    return height;
}

void LazyListView::remeasureAll()
{
    m_measures.clear();
    m_layoutPending = true;
    updateGeometries();
    viewport()->update();
}

void LazyListView::reserveRows(int rows)
{
    const size_t room = size_t(std::max(rows, 0));
    m_heights.reserve(room);
    m_tops.reserve(room);
    m_measures.reserve(room);
}

// Measures every row for the total but sums no tops; ensureTops() does that later. The width is
// noted so that resizeEvent() can tell whether the heights still fit it.
void LazyListView::relayout()
{
    const int rows = rowCount();
    m_heights.assign(size_t(rows), 0);
    m_tops.assign(size_t(rows), 0);
    m_total = 0;
    const QStyleOptionViewItem option = measureOption();
    for (int row = 0; row < rows; ++row) {
        m_heights[size_t(row)] = measure(row, option);
        m_total += m_heights[size_t(row)];
    }
    m_validTops = 0;
    m_measuredWidth = viewport()->width();
    m_layoutPending = false;
}

void LazyListView::ensureLayout() const
{
    // The count check also catches a model whose rows changed before this view updated its
    // heights.
    if (m_layoutPending || int(m_heights.size()) != rowCount())
        const_cast<LazyListView *>(this)->relayout();
}

void LazyListView::invalidateFrom(int row)
{
    // Tops before `row` stay good, since a top depends only on the heights above it. The mark only
    // ever moves up here; ensureTops() moves it down again.
    m_validTops = std::min(m_validTops, std::max(0, row));
}

// Keeps the rule that m_tops is correct for every row below m_validTops. Each top needs the one
// before it, so summing resumes at the mark; heights of 20, 30 and 25 give tops 0, 20 and 50.
// `row` must lie within m_heights.
void LazyListView::ensureTops(int row) const
{
    for (int r = m_validTops; r <= row; ++r)
        m_tops[size_t(r)] = r == 0 ? 0 : m_tops[size_t(r - 1)] + m_heights[size_t(r - 1)];
    m_validTops = std::max(m_validTops, row + 1);
}

qint64 LazyListView::top(int row) const
{
    ensureTops(row);
    return m_tops[size_t(row)];
}

int LazyListView::rowAtContentY(qint64 y) const
{
    ensureLayout();
    // -1 stands for both above the first row and below the last; callers choose what each means
    // for them.
    if (y < 0 || y >= m_total || m_heights.empty())
        return -1;
    // Sum further down only as far as needed, then search what is summed.
    while (m_validTops < int(m_heights.size())) {
        const int last = m_validTops - 1;
        if (last >= 0 && m_tops[size_t(last)] + m_heights[size_t(last)] > y)
            break;
        // Goes on in steps of about 256 rows, so looking near the top of a long list leaves the
        // rest unsummed.
        ensureTops(std::min(int(m_heights.size()) - 1, std::max(last, 0) + 256));
    }
    const auto end = m_tops.cbegin() + m_validTops;
    // Finds the last row starting at or above y. Rows of no height share a top with the next one
    // and are passed over: heights 20, 0 and 30 give tops 0, 20 and 20, and y = 20 finds row 2.
    const auto after = std::upper_bound(m_tops.cbegin(), end, y);
    return int(after - m_tops.cbegin()) - 1;
}

int LazyListView::contentHeight() const
{
    ensureLayout();
    // Scroll bars count in int, so a taller content is cut to the largest int rather than wrapping
    // round to a negative range.
    return int(std::min<qint64>(m_total, std::numeric_limits<int>::max()));
}

QRect LazyListView::visualRect(const QModelIndex &index) const
{
    ensureLayout();
    if (!index.isValid() || index.parent() != rootIndex() || index.row() >= int(m_heights.size()))
        return {};
    const int row = index.row();
    return QRect(0, int(top(row) - verticalOffset()), viewport()->width(), m_heights[size_t(row)]);
}

QModelIndex LazyListView::indexAt(const QPoint &point) const
{
    if (!model())
        return {};
    const int row = rowAtContentY(qint64(point.y()) + verticalOffset());
    if (row < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    return model()->index(row, 0, rootIndex());
}

void LazyListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const QRect rect = visualRect(index);
    // Also leaves here for a row of no height, whose rectangle isn't valid.
    if (!rect.isValid())
        return;
    const int height = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    const int value = bar->value();
    // Back from viewport to content position, which is what the scroll bar holds. Values outside
    // its range are clamped by the bar, so no case below checks the ends.
    const int rowTop = rect.top() + value;
    switch (hint) {
    case PositionAtTop:
        bar->setValue(rowTop);
        break;
    case PositionAtBottom:
        bar->setValue(rowTop + rect.height() - height);
        break;
    case PositionAtCenter:
        bar->setValue(rowTop - (height - rect.height()) / 2);
        break;
    case EnsureVisible:
        // A row taller than the viewport is aligned by its top, so its start is seen. Otherwise
        // the least movement is made: with a viewport of 300, scrolled to 100, a row 40 high at
        // 280 has its content top at 380, and the bar goes to 380 + 40 - 300 = 120.
        if (rect.top() < 0 || rect.height() > height)
            bar->setValue(rowTop);
        else if (rect.bottom() >= height)
            bar->setValue(rowTop + rect.height() - height);
        break;
    }
}

void LazyListView::reset()
{
    QAbstractItemView::reset();
    // The measures are kept, so rows whose key and stamp are unchanged aren't measured again.
    m_layoutPending = true;
    updateGeometries();
    viewport()->update();
}

void LazyListView::doItemsLayout()
{
    ensureLayout();
    QAbstractItemView::doItemsLayout();
}

QModelIndex LazyListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = rowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    int row = current.row();
    const int page = std::max(1, viewport()->height());
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        row = std::max(0, row - 1);
        break;
    case MoveDown:
    case MoveNext:
        row = std::min(rows - 1, row + 1);
        break;
    case MovePageUp: {
        // A page is a viewport height in pixels, not a number of rows: from a row at 1000 with a
        // viewport of 300, this lands on the row that covers 700. Past the first or last row the
        // cursor stops there.
        const int at = rowAtContentY(std::max<qint64>(0, top(row) - page));
        row = at < 0 ? 0 : at;
        break;
    }
    case MovePageDown: {
        const int at = rowAtContentY(top(row) + page);
        row = at < 0 ? rows - 1 : at;
        break;
    }
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    return model()->index(row, 0, rootIndex());
}

int LazyListView::horizontalOffset() const
{
    return 0;
}

int LazyListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool LazyListView::isIndexHidden(const QModelIndex &) const
{
    return false;
}

void LazyListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    const int first = rowAtContentY(qint64(rect.top()) + verticalOffset());
    int last = rowAtContentY(qint64(rect.bottom()) + verticalOffset());
    // A rectangle that starts outside the rows still passes its command on with an empty
    // selection, so a command that clears does clear.
    if (first < 0) {
        selectionModel()->select(QItemSelection(), command);
        return;
    }
    if (last < 0)
        last = rowCount() - 1;
    selectionModel()->select(QItemSelection(model()->index(first, 0, rootIndex()), model()->index(last, 0, rootIndex())),
                             command);
}

QRegion LazyListView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    // Only rows on screen are joined into the region, so selecting a whole long list costs no more
    // than one screenful.
    const int first = rowAtContentY(verticalOffset());
    const int last = rowAtContentY(qint64(verticalOffset()) + viewport()->height() - 1);
    if (first < 0)
        return region;
    const int end = last < 0 ? rowCount() - 1 : last;
    for (const QItemSelectionRange &range : selection) {
        for (int row = std::max(range.top(), first); row <= std::min(range.bottom(), end); ++row)
            region += visualRect(model()->index(row, 0, rootIndex()));
    }
    return region;
}

void LazyListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // A pending layout will measure these rows anyway, and the heights held now may not match the
    // model.
    if (m_layoutPending || !topLeft.isValid() || !bottomRight.isValid()) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // Only the changed rows are measured again; a row that grew moves the rows below it.
    ensureLayout();
    const QStyleOptionViewItem option = measureOption();
    bool heightChanged = false;
    const int last = std::min(bottomRight.row(), int(m_heights.size()) - 1);
    for (int row = topLeft.row(); row <= last; ++row) {
        const int height = measure(row, option);
        int &known = m_heights[size_t(row)];
        if (height == known)
            continue;
        m_total += height - known;
        known = height;
        // The row's own top is unaffected, so only those below are summed again. If row 3 grows
        // from 20 to 50, the total rises by 30 and the tops from row 4 on are dropped.
        invalidateFrom(row + 1);
        heightChanged = true;
    }
    if (heightChanged) {
        updateGeometries();
        viewport()->update();
        return;
    }
    // Rows out of sight need no repaint.
    const qint64 shownTop = verticalOffset();
    const int firstShown = rowAtContentY(shownTop);
    int lastShown = rowAtContentY(shownTop + viewport()->height() - 1);
    // Here -1 means the content ends above the bottom of the viewport, so the last row is the last
    // shown.
    if (lastShown < 0)
        lastShown = int(m_heights.size()) - 1;
    if (firstShown >= 0 && bottomRight.row() >= firstShown && topLeft.row() <= lastShown)
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void LazyListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex() || m_layoutPending)
        return;
    const QStyleOptionViewItem option = measureOption();
    std::vector<int> added;
    added.reserve(size_t(end - start + 1));
    for (int row = start; row <= end; ++row) {
        added.push_back(measure(row, option));
        m_total += added.back();
    }
    // Total, heights and the size of m_tops must be in step before updateGeometries(), which reads
    // them through contentHeight().
    m_heights.insert(m_heights.begin() + start, added.cbegin(), added.cend());
    m_tops.resize(m_heights.size());
    invalidateFrom(start);
    updateGeometries();
    // Rows that come below what is shown change nothing on screen but the scroll bar.
    const int lastShown = rowAtContentY(qint64(verticalOffset()) + viewport()->height() - 1);
    if (lastShown < 0 || start <= lastShown)
        viewport()->update();
}

void LazyListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (parent != rootIndex() || m_layoutPending || end >= int(m_heights.size()))
        return;
    // The heights must come off the total before they are erased. The model still holds the rows
    // at this point.
    for (int row = start; row <= end; ++row)
        m_total -= m_heights[size_t(row)];
    m_heights.erase(m_heights.begin() + start, m_heights.begin() + end + 1);
    m_tops.resize(m_heights.size());
    invalidateFrom(start);
}

void LazyListView::rowsMovedInModel(const QModelIndex &source, int start, int end, const QModelIndex &destination, int row)
{
    if (m_layoutPending || source != rootIndex() || destination != rootIndex() || end >= int(m_heights.size())) {
        m_layoutPending = true;
        return;
    }
    const std::vector<int> moved(m_heights.begin() + start, m_heights.begin() + end + 1);
    m_heights.erase(m_heights.begin() + start, m_heights.begin() + end + 1);
    // The model gives the destination as counted before the move, so a move downwards loses the
    // rows taken out above it: rows 2 to 3 moved to 6 go in at 4. The total is unchanged, so the
    // scroll range needs no update.
    const int at = row > end ? row - int(moved.size()) : row;
    m_heights.insert(m_heights.begin() + at, moved.cbegin(), moved.cend());
    invalidateFrom(std::min(start, at));
    viewport()->update();
}

void LazyListView::updateGeometries()
{
    const int height = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(20);
    bar->setPageStep(std::max(1, height));
    // The bar's value is the content position at the top of the viewport: 1000 of content in 300
    // of viewport scrolls to 700 at most. contentHeight() also carries out a pending layout.
    bar->setRange(0, std::max(0, contentHeight() - height));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void LazyListView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    // The viewport's width is compared, not the view's, since a scroll bar coming or going changes
    // it too.
    if (m_heightsFollowWidth && viewport()->width() != m_measuredWidth)
        remeasureAll();
    else
        updateGeometries();
}

void LazyListView::paintEvent(QPaintEvent *event)
{
    ensureLayout();
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const qint64 offset = verticalOffset();
    const QRect area = event->rect();
    // Starts at the row under the top of the area to repaint and stops past its bottom, so the
    // cost follows the area and not the length of the list.
    int row = rowAtContentY(offset + area.top());
    if (row < 0)
        return;
    const QModelIndex current = currentIndex();
    const int width = viewport()->width();
    const int rows = int(m_heights.size());
    for (; row < rows; ++row) {
        const qint64 rowTop = top(row) - offset;
        if (rowTop > area.bottom())
            break;
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = QRect(0, int(rowTop), width, m_heights[size_t(row)]);
        // Set afresh for each row, or focus and selection would carry over from the row before.
        option.state = isEnabled() ? QStyle::State_Enabled : QStyle::State_None;
        if (index == current && hasFocus())
            option.state |= QStyle::State_HasFocus;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

} // namespace trovara
