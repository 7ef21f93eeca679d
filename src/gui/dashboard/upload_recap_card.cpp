/*
 * Paints the upload history as a hand-drawn table and sets it in a card with a period picker. The
 * card receives a range and its runs through showRuns(), which sets the texts, puts a notice in
 * place of the table when there are no runs, and passes changed runs on to the table. The card
 * then fits the table to its own width, after new runs and after a resize, and takes the
 * scroller's height from the result. A period picked by the user leaves as the rangeChosen signal;
 * the table keeps its rows until showRuns() is called.
 */
#include "gui/dashboard/upload_recap_card.h"

#include "core/dashboard/dashboard_formats.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace trovara {

namespace {

// Text widths by column, in the order of titles() and cells(), so the three must change together.
// They add up to 720; with kPadding on both sides of the six columns the whole table is 804 wide.
constexpr int kWidths[6] = {140, 165, 90, 105, 115, 105};
constexpr int kTreeColumn = 1;
constexpr int kPadding = 7;
constexpr int kHeaderPadding = 9;
constexpr int kRowPadding = 10;
constexpr int kMinimumWidth = 720;

// fitTo() measures the title with the same font paintEvent() draws it in, so a title that fits
// there is not cut here.
QFont cellFont(int column, bool header)
{
    if (header)
        return TrovaraStyle::systemFont(TrovaraStyle::footnote().pixelSize(), QFont::Bold);
    return column == 1 ? TrovaraStyle::systemFont(TrovaraStyle::footnote().pixelSize(), QFont::DemiBold)
                       : TrovaraStyle::footnote();
}

// Header and rows both build on this height, in sizeHint() as in paintEvent(), which keeps the
// reserved and the painted heights equal.
int lineHeight()
{
    return QFontMetrics(TrovaraStyle::footnote()).height();
}

} // namespace

// ---- table

UploadRecapTable::UploadRecapTable(QWidget *parent)
    : QWidget(parent)
    , m_treeWidth(kWidths[kTreeColumn])
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int UploadRecapTable::columnWidth(int column) const
{
    return column == kTreeColumn ? m_treeWidth : kWidths[column];
}

// With the tree column at 121 the sum is 121 + 14 + 625 = 760. The floor of 720 takes effect once
// that column is narrower than 81.
int UploadRecapTable::tableWidth() const
{
    int width = 0;
    for (int column = 0; column < 6; ++column)
        width += columnWidth(column) + 2 * kPadding;
    return std::max(width, kMinimumWidth);
}

void UploadRecapTable::fitTo(int width)
{
    // The title whole, with a little room: the cut of a text measures a touch wider than its advance.
    const int title = QFontMetrics(cellFont(kTreeColumn, true)).horizontalAdvance(titles().at(kTreeColumn)) + kPadding;
    int others = 0;
    for (int column = 0; column < 6; ++column)
        others += column == kTreeColumn ? 0 : kWidths[column] + 2 * kPadding;
    // Where even the narrowest Canopy column leaves the table wider than its card, the table
    // scrolls anyway, and the column keeps its whole width.
    const int room = width - others - 2 * kPadding;
    // A card 760 wide leaves 760 - 625 - 14 = 121, which the column takes if its title fits in
    // that. From 804 on it has its full 165, and with less room than the title needs it returns to
    // 165.
    const int tree = room < title ? kWidths[kTreeColumn] : std::min(room, kWidths[kTreeColumn]);
    if (tree == m_treeWidth)
        return;
    // Stored before the resize, because sizeHint() reads it through tableWidth().
    m_treeWidth = tree;
    setFixedSize(sizeHint());
    update();
}

// Each column takes its width plus padding on both sides, so the first box starts at 7 and the
// second at 140 + 14 + 7 = 161.
QList<QRect> UploadRecapTable::columnBoxes() const
{
    QList<QRect> boxes;
    int x = 0;
    for (int column = 0; column < 6; ++column) {
        boxes.append(QRect(x + kPadding, 0, columnWidth(column), height()));
        x += columnWidth(column) + 2 * kPadding;
    }
    return boxes;
}

const QStringList &UploadRecapTable::titles()
{
    static const QStringList titles{QStringLiteral("Tanggal & waktu"), QStringLiteral("Tree / Event"),
                                    QStringLiteral("Total Foto"),      QStringLiteral("Waktu Upload"),
                                    QStringLiteral("Rata-rata / Foto"), QStringLiteral("Harga / Foto")};
    return titles;
}

// paintEvent() pairs these with the columns by index alone, so their order has to be that of
// titles().
QStringList UploadRecapTable::cells(const UploadHistoryEntry &entry)
{
    return {DashboardFormats::dateText(entry.startedAt),
            entry.treeName,
            QString::number(entry.totalUploaded),
            DashboardFormats::formatDuration(entry.uploadDuration),
            DashboardFormats::formatDuration(entry.averagePerPhoto),
            DashboardFormats::formatPrice(entry.pricePerPhoto)};
}

void UploadRecapTable::setEntries(QList<UploadHistoryEntry> entries)
{
    m_entries = std::move(entries);
    // The height grows with the number of runs, so the fixed size is set again once the list is
    // replaced.
    setFixedSize(sizeHint());
    update();
}

QSize UploadRecapTable::sizeHint() const
{
    const int header = lineHeight() + 2 * kHeaderPadding;
    // The extra pixel is the line under the row. paintEvent() steps down by the same amount; if
    // the two differed, the last rows would be cut or leave a gap.
    const int row = lineHeight() + 2 * kRowPadding + 1;
    return {tableWidth(), header + int(m_entries.size()) * row};
}

