#pragma once

#include <QWidget>

namespace trovara {

// The tinted page behind a screen: a diagonal wash from the window colour into faint blue and cyan.
class TrovaraPageBackground : public QWidget
{
    Q_OBJECT
public:
    explicit TrovaraPageBackground(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }

    // The gradient for a rectangle; the cyan stop's opacity differs between the screens' page
    // and the main window's background.
    static void paintWash(QPainter &painter, const QRectF &rect, const QWidget *widget, qreal cyanOpacity);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content;
};

} // namespace trovara
