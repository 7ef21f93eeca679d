#pragma once

#include <QAbstractButton>
#include <QFont>

namespace trovara {

// A text button drawn as a link: blue text with an optional leading symbol, darker while pressed,
// with a focus ring when reached by the keyboard. The body font unless another is given.
class LinkButton : public QAbstractButton
{
    Q_OBJECT
public:
    LinkButton(const QString &text, const QString &symbol = QString(), const QFont &font = QFont(),
               QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_symbol;
};

} // namespace trovara
