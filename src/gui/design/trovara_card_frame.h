#pragma once

#include <QColor>
#include <QMargins>
#include <QPointF>
#include <QWidget>

namespace trovara {

// A frosted rounded card around one content widget, with a hairline and a soft shadow. The shadow
// is painted inside the widget's margins so it is never clipped by a neighbour.
class TrovaraCardFrame : public QWidget
{
    Q_OBJECT
public:
    struct Look
    {
        qreal cornerRadius = 22;
        qreal padding = 18;
        qreal strokeOpacity = 0.72;
        qreal shadowOpacity = 0.065;
        qreal shadowRadius = 15;
        QPointF shadowOffset{0, 7};
    };

    TrovaraCardFrame(QWidget *content, Look look, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    const Look &look() const { return m_look; }
    // The card itself, without the room kept for its shadow.
    QRectF cardRect() const;
    QMargins shadowMargins() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content;
    Look m_look;
};

} // namespace trovara
