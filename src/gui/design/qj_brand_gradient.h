#pragma once

#include <QBrush>
#include <QRectF>

class QWidget;

namespace trovara {

// The brand fill: the accent colour fading to 55 % from the top-leading to the bottom-trailing corner.
struct QJBrandGradient
{
    QBrush brush(const QRectF &rect, const QWidget *widget) const;
};

} // namespace trovara
