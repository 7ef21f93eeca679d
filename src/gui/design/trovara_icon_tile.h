#pragma once

#include "gui/design/trovara_symbol_view.h"

#include <QWidget>

namespace trovara {

// A rounded square with a symbol on it, as page titles and statistic cards lead with.
class TrovaraIconTile : public QWidget
{
    Q_OBJECT
public:
    enum class Fill {
        // The tint at 10 % under a symbol in the tint.
        Tinted,
        // A gradient of the tint under a white symbol.
        Gradient,
    };

    TrovaraIconTile(const QString &icon, const QColor &tint, int side, qreal cornerRadius, int symbolSize, Fill fill,
                    QWidget *parent = nullptr);

    const QString &icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    QColor m_tint;
    qreal m_cornerRadius;
    int m_symbolSize;
    Fill m_fill;
};

} // namespace trovara
