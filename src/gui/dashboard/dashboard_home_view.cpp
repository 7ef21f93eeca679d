#include "gui/dashboard/dashboard_home_view.h"

#include "gui/design/screen_placeholder.h"

namespace trovara {

DashboardHomeView::DashboardHomeView(UploadStore *, SessionStore *, QWidget *parent)
    : QWidget(parent)
{
    buildScreenPlaceholder(this, QStringLiteral("Dashboard"), QStringLiteral("house.fill"));
}

} // namespace trovara
