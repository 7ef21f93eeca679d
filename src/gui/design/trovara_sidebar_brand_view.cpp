/*
 * Stacks the mark above the name, or shows a smaller mark alone in compact form; the form is fixed
 * at construction.
 */
#include "gui/design/trovara_sidebar_brand_view.h"

#include "gui/design/trovara_style.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace trovara {

TrovaraSidebarBrandView::TrovaraSidebarBrandView(bool compact, QWidget *parent)
    : QWidget(parent)
    , m_compact(compact)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(compact ? 0 : 7);
    const int side = compact ? 40 : 58;
    m_mark = new QLabel(this);
    m_mark->setFixedSize(side, side);
    // Rendering at the screen's pixel ratio keeps the mark sharp: at ratio 2 the 58 pixel label
    // gets a 116 pixel image.
    m_mark->setPixmap(QPixmap::fromImage(TrovaraStyle::namedImage(QStringLiteral("TrovaraMark"), side, devicePixelRatioF())));
    column->addWidget(m_mark, 0, Qt::AlignHCenter);
    if (!compact) {
        m_name = new QLabel(QStringLiteral("Trovara"), this);
        m_name->setFont(TrovaraStyle::systemFont(23, QFont::Bold));
        column->addWidget(m_name, 0, Qt::AlignHCenter);
    }
}

} // namespace trovara
