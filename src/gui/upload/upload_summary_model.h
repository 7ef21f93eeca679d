#pragma once

#include "gui/upload/upload_items_mirror.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

namespace trovara {

// The upload screen's list of queued files, newest first (items queued at the same moment keep
// the queue's order). Status changes update their rows only.
class UploadSummaryModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using Source = std::function<const QList<UploadItem> &()>;

    static constexpr int rowHeight = 58;

    explicit UploadSummaryModel(Source source, QObject *parent = nullptr);

    void sync();
    const UploadItem &itemAt(int row) const;
    // The list's height for its number of rows: 58 each, within 100 to 320.
    static int listHeight(int count);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void order();

    Source m_source;
    UploadItemsMirror m_mirror;
    std::vector<int> m_rows;
    std::vector<int> m_rowOfIndex;
};

// A row of the upload screen's list: file symbol, name and size, status, and the remove button.
class UploadSummaryDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QRect removeRect(const QRect &rowRect);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    void removeRequested(const QUuid &id);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};

} // namespace trovara
