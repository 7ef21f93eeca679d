/*
 * Passes the frame a fixed look in which only the padding varies.
 */
#include "gui/design/trovara_section_card.h"

namespace trovara {

TrovaraSectionCard::TrovaraSectionCard(QWidget *content, qreal padding, QWidget *parent)
    : TrovaraCardFrame(content, Look{22, padding, 0.72, 0.065, 15, {0, 7}}, parent)
{
}

} // namespace trovara
