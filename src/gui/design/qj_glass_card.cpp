/*
 * Hands the content and a fixed Look to TrovaraCardFrame.
 */
#include "gui/design/qj_glass_card.h"

namespace trovara {

QJGlassCard::QJGlassCard(QWidget *content, QWidget *parent)
    : TrovaraCardFrame(content, Look{18, 18, 0.08, 0.08, 14, {0, 6}}, parent)
{
}

} // namespace trovara
