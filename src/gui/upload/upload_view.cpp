#include "gui/upload/upload_view.h"

#include "gui/shell/screen_placeholder.h"

namespace trovara {

UploadView::UploadView(UploadStore *, SessionStore *, QWidget *parent)
    : QWidget(parent)
{
    buildScreenPlaceholder(this, QStringLiteral("Upload Foto"), QStringLiteral("arrow.up.to.line.circle.fill"));
}

} // namespace trovara
