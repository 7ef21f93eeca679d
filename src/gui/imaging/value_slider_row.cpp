#include "gui/imaging/value_slider_row.h"

#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace trovara {

namespace {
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

    if (form == Form::OneLine) {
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
        const double value = m_minimum + (m_maximum - m_minimum) * position / kSteps;
        m_value = value;
        m_valueLabel->setText(m_format(value));
        Q_EMIT valueEdited(value);
    });
    setValue(minimum);
}

void ValueSliderRow::setColumnWidths(int title, int value)
{
    m_title->setFixedWidth(title);
    m_valueLabel->setFixedWidth(value);
}

int ValueSliderRow::position(double value) const
{
    if (!std::isfinite(value) || m_maximum <= m_minimum)
        return 0;
    return int(std::lround(std::clamp((value - m_minimum) / (m_maximum - m_minimum), 0.0, 1.0) * kSteps));
}

void ValueSliderRow::setValue(double value)
{
    m_value = value;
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
    const double clamped = std::clamp(value, m_minimum, m_maximum);
    setValue(clamped);
    Q_EMIT valueEdited(clamped);
}

} // namespace trovara
