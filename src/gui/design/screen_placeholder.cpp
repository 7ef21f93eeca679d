/*
 * Fills a screen with a page background that holds only a title; the page has its own margins, so
 * the outer layout has none.
 */
#include "gui/design/screen_placeholder.h"

#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_page_title.h"

#include <QVBoxLayout>
#include <QWidget>

namespace trovara {

void buildScreenPlaceholder(QWidget *screen, const QString &title, const QString &icon)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->addWidget(new TrovaraPageTitle(title, QString(), icon));
    // Takes up the spare height, which keeps the title at the top.
    column->addStretch(1);
    auto *outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new TrovaraPageBackground(page));
}

} // namespace trovara
