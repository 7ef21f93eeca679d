#include "gui/upload/queue_view.h"

#include "gui/shell/screen_placeholder.h"

namespace trovara {

QueueView::QueueView(UploadStore *, SessionStore *, LUTManager *, WatermarkManager *, QWidget *parent)
    : QWidget(parent)
{
    buildScreenPlaceholder(this, QStringLiteral("Antrean"), QStringLiteral("list.bullet.rectangle.portrait.fill"));
}

} // namespace trovara
