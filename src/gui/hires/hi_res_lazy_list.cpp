#include "gui/hires/hi_res_lazy_list.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <optional>

namespace trovara {

HiResLazyList::HiResLazyList(int maximumHeight, int spacing, MakeRow make, BindRow bind, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_maximumHeight(maximumHeight)
    , m_spacing(spacing)
    , m_make(std::move(make))
    , m_bind(std::move(bind))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    // As in a QScrollArea: rows keep the card's roles, so a label's own colour is the one drawn
    // (under a Base background a label draws in the Text colour instead).
    viewport()->setBackgroundRole(QPalette::NoRole);
    verticalScrollBar()->setSingleStep(24);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { revealFocus(now); });
}

void HiResLazyList::setKeys(const QStringList &keys)
{
    // The item at the top of the view stays there when items come or go above it; at the very top
    // the list stays at the top, where new requests appear.
    std::optional<std::pair<QString, int>> anchor;
    const int scroll = verticalScrollBar()->value();
    if (scroll > 0 && m_tops.size() == m_keys.size()) {
        const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend(), scroll);
        const qsizetype index = std::max<qsizetype>(0, (it - m_tops.cbegin()) - 1);
        if (index < m_keys.size())
            anchor = std::make_pair(m_keys[index], scroll - m_tops[index]);
    }
    if (keys != m_keys) {
        const QSet<QString> kept(keys.cbegin(), keys.cend());
        for (const QString &key : m_bound.keys()) {
            if (!kept.contains(key))
                release(key);
        }
        for (auto it = m_heights.begin(); it != m_heights.end();) {
            if (!kept.contains(it.key())) {
                m_measuredSum -= it.value();
                --m_measuredCount;
                it = m_heights.erase(it);
            } else {
                ++it;
            }
        }
        m_keys = keys;
    }
    // Every row in view shows its item again.
    m_stale = QSet<QString>(m_bound.keyBegin(), m_bound.keyEnd());
    recomputeOffsets();
    if (anchor) {
        const qsizetype index = m_keys.indexOf(anchor->first);
        if (index >= 0) {
            // Placed below, once: the scroll bar's own signal would place them now.
            m_laying = true;
            verticalScrollBar()->setRange(0, std::max(0, m_total - viewport()->height()));
            verticalScrollBar()->setValue(m_tops[index] + anchor->second);
            m_laying = false;
        }
    }
    layoutRows();
}

QList<QWidget *> HiResLazyList::rows() const
{
    QList<QWidget *> out;
    for (const QString &key : m_keys) {
        if (QWidget *row = m_bound.value(key))
            out.append(row);
    }
    return out;
}

int HiResLazyList::heightForWidth(int) const
{
    return std::clamp(m_total, 1, m_maximumHeight);
}

QSize HiResLazyList::sizeHint() const
{
    return {QAbstractScrollArea::sizeHint().width(), heightForWidth(width())};
}

QSize HiResLazyList::minimumSizeHint() const
{
    return {QAbstractScrollArea::minimumSizeHint().width(), 1};
}

