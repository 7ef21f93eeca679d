#pragma once

#include <QTimer>
#include <QWidget>

namespace trovara {

// A small (16 × 16) spinning arc that says work is under way. startAnimation() shows it and
// starts the spin, stopAnimation() stops and hides it, so a row can keep it in its layout and let
// it appear with the work. Built still; hide it first where it should not show until work starts.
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
