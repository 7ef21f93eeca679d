/*
 * Arranges a header row once in the constructor: a tile, a column with title and subtitle, then an
 * optional trailing widget. The child widgets do the painting, and the accessors hand them out for
 * later changes.
 */
#include "gui/design/trovara_page_title.h"

#include "gui/design/trovara_icon_tile.h"
#include "gui/design/trovara_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace trovara {

TrovaraPageTitle::TrovaraPageTitle(const QString &title, const QString &subtitle, const QString &icon, QColor tint,
                                   QWidget *trailing, QWidget *parent)
    : QWidget(parent)
    , m_trailing(trailing)
{
    // Resolved once from the palette at construction; the tile keeps that colour when the scheme
    // changes later.
    if (!tint.isValid())
        tint = TrovaraColors::systemBlue(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(14);

    m_tile = new TrovaraIconTile(icon, tint, 52, 16, 25, TrovaraIconTile::Fill::Tinted, this);
    row->addWidget(m_tile, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = new QLabel(title, this);
    m_title->setFont(TrovaraStyle::systemFont(28, QFont::Bold));
    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setFont(TrovaraStyle::subheadline());
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    // A narrow window wraps the subtitle rather than cutting it.
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // The stretch gives spare width to the texts, which holds the trailing widget at the far edge.
    row->addLayout(texts, 1);

    row->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
}

} // namespace trovara
