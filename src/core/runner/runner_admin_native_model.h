#pragma once

#include "core/common/change_coalescer.h"
#include "core/common/result.h"
#include "core/runner/runner_admin_native_api_error.h"
#include "core/runner/runner_admin_records.h"
#include "core/runner/runner_admin_transport.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace trovara {

// What the portal answered to an event creation. The token is shown once and never again, so it
// is handed back even when the list reload after the creation fails (`reloadError`).
struct RunnerAdminCreatedEvent
{
    QString publishToken;
    std::optional<RunnerAdminNativeAPIError> reloadError;
};

// The client of the runner portal's admin interface and the admin console's state: the signed-in
// account, the event and order lists, the order filter, the Worker's health and the status line.
// One per opening of the console; the sign-in outlives it only as the two keyring items of the
// transport. GUI thread only. Operations that the console runs for a screen return their failure;
// the others report through `statusMessage`. No operation guards against running twice: the
// screens disable their buttons on `isLoading` and `isLoggingIn`, and the last load to finish wins.
class RunnerAdminNativeModel : public QObject
{
    Q_OBJECT
public:
    using Error = RunnerAdminNativeAPIError;
    // Reloads the runner portal sync's own event list (endpoint text, force); supplied by the
    // coordinator, awaited after every accepted sign-in.
    using EventCatalogueRefresh = std::function<QCoro::Task<>(QString endpoint, bool force)>;

    static inline const QStringList acceptedRoles = {QStringLiteral("Super Admin"), QStringLiteral("Photographer"),
                                                     QStringLiteral("Event Admin"), QStringLiteral("Operator"),
                                                     QStringLiteral("Finance")};
    static bool isAcceptedRole(const QString &role) { return acceptedRoles.contains(role); }

    static inline const QString defaultScopeLabel = QStringLiteral("Daftar event dari Trovara Runner.");
    static inline const QString ownerScopeLabel =
        QStringLiteral("Privasi aktif: hanya Event yang dibuat oleh akun Fotografer ini yang ditampilkan.");
    static inline const QString memberScopeLabel =
        QStringLiteral("Daftar Event mengikuti hak akses dan keanggotaan akun Trovara Runner.");
    static inline const QString hiddenScopeLabel =
        QStringLiteral("Daftar Event disembunyikan sampai akses akun berhasil diverifikasi.");
    static inline const QString awaitingConnectionScopeLabel =
        QStringLiteral("Data event menunggu verifikasi koneksi ke Trovara Runner.");
    static inline const QString initialStatus = QStringLiteral("Memeriksa sesi Trovara Runner…");
    static inline const QString defaultOrderFilter = QStringLiteral("pending_payment");

    // Shows the stored identity at once (unless it says it is signed out); `restoreSession`
    // then confirms it with the portal.
    explicit RunnerAdminNativeModel(RunnerAdminTransport transport = RunnerAdminTransport(), QObject *parent = nullptr);

    void setEventCatalogueRefresh(EventCatalogueRefresh refresh) { m_eventCatalogueRefresh = std::move(refresh); }
    // The refresh every model made afterwards starts with; the coordinator sets it once.
    static void setDefaultEventCatalogueRefresh(EventCatalogueRefresh refresh);
    const RunnerAdminTransport &transport() const { return m_transport; }

    // ---- published state
    const std::optional<RunnerAdminNativeSession> &session() const { return m_session; }
    const QList<RunnerAdminNativeEvent> &events() const { return m_events; }
    const QString &eventScopeLabel() const { return m_eventScopeLabel; }
    const QList<RunnerAdminNativeOrder> &orders() const { return m_orders; }
    const QString &orderFilter() const { return m_orderFilter; }
    bool isLoading() const { return m_isLoading; }
    bool isLoggingIn() const { return m_isLoggingIn; }
    // Absent until the first health check.
    std::optional<bool> workerOnline() const { return m_workerOnline; }
    const QString &statusMessage() const { return m_statusMessage; }

    // The session's role, or "" without a session or role.
    QString role() const;

    // The orders screen's filter picker; the screens write the status line when an operation fails.
    void setOrderFilter(const QString &filter);
    void setStatusMessage(const QString &message);

    // ---- account (these never fail; outcome in the published state)
    QCoro::Task<> restoreSession();
    QCoro::Task<> logout();
    QCoro::Task<> testWorker();
    QCoro::Task<> refreshDashboard();
    // The account name the portal reports for the new account (else the name sent).
    QCoro::Task<Result<QString, Error>> registerAccount(QString username, QString password);
    QCoro::Task<Result<void, Error>> login(QString identifier, QString password);

    // ---- events and orders (failures go back to the screen that asked)
    QCoro::Task<Result<void, Error>> reloadEvents();
    QCoro::Task<Result<void, Error>> reloadOrders();
    QCoro::Task<Result<RunnerAdminCreatedEvent, Error>> createEvent(QJsonObject payload);
    QCoro::Task<Result<void, Error>> saveSettings(QString slug, QJsonObject payload);
    // The new publish token ("" when the portal sent none). The event list is not reloaded.
    QCoro::Task<Result<QString, Error>> rotateToken(QString slug);
    QCoro::Task<Result<void, Error>> deleteEvent(QString slug, bool purgeOrderHistory);
    QCoro::Task<Result<void, Error>> markOrderPaid(QString orderID);
    QCoro::Task<Result<void, Error>> markOrderRefunded(QString orderID);

    // Paths of the event and order routes, slug and identifier encoded as single segments.
    static QString eventPath(const QString &slug, const QString &action = {});
    static QString orderPath(const QString &orderID, const QString &action);
    static QString ordersPath(const QString &filter);

Q_SIGNALS:
    // Any published value changed; coalesced to one emission per event-loop turn.
    void changed();
    // `session` appeared, went away or was replaced (the console switches its face on it).
    void sessionChanged();
    // The order filter changed (the console reloads the orders on it).
    void orderFilterChanged();

private:
    void setSession(std::optional<RunnerAdminNativeSession> session);
    void setEvents(QList<RunnerAdminNativeEvent> events);
    void setEventScopeLabel(const QString &label);
    void setOrders(QList<RunnerAdminNativeOrder> orders);
    void setLoading(bool loading);
    void setLoggingIn(bool loggingIn);
    void setWorkerOnline(std::optional<bool> online);
    void updateEventScope(const RunnerAdminNativeEventsEnvelope &envelope);
    void signOutLocally();
    QCoro::Task<> refreshEventCatalogue();
    // One order change (paid, refunded): the request, the order reload, then the confirmation.
    QCoro::Task<Result<void, Error>> changeOrder(QString path, QString confirmation);

    static EventCatalogueRefresh &defaultEventCatalogueRefresh();

    RunnerAdminTransport m_transport;
    EventCatalogueRefresh m_eventCatalogueRefresh = defaultEventCatalogueRefresh();

    std::optional<RunnerAdminNativeSession> m_session;
    // Counts session changes, so that an answer about an older session is known as such.
    quint64 m_sessionChanges = 0;
    QList<RunnerAdminNativeEvent> m_events;
    QString m_eventScopeLabel = defaultScopeLabel;
    QList<RunnerAdminNativeOrder> m_orders;
    QString m_orderFilter = defaultOrderFilter;
    bool m_isLoading = false;
    bool m_isLoggingIn = false;
    std::optional<bool> m_workerOnline;
    QString m_statusMessage = initialStatus;

    ChangeCoalescer m_changes{this, [this] { Q_EMIT changed(); }};
};

} // namespace trovara