bool HiResLazyList::viewportEvent(QEvent *event)
{
    // A row's wanted height changed (a preview arrived, a text wraps anew): measure again.
    if (event->type() == QEvent::LayoutRequest) {
        layoutRows();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void HiResLazyList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutRows();
}

void HiResLazyList::scrollContentsBy(int, int)
{
    // Rows are placed, not scrolled as pixels: those coming into view are built or reused.
    layoutRows();
}

int HiResLazyList::estimatedHeight(int index) const
{
    const auto it = m_heights.constFind(m_keys[index]);
    if (it != m_heights.constEnd())
        return *it;
    return m_measuredCount > 0 ? int(m_measuredSum / m_measuredCount) : m_estimate;
}

void HiResLazyList::recomputeOffsets()
{
    m_tops.resize(m_keys.size());
    int y = 0;
    for (qsizetype i = 0; i < m_keys.size(); ++i) {
        m_tops[i] = y;
        y += estimatedHeight(int(i)) + m_spacing;
    }
    m_total = m_keys.isEmpty() ? 0 : y - m_spacing;
}

int HiResLazyList::measure(QWidget *row, int width) const
{
    int height = row->hasHeightForWidth() ? row->heightForWidth(width) : -1;
    if (height <= 0)
        height = row->sizeHint().height();
    return std::clamp(height, row->minimumHeight(), row->maximumHeight());
}

void HiResLazyList::release(const QString &key)
{
    QWidget *row = m_bound.take(key);
    if (!row)
        return;
    m_stale.remove(key);
    // Hidden, a row's previews stop loading; it waits for another item.
    row->hide();
    m_spare.append(row);
}

bool HiResLazyList::placeRange(int width, int scroll)
{
    const int window = std::max(viewport()->height(), m_maximumHeight);
    const int from = scroll - window / 2;
    const int to = scroll + window + window / 2;
    // First row that reaches below `from`, last row that starts above `to`.
    qsizetype first = std::upper_bound(m_tops.cbegin(), m_tops.cend(), from) - m_tops.cbegin();
    first = std::max<qsizetype>(0, first - 1);
    const qsizetype end = std::lower_bound(m_tops.cbegin(), m_tops.cend(), to) - m_tops.cbegin();

    for (const QString &key : m_bound.keys()) {
        const qsizetype index = m_keys.indexOf(key);
        if (index < first || index >= end)
            release(key);
    }
    bool settled = true;
    for (qsizetype i = first; i < end; ++i) {
        const QString &key = m_keys[i];
        QWidget *row = m_bound.value(key);
        if (!row) {
            row = m_spare.isEmpty() ? m_make(viewport()) : m_spare.takeLast();
            m_bind(row, int(i));
            m_bound.insert(key, row);
        } else if (m_stale.remove(key)) {
            m_bind(row, int(i));
        }
        const int height = measure(row, width);
        const int used = estimatedHeight(int(i));
        const auto known = m_heights.constFind(key);
        if (known == m_heights.constEnd()) {
            ++m_measuredCount;
            m_measuredSum += height;
            m_heights.insert(key, height);
        } else if (*known != height) {
            m_measuredSum += height - *known;
            m_heights.insert(key, height);
        }
        if (height != used)
            settled = false;
        row->setGeometry(0, m_tops[i] - scroll, width, height);
        row->show();
    }
    return settled;
}

void HiResLazyList::layoutRows()
{
    if (m_laying)
        return;
    m_laying = true;
    // Rows stop short of the scroll bar's side, so their trailing buttons never touch it.
    const int width = std::max(1, viewport()->width() - kTrailingInset);
    if (width != m_measuredWidth) {
        // Heights follow the width; the old mean stays the estimate until rows are measured again.
        if (m_measuredCount > 0)
            m_estimate = int(m_measuredSum / m_measuredCount);
        m_heights.clear();
        m_measuredSum = 0;
        m_measuredCount = 0;
        m_measuredWidth = width;
    }
    recomputeOffsets();
    QScrollBar *bar = verticalScrollBar();
    const auto clamped = [this](int value) { return std::clamp(value, 0, std::max(0, m_total - viewport()->height())); };
    int scroll = clamped(bar->value());
    // Heights found while placing move the rows below them; the first row in view keeps its place.
    qsizetype anchor = -1;
    int anchorOffset = 0;
    if (scroll > 0 && !m_tops.isEmpty()) {
        anchor = std::max<qsizetype>(0, (std::upper_bound(m_tops.cbegin(), m_tops.cend(), scroll) - m_tops.cbegin()) - 1);
        anchorOffset = scroll - m_tops[anchor];
    }
    for (int pass = 0; pass < 4; ++pass) {
        if (placeRange(width, scroll))
            break;
        recomputeOffsets();
        scroll = clamped(anchor >= 0 ? m_tops[anchor] + anchorOffset : scroll);
    }
    // Still laying out: the bar's signals do not place the rows again.
    bar->setRange(0, std::max(0, m_total - viewport()->height()));
    bar->setPageStep(std::max(1, viewport()->height()));
    bar->setValue(scroll);
    orderTabs();
    const int reported = heightForWidth(width);
    m_laying = false;
    if (reported != m_lastReportedHeight) {
        m_lastReportedHeight = reported;
        updateGeometry();
    }
}

void HiResLazyList::orderTabs()
{
    QStringList order;
    for (const QString &key : m_keys) {
        if (m_bound.contains(key))
            order.append(key);
    }
    if (!m_tabPredecessor || order == m_tabOrder)
        return;
    m_tabOrder = order;
    QWidget *previous = m_tabPredecessor;
    for (const QString &key : std::as_const(order)) {
        for (QWidget *child : m_bound.value(key)->findChildren<QWidget *>()) {
            if (child->focusPolicy() & Qt::TabFocus) {
                QWidget::setTabOrder(previous, child);
                previous = child;
            }
        }
    }
}

void HiResLazyList::revealFocus(QWidget *focused)
{
    if (!focused || !viewport()->isAncestorOf(focused))
        return;
    QWidget *row = focused;
    while (row->parentWidget() != viewport())
        row = row->parentWidget();
    const int top = row->y();
    const int bottom = row->y() + row->height();
    QScrollBar *bar = verticalScrollBar();
    if (top < 0)
        bar->setValue(bar->value() + top);
    else if (bottom > viewport()->height())
        bar->setValue(bar->value() + std::min(top, bottom - viewport()->height()));
}

} // namespace trovara
