/*
 * Widens a message box by adding an empty row to its grid layout.
 */
#include "gui/design/message_box_room.h"

#include <QGridLayout>
#include <QMessageBox>

#include <algorithm>

namespace trovara {

void makeRoomForTitle(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    const int width = std::max(420, box.fontMetrics().horizontalAdvance(box.windowTitle()) + 200);
    // Fixed width across all columns holds the box open; zero height adds no item height.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

} // namespace trovara
