#pragma once

#include <QString>

class QWidget;

namespace trovara {

// Lays out `screen` (which must have no layout yet) as a screen that is not built yet: the page
// background with the page title (`title`, the symbol `icon`) at the top, 28 in from every edge.
// Stand-in screens call it from their constructors until their real layout replaces it.
void buildScreenPlaceholder(QWidget *screen, const QString &title, const QString &icon);

} // namespace trovara
