#include "gui/shell/dashboard_sidebar_item.h"

#include "gui/design/trovara_style.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>

namespace trovara {

using namespace TrovaraColors;

DashboardSidebarItem::DashboardSidebarItem(const QString &entry, const QString &icon, const QString &displayName,
                                           QWidget *parent)
    : QAbstractButton(parent)
    , m_entry(entry)
    , m_icon(icon)
    , m_displayName(displayName)
{
    setText(displayName);
    setFixedHeight(44);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(displayName);
}

void DashboardSidebarItem::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    if (selected) {
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(withAlpha(systemBlue(this), 0.18));
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 3);
        setGraphicsEffect(shadow);
    } else {
        setGraphicsEffect(nullptr);
    }
    update();
}

void DashboardSidebarItem::setBadge(const QString &text, const QString &accessibleText)
{
    m_badge = text;
    setToolTip(accessibleText);
    setAccessibleDescription(accessibleText);
    update();
}

QSize DashboardSidebarItem::sizeHint() const
{
    return {220, 44};
}

void DashboardSidebarItem::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void DashboardSidebarItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, systemBlue(this));
        gradient.setColorAt(1, systemCyan(this));
        p.fillPath(TrovaraStyle::continuousRoundedRect(rect(), 12), gradient);
    } else if (underMouse()) {
        p.fillPath(TrovaraStyle::continuousRoundedRect(rect(), 12), withAlpha(primaryText(this), 0.05));
    }
    if (hasFocus())
        TrovaraStyle::paintFocusRing(p, QRectF(rect()), 12, this, m_selected);
    const QColor color = m_selected ? QColor(Qt::white) : primaryText(this);
    int x = 12;
    const QPixmap icon = TrovaraStyle::symbol(m_icon, color, 19, devicePixelRatioF());
    p.drawPixmap(QPointF(x + (24 - 19) / 2.0, (height() - 19) / 2.0), icon);
    x += 24 + 13;

    int right = width() - 12;
    if (!m_badge.isEmpty()) {
        const QFont badgeFont = TrovaraStyle::systemFont(10, QFont::Bold);
        const int textWidth = QFontMetrics(badgeFont).horizontalAdvance(m_badge);
        const qreal w = std::max<qreal>(19, textWidth + 12);
        const QRectF capsule(right - w, (height() - 19) / 2.0, w, 19);
        p.setPen(Qt::NoPen);
        p.setBrush(systemRed(this));
        p.drawRoundedRect(capsule, 9.5, 9.5);
        p.setPen(Qt::white);
        p.setFont(badgeFont);
        p.drawText(capsule, Qt::AlignCenter, m_badge);
        right = int(capsule.left()) - 4;
    }
    p.setPen(color);
    TrovaraStyle::drawFittedText(p, QRect(x, 0, std::max(0, right - x), height()), Qt::AlignVCenter | Qt::AlignLeft,
                                 TrovaraStyle::systemFont(16, m_selected ? QFont::DemiBold : QFont::Medium), m_displayName);
}

} // namespace trovara
