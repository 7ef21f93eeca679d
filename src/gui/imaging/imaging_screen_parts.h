#pragma once

#include "gui/design/trovara_style.h"

#include <QFont>
#include <QString>

class QWidget;

namespace trovara {

class AdaptiveRow;
class ToggleSwitch;

// Pieces the LUT and watermark screens share.
namespace ImagingScreenParts {

// `content` on the screens' card: the window colour at 72 %, rounded, `padding` on every side.
QWidget *card(QWidget *content, int padding, qreal radius);
QFont weighted(QFont font, QFont::Weight weight);
// A switch with its note below it, wrapping as needed.
QWidget *switchControl(ToggleSwitch *toggle, const QString &note);
// Two switch controls side by side with a 72-high rule between them, stacked when narrow.
AdaptiveRow *switchPair(QWidget *first, QWidget *second, QWidget *parent);
// Makes `page` the vertically scrolling content of `screen`, on the page background. The wheel
// over a slider or pop-up of the page scrolls the page unless that control has the focus.
void installScrollingPage(QWidget *screen, QWidget *page);

} // namespace ImagingScreenParts

} // namespace trovara
