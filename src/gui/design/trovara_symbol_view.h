#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace trovara {

// One bundled symbol, tinted, centred in the widget. The colour may follow the palette: give a
// function of the widget and it is asked again on every paint.
class TrovaraSymbolView : public QWidget
{
    Q_OBJECT
public:
    using ColorFunction = std::function<QColor(const QWidget *)>;

    TrovaraSymbolView(QString name, int pointSize, ColorFunction color, QWidget *parent = nullptr);
    TrovaraSymbolView(QString name, int pointSize, QColor color, QWidget *parent = nullptr);

    const QString &name() const { return m_name; }
    void setName(const QString &name);
    void setColor(ColorFunction color);
    QColor color() const { return m_color(this); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    int m_pointSize;
    ColorFunction m_color;
};

} // namespace trovara
