#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace trovara::test {

// The visible top-level windows of type `W` (choosers, questions, dialogs).
template<typename W>
int openWindowsOf()
{
    int count = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        count += qobject_cast<W *>(w) && w->isVisible();
    return count;
}

// Lets go of `screen` as the dashboard replaces a screen, with deleteLater from whatever event loop
// runs when the next event is handled (a dialog's own, if one runs then); `openThen` gets the number
// of `W` windows open at that moment.
template<typename W, typename Screen>
void leaveScreenSoon(std::unique_ptr<Screen> &screen, int &openThen)
{
    QTimer::singleShot(0, [&screen, &openThen] {
        openThen = openWindowsOf<W>();
        screen.release()->deleteLater();
    });
}

} // namespace trovara::test
