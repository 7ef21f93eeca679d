#pragma once

#include <QListView>

namespace trovara {

// The queue screen's list view. Its rows are all one size whatever they show, so a change of an
// item's data only repaints that row; QListView would lay out every row again, which costs a
// queue of 100,000 items milliseconds on each progress step.
class QueueListView : public QListView
{
public:
    using QListView::QListView;

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override
    {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    }
};

} // namespace trovara
