/*
 * Draws a thin rounded bar whose fill follows a fraction. setValue stores a finite, clamped
 * fraction and asks for a repaint; paintEvent then resolves the track colour and tint against the
 * widget and hands them to the static paint, which keeps no state.
 */
#include "gui/design/linear_progress.h"

#include <QPainter>

#include <cmath>

namespace trovara {

using namespace TrovaraColors;

LinearProgress::LinearProgress(QWidget *parent)
    : QWidget(parent)
    , m_tint(&systemBlue)
{
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LinearProgress::setValue(double fraction)
{
    // Checked before the clamp, because std::clamp lets NaN through; an infinite value becomes 0
    // as well, not 1.
    if (!std::isfinite(fraction))
        fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == m_value)
        return;
    m_value = fraction;
    update();
}

void LinearProgress::setTint(PaletteColor tint)
{
    m_tint = std::move(tint);
    update();
}

QColor LinearProgress::trackColor(const QWidget *widget)
{
    return withAlpha(primaryText(widget), isDark(widget) ? 0.18 : 0.1);
}

void LinearProgress::paint(QPainter &painter, const QRectF &rect, double fraction, const QColor &track,
                           const QColor &fill)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal r = rect.height() / 2;
    painter.setBrush(track);
    painter.drawRoundedRect(rect, r, r);
    // Callers of the static paint may not have gone through setValue, so the fraction is limited
    // here too.
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    if (f > 0) {
        painter.setBrush(fill);
        // The fill is at least as wide as it is high, so its ends stay round: 200 wide and 6 high,
        // 0.01 draws 6, not 2.
        painter.drawRoundedRect(QRectF(rect.left(), rect.top(), std::max(rect.height(), rect.width() * f), rect.height()),
                                r, r);
    }
    painter.restore();
}

void LinearProgress::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()), m_value, trackColor(this), m_tint(this));
}

} // namespace trovara
