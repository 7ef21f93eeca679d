/*
 * Keeps what the admin console shows and passes its requests to the model it owns. Setters store a
 * value and mark a change, which the coalescer later turns into the changed signal. The submitting
 * actions are coroutines: they clear the old error, copy their input, await the model and then
 * check that the console still exists before touching a member. Their results end up in the form
 * fields, in the route that opens the token sheet, or in the model's status line.
 */
#include "core/runner/runner_admin_console.h"

#include <QGuiApplication>
#include <QPointer>

namespace trovara {

RunnerAdminConsole::RunnerAdminConsole(std::unique_ptr<RunnerAdminNativeModel> model, QObject *parent)
    : QObject(parent)
    , m_model(model ? std::move(model) : std::make_unique<RunnerAdminNativeModel>())
{
    connect(m_model.get(), &RunnerAdminNativeModel::changed, this, [this] { markChanged(); });
    // Filter changes made on another tab start no reload, because choosing the orders tab loads
    // the orders anyway.
    connect(m_model.get(), &RunnerAdminNativeModel::orderFilterChanged, this, [this] {
        if (m_selectedTab == ordersTab && m_model->session())
            reloadOrdersReporting(QStringLiteral("Filter pesanan gagal dimuat: "));
    });
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationBecameActive();
        });
    }
}

RunnerAdminConsole::~RunnerAdminConsole() = default;

// Choosing the current tab again does nothing, not even a reload. Without a session the tab
// changes but no orders are requested.
void RunnerAdminConsole::setSelectedTab(const QString &tab)
{
    if (m_selectedTab == tab)
        return;
    m_selectedTab = tab;
    markChanged();
    if (tab == ordersTab && m_model->session())
        reloadOrdersReporting(QStringLiteral("Pesanan belum berhasil dimuat: "));
}

void RunnerAdminConsole::setRoute(std::optional<RunnerAdminNativeRoute> route)
{
    // Compared before the move below, which empties `route` of its content. Two absent routes
    // count as the same, and the values are only compared when both are present.
    const bool same = route.has_value() == m_route.has_value() && (!route || *route == *m_route);
    // Stored even when it compares equal; only the signals are held back.
    m_route = std::move(route);
    if (same)
        return;
    markChanged();
    Q_EMIT routeChanged();
}

QCoro::Task<> RunnerAdminConsole::shown()
{
    co_await m_model->restoreSession();
}

QCoro::Task<> RunnerAdminConsole::applicationBecameActive()
{
    co_await m_model->restoreSession();
}

QCoro::Task<> RunnerAdminConsole::reloadOrdersReporting(QString failurePrefix)
{
    // The console can be destroyed while the request runs. The pointer then turns null, and
    // m_model, being a member, must not be touched.
    QPointer<RunnerAdminConsole> self(this);
    const Result<void, RunnerAdminNativeAPIError> reloaded = co_await m_model->reloadOrders();
    if (self && !reloaded)
        m_model->setStatusMessage(failurePrefix + reloaded.error().localizedDescription());
}

QCoro::Task<> RunnerAdminConsole::reloadOrders()
{
    const QString noPrefix;
    co_await reloadOrdersReporting(noPrefix);
}

// ---- login and registration

void RunnerAdminConsole::setLoginIdentifier(const QString &text)
{
    m_loginIdentifier = text;
    markChanged();
}

void RunnerAdminConsole::setLoginPassword(const QString &text)
{
    m_loginPassword = text;
    markChanged();
}

// Spaces alone do not make an identifier, but they do count in a password, which is tested
// untrimmed.
bool RunnerAdminConsole::canSubmitLogin() const
{
    return !m_model->isLoggingIn() && !m_loginIdentifier.trimmed().isEmpty() && !m_loginPassword.isEmpty();
}

QCoro::Task<> RunnerAdminConsole::submitLogin()
{
    QPointer<RunnerAdminConsole> self(this);
    m_loginError.reset();
    markChanged();
    // Copied so that typing during the request cannot change what is sent.
    const QString identifier = m_loginIdentifier;
    const QString password = m_loginPassword;
    const Result<void, RunnerAdminNativeAPIError> result = co_await m_model->login(identifier, password);
    if (!self)
        co_return;
    // Only a successful login clears the password; after a failure it stays in the field, next to
    // the error.
    if (result)
        m_loginPassword.clear();
    else
        m_loginError = result.error().localizedDescription();
    markChanged();
}

// Drops the last registration message but keeps the typed fields, so switching back and forth
// loses no input.
void RunnerAdminConsole::setShowingRegistration(bool showing)
{
    m_showingRegistration = showing;
    m_registerMessage.reset();
    markChanged();
}

void RunnerAdminConsole::setRegisterUsername(const QString &text)
{
    m_registerUsername = text;
    markChanged();
}

void RunnerAdminConsole::setRegisterPassword(const QString &text)
{
    m_registerPassword = text;
    markChanged();
}

void RunnerAdminConsole::setRegisterPasswordConfirm(const QString &text)
{
    m_registerPasswordConfirm = text;
    markChanged();
}

