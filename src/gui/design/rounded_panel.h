#pragma once

#include "gui/design/trovara_style.h"

#include <QWidget>

namespace trovara {

// A rounded area (continuous corners) with a fill, an optional hairline and an optional soft
// shadow, behind whatever is laid out on it. Colours are asked of the palette on every paint.
// With a shadow the shape is inset so the blur stays inside the widget: give the panel's layout
// margins of at least the shadow radius.
class RoundedPanel : public QWidget
{
    Q_OBJECT
public:
    RoundedPanel(qreal radius, PaletteColor fill, PaletteColor stroke = {}, QWidget *parent = nullptr);

    void setFill(PaletteColor fill);
    void setStroke(PaletteColor stroke, qreal width = 1);
    void setShadow(qreal opacity, qreal radius, qreal dy);
    // The shape the panel fills, in its own coordinates.
    QRectF shapeRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    PaletteColor m_fill;
    PaletteColor m_stroke;
    qreal m_strokeWidth = 1;
    qreal m_shadowOpacity = 0;
    qreal m_shadowRadius = 0;
    qreal m_shadowDy = 0;
};

} // namespace trovara
