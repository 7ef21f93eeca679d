#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace trovara {

class SessionStore;
class TrovaraActivityIndicator;
class TrovaraButton;

// The authenticator step of the form sign-in: a six-digit code for the session store to verify.
class NativeMFAViewController : public QWidget
{
    Q_OBJECT
public:
    explicit NativeMFAViewController(SessionStore *sessionStore, QWidget *parent = nullptr);

    // Called on the GUI thread after every verification and after "Kembali ke Login".
    std::function<void()> onAuthenticationStateChanged;

    // The digits of `text`, in order; spaces, dashes and other separators dropped.
    static QString codeDigits(const QString &text);

    QLineEdit *codeField() const { return m_codeField; }
    TrovaraButton *verifyButton() const { return m_verifyButton; }
    TrovaraButton *backButton() const { return m_backButton; }
    TrovaraActivityIndicator *spinner() const { return m_spinner; }
    QLabel *errorLabel() const { return m_errorLabel; }

public Q_SLOTS:
    void verifyPressed();
    void backToLogin();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildUI();
    void setLoading(bool loading);
    void showError(const std::optional<QString> &message);
    void finishVerification();

    QPointer<SessionStore> m_sessionStore;
    QLineEdit *m_codeField = nullptr;
    TrovaraButton *m_verifyButton = nullptr;
    TrovaraButton *m_backButton = nullptr;
    TrovaraActivityIndicator *m_spinner = nullptr;
    QLabel *m_errorLabel = nullptr;
};

} // namespace trovara
