/*
 * Wraps items into lines at their own widths, or into equal columns once a least column width is
 * set. Each arrangement is one pass that either measures or places: heightForWidth() runs it with
 * apply false to learn the height, and setGeometry() runs it with apply true, so both follow the
 * same breaks for the same width. Items that report themselves empty take no room in either. The
 * layout owns its items, and a change to them or to the column width invalidates what Qt has
 * cached.
 */
#include "gui/design/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace trovara {

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing, Qt::Alignment rowAlignment, QWidget *parent)
    : QLayout(parent)
    , m_hSpacing(horizontalSpacing)
    , m_vSpacing(verticalSpacing)
    , m_rowAlignment(rowAlignment)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // Deletes the layout items, not the widgets they stand for; takeAt() returning null on an
    // empty list ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::setLeastColumnWidth(int width)
{
    m_leastColumnWidth = std::max(0, width);
    invalidate();
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    invalidate();
    return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    // Extra width is only of use to columns, where more of them may then fit.
    return m_leastColumnWidth > 0 ? Qt::Horizontal : Qt::Orientations();
}

int FlowLayout::columnWidthFloor() const
{
    int widest = m_leastColumnWidth;
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            widest = std::max(widest, item->sizeHint().width());
    }
    return widest;
}

int FlowLayout::columnsFor(int width) const
{
    if (m_leastColumnWidth <= 0)
        return 1;
    // n columns have n - 1 gaps, so one gap is added before dividing: with a floor of 100 and
    // spacing 10, a width of 320 gives 330 / 110 = 3 columns and 319 gives 2. At least 1, because
    // arrangeColumns() divides by the result.
    return std::max(1, (width + m_hSpacing) / (columnWidthFloor() + m_hSpacing));
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const QRect area(0, 0, std::max(0, width - m.left() - m.right()), 0);
    const int content = m_leastColumnWidth > 0 ? arrangeColumns(area, false) : arrangeRows(area, false);
    return content + m.top() + m.bottom();
}

QSize FlowLayout::minimumSize() const
{
    const QMargins m = contentsMargins();
    const QSize margins(m.left() + m.right(), m.top() + m.bottom());
    if (m_leastColumnWidth > 0) {
        const int floor = columnWidthFloor();
        return {floor + margins.width(), heightForWidth(floor + margins.width())};
    }
    // A line can break before any item, so the widest single minimum is enough.
    QSize size;
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    return size + margins;
}

QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        width += (shown ? m_hSpacing : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
        ++shown;
    }
    if (m_leastColumnWidth > 0) {
        // Every item in a column of its own.
        width = shown * (columnWidthFloor() + m_hSpacing);
        return {width + m.left() + m.right(), heightForWidth(width + m.left() + m.right())};
    }
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    if (m_leastColumnWidth > 0)
        arrangeColumns(area, true);
    else
        arrangeRows(area, true);
}

int FlowLayout::arrangeRows(const QRect &area, bool apply) const
{
    struct Line
    {
        QList<QLayoutItem *> items;
        int width = 0;
        int height = 0;
    };
    QList<Line> lines(1);
    // An item narrowed to the line takes the height its wrapped text needs there.
    const auto fitted = [&](QLayoutItem *item) {
        // Only the width is capped here; the height stays free so that wrapped text can make the
        // item taller.
        QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
        if (item->hasHeightForWidth())
            hint.setHeight(std::max(hint.height(), item->heightForWidth(hint.width())));
        return hint;
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = fitted(item);
        Line &line = lines.last();
        const int needed = line.items.isEmpty() ? hint.width() : line.width + m_hSpacing + hint.width();
        // The first item of a line is taken whatever its width, or a blank line would be left
        // above it. With width 200, spacing 10 and items of 90, 90 and 60, the line grows to 90,
        // then 190, and the third would need 260, so it starts a new line.
        if (!line.items.isEmpty() && needed > area.width()) {
            lines.append(Line{{item}, hint.width(), hint.height()});
            continue;
        }
        line.items.append(item);
        line.width = needed;
        line.height = std::max(line.height, hint.height());
    }
    int y = area.top();
    for (const Line &line : std::as_const(lines)) {
        if (line.items.isEmpty())
            continue;
        if (apply) {
            int x = area.left();
            if (m_rowAlignment & Qt::AlignHCenter)
                x += std::max(0, (area.width() - line.width) / 2);
            for (QLayoutItem *item : line.items) {
                const QSize hint = fitted(item);
                // Lower items are centred in their line: 24 high in a line of 40 starts 8 down.
                item->setGeometry(QRect(QPoint(x, y + (line.height - hint.height()) / 2), hint));
                x += hint.width() + m_hSpacing;
            }
        }
        y += line.height + m_vSpacing;
    }
    // Each line added a gap after itself, so the last one is taken off; with nothing shown y never
    // moved and the result is 0.
    return y - area.top() - (y > area.top() ? m_vSpacing : 0);
}

int FlowLayout::arrangeColumns(const QRect &area, bool apply) const
{
    const int columns = columnsFor(area.width());
    const int cell = std::max(1, (area.width() - (columns - 1) * m_hSpacing) / columns);
    int y = area.top();
    int rowHeight = 0;
    int placed = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        // Counts shown items only, so an empty one leaves no hole in the grid.
        const int column = placed % columns;
        if (column == 0 && placed > 0) {
            y += rowHeight + m_vSpacing;
            rowHeight = 0;
        }
        const QSize hint = item->sizeHint();
        if (apply)
            item->setGeometry(QRect(area.x() + column * (cell + m_hSpacing), y, std::min(hint.width(), cell), hint.height()));
        rowHeight = std::max(rowHeight, hint.height());
        ++placed;
    }
    // y is the top of the last row, whose height has not been added yet.
    return placed ? y + rowHeight - area.top() : 0;
}

} // namespace trovara
