/*
 * Draws a button as coloured text with an optional symbol before it. sizeHint and paintEvent share
 * the same spacing and must be changed together, while clicks come from QAbstractButton, with
 * pressOnReturn tried first on key presses.
 */
#include "gui/design/link_button.h"

#include "gui/design/return_key.h"
#include "gui/design/trovara_style.h"

#include <QPainter>

namespace trovara {

using namespace TrovaraColors;

LinkButton::LinkButton(const QString &text, const QString &symbol, const QFont &font, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setText(text);
    // A default-constructed font stands for "none given".
    setFont(font == QFont() ? TrovaraStyle::body() : font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // The symbol is a square of the font's ascent with a gap of 6, plus 3 at either side. With an
    // ascent of 12 and 80 of text this gives 104, and paintEvent starts the text at 21, leaving 3
    // over.
    return {fm.horizontalAdvance(text()) + (m_symbol.isEmpty() ? 0 : fm.ascent() + 6) + 6, fm.height() + 6};
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hasFocus())
        TrovaraStyle::paintFocusRing(p, QRectF(rect()), 4, this);
    const QColor color = isDown() ? systemBlue(this).darker(130) : systemBlue(this);
    const QFontMetrics fm(font());
    qreal x = 3;
    if (!m_symbol.isEmpty()) {
        const int side = fm.ascent();
        p.drawPixmap(QPointF(x, (height() - side) / 2.0), TrovaraStyle::symbol(m_symbol, color, side, devicePixelRatioF()));
        x += side + 6;
    }
    p.setFont(font());
    p.setPen(color);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void LinkButton::keyPressEvent(QKeyEvent *event)
{
    if (!pressOnReturn(this, event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace trovara
