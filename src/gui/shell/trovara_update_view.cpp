/*
 * Stacks a heading, the newest version and a "Nanti" button in one column, and hands a click on
 * that button to the callback given at construction; the view closes nothing itself.
 */
#include "gui/shell/trovara_update_view.h"

#include "gui/design/trovara_style.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace trovara {

TrovaraUpdateView::TrovaraUpdateView(TrovaraUpdateInfo info, std::function<void()> onLater, QWidget *parent)
    : QWidget(parent)
    , m_info(std::move(info))
    , m_onLater(std::move(onLater))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    // The fixed text stands in only when the info has no title at all.
    auto *heading = new QLabel(m_info.title.value_or(QStringLiteral("Update Trovara tersedia")), this);
    heading->setFont(TrovaraStyle::systemFont(20, QFont::Bold));
    heading->setAlignment(Qt::AlignCenter);
    auto *version = new QLabel(QStringLiteral("Versi terbaru: ") + m_info.latestVersion, this);
    version->setFont(TrovaraStyle::headline());
    version->setAlignment(Qt::AlignCenter);
    auto *later = new QPushButton(QStringLiteral("Nanti"), this);
    later->setObjectName(QStringLiteral("later"));
    connect(later, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw.
        if (m_onLater)
            m_onLater();
    });
    column->addWidget(heading);
    column->addWidget(version);
    // Takes the spare height, which keeps the button at the bottom.
    column->addStretch(1);
    column->addWidget(later, 0, Qt::AlignCenter);
}

} // namespace trovara
