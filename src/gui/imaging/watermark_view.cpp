#include "gui/imaging/watermark_view.h"

#include "gui/design/screen_placeholder.h"

namespace trovara {

WatermarkView::WatermarkView(WatermarkManager *, QWidget *parent)
    : QWidget(parent)
{
    buildScreenPlaceholder(this, QStringLiteral("Watermark"), QStringLiteral("signature"));
}

} // namespace trovara
