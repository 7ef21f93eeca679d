#pragma once

#include <QTimer>
#include <QWidget>

namespace trovara {

// A small spinning arc that says work is under way.
class TrovaraActivityIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit TrovaraActivityIndicator(QWidget *parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_animating; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
    int m_angle = 0;
    bool m_animating = false;
};

} // namespace trovara
