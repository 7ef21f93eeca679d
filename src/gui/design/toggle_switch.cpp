/*
 * Measures and paints a switch whose text takes the width left over by the symbol and the track;
 * checking and clicks come from QAbstractButton. The size methods and paintEvent() share
 * symbolWidth() and textWidth(), which keeps the measured wrapping equal to the painted one.
 */
#include "gui/design/toggle_switch.h"

#include "gui/design/trovara_style.h"

#include <QPainter>

namespace trovara {

using namespace TrovaraColors;

namespace {
constexpr int kTrackWidth = 38;
constexpr int kTrackHeight = 22;
constexpr int kGap = 8;
} // namespace

ToggleSwitch::ToggleSwitch(const QString &text, const QString &symbol, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFont(TrovaraStyle::body());
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ToggleSwitch::symbolWidth() const
{
    // The painted side plus a gap of 6: an ascent of 12 gives 20.
    return m_symbol.isEmpty() ? 0 : QFontMetrics(font()).ascent() + 2 + 6;
}

int ToggleSwitch::textWidth(int width) const
{
    // A width of 200 without a symbol leaves 200 - 8 - 38 - 4 = 150. The floor of 40 keeps the
    // wrapping width positive.
    return std::max(40, width - symbolWidth() - kGap - kTrackWidth - 4);
}

QSize ToggleSwitch::sizeHint() const
{
    const QFontMetrics fm(font());
    // The last 12 is slack, so at this width the text has more room than its own length and stays
    // on one line.
    return {fm.horizontalAdvance(text()) + symbolWidth() + kGap + kTrackWidth + 4 + 12, std::max(24, fm.height() + 6)};
}

QSize ToggleSwitch::minimumSizeHint() const
{
    // Leaves the text 120 pixels; a longer one wraps.
    return {symbolWidth() + 120 + kGap + kTrackWidth + 4, std::max(24, QFontMetrics(font()).height() + 6)};
}

int ToggleSwitch::heightForWidth(int width) const
{
    const QFontMetrics fm(font());
    // The height of 10000 only gives the wrapped text room to grow. Two lines measuring 34 make a
    // switch 40 high.
    const QRect text = fm.boundingRect(QRect(0, 0, textWidth(width), 10000), Qt::TextWordWrap, this->text());
    return std::max(24, text.height() + 6);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    const QFontMetrics fm(font());
    qreal x = 0;
    if (!m_symbol.isEmpty()) {
        const int side = fm.ascent() + 2;
        p.drawPixmap(QPointF(0, (height() - side) / 2.0),
                     TrovaraStyle::symbol(m_symbol, primaryText(this), side, devicePixelRatioF()));
        x = symbolWidth();
    }
    p.setPen(primaryText(this));
    p.setFont(font());
    const QRectF track(width() - kTrackWidth - 2, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    p.drawText(QRectF(x, 0, textWidth(width()), height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
    paintTrack(p, track.topLeft(), isChecked(), this);
    if (hasFocus())
        TrovaraStyle::paintFocusRing(p, track.adjusted(-3, -3, 3, 3), 14, this);
}

void ToggleSwitch::paintTrack(QPainter &p, QPointF topLeft, bool checked, const QWidget *widget)
{
    const QRectF track(topLeft, QSizeF(kTrackWidth, kTrackHeight));
    // Callers pass their own painter, so its pen and brush are put back at the end.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(checked ? systemGreen(widget) : withAlpha(primaryText(widget), isDark(widget) ? 0.25 : 0.14));
    p.drawRoundedRect(track, 11, 11);
    // The knob is 18 wide with a margin of 2. On a track from 0 to 38 it starts at 2 when off and
    // at 18 when on.
    const qreal knobX = checked ? track.right() - 20 : track.left() + 2;
    TrovaraStyle::paintSoftShadow(p, QRectF(knobX, track.top() + 2, 18, 18), 9, withAlpha(Qt::black, 0.25), 2, QPointF(0, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(knobX, track.top() + 2, 18, 18));
    p.restore();
}

} // namespace trovara
