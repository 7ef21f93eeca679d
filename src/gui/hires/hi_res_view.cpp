#include "gui/hires/hi_res_view.h"

#include "gui/design/screen_placeholder.h"

namespace trovara {

HiResView::HiResView(QWidget *parent)
    : QWidget(parent)
{
    buildScreenPlaceholder(this, QStringLiteral("Hi-Res Otomatis"), QStringLiteral("arrow.up.right.circle.fill"));
}

} // namespace trovara
