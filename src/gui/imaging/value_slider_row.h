#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QSlider;

namespace trovara {

// A labelled slider over a range of decimals, with its value printed beside the label (two-line
// form) or after the slider (one-line form). The slider moves in 1000 steps; setValue() only
// shows a value, valueEdited() reports what the user moved it to.
class ValueSliderRow : public QWidget
{
    Q_OBJECT
public:
    enum class Form { OneLine, TwoLines };
    ValueSliderRow(const QString &title, double minimum, double maximum, std::function<QString(double)> format,
                   Form form = Form::TwoLines, QWidget *parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    QString valueText() const;
    QSlider *slider() const { return m_slider; }
    // As the user would: moves the slider to `value` (within the range) and reports it.
    void edit(double value);
    // Widths of the title and value columns in the one-line form.
    void setColumnWidths(int title, int value);

Q_SIGNALS:
    void valueEdited(double value);

private:
    int position(double value) const;

    double m_minimum;
    double m_maximum;
    double m_value = 0;
    std::function<QString(double)> m_format;
    QLabel *m_title;
    QLabel *m_valueLabel;
    QSlider *m_slider;
};

} // namespace trovara
