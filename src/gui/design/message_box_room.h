#pragma once

class QMessageBox;

namespace trovara {

// Qt makes a message box as narrow as its buttons and text allow, and the window manager then cuts
// a longer title beside its own icon and buttons. This gives the box room for its title (and its
// text a few long lines rather than many short ones). Call before the box is shown.
void makeRoomForTitle(QMessageBox &box);

} // namespace trovara
