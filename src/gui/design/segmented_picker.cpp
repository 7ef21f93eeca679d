/*
 * Draws a row of equally wide segments and lets the mouse or arrow keys choose one. User input
 * goes through choose, which checks the index, stores it with setCurrentIndex and emits activated;
 * setCurrentIndex called directly changes the selection without a signal. Painting, hit testing
 * and the tooltip all take their geometry from segmentRect.
 */
#include "gui/design/segmented_picker.h"

#include "gui/design/trovara_style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace trovara {

using namespace TrovaraColors;

namespace {

QFont segmentFont()
{
    return TrovaraStyle::systemFont(13, QFont::Medium);
}

} // namespace

SegmentedPicker::SegmentedPicker(QList<Segment> segments, QWidget *parent)
    : QWidget(parent)
    , m_segments(std::move(segments))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The index is not checked here: one outside the list simply leaves no segment highlighted.
void SegmentedPicker::setCurrentIndex(int index)
{
    if (index == m_current)
        return;
    m_current = index;
    update();
}

void SegmentedPicker::choose(int index)
{
    if (index < 0 || index >= m_segments.size())
        return;
    setCurrentIndex(index);
    // Emitted even when the index is already current, so callers that want changes only must
    // compare first, as mouseReleaseEvent does.
    Q_EMIT activated(index);
}

QSize SegmentedPicker::sizeHint() const
{
    const QFontMetrics fm(segmentFont());
    int widest = 0;
    for (const Segment &s : m_segments)
        widest = std::max(widest, fm.horizontalAdvance(s.title) + (s.symbol.isEmpty() ? 0 : fm.height() + 6));
    // Every segment gets the width of the widest, plus 28 of padding; the 4 is the frame's margin
    // of 2 at either side. Three segments with a widest content of 50 ask for 3 * 78 + 4 = 238.
    return {int(m_segments.size()) * (widest + 28) + 4, 28};
}

QSize SegmentedPicker::minimumSizeHint() const
{
    return {int(m_segments.size()) * 60, 28};
}

QRectF SegmentedPicker::segmentRect(int index) const
{
    // At a width of 238 three segments are 78 wide and start at 2, 80 and 158. The lower limit of
    // 1 avoids a division by zero for an empty list.
    const qreal w = (width() - 4.0) / std::max<qsizetype>(1, m_segments.size());
    return {2 + index * w, 2, w, height() - 4.0};
}

void SegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillPath(TrovaraStyle::continuousRoundedRect(frame, 7), withAlpha(primaryText(this), isDark(this) ? 0.12 : 0.06));
    const QFont font = segmentFont();
    const QFontMetrics fm(font);
    p.setFont(font);
    for (int i = 0; i < m_segments.size(); ++i) {
        const QRectF r = segmentRect(i);
        if (i == m_current) {
            TrovaraStyle::paintSoftShadow(p, r, 6, withAlpha(Qt::black, 0.12), 3, QPointF(0, 1));
            p.fillPath(TrovaraStyle::continuousRoundedRect(r, 6), isDark(this) ? QColor(99, 99, 102) : QColor(Qt::white));
        } else if (i > 0 && i - 1 != m_current) {
            p.setPen(QPen(quaternary(this), 1));
            p.drawLine(QPointF(r.left(), r.top() + 5), QPointF(r.left(), r.bottom() - 5));
        }
        const Segment &s = m_segments.at(i);
        const int side = fm.height() - 2;
        const int symbolWidth = s.symbol.isEmpty() ? 0 : side + 6;
        // Keeps 12 of the width free around symbol and text; the limit of 0 covers segments too
        // narrow for even that.
        const int room = std::max(0, int(r.width()) - 12 - symbolWidth);
        const QString title = fm.elidedText(s.title, Qt::ElideRight, room);
        const int textWidth = fm.horizontalAdvance(title);
        // Symbol and shortened title are centred together as one group.
        qreal x = r.left() + (r.width() - textWidth - symbolWidth) / 2;
        const QColor color = primaryText(this);
        if (!s.symbol.isEmpty()) {
            p.drawPixmap(QPointF(x, r.top() + (r.height() - side) / 2),
                         TrovaraStyle::symbol(s.symbol, color, side, devicePixelRatioF()));
            x += symbolWidth;
        }
        p.setPen(color);
        p.drawText(QRectF(x, r.top(), textWidth + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    }
    if (hasFocus())
        TrovaraStyle::paintFocusRing(p, QRectF(rect()), 7, this);
}

void SegmentedPicker::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Shortened titles are readable in full from the tooltip.
    const QFontMetrics fm(segmentFont());
    QStringList cut;
    for (int i = 0; i < m_segments.size(); ++i) {
        const Segment &s = m_segments.at(i);
        const int symbolWidth = s.symbol.isEmpty() ? 0 : fm.height() - 2 + 6;
        // The same room as in paintEvent, so a title is listed exactly when it is drawn shortened;
        // change both together.
        if (fm.horizontalAdvance(s.title) > int(segmentRect(i).width()) - 12 - symbolWidth)
            cut.append(s.title);
    }
    // With nothing cut the joined text is empty, which removes the tooltip.
    setToolTip(cut.join(QStringLiteral(" / ")));
}

void SegmentedPicker::mouseReleaseEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_segments.size(); ++i) {
        // A release in the margin or outside the widget hits no segment and changes nothing.
        if (segmentRect(i).contains(event->position())) {
            if (i != m_current)
                choose(i);
            return;
        }
    }
}

void SegmentedPicker::keyPressEvent(QKeyEvent *event)
{
    const bool back = event->key() == Qt::Key_Left || event->key() == Qt::Key_Up;
    const bool forward = event->key() == Qt::Key_Right || event->key() == Qt::Key_Down;
    if (!back && !forward) {
        // The base class ignores the key, which lets it go on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    const int next = m_current + (forward ? 1 : -1);
    // The selection does not wrap: an arrow key at either end is taken but has no effect.
    if (next >= 0 && next < m_segments.size())
        choose(next);
}

void SegmentedPicker::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The focus ring is part of paintEvent, so gaining or losing focus needs a repaint.
    update();
}

void SegmentedPicker::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

} // namespace trovara
