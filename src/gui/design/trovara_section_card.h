#pragma once

#include "gui/design/trovara_card_frame.h"

namespace trovara {

// The frosted card that groups a section of a screen.
class TrovaraSectionCard : public TrovaraCardFrame
{
    Q_OBJECT
public:
    explicit TrovaraSectionCard(QWidget *content, qreal padding = 18, QWidget *parent = nullptr);
};

} // namespace trovara
