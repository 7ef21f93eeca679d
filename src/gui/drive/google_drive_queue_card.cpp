/*
 * Shows an upload queue as a card: a header with actions and a tally, then either an empty-state
 * text or a progress block above a scrolling list. State flows one way, through apply(), which
 * derives figures from the queue, fills the labels and bars, and hands the queue to the list
 * model. The model keeps the queue in the order given and a separate display order, and the
 * delegate paints each row from the model's roles. The per-row retry button is only painted, so
 * the delegate itself matches clicks, keys and tooltips to it. Requests leave the card as signals,
 * and the new state comes back through the next apply().
 */
#include "gui/drive/google_drive_queue_card.h"

#include "gui/design/adaptive_row.h"
#include "gui/design/linear_progress.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;

namespace {

// Any rank other than 0, 1 or 2 falls to the neutral secondary colour. The widget is passed along
// so the colour is looked up for that widget.
QColor statusColor(const QString &status, const QWidget *w)
{
    switch (GoogleDriveQueueFigures::rank(status)) {
    case 0:
        return systemBlue(w);
    case 1:
        return systemGreen(w);
    case 2:
        return systemRed(w);
    default:
        return secondaryText(w);
    }
}

// The system fonts draw every digit at one width, so figures that change in place stay still.
QFont monospacedDigits(QFont font)
{
    return font;
}

// Shared by the painted label and by retryButtonRect(), which measures it, so the button's width
// follows the text.
const QString kRetry = QStringLiteral("Upload Ulang");

} // namespace

// ---- model

void GoogleDriveQueueListModel::set(const QList<GoogleDriveQueueItem> &queue)
{
    // Each entry is an index into queue, listed by display row: order[0] = 3 means the first row
    // shows queue[3]. The order belongs to this queue alone, so m_queue and m_order must be
    // replaced together.
    std::vector<int> order = GoogleDriveQueueFigures::displayOrder(queue);
    const bool sameCount = order.size() == m_order.size();
    bool sameRows = sameCount;
    // Compares ids row by row as displayed, not by position in the queue. The loop is skipped when
    // the counts differ, which also keeps m_order[i] within range.
    for (size_t i = 0; sameRows && i < order.size(); ++i)
        sameRows = queue[order[i]].id == m_queue[m_order[i]].id;
    // The rows are the same items, though their status or detail may have changed. Announcing only
    // new data keeps the scroll position and the current row, which matters because progress
    // updates pass through here.
    if (sameRows) {
        m_queue = queue;
        m_order = std::move(order);
        // An empty model has no first or last index to announce.
        if (!m_order.empty())
            Q_EMIT dataChanged(index(0), index(int(m_order.size()) - 1));
        return;
    }
    if (sameCount) {
        // Same number of rows in another order: keep the view and its scroll position.
        Q_EMIT layoutAboutToBeChanged();
        m_queue = queue;
        m_order = std::move(order);
        Q_EMIT layoutChanged();
        return;
    }
    // A different number of rows is announced as a full reset, so the view drops its current row
    // and rebuilds.
    beginResetModel();
    m_queue = queue;
    m_order = std::move(order);
    endResetModel();
}

void GoogleDriveQueueListModel::setRetryEnabled(bool enabled)
{
    if (enabled == m_retryEnabled)
        return;
    // The delegate reads this flag straight from the model, not through a role, so a repaint has
    // to be asked for here. All rows are announced, though only failed ones draw a button.
    m_retryEnabled = enabled;
    if (!m_order.empty())
        Q_EMIT dataChanged(index(0), index(int(m_order.size()) - 1));
}

int GoogleDriveQueueListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_order.size());
}

QVariant GoogleDriveQueueListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const GoogleDriveQueueItem &item = itemAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.fileName;
    case ItemIDRole:
        return item.id;
    case StatusRole:
        return item.status;
    case DetailRole:
        return item.detail;
    // Lets the delegate leave out the separator under the bottom row.
    case IsLastRole:
        return index.row() == rowCount() - 1;
    default:
        return {};
    }
}

// ---- delegate

int GoogleDriveQueueDelegate::rowHeight()
{
    // 9 points above and below, the name on one line and the detail on at most two.
    return 18 + QFontMetrics(TrovaraStyle::body()).height() + 2 * QFontMetrics(TrovaraStyle::footnote()).lineSpacing() + 2;
}

