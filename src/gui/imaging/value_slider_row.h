#pragma once

#include <QWidget>

#include <functional>

class QGridLayout;
class QLabel;
class QSlider;

namespace trovara {

// A labelled slider over a range of decimals, with its value printed beside the label (two-line
// form) or after the slider (one-line form); the adaptive form is one line wherever the title and
// value columns and a usable slider fit, two lines otherwise. The slider moves in 1000 steps;
// setValue() only shows a value, valueEdited() reports what the user moved it to.
class ValueSliderRow : public QWidget
{
    Q_OBJECT
public:
    enum class Form { OneLine, TwoLines, Adaptive };
    // The least width the slider keeps in the one-line form of an adaptive row.
    static constexpr int leastSliderWidth = 120;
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
    bool isOneLine() const { return m_oneLine; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void valueEdited(double value);

private:
    int position(double value) const;
    int oneLineWidth() const;
    void arrange(bool oneLine);

    double m_minimum;
    double m_maximum;
    double m_value = 0;
    std::function<QString(double)> m_format;
    QLabel *m_title;
    QLabel *m_valueLabel;
    QSlider *m_slider;
    Form m_form;
    bool m_oneLine = false;
    int m_titleWidth = 0;
    int m_valueWidth = 0;
    // The adaptive form's parts lie on a body of their own: a layout on the row itself would answer
    // the parent's height-for-width questions in its place.
    QWidget *m_body = nullptr;
    QGridLayout *m_grid = nullptr;
};

} // namespace trovara
