/*
 * Builds the authenticator step and hands a six-digit code to the session store. A press goes
 * through verifyPressed, which cleans and checks the code, locks the form and queues the store
 * call on the event loop. When that call returns, finishVerification reads the loading state and
 * error back from the store and tells the host. The way back to the login also goes through the
 * store first and the host second, so the host finds the new state when it looks.
 */
#include "gui/login/native_mfa_view_controller.h"

#include "core/session/session_store.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"
#include "gui/login/native_form_parts.h"
#include "gui/design/trovara_activity_indicator.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace trovara {

NativeMFAViewController::NativeMFAViewController(SessionStore *sessionStore, QWidget *parent)
    : QWidget(parent)
    , m_sessionStore(sessionStore)
{
    buildUI();
    // The store may already be loading or hold an error when this step opens, so the form starts
    // from its state. Without a store it starts idle and with no error.
    setLoading(m_sessionStore && m_sessionStore->isLoading());
    showError(m_sessionStore ? m_sessionStore->errorMessage() : std::nullopt);
}

// Lets a code be pasted in the way it is often displayed: "123 456" and "123-456" both give
// "123456". Text without digits gives an empty string, which verifyPressed refuses by its length.
QString NativeMFAViewController::codeDigits(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c.isNumber())
            digits.append(c);
    }
    return digits;
}

void NativeMFAViewController::buildUI()
{
    auto *view = new QVBoxLayout(this);
    view->setContentsMargins(0, 62, 0, 0);
    view->setSpacing(0);

    auto *icon = new TrovaraSymbolView(QStringLiteral("lock.shield.fill"), 52, &TrovaraColors::systemBlue, this);
    icon->setFixedSize(64, 64);
    icon->setAccessibleName(QStringLiteral("Authenticator"));
    view->addWidget(icon, 0, Qt::AlignHCenter);
    view->addSpacing(8);
    auto *title = makeTrovaraLabel(QStringLiteral("Authenticator"), TrovaraStyle::systemFont(30, QFont::Bold), this);
    title->setAlignment(Qt::AlignCenter);
    view->addWidget(title, 0, Qt::AlignHCenter);
    view->addSpacing(5);
    auto *subtitle = makeTrovaraLabel(QStringLiteral("Masukkan kode Authenticator Lumora"), TrovaraStyle::systemFont(16), this, true);
    subtitle->setAlignment(Qt::AlignCenter);
    view->addWidget(subtitle, 0, Qt::AlignHCenter);
    view->addSpacing(38);

    auto *stack = new QWidget(this);
    stack->setFixedWidth(505);
    auto *items = new QVBoxLayout(stack);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(12);

    QFont mono = TrovaraStyle::systemFont(20, QFont::Medium);
    // The families are tried in this order, and the style hint below asks for another fixed-width
    // font if none is installed.
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    m_codeField = nativeFormField(QStringLiteral("6 digit code"), mono, 44, stack);
    m_codeField->setAlignment(Qt::AlignCenter);

    m_errorLabel = nativeFormErrorLabel(stack);
    m_errorLabel->setAlignment(Qt::AlignCenter);

    auto *container = new QWidget(stack);
    container->setFixedHeight(42);
    m_verifyButton = new TrovaraButton(QStringLiteral("Verifikasi"), QString(), TrovaraButton::Kind::Prominent, container);
    m_verifyButton->setControlSize(TrovaraButton::Size::Large);
    connect(m_verifyButton, &QAbstractButton::clicked, this, &NativeMFAViewController::verifyPressed);
    m_spinner = new TrovaraActivityIndicator(container);
    fillWithCenteredSpinner(container, m_verifyButton, m_spinner);

    m_backButton = new TrovaraButton(QStringLiteral("Kembali ke Login"), QString(), TrovaraButton::Kind::Bordered, stack);
    connect(m_backButton, &QAbstractButton::clicked, this, &NativeMFAViewController::backToLogin);

    auto *fieldTitle = makeTrovaraLabel(QStringLiteral("Authenticator Code"), TrovaraStyle::systemFont(15, QFont::DemiBold), stack);
    fieldTitle->setAlignment(Qt::AlignCenter);
    items->addWidget(fieldTitle);
    items->addWidget(m_codeField);
    items->addWidget(m_errorLabel);
    items->addWidget(container);
    items->addWidget(m_backButton, 0, Qt::AlignHCenter);
    view->addWidget(stack, 0, Qt::AlignHCenter);
    view->addStretch(1);

    installReturnKey(this, m_verifyButton);
}

void NativeMFAViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    focusAfterAppearing(this, m_codeField);
}

// Locks the code field and the verify button but leaves the back button alone.
void NativeMFAViewController::setLoading(bool loading)
{
    m_codeField->setEnabled(!loading);
    m_verifyButton->setEnabled(!loading);
    m_verifyButton->setText(loading ? QStringLiteral("Memverifikasi...") : QStringLiteral("Verifikasi"));
    setSpinning(m_spinner, loading);
}

void NativeMFAViewController::showError(const std::optional<QString> &message)
{
    const QString text = message.value_or(QString());
    m_errorLabel->setText(text);
    m_errorLabel->setVisible(!text.isEmpty());
}

void NativeMFAViewController::verifyPressed()
{
    // The slot is public and can be called without a click, so this check keeps a second
    // verification from being queued while the form is locked.
    if (!m_verifyButton->isEnabled())
        return;
    const QString code = codeDigits(m_codeField->text());
    // The length is taken after cleaning: "12 34 56" passes with 6, while "12345" stops here and
    // does not reach the store.
    if (code.size() != 6) {
        showError(QStringLiteral("Masukkan kode Authenticator 6 digit."));
        return;
    }
    showError(std::nullopt);
    // Locked before the call is queued, so a press that arrives before the timer fires is turned
    // away above.
    setLoading(true);
    // The lambda runs after this method has returned, so it holds the code by value and both
    // objects weakly.
    QPointer<NativeMFAViewController> self(this);
    QPointer<SessionStore> store = m_sessionStore;
    // As a task of its own, after this press has been handled.
    QTimer::singleShot(0, this, [self, store, code] {
        if (store)
            store->verifyMFA(code);
        // Checked again after the store call, because the form may have been destroyed while that
        // call ran.
        if (self)
            self->finishVerification();
    });
}

void NativeMFAViewController::finishVerification()
{
    setLoading(false);
    // The store has the last word: if it is still loading, the form stays locked.
    setLoading(m_sessionStore && m_sessionStore->isLoading());
    showError(m_sessionStore ? m_sessionStore->errorMessage() : std::nullopt);
    if (onAuthenticationStateChanged)
        onAuthenticationStateChanged();
}

void NativeMFAViewController::backToLogin()
{
    // The host is called even when the store is gone, so the button still leads somewhere.
    if (m_sessionStore)
        m_sessionStore->backToLogin();
    if (onAuthenticationStateChanged)
        onAuthenticationStateChanged();
}

} // namespace trovara
