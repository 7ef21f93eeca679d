/*
 * Paints a rounded shape in three layers: shadow, fill, then outline. The setters store their
 * values and ask for a repaint; shapeRect derives the shape from the widget's size and the shadow
 * settings, so paintEvent and outside callers get the same rectangle.
 */
#include "gui/design/rounded_panel.h"

#include <QPainter>

#include <cmath>

namespace trovara {

using namespace TrovaraColors;

RoundedPanel::RoundedPanel(qreal radius, PaletteColor fill, PaletteColor stroke, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_fill(std::move(fill))
    , m_stroke(std::move(stroke))
{
}

void RoundedPanel::setFill(PaletteColor fill)
{
    m_fill = std::move(fill);
    update();
}

void RoundedPanel::setStroke(PaletteColor stroke, qreal width)
{
    m_stroke = std::move(stroke);
    m_strokeWidth = width;
    update();
}

void RoundedPanel::setShadow(qreal opacity, qreal radius, qreal dy)
{
    m_shadowOpacity = opacity;
    m_shadowRadius = radius;
    m_shadowDy = dy;
    update();
}

QRectF RoundedPanel::shapeRect() const
{
    // Half a pixel in, an outline 1 wide stays whole at the widget's edge.
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_shadowOpacity > 0) {
        // A shadow of radius 18 and dy 6 takes 9 off each side, 4.5 off the top and 15 off the
        // bottom, where the shadow falls.
        const qreal inset = std::ceil(m_shadowRadius * 0.5);
        box = box.adjusted(inset, inset / 2, -inset, -inset - m_shadowDy);
    }
    return box;
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = shapeRect();
    if (m_shadowOpacity > 0)
        TrovaraStyle::paintSoftShadow(p, box, m_radius, withAlpha(Qt::black, m_shadowOpacity), m_shadowRadius,
                                      QPointF(0, m_shadowDy));
    const QPainterPath shape = TrovaraStyle::continuousRoundedRect(box, m_radius);
    // An empty PaletteColor leaves its layer out.
    if (m_fill)
        p.fillPath(shape, m_fill(this));
    if (m_stroke) {
        p.setPen(QPen(m_stroke(this), m_strokeWidth));
        p.drawPath(shape);
    }
}

} // namespace trovara
