/*
 * Paints a sidebar row as a custom button: a gradient when selected or a faint wash under the
 * mouse, then a symbol, an optional red badge and the label. Room is shared out from the right:
 * the badge is measured first, labelBox() ends just before it, and the label's size and weight are
 * fitted to that box. fittingLabelPixelSize() only reports a size; it takes effect when a caller
 * passes one to setLabelPixelSize(), which lets several rows share the same size.
 */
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
    // paintEvent() draws m_displayName, so changing text() later would not change what is painted.
    setText(displayName);
    setFixedHeight(44);
    // The list gives every entry its width; a name too long for it gets smaller, never the list wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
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
        // The widget owns its effect: setting another one, or null as below, deletes the shadow.
        setGraphicsEffect(shadow);
    } else {
        setGraphicsEffect(nullptr);
    }
    update();
}

// An empty text removes the badge and gives its room back to the label. The label size is not
// fitted again here, so a caller has to ask fittingLabelPixelSize() anew after a change.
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

namespace {

constexpr int kLabelPixelSize = 16;
constexpr int kSmallestLabelPixelSize = kLabelPixelSize - 3;
// Left margin, icon slot and gap, 49 px in all. paintEvent() places the icon with the same 12 and
// 24, so they must change together.
constexpr int kLabelLeft = 12 + 24 + 13;

QFont badgeFont()
{
    return TrovaraStyle::systemFont(10, QFont::Bold);
}

} // namespace

void DashboardSidebarItem::setLabelPixelSize(int pixelSize)
{
    if (m_labelPixelSize == pixelSize)
        return;
    m_labelPixelSize = pixelSize;
    update();
}

QRectF DashboardSidebarItem::badgeCapsule() const
{
    if (m_badge.isEmpty())
        return {};
    // Short texts get a 19 px circle and longer ones a capsule with 6 px at each end: a 5 px text
    // gives 19, a 20 px text gives 32. In a 220 px row the latter starts at 176.
    const qreal w = std::max<qreal>(19, QFontMetrics(badgeFont()).horizontalAdvance(m_badge) + 12);
    return {width() - 12 - w, (height() - 19) / 2.0, w, 19};
}

QRect DashboardSidebarItem::labelBox() const
{
    // In a 220 px row the label gets 208 - 49 = 159 px without a badge. With a 19 px badge
    // starting at 189 it ends at 185 and gets 136. Very narrow rows give 0 instead of a negative
    // width.
    const int right = m_badge.isEmpty() ? width() - 12 : int(badgeCapsule().left()) - 4;
    return {kLabelLeft, 0, std::max(0, right - kLabelLeft), height()};
}

int DashboardSidebarItem::fittingLabelPixelSize() const
{
    const int room = labelBox().width();
    // Tries 16, 15 and 14 and falls back to 13 without measuring, so a name can still be too wide
    // and is then elided in paintEvent(). The result depends on the current width and badge, so it
    // means little before the row has its final width.
    for (int size = kLabelPixelSize; size > kSmallestLabelPixelSize; --size) {
        if (QFontMetrics(TrovaraStyle::systemFont(size, QFont::Medium)).horizontalAdvance(m_displayName) <= room)
            return size;
    }
    return kSmallestLabelPixelSize;
}

QFont DashboardSidebarItem::labelFont() const
{
    // Fonts without a semibold face draw it as bold, which a long name may not have room for.
    const QFont semibold = TrovaraStyle::systemFont(m_labelPixelSize, QFont::DemiBold);
    // A name that fits only in medium stays medium when selected: at 130 px medium and 138 px
    // semibold in a 136 px box, the heavier face would be cut off.
    if (m_selected && QFontMetrics(semibold).horizontalAdvance(m_displayName) <= labelBox().width())
        return semibold;
    return TrovaraStyle::systemFont(m_labelPixelSize, QFont::Medium);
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
    const QPixmap icon = TrovaraStyle::symbol(m_icon, color, 19, devicePixelRatioF());
    p.drawPixmap(QPointF(12 + (24 - 19) / 2.0, (height() - 19) / 2.0), icon);

    if (!m_badge.isEmpty()) {
        const QRectF capsule = badgeCapsule();
        p.setPen(Qt::NoPen);
        p.setBrush(systemRed(this));
        // The radius is half the 19 px height, which makes the ends semicircles.
        p.drawRoundedRect(capsule, 9.5, 9.5);
        p.setPen(Qt::white);
        p.setFont(badgeFont());
        p.drawText(capsule, Qt::AlignCenter, m_badge);
    }
    const QRect box = labelBox();
    const QFont font = labelFont();
    // Drawing the badge leaves a white pen and the badge font on the painter, so both are set
    // again for the label.
    p.setPen(color);
    p.setFont(font);
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font).elidedText(m_displayName, Qt::ElideRight, box.width()));
}

} // namespace trovara
