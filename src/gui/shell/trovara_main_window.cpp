/*
 * Gives the main window its title, opening size and smallest size.
 */
#include "gui/shell/trovara_main_window.h"

namespace trovara {

TrovaraMainWindow::TrovaraMainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Trovara"));
    resize(900, 680);
    setMinimumSize(760, 600);
}

} // namespace trovara
