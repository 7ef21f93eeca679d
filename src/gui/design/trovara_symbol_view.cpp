/*
 * Draws one tinted symbol in the middle of a widget that lets mouse events pass to whatever lies
 * beneath. A fixed colour is wrapped in a function, so painting has a single path that asks for
 * the colour each time.
 */
#include "gui/design/trovara_symbol_view.h"

#include "gui/design/trovara_style.h"

#include <QPainter>

namespace trovara {

TrovaraSymbolView::TrovaraSymbolView(QString name, int pointSize, ColorFunction color, QWidget *parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_pointSize(pointSize)
    , m_color(std::move(color))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

TrovaraSymbolView::TrovaraSymbolView(QString name, int pointSize, QColor color, QWidget *parent)
    : TrovaraSymbolView(std::move(name), pointSize, [color](const QWidget *) { return color; }, parent)
{
}

void TrovaraSymbolView::setName(const QString &name)
{
    m_name = name;
    update();
}

void TrovaraSymbolView::setColor(ColorFunction color)
{
    m_color = std::move(color);
    update();
}

QSize TrovaraSymbolView::sizeHint() const
{
    return {m_pointSize, m_pointSize};
}

void TrovaraSymbolView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPixmap pixmap = TrovaraStyle::symbol(m_name, m_color(this), m_pointSize, devicePixelRatioF());
    // Centring uses logical pixels: a 9-pixel symbol on a screen of ratio 2 has 18 device pixels
    // but counts as 9.
    const QSizeF size = pixmap.deviceIndependentSize();
    p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), pixmap);
}

} // namespace trovara
