#pragma once

#include <QImage>
#include <QWidget>

namespace trovara {

// The product logo: the bundled "TrovaraLogo.png" when present, else the brand mark, else a white
// camera on a blue-to-cyan gradient. `size` × 1.05 wide, `size` high, clipped to a rounded square.
class TrovaraLogoView : public QWidget
{
    Q_OBJECT
public:
    explicit TrovaraLogoView(qreal size, qreal cornerRadius = 16, QWidget *parent = nullptr);

    // Looked up on every paint; nothing is cached.
    static QImage loadLogo(int pixelSize);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
    qreal m_cornerRadius;
};

} // namespace trovara
