/*
 * Packs items from left to right into lines as wide as the given rectangle and centres each item
 * vertically in its line. arrange does both the measuring and the placing: heightForWidth runs it
 * without applying, setGeometry runs it with applying, so the promised height and the real
 * positions come from the same rules. Empty items, such as hidden widgets, take neither room nor
 * spacing.
 */
#include "gui/runner_admin/runner_admin_flow_layout.h"

#include <QWidget>

namespace trovara {

RunnerAdminFlowLayout::RunnerAdminFlowLayout(int horizontalSpacing, int verticalSpacing, Qt::Alignment rowAlignment)
    : m_hSpacing(horizontalSpacing)
    , m_vSpacing(verticalSpacing)
    , m_rowAlignment(rowAlignment)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items and the base class does not know m_items, so they are deleted here.
// takeAt returns null once the list is empty, which ends the loop.
RunnerAdminFlowLayout::~RunnerAdminFlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void RunnerAdminFlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *RunnerAdminFlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

// The largest single item sets the minimum, as lines can shrink to one item each.
QSize RunnerAdminFlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Measures everything on one unwrapped line: items 100 and 60 wide with a spacing of 10 give 170.
QSize RunnerAdminFlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        width += (width ? m_hSpacing : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void RunnerAdminFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int RunnerAdminFlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Line
    {
        QList<QLayoutItem *> items;
        int width = 0;
        int height = 0;
    };
    QList<Line> lines(1);
    // An item narrowed to the line takes the height its wrapped text needs there.
    const auto fitted = [&](QLayoutItem *item) {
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
        // With 200 available and a spacing of 10, items of 90, 90 and 50 need 90, 190 and then
        // 250, so the third starts a new line.
        const int needed = line.items.isEmpty() ? hint.width() : line.width + m_hSpacing + hint.width();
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
                item->setGeometry(QRect(QPoint(x, y + (line.height - hint.height()) / 2), hint));
                x += hint.width() + m_hSpacing;
            }
        }
        y += line.height + m_vSpacing;
    }
    const QMargins m = contentsMargins();
    // Takes off the spacing added after the last line: lines of 20 and 30 with a spacing of 8
    // advance y by 66 and yield 58.
    return y - area.top() - (y > area.top() ? m_vSpacing : 0) + m.top() + m.bottom();
}

} // namespace trovara
