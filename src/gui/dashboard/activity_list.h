#pragma once

#include "core/lumora/upload_item.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>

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

// The recent items as rows. A new list with the same items in the same order only repaints the
// rows that changed, so an upload run's progress does not rebuild a long list.
class ActivityListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setItems(QList<UploadItem> items);
    // Rows for the items of `all` at `positions`, in that order; `all` is shared, not copied.
    void setItems(QList<UploadItem> all, QList<qsizetype> positions);
    int count() const { return int(m_rows.size()); }
    const UploadItem &item(int row) const { return m_all.at(m_rows.at(row)); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<UploadItem> m_all;
    QList<qsizetype> m_rows;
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
    // The same, remembered per item until its text or the width changes: a long list is laid out
    // again after every change of the run, and only the changed rows need their text measured.
    int cachedRowHeight(const UploadItem &item, int width, const QWidget *widget) const;
    void forgetHeightsBeyond(qsizetype count) const;

private:
    struct Height
    {
        UploadStatus status;
        QString fileName;
        int width = 0;
        int height = 0;
    };
    mutable QHash<QUuid, Height> m_heights;
};

// The scrolling list of recent items, laid out lazily, at most 240 pixels high and only as high as
// its rows need below that.
class ActivityListView : public QListView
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
    ActivityRowDelegate *m_delegate;
    int m_wantedHeight = 0;
};

} // namespace trovara