void RunnerAdminConsole::setRegisterConsent(bool consent)
{
    m_registerConsent = consent;
    markChanged();
}

bool RunnerAdminConsole::canSubmitRegistration() const
{
    return RunnerAdminForms::canSubmitRegistration(m_registerUsername, m_registerPassword, m_registerPasswordConfirm,
                                                   m_registerConsent, m_isRegistering);
}

QCoro::Task<> RunnerAdminConsole::submitRegistration()
{
    m_registerMessage.reset();
    // The username is normalised once, and the same value is then checked and sent.
    const QString username = RunnerAdminForms::registrationUsername(m_registerUsername);
    const QString password = m_registerPassword;
    const std::optional<QString> problem =
        RunnerAdminForms::registrationProblem(username, password, m_registerPasswordConfirm, m_registerConsent);
    // A problem found here ends the attempt before the busy flag is set and before any request is
    // made.
    if (problem) {
        m_registerSucceeded = false;
        m_registerMessage = problem;
        markChanged();
        co_return;
    }
    // Set before the await and passed to canSubmitRegistration, so the form knows a request is
    // running. Both outcomes below clear it again.
    m_isRegistering = true;
    markChanged();

    QPointer<RunnerAdminConsole> self(this);
    const Result<QString, RunnerAdminNativeAPIError> created = co_await m_model->registerAccount(username, password);
    if (!self)
        co_return;
    if (created) {
        m_registerSucceeded = true;
        m_registerMessage = QStringLiteral("Akun @") + *created + QStringLiteral(" berhasil dibuat. Silakan masuk.");
        // The login form gets the name the model returned, not the one typed, and the password has
        // to be entered anew.
        m_loginIdentifier = *created;
        m_loginPassword.clear();
        m_registerPassword.clear();
        m_registerPasswordConfirm.clear();
        m_loginError.reset();
    } else {
        m_registerSucceeded = false;
        m_registerMessage = created.error().localizedDescription();
    }
    m_isRegistering = false;
    markChanged();
}

// ---- create-event form

void RunnerAdminConsole::setCreateForm(const RunnerAdminForms::CreateEventForm &form)
{
    // Both comparisons need the old form, so they come before it is overwritten.
    const bool nameChanged = form.name != m_createForm.name;
    const bool slugChanged = form.slug != m_createForm.slug;
    m_createForm = form;
    // A slug that differs from the one derived from the name counts as the user's own. Typing the
    // derived slug again does not undo this; only resetCreateForm does.
    if (slugChanged && form.slug != RunnerAdminForms::derivedSlug(form.name))
        m_createSlugTouched = true;
    // When only the name changes, the incoming form still carries the slug of the old name, so it
    // is derived again here.
    if (nameChanged && !m_createSlugTouched)
        m_createForm.slug = RunnerAdminForms::derivedSlug(form.name);
    markChanged();
}

// Does not mark a change itself; createEvent does so after calling it.
void RunnerAdminConsole::resetCreateForm()
{
    m_createForm = RunnerAdminForms::CreateEventForm();
    m_createSlugTouched = false;
}

QCoro::Task<> RunnerAdminConsole::createEvent()
{
    m_createError.reset();
    const std::variant<QJsonObject, QString> payload = m_createForm.payload();
    // The payload is either the request body or the text of a problem. Leaving here on a problem
    // is what makes the std::get below valid.
    if (const QString *problem = std::get_if<QString>(&payload)) {
        m_createError = *problem;
        markChanged();
        co_return;
    }
    m_isCreating = true;
    markChanged();

    QPointer<RunnerAdminConsole> self(this);
    const QJsonObject body = std::get<QJsonObject>(payload);
    const Result<RunnerAdminCreatedEvent, RunnerAdminNativeAPIError> created = co_await m_model->createEvent(body);
    if (!self)
        co_return;
    if (created) {
        // routeChanged is emitted from inside this call, so its listeners still see the filled
        // form and isCreating as true.
        setRoute(RunnerAdminNativeRoute::publishToken(createdTokenTitle, created->publishToken));
        resetCreateForm();
    } else {
        // The form is not reset on failure, so the entries can be corrected and sent again.
        m_createError = created.error().localizedDescription();
    }
    m_isCreating = false;
    markChanged();
}

// ---- workspace actions

QCoro::Task<> RunnerAdminConsole::rotateToken(RunnerAdminNativeEvent event)
{
    QPointer<RunnerAdminConsole> self(this);
    const QString slug = event.slug;
    const Result<QString, RunnerAdminNativeAPIError> rotated = co_await m_model->rotateToken(slug);
    if (!self)
        co_return;
    // On success the new token replaces whatever route was open; on failure the route stays as it
    // is.
    if (rotated)
        setRoute(RunnerAdminNativeRoute::publishToken(QStringLiteral("Token baru untuk /") + slug, *rotated));
    else
        m_model->setStatusMessage(rotated.error().localizedDescription());
}

} // namespace trovara
