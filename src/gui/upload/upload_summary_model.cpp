/*
 * Presents the upload queue as a flat list, newest first, and draws and handles clicks on its
 * rows. The model holds no items: it reads them through m_source at each access and keeps only the
 * sorted order and a mirror of the last seen state. After the queue changes, sync() must run,
 * which either resets the model or announces single rows. The delegate takes items from the model
 * through itemAt() and only signals a removal, leaving the queue to whoever is connected.
 */
#include "gui/upload/upload_summary_model.h"

#include "gui/design/trovara_style.h"
#include "gui/upload/queue_item_delegate.h"
#include "gui/upload/upload_view.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <numeric>

namespace trovara {

using namespace TrovaraColors;

UploadSummaryModel::UploadSummaryModel(Source source, QObject *parent)
    : QAbstractListModel(parent)
    , m_source(std::move(source))
{
    // Primes the mirror, so the first sync() reports only what changed after construction.
    m_mirror.update(m_source());
    order();
}

// Builds two inverse maps: m_rows gives the queue index of a row, m_rowOfIndex the row of a queue
// index. Items created at 10:00, 10:05 and 10:05 give m_rows {1, 2, 0} and m_rowOfIndex {2, 0, 1}.
void UploadSummaryModel::order()
{
    const QList<UploadItem> &items = m_source();
    m_rows.resize(size_t(items.size()));
    std::iota(m_rows.begin(), m_rows.end(), 0);
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [&](int a, int b) { return items[a].createdAt > items[b].createdAt; });
    m_rowOfIndex.assign(m_rows.size(), 0);
    for (size_t r = 0; r < m_rows.size(); ++r)
        m_rowOfIndex[size_t(m_rows[r])] = int(r);
}

void UploadSummaryModel::sync()
{
    const UploadItemsMirror::Changes changes = m_mirror.update(m_source());
    if (changes.structural) {
        // rowCount() reads m_rows, so the rows are rebuilt only between the begin and end calls,
        // as views expect.
        beginResetModel();
        order();
        endResetModel();
        return;
    }
    for (int index : changes.changed) {
        // The mirror reports queue indexes, which have to be turned into rows before they are
        // announced.
        const QModelIndex at = this->index(m_rowOfIndex[size_t(index)]);
        Q_EMIT dataChanged(at, at);
    }
}

// The row is not checked here and must lie within rowCount(). The reference points into the
// source's list, so don't keep it across a change of the queue.
const UploadItem &UploadSummaryModel::itemAt(int row) const
{
    return m_source()[m_rows[size_t(row)]];
}

int UploadSummaryModel::listHeight(int count)
{
    // One row needs 58 but gets 100, three get 174, and six would need 348 but stop at 320.
    return std::clamp(count * rowHeight, 100, 320);
}

int UploadSummaryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant UploadSummaryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const UploadItem &item = itemAt(index.row());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return item.fileName;
    if (role == Qt::UserRole)
        return item.id;
    return {};
}

// Used for both painting and hit testing, so the drawn button and its click area stay together. A
// row 400 wide and 58 high at the origin gives a 22 pixel square at (365, 17).
QRect UploadSummaryDelegate::removeRect(const QRect &rowRect)
{
    return QRect(rowRect.right() - 12 - 22, rowRect.center().y() - 11, 22, 22);
}

QSize UploadSummaryDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {1, UploadSummaryModel::rowHeight};
}

void UploadSummaryDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const UploadSummaryModel *>(index.model());
    if (!model)
        return;
    const UploadItem &item = model->itemAt(index.row());
    const QWidget *w = option.widget;
    const QRect row = option.rect;
    const qreal dpr = w ? w->devicePixelRatioF() : 1.0;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect content = row.adjusted(12, 10, -12, -10);
    p->drawPixmap(QPointF(content.left() + 3.5, content.center().y() - 8.5),
                  TrovaraStyle::symbol(UploadView::iconForFileName(item.fileName), systemBlue(w), 17, dpr));
    const QRect remove = removeRect(row);
    const QFont statusFont = TrovaraStyle::systemFont(13, QFont::Medium);
    const QString status = displayName(item.status);
    // The status is measured first and keeps its full width; the name is elided into what remains.
    // With the button at 365 and a status 60 wide, text runs from 48 to 281, leaving 233 for the
    // name.
    const int statusWidth = QFontMetrics(statusFont).horizontalAdvance(status);
    const int textLeft = content.left() + 24 + 12;
    const int textRight = remove.left() - 12 - statusWidth - 12;
    const QFont nameFont = TrovaraStyle::systemFont(15, QFont::Medium);
    const QFont sizeFont = TrovaraStyle::systemFont(13);
    p->setFont(nameFont);
    p->setPen(primaryText(w));
    p->drawText(QRect(textLeft, content.top(), textRight - textLeft, 20), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(nameFont).elidedText(item.fileName, Qt::ElideMiddle, textRight - textLeft));
    p->setFont(sizeFont);
    p->setPen(secondaryText(w));
    p->drawText(QRect(textLeft, content.top() + 22, textRight - textLeft, 16), Qt::AlignLeft | Qt::AlignVCenter,
                QueueRowStyle::sizeText(item.fileSize));
    p->setFont(statusFont);
    p->drawText(QRect(remove.left() - 12 - statusWidth, row.top(), statusWidth + 1, row.height()),
                Qt::AlignRight | Qt::AlignVCenter, status);
    // The same two statuses make editorEvent() ignore the click, so the faded button matches its
    // behaviour.
    const bool busy = item.status == UploadStatus::preparing || item.status == UploadStatus::uploading;
    if (busy)
        p->setOpacity(0.35);
    p->drawPixmap(QPointF(remove.left() + 2.5, remove.top() + 2.5),
                  TrovaraStyle::symbol(QStringLiteral("xmark.circle.fill"), secondaryText(w), 17, dpr));
    // Restores full opacity for the separator and focus ring that follow.
    p->setOpacity(1);
    // The last row has no separator. On the others it starts 48 in, level with the text.
    if (index.row() + 1 < model->rowCount())
        p->fillRect(QRect(row.left() + 48, row.bottom(), row.width() - 48, 1), quaternary(w));
    if (option.state & QStyle::State_HasFocus)
        TrovaraStyle::paintFocusRing(*p, QRectF(row).adjusted(2, 1, -2, -1), 10, w);
    p->restore();
}

bool UploadSummaryDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                        const QModelIndex &index)
{
    // This check has to come before the cast to QMouseEvent below, which is valid only for mouse
    // events.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *summary = qobject_cast<const UploadSummaryModel *>(model);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (!summary || !removeRect(option.rect).contains(mouse->position().toPoint()))
        return false;
    const UploadItem &item = summary->itemAt(index.row());
    // Returning true without a signal consumes the click, so pressing the faded button of a busy
    // item does nothing.
    if (item.status == UploadStatus::preparing || item.status == UploadStatus::uploading)
        return true;
    Q_EMIT removeRequested(item.id);
    return true;
}

} // namespace trovara
