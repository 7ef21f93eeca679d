/*
 * Lays one content widget inside a painted card and reserves room around the card for its shadow.
 * The constructor turns the look into layout margins once, and paintEvent() derives the card
 * rectangle from the same shadowMargins(), so the content stays inset by the padding from the
 * painted edge. Painting goes from back to front: shadow, translucent fill, then rim.
 */
#include "gui/design/trovara_card_frame.h"

#include "gui/design/trovara_style.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace trovara {

TrovaraCardFrame::TrovaraCardFrame(QWidget *content, Look look, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_look(look)
{
    auto *layout = new QVBoxLayout(this);
    const QMargins shadow = shadowMargins();
    const int pad = int(std::lround(look.padding));
    layout->setContentsMargins(shadow.left() + pad, shadow.top() + pad, shadow.right() + pad, shadow.bottom() + pad);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
}

QMargins TrovaraCardFrame::shadowMargins() const
{
    // Most of a soft shadow's visible weight lies within about half its radius.
    const int spread = int(std::ceil(m_look.shadowRadius * 0.6));
    const int dy = int(std::lround(m_look.shadowOffset.y()));
    const int dx = int(std::lround(m_look.shadowOffset.x()));
    // An offset moves room from one side to the opposite one. With radius 15 and offset (0, 7) the
    // spread is 9, which gives 9 left, 2 top, 9 right and 16 bottom; max() keeps a large offset
    // from giving a negative margin.
    return {std::max(0, spread - dx), std::max(0, spread - dy), std::max(0, spread + dx), std::max(0, spread + dy)};
}

QRectF TrovaraCardFrame::cardRect() const
{
    return QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
}

void TrovaraCardFrame::paintEvent(QPaintEvent *)
{
    using namespace TrovaraColors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    TrovaraStyle::paintSoftShadow(p, card, m_look.cornerRadius, withAlpha(Qt::black, m_look.shadowOpacity),
                                  m_look.shadowRadius, m_look.shadowOffset);
    const QPainterPath shape = TrovaraStyle::continuousRoundedRect(card, m_look.cornerRadius);
    p.fillPath(shape, regularMaterial(this));
    // The white rim reads as a highlight in the light scheme; in the dark one it stays a faint edge.
    p.setPen(QPen(withAlpha(Qt::white, isDark(this) ? m_look.strokeOpacity * 0.14 : m_look.strokeOpacity), 1));
    // Half a pixel of inset keeps the one-pixel pen inside the card.
    p.drawPath(TrovaraStyle::continuousRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), m_look.cornerRadius));
}

} // namespace trovara
