/*
 * Turns an arc 30 degrees every 40 milliseconds, a full round in 12 ticks or about half a second.
 * The timer runs only between startAnimation() and stopAnimation().
 */
#include "gui/design/trovara_activity_indicator.h"

#include "gui/design/trovara_style.h"

#include <QPainter>

namespace trovara {

TrovaraActivityIndicator::TrovaraActivityIndicator(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(16, 16);
    m_timer.setInterval(40);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void TrovaraActivityIndicator::startAnimation()
{
    m_animating = true;
    m_timer.start();
    show();
}

void TrovaraActivityIndicator::stopAnimation()
{
    m_animating = false;
    m_timer.stop();
    hide();
}

void TrovaraActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(TrovaraColors::quaternary(this), 2));
    p.drawEllipse(box);
    p.setPen(QPen(TrovaraColors::secondaryText(this), 2, Qt::SolidLine, Qt::RoundCap));
    // QPainter measures arcs in sixteenths of a degree, counter-clockwise, so the negated angle
    // turns this 100 degree arc clockwise.
    p.drawArc(box, -m_angle * 16, 100 * 16);
}

} // namespace trovara