void UploadRecapTable::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const int header = lineHeight() + 2 * kHeaderPadding;
    p.fillRect(QRect(0, 0, width(), header), TrovaraColors::quaternary(this));
    const QList<QRect> columns = columnBoxes();
    auto drawRow = [&](const QStringList &texts, int top, int height, bool isHeader) {
        for (int column = 0; column < 6; ++column) {
            const QFont font = cellFont(column, isHeader);
            p.setFont(font);
            const QRect box(columns.at(column).left(), top, columns.at(column).width(), height);
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(font).elidedText(texts.value(column), Qt::ElideRight, box.width()));
        }
    };
    p.setPen(TrovaraColors::secondaryText(this));
    drawRow(titles(), 0, header, true);
    const int row = lineHeight() + 2 * kRowPadding;
    int top = header;
    for (const UploadHistoryEntry &entry : std::as_const(m_entries)) {
        // Rows run downwards, so the first one below the exposed area ends the loop. Rows above it
        // are not drawn but still move top along.
        if (top > event->rect().bottom())
            break;
        if (top + row + 1 >= event->rect().top()) {
            p.setPen(TrovaraColors::primaryText(this));
            drawRow(cells(entry), top, row, false);
            p.fillRect(QRect(0, top + row, width(), 1), TrovaraColors::quaternary(this));
        }
        top += row + 1;
    }
}

// ---- card

UploadRecapCard::UploadRecapCard(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new SymbolLabel(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Rekap Waktu Upload"),
                                      TrovaraStyle::headline(), {}, this));
    header->addStretch(1);
    m_picker = new QComboBox(this);
    m_picker->setAccessibleName(QStringLiteral("Periode"));
    m_picker->setToolTip(QStringLiteral("Periode"));
    m_picker->setMinimumWidth(125);
    for (UploadHistoryRange range : UploadHistoryRanges::allCases())
        m_picker->addItem(UploadHistoryRanges::rawValue(range), QVariant::fromValue(int(range)));
    header->addWidget(m_picker);
    column->addLayout(header);
    // A choice by the user triggers activated, while setCurrentIndex() does not, so showRuns() can
    // move the picker without sending rangeChosen back. The index counts in the order of
    // allCases(), in which the items were added.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        Q_EMIT rangeChosen(UploadHistoryRanges::allCases().value(index, UploadHistoryRange::today));
    });

    m_explanation = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), this, true);
    m_explanation->setWordWrap(true);
    column->addWidget(m_explanation);

    m_empty = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), this, true);
    m_empty->setWordWrap(true);
    m_empty->setContentsMargins(0, 12, 0, 12);
    column->addWidget(m_empty);

    // Made without a parent, since setWidget() hands its ownership to the scroll area.
    m_table = new UploadRecapTable;
    m_scroller = new QScrollArea(this);
    m_scroller->setWidget(m_table);
    m_scroller->setWidgetResizable(false);
    m_scroller->setFrameShape(QFrame::NoFrame);
    // A table wider than its card shows that it goes on sideways, and can be moved.
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // fitTable() makes the scroller as high as the table, so there is nothing to scroll
    // vertically.
    m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scroller->viewport()->setAutoFillBackground(false);
    m_scroller->setFocusPolicy(Qt::NoFocus);
    // Has to follow setWidget(), which switches the table's background filling on.
    m_table->setAutoFillBackground(false);
    column->addWidget(m_scroller);
    // Comes last because it uses the picker, both labels, the table and the scroller.
    showRuns(UploadHistoryRange::today, {});
}

QString UploadRecapCard::explanationFor(UploadHistoryRange range)
{
    switch (range) {
    case UploadHistoryRange::all:
        return QStringLiteral("Menampilkan seluruh riwayat upload yang tersimpan di Trovara.");
    case UploadHistoryRange::today:
        return QStringLiteral("Menampilkan rekap upload untuk hari ini.");
    case UploadHistoryRange::sevenDays:
    case UploadHistoryRange::oneMonth:
        break;
    }
    return QStringLiteral("Menampilkan rekap sesuai periode yang dipilih.");
}

QString UploadRecapCard::emptyTextFor(UploadHistoryRange range)
{
    return QStringLiteral("Belum ada rekap upload untuk periode ") + UploadHistoryRanges::rawValue(range).toLower()
           + QLatin1Char('.');
}

void UploadRecapCard::showRuns(UploadHistoryRange range, const QList<UploadHistoryEntry> &runs)
{
    m_picker->setCurrentIndex(int(UploadHistoryRanges::allCases().indexOf(range)));
    m_explanation->setText(explanationFor(range));
    m_empty->setText(emptyTextFor(range));
    m_empty->setVisible(runs.isEmpty());
    m_scroller->setVisible(!runs.isEmpty());
    // Equal runs are not set again, which spares a resize and a repaint when the same data is
    // shown twice.
    if (runs != m_table->entries())
        m_table->setEntries(runs);
    fitTable();
}

void UploadRecapCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTable();
}

void UploadRecapCard::fitTable()
{
    // Fitted first, because the comparison below needs the width the table has after it.
    m_table->fitTo(width());
    // The sideways scroll bar, when the table still needs one, sits under the rows.
    const bool scrolls = m_table->width() > width();
    m_scroller->setFixedHeight(m_table->sizeHint().height() +
                               (scrolls ? m_scroller->horizontalScrollBar()->sizeHint().height() : 0));
}

QString UploadRecapCard::explanation() const
{
    return m_explanation->text();
}

QString UploadRecapCard::emptyText() const
{
    // isHidden() tells whether the label itself was hidden; isVisible() would also be false while
    // the card is not on screen.
    return m_empty->isHidden() ? QString() : m_empty->text();
}

} // namespace trovara
