#pragma once

#include <QString>

class QWidget;

namespace trovara {

// Lays out a screen that is not built yet: the page background with the screen's title.
void buildScreenPlaceholder(QWidget *screen, const QString &title, const QString &icon);

} // namespace trovara
