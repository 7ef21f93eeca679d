#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QLineEdit;

namespace trovara {

class SessionStore;
class TrovaraActivityIndicator;
class TrovaraButton;

// Sign-in by form with the Lumora identifier and password, beside the web login. Reports after
// every attempt; the host reads the session store to decide what comes next.
class NativeLoginViewController : public QWidget
{
    Q_OBJECT
public:
    explicit NativeLoginViewController(SessionStore *sessionStore, QWidget *parent = nullptr);

    // Called on the GUI thread after every attempt, whatever its outcome.
    std::function<void()> onAuthenticationStateChanged;

    QLineEdit *emailField() const { return m_emailField; }
    QLineEdit *passwordField() const { return m_passwordField; }
    TrovaraButton *loginButton() const { return m_loginButton; }
    TrovaraActivityIndicator *spinner() const { return m_spinner; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QLabel *statusLabel() const { return m_statusLabel; }

public Q_SLOTS:
    void loginPressed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildUI();
    void setLoading(bool loading);
    void updateState();
    void showError(const QString &message);
    static QCoro::Task<> loginTask(QPointer<NativeLoginViewController> self, QPointer<SessionStore> store,
                                   QString identifier, QString password);

    QPointer<SessionStore> m_sessionStore;
    QLineEdit *m_emailField = nullptr;
    QLineEdit *m_passwordField = nullptr;
    TrovaraButton *m_loginButton = nullptr;
    TrovaraActivityIndicator *m_spinner = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
};

} // namespace trovara
