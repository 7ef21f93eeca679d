#pragma once

#include <QWidget>

#include <functional>

namespace trovara {

class LumoraWebLoginViewController;
class SessionStore;

// The sign-in layer over the whole main window: a dimmed backdrop with the web login on a
// rounded panel. A click on the backdrop, or Escape, closes it without signing in. While it is up
// the keyboard stays on the panel: Tab never reaches the screens hidden behind it.
class TrovaraWebLoginLockOverlay : public QWidget
{
    Q_OBJECT
public:
    TrovaraWebLoginLockOverlay(SessionStore *sessionStore, std::function<void()> onFinished, QWidget *parent = nullptr);

    LumoraWebLoginViewController *controller() const { return m_controller; }
    QRect panelRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finish();

    std::function<void()> m_onFinished;
    QWidget *m_panel;
    LumoraWebLoginViewController *m_controller;
};

} // namespace trovara
