/*
 * Builds the email and password form and carries one sign-in attempt at a time to the session
 * store. A press goes through loginPressed, which checks the fields, locks the form and starts
 * loginTask. The task awaits the store, unlocks the form, reads the loading state and error back
 * from the store and then tells the host. Both the form and the store are held weakly across the
 * wait, since either may be gone when it ends.
 */
#include "gui/login/native_login_view_controller.h"

#include "core/session/session_store.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_style.h"
#include "gui/login/native_form_parts.h"
#include "gui/design/trovara_activity_indicator.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace trovara {

NativeLoginViewController::NativeLoginViewController(SessionStore *sessionStore, QWidget *parent)
    : QWidget(parent)
    , m_sessionStore(sessionStore)
{
    // The widgets have to exist first: updateState writes through member pointers that are null
    // until buildUI has run.
    buildUI();
    updateState();
}

void NativeLoginViewController::buildUI()
{
    auto *view = new QVBoxLayout(this);
    view->setContentsMargins(0, 94, 0, 0);
    view->setSpacing(0);

    view->addWidget(new NativeFormLogo(QSize(190, 135), this), 0, Qt::AlignHCenter);
    view->addSpacing(4);
    auto *subtitle = makeTrovaraLabel(QString(), TrovaraStyle::systemFont(17), this, true);
    subtitle->setAlignment(Qt::AlignCenter);
    view->addWidget(subtitle, 0, Qt::AlignHCenter);
    view->addSpacing(30);

    auto *stack = new QWidget(this);
    stack->setFixedWidth(505);
    auto *items = new QVBoxLayout(stack);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(9);
    m_emailField = nativeFormField(QStringLiteral("Masukkan email Lumora"), TrovaraStyle::systemFont(16), 40, stack);
    m_passwordField = nativeFormField(QStringLiteral("Masukkan password"), TrovaraStyle::systemFont(16), 40, stack);
    m_passwordField->setEchoMode(QLineEdit::Password);

    m_errorLabel = nativeFormErrorLabel(stack);

    auto *container = new QWidget(stack);
    container->setFixedHeight(42);
    m_loginButton = new TrovaraButton(QStringLiteral("Login Lumora"), QString(), TrovaraButton::Kind::Prominent, container);
    m_loginButton->setControlSize(TrovaraButton::Size::Large);
    connect(m_loginButton, &QAbstractButton::clicked, this, &NativeLoginViewController::loginPressed);
    m_spinner = new TrovaraActivityIndicator(container);
    fillWithCenteredSpinner(container, m_loginButton, m_spinner);

    m_statusLabel = makeTrovaraLabel(QStringLiteral("Login menggunakan akun Lumora"), TrovaraStyle::systemFont(12), stack, true);
    m_statusLabel->setAlignment(Qt::AlignCenter);

    items->addWidget(makeTrovaraLabel(QStringLiteral("Email / Identifier"), TrovaraStyle::systemFont(15, QFont::DemiBold), stack));
    items->addWidget(m_emailField);
    items->addWidget(makeTrovaraLabel(QStringLiteral("Password"), TrovaraStyle::systemFont(15, QFont::DemiBold), stack));
    items->addWidget(m_passwordField);
    // A hidden label takes no room in the layout, so the button moves down when an error appears
    // and back up when it is cleared.
    items->addWidget(m_errorLabel);
    items->addWidget(container);
    items->addWidget(m_statusLabel);
    view->addWidget(stack, 0, Qt::AlignHCenter);
    view->addStretch(1);

    installReturnKey(this, m_loginButton);
}

void NativeLoginViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    focusAfterAppearing(this, m_emailField);
}

void NativeLoginViewController::setLoading(bool loading)
{
    m_emailField->setEnabled(!loading);
    m_passwordField->setEnabled(!loading);
    m_loginButton->setEnabled(!loading);
    m_loginButton->setText(loading ? QStringLiteral("Menghubungkan...") : QStringLiteral("Login Lumora"));
    setSpinning(m_spinner, loading);
}

void NativeLoginViewController::showError(const QString &message)
{
    m_errorLabel->setText(message);
    m_errorLabel->setVisible(!message.isEmpty());
}

// Without a store the form counts as idle and free of errors, so it stays usable.
void NativeLoginViewController::updateState()
{
    const bool loading = m_sessionStore && m_sessionStore->isLoading();
    const QString error = m_sessionStore ? m_sessionStore->errorMessage().value_or(QString()) : QString();
    setLoading(loading);
    showError(error);
    if (!loading && error.isEmpty())
        m_statusLabel->setText(QStringLiteral("Login menggunakan akun Lumora"));
}

void NativeLoginViewController::loginPressed()
{
    // As a public slot this can be called without a click, so the disabled state is checked here
    // too. It keeps a second attempt from starting while one is running.
    if (!m_loginButton->isEnabled())
        return;
    // Only the identifier is trimmed: " ana " is sent as "ana", and one made of spaces is refused
    // below. Spaces in the password are kept as typed.
    const QString identifier = m_emailField->text().trimmed();
    const QString password = m_passwordField->text();
    if (identifier.isEmpty()) {
        showError(QStringLiteral("Email / Identifier wajib diisi."));
        m_emailField->setFocus();
        return;
    }
    if (password.isEmpty()) {
        showError(QStringLiteral("Password wajib diisi."));
        m_passwordField->setFocus();
        return;
    }
    showError(QString());
    setLoading(true);
    // The returned task is dropped on purpose of no further use here: a QCoro task starts at once
    // and runs on without its handle.
    loginTask(this, m_sessionStore, identifier, password);
}

// Static, with weak pointers and strings taken by value, so that the coroutine owns what it needs
// after the wait and does not rely on a living form.
QCoro::Task<> NativeLoginViewController::loginTask(QPointer<NativeLoginViewController> self, QPointer<SessionStore> store,
                                                   QString identifier, QString password)
{
    if (store)
        co_await store->login(std::move(identifier), std::move(password));
    if (!self)
        co_return;
    self->setLoading(false);
    self->updateState();
    // Comes last, after the form shows the outcome; nothing here touches the form once the host
    // has been called.
    if (self->onAuthenticationStateChanged)
        self->onAuthenticationStateChanged();
}

} // namespace trovara
