#pragma once

#include "core/dashboard/dashboard_activity.h"
#include "core/lumora/upload_item.h"
#include "core/upload/upload_queue.h"
#include "gui/design/lazy_list_view.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

namespace trovara {

// How the activity list shows one upload state: its colour, the text before the file name and
// the word of its badge.
struct ActivityStatusLook
{
    QColor color;
    QString prefix;
    QString badge;

    static ActivityStatusLook of(UploadStatus status, const QWidget *widget);
};

// The recent items as rows: queued items read from the queue where they stand, archived copies
// from the store's dashboard list. A new selection with the same rows only repaints them; rows
// that moved or came are laid out again by the view from the heights it keeps per item.
class ActivityListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QueueSource = std::function<const UploadQueue &()>;
    using Row = DashboardActivity::Row;

    explicit ActivityListModel(QObject *parent = nullptr);

    void setQueue(QueueSource queue) { m_queue = std::move(queue); }
    // Rows of archived copies only, in the given order.
    void setItems(QList<UploadItem> items);
    // Gives back the rows shown before, so their memory can be used again.
    std::vector<Row> setRows(QList<UploadItem> archived, std::vector<Row> rows);
    int count() const { return int(m_rows.size()); }
    const UploadItem &item(int row) const;
    // For the heights the view keeps: queued and archived rows take alternate keys.
    LazyListView::RowIdentity identity(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QueueSource m_queue;
    QList<UploadItem> m_archived;
    std::vector<Row> m_rows;
};

// Draws a row: the status dot, the time, the line text (two lines at most) and the badge, with a
// divider under it.
class ActivityRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The row's height at `width` for an item; rows are laid out the same way they are painted.
    static int rowHeight(const UploadItem &item, int width, const QWidget *widget);
};

// The scrolling list of recent items, at most 240 pixels high and only as high as its rows need
// below that.
class ActivityListView : public LazyListView
{
    Q_OBJECT
public:
    explicit ActivityListView(ActivityListModel *model, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Recomputes the height it asks for (after the items or the width changed).
    void updateHeight();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ActivityListModel *m_model;
    int m_wantedHeight = 0;
};

} // namespace trovara
