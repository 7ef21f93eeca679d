#include "gui/bib/bib_analyzer_view.h"

#include "gui/design/screen_placeholder.h"

namespace trovara {

BIBAnalyzerView::BIBAnalyzerView(BIBAnalyzerStore *, QWidget *parent)
    : QWidget(parent)
{
    buildScreenPlaceholder(this, QStringLiteral("Cari BIB"), QStringLiteral("magnifyingglass.circle.fill"));
}

} // namespace trovara
