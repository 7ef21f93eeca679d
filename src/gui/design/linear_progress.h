#pragma once

#include "gui/design/trovara_style.h"

#include <QWidget>

namespace trovara {

// A thin rounded progress bar, 6 high, stretching across its row. The value is a fraction from 0
// to 1 (out-of-range and non-finite values are clamped to it); the tint defaults to system blue.
class LinearProgress : public QWidget
{
    Q_OBJECT
public:
    explicit LinearProgress(QWidget *parent = nullptr);

    double value() const { return m_value; }
    void setValue(double fraction);
    void setTint(PaletteColor tint);

    // Paints the bar in `rect`; list delegates draw their rows' bars with it.
    static void paint(QPainter &painter, const QRectF &rect, double fraction, const QColor &track, const QColor &fill);
    // The track colour on the widget's palette.
    static QColor trackColor(const QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value = 0;
    PaletteColor m_tint;
};

} // namespace trovara
