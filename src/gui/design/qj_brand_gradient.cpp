/*
 * Builds a diagonal gradient from the palette's highlight colour; its ends are the corners of
 * `rect`, so paint with it in the same coordinates.
 */
#include "gui/design/qj_brand_gradient.h"

#include "gui/design/trovara_style.h"

#include <QApplication>
#include <QLinearGradient>
#include <QWidget>

namespace trovara {

QBrush QJBrandGradient::brush(const QRectF &rect, const QWidget *widget) const
{
    // Without a widget the application's palette is used.
    const QColor accent = (widget ? widget->palette() : QApplication::palette()).color(QPalette::Highlight);
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, accent);
    gradient.setColorAt(1, TrovaraColors::withAlpha(accent, 0.55));
    return QBrush(gradient);
}

} // namespace trovara
