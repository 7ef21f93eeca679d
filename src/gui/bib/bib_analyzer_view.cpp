#include "gui/bib/bib_analyzer_view.h"

#include "core/runner/runner_portal_address.h"
#include "core/runner/runner_portal_sync_service.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_page_title.h"
#include "gui/runner_admin/runner_admin_console_overlay.h"

#include <QVBoxLayout>

namespace trovara {

BIBAnalyzerView::BIBAnalyzerView(BIBAnalyzerStore *, QWidget *parent)
    : QWidget(parent)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    auto *manage = new TrovaraButton(QStringLiteral("Kelola Event & Pesanan"), QStringLiteral("slider.horizontal.3"),
                                     TrovaraButton::Kind::Prominent);
    manage->setObjectName(QStringLiteral("runnerAdminButton"));
    column->addWidget(new TrovaraPageTitle(QStringLiteral("Cari BIB"), QString(), QStringLiteral("magnifyingglass.circle.fill")));
    column->addWidget(manage, 0, Qt::AlignLeft);
    column->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new TrovaraPageBackground(page));
    // The console over the screen sizes itself to the room; the screen never asks for more.
    setMinimumSize(1, 1);
    connect(manage, &QAbstractButton::clicked, this, &BIBAnalyzerView::showRunnerAdmin);
}

RunnerAdminConsoleOverlay *BIBAnalyzerView::runnerAdmin() const
{
    return m_runnerAdmin;
}

void BIBAnalyzerView::showRunnerAdmin()
{
    if (m_runnerAdmin)
        return;
    m_runnerAdmin = new RunnerAdminConsoleOverlay(this);
    // Events created or changed in the console reach the publishing side.
    connect(m_runnerAdmin, &RunnerAdminConsoleOverlay::closedFromConsole, this, [] {
        RunnerPortalSyncService::shared().refreshEvents(RunnerPortalAddress::text(RunnerPortalAddress::apiBase()), true);
    });
}

} // namespace trovara