// The one source for the button's place: paint(), editorEvent() and helpEvent() must all pass the
// full option.rect, or clicks would miss what is drawn. The 36 covers 26 for icon and gaps on the
// left, 6 on the right and 4 spare. With a label 70 wide the button is 106 wide, and in a row
// spanning 0 to 299 it starts at 299 - 2 - 106 = 191.
QRect GoogleDriveQueueDelegate::retryButtonRect(const QRect &row)
{
    const int width = QFontMetrics(TrovaraStyle::footnote()).horizontalAdvance(kRetry) + 36;
    return QRect(row.right() - 2 - width, row.center().y() - 12, width, 24);
}

// The height is the same whatever the index holds, as the list's uniform item sizes require.
QSize GoogleDriveQueueDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(300, rowHeight());
}

void GoogleDriveQueueDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QWidget *w = option.widget;
    const QString status = index.data(GoogleDriveQueueListModel::StatusRole).toString();
    const bool failed = status == GoogleDriveQueueItem::failed;
    // Unchecked cast: the view must use GoogleDriveQueueListModel directly. A proxy model in
    // between would make this pointer invalid.
    const auto *model = static_cast<const GoogleDriveQueueListModel *>(index.model());
    // Takes off the 9 points above and below that rowHeight() adds.
    const QRect row = option.rect.adjusted(2, 9, -2, -9);
    const qreal dpr = p->device()->devicePixelRatioF();
    const QColor tint = statusColor(status, w);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(withAlpha(systemBlue(w), 0.8), 1.5));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(option.rect).adjusted(1, 2, -1, -2), 6, 6);
    }
    p->drawPixmap(row.left() + 2, row.center().y() - 9, TrovaraStyle::symbol(GoogleDriveQueueFigures::symbolName(status), tint, 18, dpr));

    // right is the edge still free for content. It moves left past the button, if there is one,
    // and then past the status, and what remains up to left belongs to the name and detail.
    int right = row.right();
    if (failed) {
        const QRect button = retryButtonRect(option.rect);
        const bool enabled = model->retryEnabled();
        p->setPen(QPen(quaternary(w), 1));
        p->setBrush(withAlpha(systemGray(w), enabled ? 0.14 : 0.06));
        p->drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        const QColor label = enabled ? primaryText(w) : withAlpha(secondaryText(w), 0.6);
        p->drawPixmap(button.left() + 9, button.center().y() - 6, TrovaraStyle::symbol(QStringLiteral("arrow.clockwise"), label, 12, dpr));
        p->setPen(label);
        p->setFont(TrovaraStyle::footnote());
        p->drawText(button.adjusted(26, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, kRetry);
        right = button.left() - 10;
    }
    const QFontMetrics statusMetrics(TrovaraStyle::footnote());
    const int statusWidth = statusMetrics.horizontalAdvance(status);
    p->setFont(TrovaraStyle::footnote());
    p->setPen(tint);
    p->drawText(QRect(right - statusWidth, row.top(), statusWidth, row.height()), Qt::AlignVCenter | Qt::AlignRight, status);
    // Leaves 18 points between the status and the name or detail.
    right -= statusWidth + 8 + 10;

    // The icon has a slot 22 wide, 2 before its 18 and 2 after, followed by a gap of 10.
    const int left = row.left() + 22 + 10;
    const int textWidth = std::max(0, right - left);
    const QFontMetrics nameMetrics(TrovaraStyle::body());
    const QFontMetrics detailMetrics(TrovaraStyle::footnote());
    const QString detail = index.data(GoogleDriveQueueListModel::DetailRole).toString();
    // One line if the whole detail fits, otherwise two: with textWidth 300, a detail 280 wide
    // takes one line and one of 700 takes two, the second elided. An empty detail takes none, and
    // the name is then centred alone.
    const int detailLines = detail.isEmpty() ? 0 : (detailMetrics.horizontalAdvance(detail) > textWidth ? 2 : 1);
    const int block = nameMetrics.height() + detailLines * detailMetrics.lineSpacing();
    const int top = row.center().y() - block / 2;
    p->setFont(TrovaraStyle::body());
    p->setPen(primaryText(w));
    p->drawText(QRect(left, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                nameMetrics.elidedText(index.data().toString(), Qt::ElideMiddle, textWidth));
    if (detailLines > 0) {
        p->setFont(TrovaraStyle::footnote());
        p->setPen(secondaryText(w));
        QString shown = detail;
        if (detailLines == 2) {
            // Two lines at most: the second is shortened at its end.
            QTextLayout layout(detail, TrovaraStyle::footnote());
            layout.beginLayout();
            QTextLine first = layout.createLine();
            first.setLineWidth(textWidth);
            layout.endLayout();
            const QString firstLine = detail.left(first.textLength());
            const QString rest = detailMetrics.elidedText(detail.mid(first.textLength()).trimmed(), Qt::ElideRight, textWidth);
            shown = firstLine.trimmed() + QLatin1Char('\n') + rest;
        }
        p->drawText(QRect(left, top + nameMetrics.height(), textWidth, detailLines * detailMetrics.lineSpacing()),
                    Qt::AlignLeft | Qt::AlignTop, shown);
    }
    if (!index.data(GoogleDriveQueueListModel::IsLastRole).toBool()) {
        p->setPen(QPen(withAlpha(quaternary(w), 0.5), 1));
        // bottom() is the last pixel row inside the rect, and adding 0.5 hits its centre, so the
        // antialiased line stays one pixel thick.
        p->drawLine(QPointF(option.rect.left() + 2, option.rect.bottom() + 0.5),
                    QPointF(option.rect.right() - 2, option.rect.bottom() + 0.5));
    }
    // Pairs with save() above; the view uses the same painter for the next row, which must not
    // inherit this pen, font or render hint.
    p->restore();
}

// Stands in for a real button: the view passes the row's input events here, and true marks them as
// handled. Rows that have not failed, or a model with retry switched off, let everything through,
// matching the dimmed button in paint().
bool GoogleDriveQueueDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                           const QModelIndex &index)
{
    const auto *queue = static_cast<const GoogleDriveQueueListModel *>(model);
    const bool failed = index.data(GoogleDriveQueueListModel::StatusRole).toString() == GoogleDriveQueueItem::failed;
    if (!failed || !queue->retryEnabled())
        return false;
    // The signal carries the item's id rather than its row, since a later set() can move the item
    // to another row.
    const QUuid id = index.data(GoogleDriveQueueListModel::ItemIDRole).toUuid();
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The mouse has to be released over the painted button, while the keys below act on the
        // row as a whole.
        if (mouse->button() == Qt::LeftButton && retryButtonRect(option.rect).contains(mouse->position().toPoint())) {
            Q_EMIT retryRequested(id);
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            Q_EMIT retryRequested(id);
            return true;
        }
    }
    return false;
}

