/*
 * Draws a filled circle whose colour is held as a function of the widget and called on each paint,
 * so a changed palette needs no more than a repaint.
 */
#include "gui/design/status_dot.h"

#include <QPainter>

namespace trovara {

StatusDot::StatusDot(int diameter, PaletteColor color, QWidget *parent)
    : QWidget(parent)
    , m_color(std::move(color))
{
    setFixedSize(diameter, diameter);
}

void StatusDot::setColor(PaletteColor color)
{
    m_color = std::move(color);
    update();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color(this));
    p.drawEllipse(QRectF(rect()));
}

} // namespace trovara
