/*
 * Maps a range of decimals onto an integer slider and prints the current value through a
 * caller-supplied format. A user's movement runs from the slider's valueChanged through a lambda
 * to valueEdited, while setValue() blocks that signal, so showing a value does not count as an
 * edit. In the adaptive form, resizeEvent() chooses between one and two lines with the
 * oneLineWidth() threshold that heightForWidth() also uses; the two must agree, or the parent
 * would reserve the wrong height.
 */
#include "gui/imaging/value_slider_row.h"

#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_style.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace trovara {

namespace {
// QSlider holds integers only, so a value snaps to one of 1001 positions; over a range of 12 to
// 180 one step is 0.168.
constexpr int kSteps = 1000;
}

ValueSliderRow::ValueSliderRow(const QString &title, double minimum, double maximum,
                               std::function<QString(double)> format, Form form, QWidget *parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_format(std::move(format))
{
    m_title = new QLabel(title, this);
    QFont titleFont = TrovaraStyle::footnote();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_valueLabel = new QLabel(this);
    m_valueLabel->setFont(TrovaraStyle::footnote());
    m_valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_valueLabel->setForegroundRole(QPalette::PlaceholderText);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, kSteps);
    m_slider->setAccessibleName(title);
    m_slider->setMinimumWidth(60);

    m_form = form;
    if (form == Form::Adaptive) {
        m_body = new QWidget(this);
        // The grid belongs to the body, so layout requests from the labels arrive there and not at
        // the row; the filter passes them on.
        m_body->installEventFilter(this);
        m_grid = new QGridLayout(m_body);
        m_grid->setSizeConstraint(QLayout::SetNoConstraint);
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setHorizontalSpacing(8);
        m_grid->setVerticalSpacing(4);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        arrange(true);
    } else if (form == Form::OneLine) {
        // Lets setColumnWidths() fix the label widths at once; in the two-line form the flag stays
        // false and the widths are merely stored.
        m_oneLine = true;
        auto *row = makeRow(8, this);
        row->addWidget(m_title);
        row->addWidget(m_slider, 1);
        row->addWidget(m_valueLabel);
    } else {
        auto *column = makeColumn(2, this);
        auto *header = makeRow(6);
        header->addWidget(m_title);
        header->addStretch(1);
        header->addWidget(m_valueLabel);
        column->addLayout(header);
        column->addWidget(m_slider);
    }
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        // Position 500 in a range of 12 to 180 gives 12 + 168 * 500 / 1000 = 96.
        const double value = m_minimum + (m_maximum - m_minimum) * position / kSteps;
        m_value = value;
        m_valueLabel->setText(m_format(value));
        Q_EMIT valueEdited(value);
    });
    // The slider already stands at 0 and would emit nothing, so this call is what first fills the
    // value label.
    setValue(minimum);
}

void ValueSliderRow::setColumnWidths(int title, int value)
{
    m_titleWidth = title;
    m_valueWidth = value;
    if (m_oneLine) {
        m_title->setFixedWidth(title);
        m_valueLabel->setFixedWidth(value);
    }
    updateGeometry();
}

int ValueSliderRow::oneLineWidth() const
{
    // A width of 0 means not set, and the label's own size hint stands in.
    const int title = m_titleWidth > 0 ? m_titleWidth : m_title->sizeHint().width();
    const int value = m_valueWidth > 0 ? m_valueWidth : m_valueLabel->sizeHint().width();
    return title + 8 + leastSliderWidth + 8 + value;
}

bool ValueSliderRow::hasHeightForWidth() const
{
    return m_form == Form::Adaptive || QWidget::hasHeightForWidth();
}

int ValueSliderRow::heightForWidth(int width) const
{
    if (m_form != Form::Adaptive)
        return QWidget::heightForWidth(width);
    const int labels = std::max(m_title->sizeHint().height(), m_valueLabel->sizeHint().height());
    const int slider = m_slider->sizeHint().height();
    // With labels 16 high and a slider 20 high, one line needs 20 and two lines need 16 + 4 + 20 =
    // 40.
    return width >= oneLineWidth() ? std::max(labels, slider) : labels + m_grid->verticalSpacing() + slider;
}

