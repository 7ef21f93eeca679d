/*
 * Creates box layouts with zero margins in place of the style's defaults; without a widget the
 * caller must give the layout an owner.
 */
#include "gui/design/trovara_layout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace trovara {

QHBoxLayout *makeRow(int spacing, QWidget *on)
{
    auto *row = new QHBoxLayout(on);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

QVBoxLayout *makeColumn(int spacing, QWidget *on)
{
    auto *column = new QVBoxLayout(on);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

} // namespace trovara
