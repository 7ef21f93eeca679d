/*
 * Fills the widget with a diagonal gradient behind a content widget that the layout stretches to
 * the edges. paintWash() is static and takes its base colours from the widget passed in, so other
 * painters can draw the same wash with their own cyan strength.
 */
#include "gui/design/trovara_page_background.h"

#include "gui/design/trovara_style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace trovara {

TrovaraPageBackground::TrovaraPageBackground(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
}

void TrovaraPageBackground::paintWash(QPainter &painter, const QRectF &rect, const QWidget *widget, qreal cyanOpacity)
{
    using namespace TrovaraColors;
    const QColor window = windowBackground(widget);
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    // Each stop is the window colour with a little of the tint laid over it.
    const auto over = [&](QColor tint, qreal alpha) {
        // Mixing here keeps the stops opaque. A window red of 246 under a tint with no red at
        // 0.025 becomes 246 × 0.975, about 240.
        return QColor::fromRgbF(window.redF() * (1 - alpha) + tint.redF() * alpha,
                                window.greenF() * (1 - alpha) + tint.greenF() * alpha,
                                window.blueF() * (1 - alpha) + tint.blueF() * alpha);
    };
    gradient.setColorAt(0, window);
    gradient.setColorAt(0.5, over(systemBlue(widget), 0.025));
    gradient.setColorAt(1, over(systemCyan(widget), cyanOpacity));
    painter.fillRect(rect, gradient);
}

void TrovaraPageBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintWash(p, rect(), this, 0.035);
}

} // namespace trovara
