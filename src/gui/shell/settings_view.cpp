/*
 * Fills the settings screen with the shared placeholder layout, under the title "Pengaturan".
 */
#include "gui/shell/settings_view.h"

#include "gui/shell/screen_placeholder.h"

namespace trovara {

SettingsView::SettingsView(QWidget *parent)
    : QWidget(parent)
{
    buildScreenPlaceholder(this, QStringLiteral("Pengaturan"), QStringLiteral("gearshape.fill"));
}

} // namespace trovara
