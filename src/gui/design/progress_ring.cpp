/*
 * Paints a circular progress arc and fits two lines of text inside it. The constructor fixes the
 * percentage's font once, against the widest text; set stores new values and calls arrange only
 * when the count changes, since that alone can alter the lower line's font and fit. The fitting
 * works on the ink of the text, not its label box, and paintEvent draws the track and arc from the
 * stored progress.
 */
#include "gui/design/progress_ring.h"

#include "gui/design/trovara_label.h"
#include "gui/design/trovara_style.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace trovara {

using namespace TrovaraColors;

namespace {

// The inner edge of the track: 118 / 2 - 11 = 48 from the centre.
constexpr qreal kHoleRadius = ProgressRing::side / 2.0 - ProgressRing::lineWidth;
// Room left between the texts' ink and the track.
constexpr qreal kClearance = 4;
constexpr int kSpacing = 3;
constexpr int kPercentSize = 29;
constexpr int kDoneSize = 10;
constexpr int kSmallestDoneSize = 8;

// Where `text` puts ink when drawn centred in `box`.
QRectF inkOf(const QFont &font, const QString &text, const QRectF &box)
{
    // tightBoundingRect is relative to the start of the baseline, so that point is worked out
    // first, as for text centred both ways, and the ink is moved there.
    const QFontMetricsF metrics(font);
    const qreal baseline = box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
    const qreal left = box.left() + (box.width() - metrics.horizontalAdvance(text)) / 2;
    return metrics.tightBoundingRect(text).translated(left, baseline);
}

bool clearOfTheTrack(const QRectF &ink)
{
    // A rectangle lies inside a circle when its four corners do. With the clearance, each corner
    // may be at most 48 - 4 = 44 from the centre.
    const QPointF centre(ProgressRing::side / 2.0, ProgressRing::side / 2.0);
    for (const QPointF &corner : {ink.topLeft(), ink.topRight(), ink.bottomLeft(), ink.bottomRight()}) {
        const QPointF d = corner - centre;
        if (std::hypot(d.x(), d.y()) > kHoleRadius - kClearance)
            return false;
    }
    return true;
}

// The two lines' boxes, centred together in the ring.
std::pair<QRectF, QRectF> lineBoxes(const QFont &percent, const QFont &done)
{
    const qreal top = QFontMetricsF(percent).height();
    const qreal bottom = QFontMetricsF(done).height();
    // With line heights of 34 and 12 the block is 49 high and starts at 34.5; the second box then
    // starts at 71.5.
    const qreal y = (ProgressRing::side - (top + kSpacing + bottom)) / 2;
    return {QRectF(0, y, ProgressRing::side, top), QRectF(0, y + top + kSpacing, ProgressRing::side, bottom)};
}

} // namespace

ProgressRing::ProgressRing(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(side, side);
    // The widest percentage the ring shows sets the size once, so the digits do not jump as it grows.
    QFont percentFont = TrovaraStyle::systemFont(kPercentSize, QFont::Black);
    const QFont doneFont = TrovaraStyle::systemFont(kDoneSize, QFont::Medium);
    // The boxes are computed again for each size, because a smaller font also moves the line. The
    // size stops at kDoneSize even if the text still does not fit.
    while (percentFont.pixelSize() > kDoneSize &&
           !clearOfTheTrack(inkOf(percentFont, QStringLiteral("100%"), lineBoxes(percentFont, doneFont).first)))
        percentFont.setPixelSize(percentFont.pixelSize() - 1);
    m_percent = makeTrovaraLabel(QStringLiteral("0%"), percentFont, this, false);
    m_percent->setAlignment(Qt::AlignCenter);
    m_done = makeTrovaraLabel(QString(), doneFont, this, true);
    m_done->setAlignment(Qt::AlignCenter);
    arrange();
}

void ProgressRing::set(double progress, int percent, int completed)
{
    // The members start at -1, so a first call with zeros still gets through.
    if (progress == m_progress && percent == m_percentValue && completed == m_completed)
        return;
    m_progress = progress;
    m_percentValue = percent;
    // Compared before m_completed is overwritten below.
    const bool countChanged = completed != m_completed;
    m_completed = completed;
    m_percent->setText(QString::number(percent) + QLatin1Char('%'));
    setAccessibleName(QStringLiteral("Progres upload ") + QString::number(percent) + QStringLiteral(" persen"));
    if (countChanged)
        arrange();
    update();
}

void ProgressRing::arrange()
{
    // A long count takes a smaller size, then an ellipsis, rather than running into the track.
    const QString done = QString::number(std::max(0, m_completed)) + QStringLiteral(" file selesai");
    QFont doneFont = TrovaraStyle::systemFont(kDoneSize, QFont::Medium);
    // Both boxes depend on both fonts: shrinking the lower line moves the percentage as well, so
    // they are taken again after each step and both labels are placed at the end.
    auto boxes = lineBoxes(m_percent->font(), doneFont);
    while (doneFont.pixelSize() > kSmallestDoneSize && !clearOfTheTrack(inkOf(doneFont, done, boxes.second))) {
        doneFont.setPixelSize(doneFont.pixelSize() - 1);
        boxes = lineBoxes(m_percent->font(), doneFont);
    }
    QString shown = done;
    while (shown.size() > 1 && !clearOfTheTrack(inkOf(doneFont, shown, boxes.second))) {
        // The first round swaps the last character for an ellipsis; later rounds take the ellipsis
        // and one more character. "selesai" becomes "selesa…", then "seles…". The loop ends at one
        // character at the latest.
        shown.chop(shown.endsWith(QChar(0x2026)) ? 2 : 1);
        shown += QChar(0x2026);
    }
    m_done->setFont(doneFont);
    // A negative count means none is known yet: the line is laid out as for 0 but stays empty.
    m_done->setText(m_completed < 0 ? QString() : shown);
    m_done->setToolTip(shown == done ? QString() : done);
    m_percent->setGeometry(boxes.first.toAlignedRect());
    m_done->setGeometry(boxes.second.toAlignedRect());
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = lineWidth / 2.0;
    // A pen is centred on its path, so half the line width is taken off to keep the ring inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    p.setPen(QPen(withAlpha(systemGray(this), 0.16), lineWidth));
    p.drawEllipse(box);
    if (m_progress <= 0)
        return;
    // The gradient runs clockwise from the top, as the arc does.
    QConicalGradient gradient(box.center(), 90);
    gradient.setColorAt(0, systemBlue(this));
    gradient.setColorAt(0.5, systemCyan(this));
    gradient.setColorAt(1, QColor(48, 176, 199));
    // Qt's conical gradients run anticlockwise, so each stop is mirrored: blue moves from 0 to 1
    // and teal from 1 to 0, which puts blue first when going clockwise from the top.
    QConicalGradient clockwise(box.center(), 90);
    for (const auto &stop : gradient.stops())
        clockwise.setColorAt(1 - stop.first, stop.second);
    p.setPen(QPen(QBrush(clockwise), lineWidth, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, and a negative span runs clockwise: a progress of
    // 0.25 gives -1440, a quarter turn from the top. Progress above 1 stops at a full circle.
    p.drawArc(box, 90 * 16, -int(std::round(std::min(m_progress, 1.0) * 360 * 16)));
}

} // namespace trovara
