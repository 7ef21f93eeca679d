#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace trovara {

class TrovaraIconTile;

// A screen's header: icon tile, title and subtitle, and an optional view pushed to the trailing edge.
class TrovaraPageTitle : public QWidget
{
    Q_OBJECT
public:
    // An invalid `tint` means system blue.
    TrovaraPageTitle(const QString &title, const QString &subtitle, const QString &icon, QColor tint = {},
                     QWidget *trailing = nullptr, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    TrovaraIconTile *iconTile() const { return m_tile; }
    QWidget *trailing() const { return m_trailing; }

private:
    QLabel *m_title;
    QLabel *m_subtitle;
    TrovaraIconTile *m_tile;
    QWidget *m_trailing;
};

} // namespace trovara
