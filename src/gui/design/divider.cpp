/*
 * Draws the line from the indent to the right edge; the widget is fixed at one pixel high and
 * expands sideways in a layout.
 */
#include "gui/design/divider.h"

#include "gui/design/trovara_style.h"

#include <QPainter>

namespace trovara {

Divider::Divider(int leadingIndent, QWidget *parent)
    : QWidget(parent)
    , m_indent(leadingIndent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRect(m_indent, 0, width() - m_indent, 1), TrovaraColors::quaternary(this));
}

} // namespace trovara
