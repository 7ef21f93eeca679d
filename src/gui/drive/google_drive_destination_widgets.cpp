/*
 * Paints a button that looks like a picker field, and places four given widgets in a two-by-two
 * grid whose column widths follow the available space. The field keeps its name in the button's
 * own text; its setters store state and ask for a repaint, and paintEvent() works out positions
 * from the current size. The grid uses no layout object: resizeEvent() sets each geometry itself,
 * with the side column's width from sideWidth().
 */
#include "gui/drive/google_drive_destination_widgets.h"

#include "gui/design/trovara_style.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace trovara {

using namespace TrovaraColors;

DestinationFieldButton::DestinationFieldButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(TrovaraStyle::body());
}

void DestinationFieldButton::setDestination(const QString &name, bool chosen)
{
    if (name == text() && chosen == m_chosen)
        return;
    m_chosen = chosen;
    setText(name);
    setToolTip(name);
    update();
}

void DestinationFieldButton::setTrailingInset(int inset)
{
    m_trailingInset = inset;
    update();
}

QSize DestinationFieldButton::sizeHint() const
{
    return QSize(220, 38);
}

QSize DestinationFieldButton::minimumSizeHint() const
{
    return QSize(60, 38);
}

void DestinationFieldButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = m_chosen ? palette().color(QPalette::Base) : withAlpha(systemGray(this), 0.12);
    // Scales the alpha the fill already has, so the faint placeholder fill goes from 0.12 to 0.072
    // instead of up to 0.6.
    if (!isEnabled())
        fill = withAlpha(fill, fill.alphaF() * 0.6);
    p.setPen(QPen(hasFocus() ? systemBlue(this) : quaternary(this), hasFocus() ? 2 : 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 8, 8);

    const int chevron = 11;
    const int right = width() - m_trailingInset - 10;
    QColor textColor = m_chosen ? primaryText(this) : secondaryText(this);
    if (!isEnabled())
        textColor = withAlpha(textColor, 0.5);
    p.setFont(font());
    p.setPen(textColor);
    // With width 220 and no inset, right is 210: the chevron starts at 199 and the text gets 210 -
    // 11 - 8 - 12 = 179, ending 8 before it. A narrow field or large inset would turn this
    // negative, hence the floor at 0.
    const QRect textRect(12, 0, std::max(0, right - chevron - 8 - 12), height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideMiddle, textRect.width()));
    const QPixmap symbol = TrovaraStyle::symbol(QStringLiteral("chevron.down"), secondaryText(this), chevron,
                                                devicePixelRatioF());
    p.drawPixmap(QPointF(right - chevron, (height() - chevron) / 2.0), symbol);
}

DestinationControlBlock::DestinationControlBlock(QWidget *main1, QWidget *side1, QWidget *main2, QWidget *side2,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_main1(main1)
    , m_side1(side1)
    , m_main2(main2)
    , m_side2(side2)
{
    // Makes the block the Qt parent, and so the owner, of all four; none may be null.
    for (QWidget *w : {main1, side1, main2, side2})
        w->setParent(this);
    setFixedHeight(88);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A width of 420 gives 410 * 0.35 = 143, clamped to 140. A label of 180 then raises the result to
// 180, still under the half-row limit of 205.
int DestinationControlBlock::sideWidth(int width, int widestLabel)
{
    const int side = std::clamp(int((width - 10) * 0.35), 100, 140);
    // Wider only as far as a label needs, and never past half the row.
    return std::max(side, std::min(widestLabel, (width - 10) / 2));
}

QSize DestinationControlBlock::sizeHint() const
{
    return QSize(420, 88);
}

QSize DestinationControlBlock::minimumSizeHint() const
{
    return QSize(220, 88);
}

void DestinationControlBlock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int side = sideWidth(width(), std::max(m_side1->sizeHint().width(), m_side2->sizeHint().width()));
    const int main = std::max(0, width() - side - 10);
    // The second row starts at 50, which is 38 plus the gap of 12, and ends at 88, the block's
    // fixed height.
    m_main1->setGeometry(0, 0, main, 38);
    m_side1->setGeometry(main + 10, 0, side, 38);
    m_main2->setGeometry(0, 50, main, 38);
    m_side2->setGeometry(main + 10, 50, side, 38);
}

} // namespace trovara