// Over the button of a failed row the tip explains the retry, even while retry is switched off.
// Elsewhere it gives the full detail, which paint() may have shortened; an empty detail shows no
// tip, because QToolTip hides on empty text.
bool GoogleDriveQueueDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const bool failed = index.data(GoogleDriveQueueListModel::StatusRole).toString() == GoogleDriveQueueItem::failed;
    if (failed && retryButtonRect(option.rect).contains(event->pos()))
        QToolTip::showText(event->globalPos(), QStringLiteral("Coba unggah ulang file ini"), view);
    else
        QToolTip::showText(event->globalPos(), index.data(GoogleDriveQueueListModel::DetailRole).toString(), view);
    return true;
}

// ---- card

GoogleDriveQueueCard::GoogleDriveQueueCard(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // One line when the card is wide enough, else the title, the buttons and the tally stacked.
    m_header = new AdaptiveRow(12, 8);
    auto *title = new SymbolLabel(QStringLiteral("list.bullet.rectangle"), QStringLiteral("Antrean Google Drive"),
                                  TrovaraStyle::headline());
    auto *headerButtons = new QWidget;
    auto *buttons = makeRow(8, headerButtons);
    m_start = new TrovaraButton(QStringLiteral("Mulai Upload"), QStringLiteral("play.fill"), TrovaraButton::Kind::Prominent);
    m_clear = new TrovaraButton(QStringLiteral("Bersihkan Antrean"), QStringLiteral("trash"));
    m_clear->setDestructive(true);
    m_clear->setToolTip(QStringLiteral("Hapus daftar antrean lokal; tidak menghapus foto di komputer atau Google Drive"));
    m_retryFailed = new TrovaraButton(QString(), QStringLiteral("arrow.clockwise"));
    m_retryFailed->setToolTip(QStringLiteral("Masukkan kembali semua file gagal ke antrean upload"));
    buttons->addWidget(m_start);
    buttons->addWidget(m_clear);
    buttons->addWidget(m_retryFailed);
    m_summary = makeTrovaraLabel(QString(), TrovaraStyle::caption(), this, true);
    m_header->addWidget(title, 0, Qt::AlignVCenter);
    m_header->addStretch(1);
    m_header->addWidget(headerButtons, 0, Qt::AlignVCenter);
    m_header->addWidget(m_summary, 0, Qt::AlignVCenter);
    column->addWidget(m_header);

    // Empty state.
    m_empty = new QWidget;
    m_empty->setMinimumHeight(110);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setSpacing(6);
    empty->addStretch(1);
    auto *cloud = new TrovaraSymbolView(QStringLiteral("icloud.and.arrow.up"), 28, &secondaryText);
    cloud->setFixedSize(34, 34);
    empty->addWidget(cloud, 0, Qt::AlignHCenter);
    empty->addWidget(makeTrovaraLabel(QStringLiteral("Belum ada upload"), TrovaraStyle::headline(), m_empty), 0,
                     Qt::AlignHCenter);
    auto *emptyText = makeTrovaraLabel(
        QStringLiteral("Pilih folder sumber atau tambahkan file foto/video. File dibaca di latar belakang dan dimasukkan ke "
                       "antrean; tekan Mulai Upload saat siap."),
        TrovaraStyle::caption(), m_empty, true);
    emptyText->setWordWrap(true);
    emptyText->setAlignment(Qt::AlignHCenter);
    empty->addWidget(emptyText);
    empty->addStretch(1);
    column->addWidget(m_empty);

    // Progress block.
    m_progressBlock = new QWidget;
    auto *progress = new QVBoxLayout(m_progressBlock);
    progress->setContentsMargins(0, 0, 0, 4);
    progress->setSpacing(6);
    auto *titleRow = makeRow(8);
    titleRow->addWidget(makeTrovaraLabel(QStringLiteral("Progres upload"), TrovaraStyle::subheadline(), m_progressBlock));
    titleRow->addStretch(1);
    m_percent = makeTrovaraLabel(QString(), monospacedDigits(TrovaraStyle::systemFont(13, QFont::DemiBold)), m_progressBlock);
    titleRow->addWidget(m_percent);
    progress->addLayout(titleRow);
    m_queueBar = new LinearProgress;
    m_queueBar->setTint(&systemGreen);
    progress->addWidget(m_queueBar);
    auto *countRow = makeRow(8);
    m_uploaded = makeTrovaraLabel(QString(), TrovaraStyle::caption(), m_progressBlock, true);
    m_active = makeTrovaraLabel(QString(), TrovaraStyle::caption(), m_progressBlock);
    countRow->addWidget(m_uploaded);
    countRow->addStretch(1);
    countRow->addWidget(m_active);
    progress->addLayout(countRow);
    auto *parallelRow = makeRow(6);
    parallelRow->addWidget(new TrovaraSymbolView(QStringLiteral("arrow.left.arrow.right"), 11, &systemBlue));
    m_parallel = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), m_progressBlock, true);
    // An explicit minimum replaces the label's minimum size hint, so the layout may make it
    // narrower than its long text. Without it that text would set the least width of the whole
    // card.
    m_parallel->setMinimumWidth(40);
    parallelRow->addWidget(m_parallel, 1);
    parallelRow->addSpacing(4);
    m_totalRate = makeTrovaraLabel(QString(), monospacedDigits(TrovaraStyle::footnote()), m_progressBlock, true);
    parallelRow->addWidget(m_totalRate);
    progress->addLayout(parallelRow);

    m_currentBlock = new QWidget;
    auto *current = new QVBoxLayout(m_currentBlock);
    current->setContentsMargins(0, 4, 0, 0);
    current->setSpacing(5);
    auto *currentRow = makeRow(8);
    m_currentName = makeTrovaraLabel(QString(), TrovaraStyle::caption(), m_currentBlock);
    // File names can be long, so this label also has to be allowed to shrink below its text.
    m_currentName->setMinimumWidth(40);
    currentRow->addWidget(m_currentName, 1);
    m_currentPercent = makeTrovaraLabel(QString(), monospacedDigits(TrovaraStyle::caption()), m_currentBlock);
    currentRow->addWidget(m_currentPercent);
    current->addLayout(currentRow);
    m_currentBar = new LinearProgress;
    m_currentBar->setTint(&systemBlue);
    current->addWidget(m_currentBar);
    auto *bytesRow = makeRow(8);
    m_currentBytes = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), m_currentBlock, true);
    m_currentRate = makeTrovaraLabel(QString(), monospacedDigits(TrovaraStyle::footnote()), m_currentBlock, true);
    bytesRow->addWidget(m_currentBytes);
    bytesRow->addStretch(1);
    bytesRow->addWidget(m_currentRate);
    current->addLayout(bytesRow);
    progress->addWidget(m_currentBlock);
    column->addWidget(m_progressBlock);

    // The list: fixed height, rows drawn only as they scroll into view.
    m_list = new QListView;
    // The view measures one row and reuses that size, so a long queue needs no measuring row by
    // row. This holds only while the delegate's sizeHint() ignores the index.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows cannot be selected; the current row is marked by the focus ring the delegate draws.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAccessibleName(QStringLiteral("Daftar lengkap antrean Google Drive, dapat digulir"));
    m_model = new GoogleDriveQueueListModel(this);
    m_list->setModel(m_model);
    // The view does not take ownership in setItemDelegate(), so the list is made the delegate's
    // parent to have it deleted with the list.
    auto *delegate = new GoogleDriveQueueDelegate(m_list);
    m_list->setItemDelegate(delegate);
    column->addWidget(m_list);

    QObject::connect(m_start, &QAbstractButton::clicked, this, &GoogleDriveQueueCard::startRequested);
    QObject::connect(m_clear, &QAbstractButton::clicked, this, &GoogleDriveQueueCard::clearRequested);
    QObject::connect(m_retryFailed, &QAbstractButton::clicked, this, &GoogleDriveQueueCard::retryFailedRequested);
    QObject::connect(delegate, &GoogleDriveQueueDelegate::retryRequested, this, &GoogleDriveQueueCard::retryRequested);
    // The starting height, in force until the owner calls setListHeight().
    setListHeight(180);
}

