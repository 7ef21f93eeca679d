/*
 * Draws the rows of the upload queue, as wide table rows or compact cards, and turns clicks on
 * them into signals. hits() works out where the checkbox, retry and remove buttons lie, and
 * painting, tooltips and clicks all ask it, so what is drawn and what reacts stay in the same
 * place. Row heights come from wrapping the message with the same font and the same wrapLines()
 * that draw it. Layout and row width are set from outside and affect the heights, so they need to
 * be in place before the view asks for sizes.
 */
#include "gui/upload/queue_item_delegate.h"

#include "gui/design/trovara_style.h"
#include "gui/upload/queue_figures.h"
#include "gui/upload/queue_list_model.h"
#include "gui/design/linear_progress.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace trovara {

using namespace TrovaraColors;

namespace QueueRowStyle {

QColor badgeColor(UploadStatus status, const QWidget *w)
{
    switch (status) {
    case UploadStatus::completed: return systemGreen(w);
    case UploadStatus::failed: return systemRed(w);
    case UploadStatus::duplicate: return systemOrange(w);
    default: return secondaryText(w);
    }
}

// Differs from badgeColor for completed items: their symbol stays neutral and the badge alone
// turns green.
QColor iconColor(UploadStatus status, const QWidget *w)
{
    switch (status) {
    case UploadStatus::failed: return systemRed(w);
    case UploadStatus::duplicate: return systemOrange(w);
    default: return secondaryText(w);
    }
}

// The transparent default has alpha 0, which the paint methods test to tell an untinted row.
QColor rowTint(UploadStatus status, const QWidget *w)
{
    switch (status) {
    case UploadStatus::uploading: return withAlpha(systemBlue(w), 0.045);
    case UploadStatus::completed: return withAlpha(systemGreen(w), 0.035);
    case UploadStatus::failed: return withAlpha(systemRed(w), 0.055);
    case UploadStatus::duplicate: return withAlpha(systemOrange(w), 0.055);
    default: return Qt::transparent;
    }
}

// Uses the same limit as the queue totals, so an empty file is also shown as being of unknown
// size.
QString sizeText(qint64 fileSize)
{
    return fileSize < 1 ? QStringLiteral("Ukuran tidak diketahui") : QueueFigures::byteCountText(fileSize);
}

void paintCheckbox(QPainter *p, const QRect &rect, bool checked, const QWidget *w)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on whole pixels, which keeps it sharp.
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (checked) {
        p->setPen(Qt::NoPen);
        p->setBrush(systemBlue(w));
        p->drawRoundedRect(box, 4, 4);
        p->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The tick is given in fractions of the box and scales with it: a 16-pixel rectangle
        // leaves a box 15 wide, so the stroke starts 3.6 across and 7.8 down.
        const QPointF o = box.topLeft();
        const qreal s = box.width();
        p->drawPolyline(QList<QPointF>{o + QPointF(s * 0.24, s * 0.52), o + QPointF(s * 0.43, s * 0.7),
                                       o + QPointF(s * 0.76, s * 0.3)});
    } else {
        p->setPen(QPen(withAlpha(primaryText(w), 0.35), 1));
        p->setBrush(windowBackground(w).lighter(isDark(w) ? 130 : 103));
        p->drawRoundedRect(box, 4, 4);
    }
    p->restore();
}

QString messageText(const UploadItem &item)
{
    if (item.errorMessage && !item.errorMessage->isEmpty())
        return *item.errorMessage;
    return {};
}

} // namespace QueueRowStyle

