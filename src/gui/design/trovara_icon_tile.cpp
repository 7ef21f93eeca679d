/*
 * Paints a fixed-size square tile on each repaint: first the rounded background, then the symbol
 * centred over it. The fill mode decides both the background and the symbol's colour, and the
 * stored tint feeds both modes.
 */
#include "gui/design/trovara_icon_tile.h"

#include "gui/design/trovara_style.h"

#include <QLinearGradient>
#include <QPainter>

namespace trovara {

TrovaraIconTile::TrovaraIconTile(const QString &icon, const QColor &tint, int side, qreal cornerRadius,
                                 int symbolSize, Fill fill, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_tint(tint)
    , m_cornerRadius(cornerRadius)
    , m_symbolSize(symbolSize)
    , m_fill(fill)
{
    setFixedSize(side, side);
}

void TrovaraIconTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = TrovaraStyle::continuousRoundedRect(rect(), m_cornerRadius);
    QColor symbolColor = m_tint;
    if (m_fill == Fill::Tinted) {
        p.fillPath(shape, TrovaraColors::withAlpha(m_tint, 0.1));
    } else {
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, m_tint.lighter(118));
        gradient.setColorAt(1, m_tint);
        p.fillPath(shape, gradient);
        symbolColor = Qt::white;
    }
    const QPixmap pixmap = TrovaraStyle::symbol(m_icon, symbolColor, m_symbolSize, devicePixelRatioF());
    // A pixmap for a dense screen holds more pixels than it covers, so centring uses its logical
    // size: a 25 pixel symbol on a 52 pixel tile starts at 13.5.
    const QSizeF size = pixmap.deviceIndependentSize();
    p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), pixmap);
}

} // namespace trovara
