#pragma once

#include "core/lumora/upload_item.h"

#include <QHash>
#include <QStyledItemDelegate>

namespace trovara {

// Draws the queue screen's rows: a wide table row, or a stacked card in narrow windows. A row is
// as tall as its message needs (messages wrap, they are never shortened); rows without a message
// cost no measuring, and the lines of a message are remembered per text and width. The checkbox,
// the retry button and the remove button are hit-tested here, and the remove button has its own
// tooltip; the keyboard's current row shows a focus ring.
class QueueItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int wideLayoutMinimumWidth = 980;
    // Heights of rows whose message takes at most two lines.
    static constexpr int wideRowHeight = 66;
    static constexpr int compactRowHeight = 184;

    using QStyledItemDelegate::QStyledItemDelegate;

    static inline const QString removeToolTip = QStringLiteral("Hapus file dari antrean");

    bool isWide() const { return m_wide; }
    void setWide(bool wide);
    // The width rows are laid out in (the list's viewport); messages wrap to it.
    void setRowWidth(int width);
    int rowHeight(const UploadItem &item) const;
    int rowHeight(const UploadItem &item, int rowWidth) const;
    // The status column: 100 wide, or wider when a status label needs more in this font.
    static int statusColumnWidth();

    struct Hits
    {
        QRect checkbox;
        QRect retry;
        QRect remove;
    };
    // Where the controls of a row lie, for a row drawn in `rowRect`.
    Hits hits(const QRect &rowRect, const UploadItem &item) const;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Column widths of the wide table after the file column.
    static constexpr int selectionWidth = 28;
    static constexpr int timeWidth = 105;
    static constexpr int messageWidth = 300;
    static constexpr int actionsWidth = 170;

Q_SIGNALS:
    void selectionToggled(const QUuid &id);
    void retryRequested(const QUuid &id);
    void removeRequested(const QUuid &id);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    void paintWide(QPainter *p, const QRect &rect, const UploadItem &item, bool selected, const QWidget *w) const;
    void paintCompact(QPainter *p, const QRect &rect, const UploadItem &item, bool selected, const QWidget *w) const;
    void paintMessage(QPainter *p, const QRect &rect, const UploadItem &item, const QWidget *w) const;
    void paintActions(QPainter *p, const Hits &hits, const UploadItem &item, const QWidget *w) const;
    // The width a row's message wraps to, and how many lines it takes there.
    int wrapWidth(int rowWidth) const;
    int messageLines(const UploadItem &item, int rowWidth) const;

    bool m_wide = true;
    int m_rowWidth = 0;
    mutable QHash<QString, int> m_lines;
    mutable int m_linesWidth = -1;
    mutable int m_lineStep = 0;
};

// Shared pieces of the queue rows and headers.
namespace QueueRowStyle {
QColor badgeColor(UploadStatus status, const QWidget *widget);
QColor iconColor(UploadStatus status, const QWidget *widget);
QColor rowTint(UploadStatus status, const QWidget *widget);
// "Ukuran tidak diketahui" or the byte count.
QString sizeText(qint64 fileSize);
void paintCheckbox(QPainter *painter, const QRect &rect, bool checked, const QWidget *widget);
// The row's message text: the error message, or the completed note; empty when the row shows none.
QString messageText(const UploadItem &item);
} // namespace QueueRowStyle

} // namespace trovara
