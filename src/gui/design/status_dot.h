#pragma once

#include "gui/design/trovara_style.h"

#include <QWidget>

namespace trovara {

// A filled circle of a fixed diameter, as status lights use (online, connected, busy).
class StatusDot : public QWidget
{
    Q_OBJECT
public:
    StatusDot(int diameter, PaletteColor color, QWidget *parent = nullptr);

    void setColor(PaletteColor color);
    QColor color() const { return m_color(this); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaletteColor m_color;
};

} // namespace trovara
