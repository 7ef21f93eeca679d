#pragma once

#include <QAbstractItemDelegate>
#include <QListView>

namespace trovara {

// The queue screen's list view. A change of an item's data repaints only its row unless the row's
// height changed (a message that now wraps): QListView would lay out every row again, which costs a
// queue of 100,000 items milliseconds on each progress step.
class QueueListView : public QListView
{
public:
    using QListView::QListView;

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override
    {
        if (rowHeightsChanged(topLeft, bottomRight))
            QListView::dataChanged(topLeft, bottomRight, roles);
        else
            QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    }

private:
    // A row's laid-out height is where the next row (or the content) begins; the item's own rect
    // already has the new size and cannot tell.
    bool rowHeightsChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight) const
    {
        if (!topLeft.isValid() || !bottomRight.isValid())
            return true;
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const int rows = model()->rowCount(rootIndex());
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
            const QModelIndex index = model()->index(row, 0, rootIndex());
            const int top = rectForIndex(index).top();
            const int next = row + 1 < rows ? rectForIndex(model()->index(row + 1, 0, rootIndex())).top()
                                            : contentsSize().height();
            if (itemDelegateForIndex(index)->sizeHint(option, index).height() != next - top - spacing())
                return true;
        }
        return false;
    }
};

} // namespace trovara
