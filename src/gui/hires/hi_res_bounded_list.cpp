#include "gui/hires/hi_res_bounded_list.h"

#include "gui/design/trovara_layout.h"

#include <QEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace trovara {

HiResBoundedList::HiResBoundedList(int maximumHeight, int spacing, QWidget *parent)
    : QScrollArea(parent)
    , m_maximumHeight(maximumHeight)
    , m_list(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    m_rows = makeColumn(spacing, m_list);
    m_rows->setContentsMargins(0, 0, 4, 0);
    m_rows->addStretch(1);
    setWidget(m_list);
    // setWidget turns the list's own fill on, which paints the window colour over the card at night.
    m_list->setAutoFillBackground(false);
    m_list->installEventFilter(this);
}

int HiResBoundedList::heightForWidth(int width) const
{
    // Rows that fit need no scroll bar, so they are measured at the whole width.
    const int rows = m_rows->hasHeightForWidth() ? m_rows->heightForWidth(std::max(width, 1)) : m_list->sizeHint().height();
    return std::clamp(rows, 1, m_maximumHeight);
}

QSize HiResBoundedList::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : m_list->sizeHint().width();
    return {QScrollArea::sizeHint().width(), heightForWidth(width)};
}

QSize HiResBoundedList::minimumSizeHint() const
{
    return {QScrollArea::minimumSizeHint().width(), 1};
}

bool HiResBoundedList::eventFilter(QObject *watched, QEvent *event)
{
    // A row came, went or wrapped anew: ask the card for the new height.
    if (watched == m_list && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace trovara