namespace {

QFont messageFont()
{
    return TrovaraStyle::systemFont(13);
}

// The 3 pixels are the gap below a line. A block of lines has no gap after its last one, which is
// why callers take 3 off again.
int lineHeight(const QFontMetrics &fm)
{
    return fm.height() + 3;
}

// Greedy word wrap to `width`; a word longer than a line is broken where it must be.
QStringList wrapLines(const QString &text, const QFontMetrics &fm, int width)
{
    QStringList lines;
    // Too narrow for useful wrapping: the text stays one line instead of being cut into single
    // letters.
    if (width < 10)
        return {text};
    // simplified() also turns line breaks into spaces, so a message's own line breaks do not
    // survive.
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int space = fm.horizontalAdvance(QLatin1Char(' '));
    QString line;
    int lineWidth = 0;
    for (QString word : words) {
        int wordWidth = fm.horizontalAdvance(word);
        // The line's width is kept as a running sum of word and space widths, which saves
        // measuring the whole line again for each word.
        if (!line.isEmpty() && lineWidth + space + wordWidth <= width) {
            line += QLatin1Char(' ') + word;
            lineWidth += space + wordWidth;
            continue;
        }
        if (!line.isEmpty())
            lines.append(line);
        // Cuts off the longest start of the word that fits, but at least one character, so the
        // loop always moves forward. At a width of 100, a 250-pixel word fills lines of up to 100
        // pixels until the rest fits.
        while (wordWidth > width && word.size() > 1) {
            qsizetype cut = word.size() - 1;
            while (cut > 1 && fm.horizontalAdvance(word.left(cut)) > width)
                --cut;
            lines.append(word.left(cut));
            word = word.mid(cut);
            wordWidth = fm.horizontalAdvance(word);
        }
        // The rest of a broken word opens the new line, and following words can still join it.
        line = word;
        lineWidth = wordWidth;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

using namespace QueueRowStyle;

QColor tertiary(const QWidget *w)
{
    return withAlpha(primaryText(w), isDark(w) ? 0.35 : 0.3);
}

void drawSymbol(QPainter *p, const QString &name, const QColor &color, const QRect &box, int side, const QWidget *w)
{
    // The symbol is requested for the screen's pixel ratio so that it stays sharp on high-density
    // displays; without a widget the ratio is 1.
    const qreal dpr = w ? w->devicePixelRatioF() : 1.0;
    p->drawPixmap(QPointF(box.left() + (box.width() - side) / 2.0, box.top() + (box.height() - side) / 2.0),
                  TrovaraStyle::symbol(name, color, side, dpr));
}

// Text in a box, elided at the given side.
void drawText(QPainter *p, const QRect &box, const QString &text, const QFont &font, const QColor &color,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, Qt::TextElideMode elide = Qt::ElideRight)
{
    p->setFont(font);
    p->setPen(color);
    p->drawText(box, int(align), QFontMetrics(font).elidedText(text, elide, box.width()));
}

// Wrapped lines centred in the box's height (from its top when they need more).
void drawWrapped(QPainter *p, const QRect &box, const QString &text, const QFont &font, const QColor &color)
{
    const QFontMetrics fm(font);
    const QStringList lines = wrapLines(text, fm, box.width());
    p->setFont(font);
    p->setPen(color);
    const int step = lineHeight(fm);
    // Three lines of 16 pixels take 3 * 19 - 3 = 54 pixels.
    const int total = int(lines.size()) * step - 3;
    // Without the lower limit of 0, text taller than the box would start above it and lose its
    // first lines; this way it runs over at the bottom.
    int y = box.top() + std::max(0, (box.height() - total) / 2);
    for (const QString &line : lines) {
        p->drawText(QRect(box.left(), y, box.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += step;
    }
}

// The bundled sans-serif faces draw their digits at one width already.
QFont monospacedDigits(QFont font)
{
    return font;
}

void paintStatusBadge(QPainter *p, const QRect &box, UploadStatus status, const QWidget *w, Qt::Alignment align)
{
    const QFont font = TrovaraStyle::systemFont(13, QFont::DemiBold);
    const QFontMetrics fm(font);
    const QColor color = badgeColor(status, w);
    const QString text = displayName(status);
    const int side = fm.ascent();
    const int width = side + 5 + fm.horizontalAdvance(text);
    // On the right the symbol and text are moved as one group, so the text ends at the box's edge.
    const int x = align & Qt::AlignRight ? box.right() - width : box.left();
    drawSymbol(p, iconName(status), color, QRect(x, box.top(), side, box.height()), side, w);
    // QRect::right() is the last pixel inside the box, one less than left + width. The width left
    // after the symbol and its 5-pixel gap is therefore right - x - side - 4.
    drawText(p, QRect(x + side + 5, box.top(), box.right() - x - side - 4, box.height()), text, font, color);
}

void paintBorderedButton(QPainter *p, const QRect &rect, const QString &symbol, const QString &text, const QWidget *w)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->fillPath(TrovaraStyle::continuousRoundedRect(QRectF(rect), 6), withAlpha(primaryText(w), isDark(w) ? 0.14 : 0.07));
    const QFont font = TrovaraStyle::systemFont(12, QFont::Medium);
    const QFontMetrics fm(font);
    const int side = fm.ascent();
    // Symbol, gap and text are centred as one group; the text box below gets one pixel more than
    // the text needs, so the label is not elided.
    const int content = side + 5 + fm.horizontalAdvance(text);
    const int x = rect.left() + (rect.width() - content) / 2;
    drawSymbol(p, symbol, primaryText(w), QRect(x, rect.top(), side, rect.height()), side, w);
    drawText(p, QRect(x + side + 5, rect.top(), content - side - 4, rect.height()), text, font, primaryText(w));
    p->restore();
}

} // namespace

// Changes the row heights as well as the drawing but emits no sizeHintChanged, so the caller has
// to have the view lay its rows out again.
void QueueItemDelegate::setWide(bool wide)
{
    m_wide = wide;
}

// The width for the one-argument rowHeight(), and for sizeHint() when the option carries no width.
void QueueItemDelegate::setRowWidth(int width)
{
    m_rowWidth = width;
}

// Measured once and kept for the life of the program, so the application's fonts must be ready
// before the first call. The sum follows paintStatusBadge: a symbol as wide as the font's ascent,
// a 5-pixel gap and the text, with 2 pixels to spare.
int QueueItemDelegate::statusColumnWidth()
{
    static const int width = [] {
        const QFontMetrics fm(TrovaraStyle::systemFont(13, QFont::DemiBold));
        int widest = 0;
        for (const UploadStatus status : allCases<UploadStatus>())
            widest = std::max(widest, fm.ascent() + 5 + fm.horizontalAdvance(displayName(status)) + 2);
        return std::max(100, widest);
    }();
    return width;
}

// Must equal the width of the box the message is drawn in, or the counted lines would differ from
// the painted ones. A compact row of 360 gives 360 - 20 - 28 = 312, the content width in
// paintCompact.
int QueueItemDelegate::wrapWidth(int rowWidth) const
{
    if (m_wide)
        return QueueItemDelegate::messageWidth;
    // The compact card's content: the row less the card's insets and its padding.
    return std::max(40, rowWidth - 20 - 28);
}

int QueueItemDelegate::messageLines(const UploadItem &item, int rowWidth) const
{
    const QString text = messageText(item);
    if (text.isEmpty())
        return 1;
    // The lines are remembered per text for one wrap width at a time.
    const int width = wrapWidth(rowWidth);
    // A count is valid for one width, so a new width empties the cache. Rows with the same message
    // share an entry, and a resize wraps each distinct text again when its row is next measured.
    if (width != m_linesWidth) {
        m_lines.clear();
        m_linesWidth = width;
    }
    auto cached = m_lines.constFind(text);
    if (cached != m_lines.cend())
        return *cached;
    const int lines = int(wrapLines(text, QFontMetrics(messageFont()), width).size());
    m_lines.insert(text, lines);
    return lines;
}

int QueueItemDelegate::rowHeight(const UploadItem &item) const
{
    return rowHeight(item, m_rowWidth);
}

// The test for a message mirrors the painting: a wide row shows an error message even while
// uploading, a compact card shows the progress bar then.
int QueueItemDelegate::rowHeight(const UploadItem &item, int rowWidth) const
{
    // An uploading card shows its progress in place of the message.
    const bool message = item.errorMessage && !item.errorMessage->isEmpty() &&
        (m_wide || item.status != UploadStatus::uploading);
    // A five-line message makes a wide row two lines taller and a compact card three.
    const int lines = message ? messageLines(item, rowWidth) : 1;
    // A wide row holds three lines, a compact card two.
    const int extra = std::max(0, lines - (m_wide ? 3 : 2));
    // Measured when a row first needs extra lines; until then the step is 0, which does no harm
    // because extra is 0 too.
    if (extra > 0 && m_lineStep == 0)
        m_lineStep = lineHeight(QFontMetrics(messageFont()));
    return (m_wide ? wideRowHeight : compactRowHeight) + extra * m_lineStep;
}

QSize QueueItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The index must come straight from a QueueListModel. With a proxy model in between, the cast
    // gives null: the row gets the base height here and paint() draws nothing.
    const auto *model = qobject_cast<const QueueListModel *>(index.model());
    // The list stretches rows to its own width.
    const int width = option.rect.width() > 0 ? option.rect.width() : m_rowWidth;
    return {1, model ? rowHeight(model->itemAt(index.row()), width) : (m_wide ? wideRowHeight : compactRowHeight)};
}

// Takes the row's rectangle in the view's coordinates and stores nothing, so it holds for whatever
// place the row has after scrolling. The retry rectangle stays null unless the item has failed,
// and callers test for that.
QueueItemDelegate::Hits QueueItemDelegate::hits(const QRect &rowRect, const UploadItem &item) const
{
    Hits h;
    const int buttonHeight = 24;
    const int removeSide = 24;
    const bool failed = item.status == UploadStatus::failed;
    const int retryWidth = 116;
    if (m_wide) {
        // The same area as the content in paintWide: card insets of 8 at the sides and 1 at the
        // bottom, then padding of 20 and 12. Change both together.
        const QRect content = rowRect.adjusted(8 + 20, 12, -8 - 20, -13);
        h.checkbox = QRect(content.left() + (selectionWidth - 16) / 2, content.center().y() - 8, 16, 16);
        // Counted from the right edge, so the actions stay there whatever width the file column
        // takes.
        const int actionsLeft = content.right() + 1 - actionsWidth;
        const int y = content.center().y() - buttonHeight / 2;
        int x = actionsLeft;
        if (failed) {
            h.retry = QRect(x, y, retryWidth, buttonHeight);
            // The remove button follows the retry button after an 8-pixel gap, 124 pixels into the
            // column.
            x += retryWidth + 8;
        } else if (item.status == UploadStatus::duplicate) {
            // Leaves room for the note on duplicates, which paintActions places leftwards from the
            // remove button. The text must be the same in both places.
            x += QFontMetrics(TrovaraStyle::caption()).horizontalAdvance(QStringLiteral("Tidak di-upload")) + 22;
        }
        h.remove = QRect(x, content.center().y() - removeSide / 2, removeSide, removeSide);
        return h;
    }
    // These insets are repeated in paintCompact and, as 20 and 28, in wrapWidth.
    const QRect card = rowRect.adjusted(10, 5, -10, -5);
    const QRect content = card.adjusted(14, 14, -14, -14);
    h.checkbox = QRect(content.left(), content.top() + 2, 16, 16);
    // The actions sit at the card's foot, below however many lines the message took.
    const int y = content.bottom() + 1 - buttonHeight;
    int x = content.right() + 1 - removeSide;
    h.remove = QRect(x, y, removeSide, removeSide);
    if (failed)
        h.retry = QRect(x - 8 - retryWidth, y, retryWidth, buttonHeight);
    return h;
}

void QueueItemDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const QueueListModel *>(index.model());
    if (!model)
        return;
    const UploadItem &item = model->itemAt(index.row());
    // The tick shows the model's own mark for the item, not the view's selection state.
    const bool selected = index.data(QueueListModel::SelectedRole).toBool();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (m_wide)
        paintWide(p, option.rect, item, selected, option.widget);
    else
        paintCompact(p, option.rect, item, selected, option.widget);
    // The keyboard's current row, while the list has the focus.
    if (option.state & QStyle::State_HasFocus) {
        // Repeats the card rectangles and corner radii of paintWide and paintCompact so that the
        // ring follows the card's edge.
        const QRect card = m_wide ? option.rect.adjusted(8, 0, -8, -1) : option.rect.adjusted(10, 5, -10, -5);
        TrovaraStyle::paintFocusRing(*p, QRectF(card), m_wide ? 12 : 14, option.widget);
    }
    p->restore();
}

void QueueItemDelegate::paintWide(QPainter *p, const QRect &rowRect, const UploadItem &item, bool selected,
                                  const QWidget *w) const
{
    const QRect card = rowRect.adjusted(8, 0, -8, -1);
    const QColor tint = rowTint(item.status, w);
    if (tint.alpha() > 0)
        p->fillPath(TrovaraStyle::continuousRoundedRect(QRectF(card), 12), tint);
    // The dividing line lies on the row's last pixel line, which the card rectangle leaves free.
    p->fillRect(QRect(rowRect.left() + 20, rowRect.bottom(), rowRect.width() - 20, 1), quaternary(w));

    const QRect content = card.adjusted(20, 12, -20, -12);
    const Hits h = hits(rowRect, item);
    paintCheckbox(p, h.checkbox, selected, w);

    // Six columns have five gaps of 12 pixels. The file column takes what the fixed ones leave;
    // its minimum of 80 keeps 42 pixels for the name after the 38 for the symbol.
    const int fixed = selectionWidth + statusColumnWidth() + timeWidth + messageWidth + actionsWidth + 5 * 12;
    const int fileWidth = std::max(80, content.width() - fixed);
    int x = content.left() + selectionWidth + 12;
    // File: status symbol, name and size.
    drawSymbol(p, iconName(item.status), iconColor(item.status, w), QRect(x, content.top(), 28, content.height()), 20, w);
    const QFont nameFont = TrovaraStyle::systemFont(14, QFont::DemiBold);
    const QFont sizeFont = TrovaraStyle::systemFont(13);
    const int nameHeight = QFontMetrics(nameFont).height();
    const int sizeHeight = QFontMetrics(sizeFont).height();
    // Name, a 4-pixel gap and size are centred as one block.
    const int blockTop = content.center().y() - (nameHeight + 4 + sizeHeight) / 2;
    const QRect nameBox(x + 38, blockTop, fileWidth - 38, nameHeight);
    drawText(p, nameBox, item.fileName, nameFont, primaryText(w), Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
    drawText(p, QRect(nameBox.left(), blockTop + nameHeight + 4, nameBox.width(), sizeHeight), sizeText(item.fileSize),
             sizeFont, secondaryText(w));
    x += fileWidth + 12;

    paintStatusBadge(p, QRect(x, content.top(), statusColumnWidth(), content.height()), item.status, w, Qt::AlignLeft);
    x += statusColumnWidth() + 12;

    drawText(p, QRect(x, content.top(), timeWidth, content.height()),
             QueueFigures::uploadDurationText(item.uploadDuration), monospacedDigits(TrovaraStyle::caption()),
             item.uploadDuration ? primaryText(w) : tertiary(w));
    x += timeWidth + 12;

    // The message box takes 6 of the 12 pixels of padding above and below, which gives longer
    // messages more room.
    paintMessage(p, QRect(x, content.top() - 6, messageWidth, content.height() + 12), item, w);
    paintActions(p, h, item, w);
}

void QueueItemDelegate::paintCompact(QPainter *p, const QRect &rowRect, const UploadItem &item, bool selected,
                                     const QWidget *w) const
{
    const QRect card = rowRect.adjusted(10, 5, -10, -5);
    const QPainterPath shape = TrovaraStyle::continuousRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 14);
    const QColor tint = rowTint(item.status, w);
    if (tint.alpha() > 0)
        p->fillPath(shape, withAlpha(tint, 0.9));
    p->setPen(QPen(withAlpha(Qt::white, isDark(w) ? 0.08 : 0.45), 1));
    p->setBrush(Qt::NoBrush);
    p->drawPath(shape);
    // Pending and preparing cards have no fill, so a second outline marks their edge.
    if (tint.alpha() == 0) {
        p->setPen(QPen(quaternary(w), 1));
        p->drawPath(shape);
    }

    const QRect content = card.adjusted(14, 14, -14, -14);
    const Hits h = hits(rowRect, item);
    paintCheckbox(p, h.checkbox, selected, w);
    // Top line: symbol, name and size, status.
    const QRect iconBox(content.left() + 26, content.top(), 28, 22);
    drawSymbol(p, iconName(item.status), iconColor(item.status, w), iconBox, 20, w);
    const QFont badgeFont = TrovaraStyle::systemFont(13, QFont::DemiBold);
    // The 24 pixels are set aside for the badge's symbol and its gap. The name box ends 8 pixels
    // before the badge, and a long name is elided in the middle, which keeps the file extension
    // visible.
    const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(displayName(item.status)) + 24;
    paintStatusBadge(p, QRect(content.right() - badgeWidth, content.top(), badgeWidth, 20), item.status, w, Qt::AlignRight);
    const QFont nameFont = TrovaraStyle::headline();
    const int nameLeft = iconBox.right() + 11;
    const QRect nameBox(nameLeft, content.top(), content.right() - badgeWidth - 8 - nameLeft, 20);
    drawText(p, nameBox, item.fileName, nameFont, primaryText(w), Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
    drawText(p, QRect(nameLeft, content.top() + 24, nameBox.width(), 16), sizeText(item.fileSize), TrovaraStyle::caption(),
             secondaryText(w));

    // Upload time.
    int y = content.top() + 40 + 12;
    const QFont smallFont = TrovaraStyle::systemFont(13);
    drawSymbol(p, QStringLiteral("clock"), secondaryText(w), QRect(content.left(), y, 14, 16), 13, w);
    drawText(p, QRect(content.left() + 19, y, content.width() - 19, 16),
             QStringLiteral("Waktu Upload: ") + QueueFigures::uploadDurationText(item.uploadDuration), smallFont,
             secondaryText(w));

    // Progress or message, as many lines as the message takes.
    y += 16 + 12;
    // The lines are counted for the row's real width, as in sizeHint. The minimum of 32 has room
    // for the progress display, whose bar ends at 22 + 6 = 28.
    const int messageHeight = std::max(
        32, messageLines(item, rowRect.width()) * lineHeight(QFontMetrics(messageFont())) - 3);
    const QRect messageBox(content.left(), y, content.width(), messageHeight);
    if (item.status == UploadStatus::uploading) {
        const QFont bold = TrovaraStyle::systemFont(13, QFont::DemiBold);
        drawText(p, QRect(messageBox.left(), y, messageBox.width() / 2, 16), QStringLiteral("Pesan: Proses upload"), bold,
                 primaryText(w));
        // A progress that is not finite is drawn as 0, because converting it to an integer would
        // be undefined.
        const double fraction = std::isfinite(item.progress) ? item.progress : 0;
        // Rounded down, so 0.996 reads 99% and 100% appears only when the progress reaches 1. The
        // wide row rounds to the nearest number instead.
        const QString percentText = QString::number(qint64(std::floor(fraction * 100))) + QLatin1Char('%');
        drawText(p, QRect(messageBox.left(), y, messageBox.width(), 16), percentText,
                 monospacedDigits(TrovaraStyle::systemFont(13, QFont::Bold)), primaryText(w), Qt::AlignRight | Qt::AlignVCenter);
        LinearProgress::paint(*p, QRectF(messageBox.left(), y + 22, messageBox.width(), 6), fraction,
                              LinearProgress::trackColor(w), systemBlue(w));
    } else {
        paintMessage(p, messageBox, item, w);
    }
    paintActions(p, h, item, w);
}

// The order decides what is shown: an error message comes before anything the status would give.
// Pending and preparing items, and failed or duplicate ones without a message, end at the dash.
void QueueItemDelegate::paintMessage(QPainter *p, const QRect &box, const UploadItem &item, const QWidget *w) const
{
    const QFont font = messageFont();
    if (item.errorMessage && !item.errorMessage->isEmpty()) {
        drawWrapped(p, box, *item.errorMessage, font,
                    item.status == UploadStatus::duplicate ? systemOrange(w) : systemRed(w));
        return;
    }
    if (item.status == UploadStatus::completed) {
        // The second line, saying that the file is available, appears only when the item has a
        // remote address.
        if (item.remoteURL && !item.remoteURL->isEmpty()) {
            const QFont small = TrovaraStyle::systemFont(11);
            const int h1 = QFontMetrics(font).height();
            const int h2 = QFontMetrics(small).height();
            const int top = box.center().y() - (h1 + 3 + h2) / 2;
            drawText(p, QRect(box.left(), top, box.width(), h1), QStringLiteral("Berhasil di-upload ke Lumora"), font,
                     systemGreen(w));
            drawText(p, QRect(box.left(), top + h1 + 3, box.width(), h2), QStringLiteral("File tersedia di Lumora"), small,
                     secondaryText(w));
        } else {
            drawWrapped(p, box, QStringLiteral("Berhasil di-upload ke Lumora"), font, systemGreen(w));
        }
        return;
    }
    if (item.status == UploadStatus::uploading) {
        // Keeps 50 pixels of the box back for the percentage: a box of 200 gives a bar of 150, and
        // from 230 on the bar stays at 180.
        const int barWidth = std::min(180, box.width() - 50);
        LinearProgress::paint(*p, QRectF(box.left(), box.center().y() - 3, barWidth, 6), item.progress,
                              LinearProgress::trackColor(w), systemBlue(w));
        drawText(p, QRect(box.left() + barWidth + 8, box.top(), 50, box.height()),
                 QString::number(QueueFigures::percent(std::isfinite(item.progress) ? item.progress : 0)) + QLatin1Char('%'),
                 monospacedDigits(TrovaraStyle::systemFont(11, QFont::Bold)), primaryText(w));
        return;
    }
    drawText(p, box, QStringLiteral("—"), font, tertiary(w));
}

void QueueItemDelegate::paintActions(QPainter *p, const Hits &h, const UploadItem &item, const QWidget *w) const
{
    if (!h.retry.isNull())
        paintBorderedButton(p, h.retry, QStringLiteral("arrow.clockwise"), QStringLiteral("Upload Ulang"), w);
    if (item.status == UploadStatus::duplicate) {
        const QFont font = TrovaraStyle::caption();
        const int textWidth = QFontMetrics(font).horizontalAdvance(QStringLiteral("Tidak di-upload"));
        const int width = 12 + 4 + textWidth;
        // Worked out backwards from the remove button, so the note keeps its 8-pixel distance in
        // both layouts.
        const int x = m_wide ? h.remove.left() - 8 - width : h.remove.left() - 8 - width;
        drawSymbol(p, QStringLiteral("nosign"), secondaryText(w), QRect(x, h.remove.top(), 12, h.remove.height()), 11, w);
        drawText(p, QRect(x + 16, h.remove.top(), textWidth + 2, h.remove.height()), QStringLiteral("Tidak di-upload"), font,
                 secondaryText(w));
    }
    // The same two statuses in which editorEvent ignores a click on the remove button; the faded
    // symbol shows that it is inactive.
    const bool busy = item.status == UploadStatus::preparing || item.status == UploadStatus::uploading;
    p->save();
    if (busy)
        p->setOpacity(0.35);
    drawSymbol(p, QStringLiteral("xmark.circle.fill"), secondaryText(w), h.remove, 19, w);
    // Restoring matters because paint() may still draw the focus ring, which would otherwise be
    // faded too.
    p->restore();
}

bool QueueItemDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    const auto *queue = qobject_cast<const QueueListModel *>(index.model());
    if (event && event->type() == QEvent::ToolTip && queue && index.row() < queue->rowCount()) {
        // The remove button's own tooltip; elsewhere the row's file name.
        const UploadItem &item = queue->itemAt(index.row());
        const Hits h = hits(option.rect, item);
        if (h.remove.contains(event->pos())) {
            // Given the button's rectangle, Qt hides the tooltip as soon as the cursor leaves it.
            QToolTip::showText(event->globalPos(), removeToolTip, view, h.remove);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Acts when the button is released and only reports what was clicked: the signals carry the item's
// id, and the queue is left to whoever receives them.
bool QueueItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *queue = qobject_cast<const QueueListModel *>(model);
    // The cast is valid because the event type was checked above.
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (!queue || mouse->button() != Qt::LeftButton)
        return false;
    const UploadItem &item = queue->itemAt(index.row());
    // Copied before any signal goes out, since a receiver may change the queue and leave the item
    // reference dangling.
    const QUuid id = item.id;
    const Hits h = hits(option.rect, item);
    const QPoint at = mouse->position().toPoint();
    // The 16-pixel checkbox reacts over 28 by 28 pixels to be easier to hit. It is tested first,
    // so it wins where that margin meets another target.
    if (h.checkbox.adjusted(-6, -6, 6, 6).contains(at)) {
        Q_EMIT selectionToggled(id);
        return true;
    }
    // The null check keeps clicks on rows without a retry button from matching.
    if (!h.retry.isNull() && h.retry.contains(at)) {
        Q_EMIT retryRequested(id);
        return true;
    }
    if (h.remove.contains(at) && item.status != UploadStatus::preparing && item.status != UploadStatus::uploading) {
        Q_EMIT removeRequested(id);
        return true;
    }
    // Any other click counts as not handled, which includes one on the remove button of an item
    // being prepared or uploaded.
    return false;
}

} // namespace trovara