QSize ValueSliderRow::sizeHint() const
{
    if (m_form != Form::Adaptive)
        return QWidget::sizeHint();
    return {oneLineWidth(), heightForWidth(oneLineWidth())};
}

QSize ValueSliderRow::minimumSizeHint() const
{
    if (m_form != Form::Adaptive)
        return QWidget::minimumSizeHint();
    // As two lines it is as narrow as the title and the value side by side.
    const int width = std::max(m_title->minimumSizeHint().width() + 8 + m_valueLabel->minimumSizeHint().width(),
                               m_slider->minimumSizeHint().width());
    return {width, heightForWidth(width)};
}

void ValueSliderRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_form == Form::Adaptive) {
        // The body is in no layout of the row, so its geometry is set by hand, after the parts
        // have been arranged for the new width.
        arrange(width() >= oneLineWidth());
        m_body->setGeometry(rect());
    }
}

bool ValueSliderRow::eventFilter(QObject *watched, QEvent *event)
{
    // A part's size hint changed (a new value text): the row's own hints follow.
    if (watched == m_body && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void ValueSliderRow::arrange(bool oneLine)
{
    // Resizes that do not cross the threshold end here, before updateGeometry() can ask for
    // another layout pass. The count test lets an empty grid be filled whatever the flag says.
    if (m_oneLine == oneLine && m_grid->count() > 0)
        return;
    m_oneLine = oneLine;
    for (QWidget *part : {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_slider), static_cast<QWidget *>(m_valueLabel)})
        m_grid->removeWidget(part);
    if (oneLine) {
        // Title, slider, value: the two fixed columns and the slider between them.
        if (m_titleWidth > 0)
            m_title->setFixedWidth(m_titleWidth);
        if (m_valueWidth > 0)
            m_valueLabel->setFixedWidth(m_valueWidth);
        m_grid->addWidget(m_title, 0, 0);
        m_grid->addWidget(m_slider, 0, 1);
        m_grid->addWidget(m_valueLabel, 0, 2);
    } else {
        // The title and the value over the slider.
        m_title->setMinimumWidth(0);
        // setFixedWidth() sets both the minimum and the maximum, so both must be released or the
        // labels would keep their column widths in two lines.
        m_title->setMaximumWidth(QWIDGETSIZE_MAX);
        m_valueLabel->setMinimumWidth(0);
        m_valueLabel->setMaximumWidth(QWIDGETSIZE_MAX);
        m_grid->addWidget(m_title, 0, 0);
        m_grid->addWidget(m_valueLabel, 0, 2);
        m_grid->addWidget(m_slider, 1, 0, 1, 3);
    }
    m_grid->setColumnStretch(1, 1);
    updateGeometry();
}

int ValueSliderRow::position(double value) const
{
    // An empty or reversed range would divide by zero or flip the scale, and a non-finite value
    // cannot be rounded, so both map to the left end.
    if (!std::isfinite(value) || m_maximum <= m_minimum)
        return 0;
    return int(std::lround(std::clamp((value - m_minimum) / (m_maximum - m_minimum), 0.0, 1.0) * kSteps));
}

void ValueSliderRow::setValue(double value)
{
    // The value is kept as given, without rounding or clamping: 200 in a range of 12 to 180 prints
    // as 200 with the slider at its right end.
    m_value = value;
    // Without the blocker, valueChanged would replace m_value with its rounded step and emit
    // valueEdited.
    const QSignalBlocker block(m_slider);
    m_slider->setValue(position(value));
    m_valueLabel->setText(m_format(value));
}

QString ValueSliderRow::valueText() const
{
    return m_valueLabel->text();
}

void ValueSliderRow::edit(double value)
{
    // std::clamp needs a minimum that is not above the maximum. The signal is emitted by hand
    // because setValue() is silent, and it is sent even if the value is unchanged.
    const double clamped = std::clamp(value, m_minimum, m_maximum);
    setValue(clamped);
    Q_EMIT valueEdited(clamped);
}

} // namespace trovara
