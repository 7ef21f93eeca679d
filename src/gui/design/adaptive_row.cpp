/*
 * Lays its widgets side by side, or one below the other when its width is less than rowWidth(). A
 * resize picks the arrangement first and then gives the body its geometry, so the layout works in
 * the right direction at once. The height calculation makes the same width test, so a parent
 * layout can ask for the height of an arrangement not yet in place.
 */
#include "gui/design/adaptive_row.h"

#include <QResizeEvent>

namespace trovara {

AdaptiveRow::AdaptiveRow(int rowSpacing, int columnSpacing, QWidget *parent)
    : QWidget(parent)
    , m_body(new QWidget(this))
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, m_body))
    , m_rowSpacing(rowSpacing)
    , m_columnSpacing(columnSpacing)
{
    m_body->installEventFilter(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(rowSpacing);
    // The row's own width decides the arrangement; a layout-imposed minimum would keep it a row.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The three lists run in parallel: arrange() looks up a widget's alignment and stretch by its
// index.
void AdaptiveRow::addWidget(QWidget *widget, int stretch, Qt::Alignment rowAlignment)
{
    widget->setParent(m_body);
    m_layout->addWidget(widget, stretch, rowAlignment);
    m_widgets.append(widget);
    m_alignments.append(rowAlignment);
    m_stretches.append(stretch);
}

void AdaptiveRow::addStretch(int stretch)
{
    m_layout->addStretch(stretch);
}

namespace {

// The size a widget asks for, within the limits set on it.
QSize natural(const QWidget *widget)
{
    QSize hint = widget->sizeHint();
    // A plain widget without a layout reports -1 by -1, which would take away from the sums below.
    if (!hint.isValid())
        hint = hint.expandedTo(widget->minimumSizeHint()).expandedTo(QSize(0, 0));
    return hint.expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize());
}

} // namespace

int AdaptiveRow::rowWidth() const
{
    int width = 0;
    int shown = 0;
    for (QWidget *widget : m_widgets) {
        if (widget->isHidden())
            continue;
        width += std::max(natural(widget).width(), widget->minimumSizeHint().width());
        ++shown;
    }
    // Hidden widgets bring neither width nor gap. Two shown ones of 100 and 150 with a spacing of
    // 8 need 258.
    return width + std::max(0, shown - 1) * m_rowSpacing;
}

bool AdaptiveRow::hasHeightForWidth() const
{
    return true;
}

int AdaptiveRow::heightForWidth(int width) const
{
    const bool row = width >= rowWidth();
    int height = 0;
    int shown = 0;
    for (QWidget *widget : m_widgets) {
        if (widget->isHidden())
            continue;
        const int w = row ? natural(widget).width() : width;
        const int h = widget->hasHeightForWidth() ? widget->heightForWidth(w) : natural(widget).height();
        // Heights of 20 and 30 give 30 in a row, and 56 in a column with a spacing of 6.
        height = row ? std::max(height, h) : height + h;
        ++shown;
    }
    if (!row)
        height += std::max(0, shown - 1) * m_columnSpacing;
    return height;
}

QSize AdaptiveRow::sizeHint() const
{
    return {rowWidth(), heightForWidth(rowWidth())};
}

QSize AdaptiveRow::minimumSizeHint() const
{
    // As a column it is as narrow as its widest child's minimum.
    int width = 0;
    for (QWidget *widget : m_widgets) {
        if (!widget->isHidden())
            width = std::max(width, widget->minimumSizeHint().width());
    }
    return {width, heightForWidth(width)};
}

void AdaptiveRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width());
    m_body->setGeometry(rect());
}

bool AdaptiveRow::eventFilter(QObject *watched, QEvent *event)
{
    // A child's size hint changed (a new text): the row's own hints follow.
    if (watched == m_body && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void AdaptiveRow::arrange(int width)
{
    const bool row = width >= rowWidth();
    // Ends the cycle too: the updateGeometry() below can lead to another resize, which then finds
    // nothing to switch.
    if (row == isRow())
        return;
    m_layout->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_layout->setSpacing(row ? m_rowSpacing : m_columnSpacing);
    for (int i = 0; i < m_widgets.size(); ++i)
        m_layout->setAlignment(m_widgets[i], row            ? m_alignments[i]
                                             : m_stretches[i] ? Qt::Alignment()
                                                              : Qt::Alignment(Qt::AlignLeft));
    updateGeometry();
    // Sent during the resize, before the body has its new geometry.
    Q_EMIT arrangementChanged(row);
}

} // namespace trovara
