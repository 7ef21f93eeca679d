/*
 * Paints one symbol centred in a fixed square and leaves clicks to QAbstractButton; a key press
 * goes to pressOnReturn() first and to the base class only if that declines it.
 */
#include "gui/design/symbol_button.h"

#include "gui/design/return_key.h"

#include <QPainter>

namespace trovara {

SymbolButton::SymbolButton(const QString &symbol, int size, PaletteColor color, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_color(std::move(color))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
}

QSize SymbolButton::sizeHint() const
{
    // Three pixels on each side: a symbol of 16 gets a button of 22.
    return {m_size + 6, m_size + 6};
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (hasFocus())
        TrovaraStyle::paintFocusRing(p, QRectF(rect()), width() / 2.0, this);
    // The ring is painted before the opacity drops.
    if (!isEnabled())
        p.setOpacity(0.35);
    else if (isDown())
        p.setOpacity(0.6);
    p.drawPixmap(QPointF((width() - m_size) / 2.0, (height() - m_size) / 2.0),
                 TrovaraStyle::symbol(m_symbol, m_color(this), m_size, devicePixelRatioF()));
}

void SymbolButton::keyPressEvent(QKeyEvent *event)
{
    if (!pressOnReturn(this, event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace trovara
