#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace trovara {

class SessionStore;
class StatusDot;

// The account card at the foot of the sidebar: the signed-in account's avatar, name and an online
// dot, and one action: sign out of the active account, or ask for the sign-in when no one is
// signed in or Lumora refused the session. It follows the session store by itself.
class DashboardAccountCard : public QWidget
{
    Q_OBJECT
public:
    explicit DashboardAccountCard(SessionStore *sessionStore, QWidget *parent = nullptr);

    QLabel *nameLabel() const { return m_name; }
    QLabel *statusLabel() const { return m_status; }
    StatusDot *statusDot() const { return m_dot; }
    QAbstractButton *actionButton() const { return m_button; }
    // The avatar, or the person symbol while signed out.
    QWidget *avatar() const { return m_avatar; }

    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static QCoro::Task<> logoutTask(QPointer<SessionStore> store);

    QPointer<SessionStore> m_sessionStore;
    QVBoxLayout *m_avatarHolder = nullptr;
    QWidget *m_avatar = nullptr;
    bool m_avatarShowsSession = false;
    QLabel *m_name = nullptr;
    StatusDot *m_dot = nullptr;
    QLabel *m_status = nullptr;
    QAbstractButton *m_button = nullptr;
};

} // namespace trovara
