#include "gui/drive/google_drive_view.h"

#include "gui/shell/screen_placeholder.h"

namespace trovara {

GoogleDriveView::GoogleDriveView(QWidget *parent)
    : QWidget(parent)
{
    buildScreenPlaceholder(this, QStringLiteral("Upload Google Drive"), QStringLiteral("externaldrive.fill.badge.icloud"));
}

} // namespace trovara
