#pragma once

#include "core/common/change_coalescer.h"
#include "core/runner/runner_admin_forms.h"
#include "core/runner/runner_admin_native_model.h"
#include "core/runner/runner_admin_native_route.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace trovara {

// The admin console's own state, apart from its widgets: which face and tab it shows, the open
// sub-sheet, the login and registration fields, the create-event form, and the console's refresh
// triggers (shown, application active again, orders tab chosen, order filter changed). One per
// opening, owning its model. GUI thread only; the actions start work that the console does not
// keep, and each returns a task only so a caller may await it.
class RunnerAdminConsole : public QObject
{
    Q_OBJECT
public:
    static inline const QString eventsTab = QStringLiteral("events");
    static inline const QString ordersTab = QStringLiteral("orders");
    static inline const QString createdTokenTitle = QStringLiteral("Token publikasi event dibuat");

    // Without a model the console makes one on the portal's fixed address and the system keyring.
    explicit RunnerAdminConsole(std::unique_ptr<RunnerAdminNativeModel> model = {}, QObject *parent = nullptr);
    ~RunnerAdminConsole() override;

    RunnerAdminNativeModel &model() { return *m_model; }
    const RunnerAdminNativeModel &model() const { return *m_model; }

    // ---- face, tab and sub-sheet
    // The dashboard while a session is present (whatever its flag), else the login view.
    bool showsDashboard() const { return m_model->session().has_value(); }
    const QString &selectedTab() const { return m_selectedTab; }
    void setSelectedTab(const QString &tab);
    const std::optional<RunnerAdminNativeRoute> &route() const { return m_route; }
    void setRoute(std::optional<RunnerAdminNativeRoute> route);

    // ---- refresh triggers
    QCoro::Task<> shown();
    QCoro::Task<> applicationBecameActive();

    // ---- login and registration
    const QString &loginIdentifier() const { return m_loginIdentifier; }
    const QString &loginPassword() const { return m_loginPassword; }
    const std::optional<QString> &loginError() const { return m_loginError; }
    void setLoginIdentifier(const QString &text);
    void setLoginPassword(const QString &text);
    bool canSubmitLogin() const;
    QCoro::Task<> submitLogin();

    bool showingRegistration() const { return m_showingRegistration; }
    void setShowingRegistration(bool showing);
    const QString &registerUsername() const { return m_registerUsername; }
    const QString &registerPassword() const { return m_registerPassword; }
    const QString &registerPasswordConfirm() const { return m_registerPasswordConfirm; }
    bool registerConsent() const { return m_registerConsent; }
    const std::optional<QString> &registerMessage() const { return m_registerMessage; }
    bool registerSucceeded() const { return m_registerSucceeded; }
    bool isRegistering() const { return m_isRegistering; }
    void setRegisterUsername(const QString &text);
    void setRegisterPassword(const QString &text);
    void setRegisterPasswordConfirm(const QString &text);
    void setRegisterConsent(bool consent);
    bool canSubmitRegistration() const;
    QCoro::Task<> submitRegistration();

    // ---- create-event form
    const RunnerAdminForms::CreateEventForm &createForm() const { return m_createForm; }
    bool createSlugTouched() const { return m_createSlugTouched; }
    const std::optional<QString> &createError() const { return m_createError; }
    bool isCreating() const { return m_isCreating; }
    // A new name moves the slug along until the slug was typed differently.
    void setCreateForm(const RunnerAdminForms::CreateEventForm &form);
    bool canCreate() const { return !m_isCreating && m_createForm.canSubmit(); }
    QCoro::Task<> createEvent();

    // ---- workspace actions
    // After the rotation was confirmed: the token sheet on success, the status line otherwise.
    QCoro::Task<> rotateToken(RunnerAdminNativeEvent event);
    // The orders reload button: a failure's description alone goes to the status line.
    QCoro::Task<> reloadOrders();

Q_SIGNALS:
    // Any state of the console or its model changed; coalesced per event-loop turn.
    void changed();
    void routeChanged();

private:
    QCoro::Task<> reloadOrdersReporting(QString failurePrefix);
    void resetCreateForm();
    void markChanged() { m_changes.mark(); }

    std::unique_ptr<RunnerAdminNativeModel> m_model;
    QString m_selectedTab = eventsTab;
    std::optional<RunnerAdminNativeRoute> m_route;

    QString m_loginIdentifier;
    QString m_loginPassword;
    std::optional<QString> m_loginError;
    bool m_showingRegistration = false;
    QString m_registerUsername;
    QString m_registerPassword;
    QString m_registerPasswordConfirm;
    bool m_registerConsent = false;
    std::optional<QString> m_registerMessage;
    bool m_registerSucceeded = false;
    bool m_isRegistering = false;

    RunnerAdminForms::CreateEventForm m_createForm;
    bool m_createSlugTouched = false;
    std::optional<QString> m_createError;
    bool m_isCreating = false;

    ChangeCoalescer m_changes{this, [this] { Q_EMIT changed(); }};
};

} // namespace trovara
