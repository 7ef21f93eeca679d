#include "gui/imaging/lut_view.h"

#include "gui/design/screen_placeholder.h"

namespace trovara {

LUTView::LUTView(LUTManager *, QWidget *parent)
    : QWidget(parent)
{
    buildScreenPlaceholder(this, QStringLiteral("LUT"), QStringLiteral("camera.filters"));
}

} // namespace trovara
