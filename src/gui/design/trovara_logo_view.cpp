/*
 * Paints a logo clipped to a rounded frame and falls back in steps. loadLogo() tries the bitmap
 * and then the vector mark; when both give a null image, paintEvent() draws a gradient square with
 * a symbol.
 */
#include "gui/design/trovara_logo_view.h"

#include "gui/design/trovara_style.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace trovara {

TrovaraLogoView::TrovaraLogoView(qreal size, qreal cornerRadius, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_cornerRadius(cornerRadius)
{
    setFixedSize(int(std::lround(size * 1.05)), int(std::lround(size)));
}

QImage TrovaraLogoView::loadLogo(int pixelSize)
{
    QImage logo(QStringLiteral(":/trovara/TrovaraLogo.png"));
    if (!logo.isNull())
        return logo;
    // Only this fallback uses pixelSize; the bitmap comes back at its own size.
    return TrovaraStyle::namedImage(QStringLiteral("TrovaraMark"), pixelSize);
}

void TrovaraLogoView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The 1.05 factor must match the one in the constructor, or the clip and the widget's size
    // drift apart.
    const QRectF frame(0, 0, m_size * 1.05, m_size);
    p.setClipPath(TrovaraStyle::continuousRoundedRect(frame, m_cornerRadius));
    const QImage logo = loadLogo(int(std::lround(m_size * devicePixelRatioF())));
    if (!logo.isNull()) {
        // At size 100 the frame is 105 by 100, so a square image is drawn 100 by 100 with 2.5 left
        // free on each side.
        const QSizeF scaled = QSizeF(logo.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(frame.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), logo);
        return;
    }
    const QRectF square((frame.width() - m_size) / 2, 0, m_size, m_size);
    QLinearGradient gradient(square.topLeft(), square.bottomRight());
    gradient.setColorAt(0, TrovaraColors::systemBlue(this));
    gradient.setColorAt(1, TrovaraColors::systemCyan(this));
    p.fillRect(square, gradient);
    const int symbolSize = int(std::lround(0.42 * m_size));
    const QPixmap camera = TrovaraStyle::symbol(QStringLiteral("camera.fill"), Qt::white, symbolSize, devicePixelRatioF());
    p.drawPixmap(square.center() - QPointF(symbolSize / 2.0, symbolSize / 2.0), camera);
}

} // namespace trovara
