#pragma once

#include "gui/design/trovara_card_frame.h"

namespace trovara {

// A glass card: smaller radius, a fainter rim and a slightly darker shadow than the section card.
class QJGlassCard : public TrovaraCardFrame
{
    Q_OBJECT
public:
    explicit QJGlassCard(QWidget *content, QWidget *parent = nullptr);
};

} // namespace trovara