bool GoogleDriveQueueCard::headerOnOneLine() const
{
    return m_header->isRow();
}

void GoogleDriveQueueCard::setListHeight(int height)
{
    m_list->setFixedHeight(height);
}

// Refreshes the whole card from one state and keeps no copy of that state outside the list model,
// so it can be called again after any change. Hidden parts get their texts too, and are then
// current when they next appear.
void GoogleDriveQueueCard::apply(const GoogleDriveScreenState &s)
{
    using namespace GoogleDriveControlRules;
    const GoogleDriveQueueFigures figures = GoogleDriveQueueFigures::of(s.queue);
    m_start->setEnabled(startQueueEnabled(s));
    m_clear->setEnabled(clearQueueEnabled(s));
    // Hidden at zero, so a count of (0) in the button's text is not seen.
    m_retryFailed->setVisible(figures.failed > 0);
    m_retryFailed->setText(QStringLiteral("Upload Ulang Gagal (%1)").arg(figures.failed));
    m_retryFailed->setEnabled(retryEnabled(s));
    m_summary->setText(figures.summaryText());

    const bool empty = s.queue.isEmpty();
    // The empty text and the pair of progress block and list exclude each other; exactly one side
    // is visible after each call.
    m_empty->setVisible(empty);
    m_progressBlock->setVisible(!empty);
    m_list->setVisible(!empty);

    const double progress = figures.queueProgress();
    m_percent->setText(figures.percentText());
    setLabelColor(m_percent, progress >= 1 ? systemGreen(this) : systemBlue(this));
    m_queueBar->setValue(progress);
    m_uploaded->setText(figures.uploadedOfTotalText());
    m_active->setVisible(figures.uploading > 0);
    m_active->setText(QStringLiteral("%1 sedang diunggah").arg(figures.uploading));
    setLabelColor(m_active, systemBlue(this));
    m_parallel->setText(QStringLiteral("Upload paralel adaptif: %1 file · mengikuti kecepatan internet")
                            .arg(s.currentUploadConcurrencyLimit));
    m_totalRate->setVisible(s.currentUploadBytesPerSecond > 0);
    m_totalRate->setText(QStringLiteral("Total ") + GoogleDriveQueueFigures::mebibytesPerSecond(s.currentUploadBytesPerSecond));

    // Needs both a running upload and a known total. While the total is still 0, the block stays
    // hidden rather than reading as a size out of nothing.
    m_currentBlock->setVisible(figures.uploading > 0 && s.currentUploadTotalBytes > 0);
    m_currentName->setText(QStringLiteral("Sedang dikirim: ") + s.currentUploadFileName);
    m_currentPercent->setText(GoogleDriveQueueFigures::oneDecimalPercent(s.currentUploadProgress));
    m_currentBar->setValue(s.currentUploadProgress);
    m_currentBytes->setText(GoogleDriveQueueFigures::fileSizeText(s.currentUploadBytesSent) + QStringLiteral(" / ")
                            + GoogleDriveQueueFigures::fileSizeText(s.currentUploadTotalBytes));
    // With no speed measured yet, this line says the session is being prepared or resumed, while
    // the total rate above is hidden in the same case.
    m_currentRate->setText(s.currentUploadBytesPerSecond > 0
                               ? GoogleDriveQueueFigures::mebibytesPerSecond(s.currentUploadBytesPerSecond)
                               : QStringLiteral("Menyiapkan / melanjutkan sesi…"));

    // If the ids and their order are unchanged, these two calls emit nothing beyond dataChanged,
    // so frequent updates during an upload leave the user's scroll position alone.
    m_model->setRetryEnabled(retryEnabled(s));
    m_model->set(s.queue);
}

} // namespace trovara
