/*
 * Holds the admin console's session, events, orders and status text, and keeps them in step with
 * the portal through coroutines. Signing in or restoring a session stores the identity, then loads
 * the dashboard, then refreshes the event catalogue. The setters mark changes for observers, and
 * the session setter also advances a counter that lets a slow session check notice it has been
 * overtaken. Since the model may be destroyed during an await, coroutines that use it afterwards
 * hold a QPointer and test it before touching members again.
 */
#include "core/runner/runner_admin_native_model.h"

#include "core/common/json_util.h"
#include "core/runner/runner_portal_address.h"

#include <QPointer>

namespace trovara {

namespace {

const QString kLogoutPath = QStringLiteral("/api/admin/auth/logout");

} // namespace

RunnerAdminNativeModel::RunnerAdminNativeModel(RunnerAdminTransport transport, QObject *parent)
    : QObject(parent)
    , m_transport(std::move(transport))
{
    // A stored identity is adopted before the portal confirms it, and a missing authenticated flag
    // counts as true. The member is assigned directly, so neither the change counter nor
    // sessionChanged is involved.
    const std::optional<RunnerAdminNativeSession> stored = m_transport.storedIdentity();
    if (stored && stored->authenticated.value_or(true))
        m_session = stored;
}

RunnerAdminNativeModel::EventCatalogueRefresh &RunnerAdminNativeModel::defaultEventCatalogueRefresh()
{
    // The function-local static is created on first use and is one object for the whole process,
    // so replacing it through the setter changes what later callers read.
    static EventCatalogueRefresh refresh;
    return refresh;
}

void RunnerAdminNativeModel::setDefaultEventCatalogueRefresh(EventCatalogueRefresh refresh)
{
    defaultEventCatalogueRefresh() = std::move(refresh);
}

QString RunnerAdminNativeModel::role() const
{
    return m_session ? m_session->role.value_or(QString()) : QString();
}

// ---- published setters

void RunnerAdminNativeModel::setSession(std::optional<RunnerAdminNativeSession> session)
{
    // An equal session returns early and leaves the counter alone, so only a real change can make
    // a pending restoreSession stale.
    if (m_session == session)
        return;
    m_session = std::move(session);
    ++m_sessionChanges;
    m_changes.mark();
    Q_EMIT sessionChanged();
}

void RunnerAdminNativeModel::setEvents(QList<RunnerAdminNativeEvent> events)
{
    // Lists are not compared first, so each call marks a change even when the content is the same.
    m_events = std::move(events);
    m_changes.mark();
}

void RunnerAdminNativeModel::setEventScopeLabel(const QString &label)
{
    if (m_eventScopeLabel == label)
        return;
    m_eventScopeLabel = label;
    m_changes.mark();
}

void RunnerAdminNativeModel::setOrders(QList<RunnerAdminNativeOrder> orders)
{
    m_orders = std::move(orders);
    m_changes.mark();
}

void RunnerAdminNativeModel::setOrderFilter(const QString &filter)
{
    if (m_orderFilter == filter)
        return;
    m_orderFilter = filter;
    m_changes.mark();
    Q_EMIT orderFilterChanged();
}

void RunnerAdminNativeModel::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    m_changes.mark();
}

void RunnerAdminNativeModel::setLoggingIn(bool loggingIn)
{
    if (m_isLoggingIn == loggingIn)
        return;
    m_isLoggingIn = loggingIn;
    m_changes.mark();
}

void RunnerAdminNativeModel::setWorkerOnline(std::optional<bool> online)
{
    // An empty value and false are unequal, so going from untested to offline still marks a
    // change.
    if (m_workerOnline == online)
        return;
    m_workerOnline = online;
    m_changes.mark();
}

void RunnerAdminNativeModel::setStatusMessage(const QString &message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    m_changes.mark();
}

// Clears credentials, session and both lists but leaves the scope label and status message alone;
// callers set those to suit their case.
void RunnerAdminNativeModel::signOutLocally()
{
    m_transport.forgetCredentials();
    setSession(std::nullopt);
    setEvents({});
    setOrders({});
}

QCoro::Task<> RunnerAdminNativeModel::refreshEventCatalogue()
{
    if (!m_eventCatalogueRefresh)
        co_return;
    // The callback and its arguments are copied into the coroutine frame, so they last through the
    // await even if the model goes away. No member is touched afterwards.
    const EventCatalogueRefresh refresh = m_eventCatalogueRefresh;
    const QString endpoint = RunnerPortalAddress::text(m_transport.base());
    const bool force = true;
    co_await refresh(endpoint, force);
}

// ---- account

QCoro::Task<> RunnerAdminNativeModel::restoreSession()
{
    // The QPointer turns null if the model is destroyed during an await. The transport is copied
    // so that requests and credential cleanup can go on without the model.
    QPointer<RunnerAdminNativeModel> self(this);
    const RunnerAdminTransport transport = m_transport;
    const QString path = RunnerAdminTransport::sessionPath;
    const QByteArray get = "GET";
    const std::optional<QJsonObject> noBody;
    // Taken before the request so that it can be compared once the reply is in.
    const quint64 sessionChanges = m_sessionChanges;
    const Result<RunnerAdminNativeSession, Error> confirmed =
        co_await transport.decode<RunnerAdminNativeSession>(path, get, noBody);
    // A sign-in or sign-out while the check was out makes its answer stale: acting on it would
    // sign out, or log out at the portal, the session that is here now.
    if (!self || m_sessionChanges != sessionChanges)
        co_return;

    if (confirmed) {
        const RunnerAdminNativeSession session = *confirmed;
        // A missing authenticated flag counts as true, but a missing role becomes empty text and
        // must still pass isAcceptedRole. If either test fails, control drops to the logout below.
        if (session.authenticated.value_or(true) && isAcceptedRole(session.role.value_or(QString()))) {
            setSession(session);
            m_transport.persistAdminIdentity(session);
            setStatusMessage(QStringLiteral("Sesi Trovara Runner aktif."));
            // These loads run after the session is set because refreshDashboard reads role() to
            // decide whether to fetch orders.
            co_await refreshDashboard();
            if (!self)
                co_return;
            co_await refreshEventCatalogue();
            co_return;
        }
        // The logout request goes out before the credentials are forgotten. Its result is dropped,
        // so a failed request does not stop the local sign-out.
        const QByteArray post = "POST";
        const std::optional<QJsonObject> empty = QJsonObject();
        (void)co_await transport.send(kLogoutPath, post, empty);
        // The refusal stands even when the console closed meanwhile.
        transport.forgetCredentials();
        if (!self)
            co_return;
        signOutLocally();
        setStatusMessage(QStringLiteral("Masuk menggunakan akun Trovara Runner dengan role yang sesuai."));
        co_return;
    }

    const Error &error = confirmed.error();
    // Only status 401 ends the session. Other failures, such as a lost connection or status 500,
    // keep the session and credentials.
    if (error.httpStatusCode == 401) {
        // Only a session that was here can have ended; the first visit is simply asked to sign in.
        const bool hadSession = m_session.has_value();
        // Whether a session existed has to be read before this call, since it clears m_session and
        // the message depends on the earlier state.
        signOutLocally();
        setStatusMessage(hadSession ? QStringLiteral("Sesi Admin Event berakhir atau dicabut. Silakan login kembali.")
                                    : QStringLiteral("Masuk menggunakan akun Trovara Runner dengan role yang sesuai."));
        co_return;
    }
    // The lists are emptied although the session stays, so no data is shown that could not be
    // checked.
    setEvents({});
    setOrders({});
    setEventScopeLabel(awaitingConnectionScopeLabel);
    if (!m_session)
        setStatusMessage(QStringLiteral("Belum dapat memeriksa sesi. Periksa internet lalu coba lagi."));
    else
        setStatusMessage(QStringLiteral("Koneksi sementara gagal. Sesi akun tetap tersimpan; data akan dimuat setelah "
                                        "koneksi pulih. Detail: ")
                         + error.localizedDescription());
}

// Creates an account without signing in: no session or credentials are set here. It uses no
// members after the await and so needs no QPointer. The arguments are taken by value because they
// must outlive the caller's own strings while the coroutine is suspended.
QCoro::Task<Result<QString, RunnerAdminNativeAPIError>> RunnerAdminNativeModel::registerAccount(QString username,
                                                                                                 QString password)
{
    const RunnerAdminTransport transport = m_transport;
    const QString path = QStringLiteral("/api/admin/auth/register");
    const QByteArray post = "POST";
    const std::optional<QJsonObject> payload =
        QJsonObject{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    const Result<QByteArray, Error> reply = co_await transport.send(path, post, payload);
    if (!reply)
        co_return Err{reply.error()};
    // Once the request has succeeded, an odd body is not a failure. If it is not a JSON object
    // with a text username, the submitted name is returned.
    const auto parsed = json::parse(*reply);
    if (parsed && parsed->isObject()) {
        const QJsonValue name = parsed->toObject().value(QStringLiteral("username"));
        if (name.isString())
            co_return name.toString();
    }
    co_return username;
}

QCoro::Task<Result<void, RunnerAdminNativeAPIError>> RunnerAdminNativeModel::login(QString identifier, QString password)
{
    // The identifier is trimmed and lower-cased but the password is left exactly as typed.
    // Returning here comes before the busy flag is set, so there is nothing to reset.
    const QString id = identifier.trimmed().toLower();
    if (id.isEmpty() || password.isEmpty())
        co_return Err{Error{QStringLiteral("Masukkan username/email dan kata sandi."), std::nullopt}};

    QPointer<RunnerAdminNativeModel> self(this);
    const RunnerAdminTransport transport = m_transport;
    setLoggingIn(true);
    const QString path = QStringLiteral("/api/admin/auth/login");
    const QByteArray post = "POST";
    const std::optional<QJsonObject> payload = QJsonObject{
        {QStringLiteral("identifier"), id}, {QStringLiteral("username"), id}, {QStringLiteral("password"), password}};
    const Result<RunnerAdminNativeLoginResult, Error> result =
        co_await transport.decode<RunnerAdminNativeLoginResult>(path, post, payload);
    // From here on, each exit with the model still alive has to clear the logging-in flag, or the
    // model would go on reporting a sign-in.
    if (!result) {
        if (self)
            setLoggingIn(false);
        co_return Err{result.error()};
    }
    // If the model is gone, the call returns success without storing an identity or loading data.
    if (!self)
        co_return Result<void, Error>();

    if (isAcceptedRole(result->role.value_or(QString()))) {
        RunnerAdminNativeSession session;
        session.authenticated = result->authenticated;
        // Falling back to the typed identifier means the username is set, which the dereference in
        // the status message below relies on.
        session.username = result->username.value_or(id);
        session.role = result->role;
        setSession(session);
        m_transport.persistAdminIdentity(session);
        setStatusMessage(QStringLiteral("Berhasil masuk sebagai @") + *session.username + QStringLiteral("."));
        // The logging-in flag stays on through both loads. A loading failure does not fail the
        // sign-in; refreshDashboard reports it in the status message instead.
        co_await refreshDashboard();
        if (!self)
            co_return Result<void, Error>();
        co_await refreshEventCatalogue();
        if (self)
            setLoggingIn(false);
        co_return Result<void, Error>();
    }

    // The portal accepted the password but the role is not allowed, so the new portal session is
    // ended before the error is returned. The logout result is ignored.
    const std::optional<QJsonObject> empty = QJsonObject();
    (void)co_await transport.send(kLogoutPath, post, empty);
    if (self)
        setLoggingIn(false);
    co_return Err{Error{QStringLiteral("Akun ini tidak memiliki role Portal Fotografer."), std::nullopt}};
}

QCoro::Task<> RunnerAdminNativeModel::logout()
{
    QPointer<RunnerAdminNativeModel> self(this);
    const RunnerAdminTransport transport = m_transport;
    const QByteArray post = "POST";
    const std::optional<QJsonObject> empty = QJsonObject();
    // The request is sent first and the credentials are forgotten afterwards, whatever the reply.
    // The reply only decides which message is shown.
    const Result<QByteArray, Error> reply = co_await transport.send(kLogoutPath, post, empty);
    // Signing out on this machine never depends on the portal or on the console still being open.
    transport.forgetCredentials();
    if (!self)
        co_return;
    if (reply)
        setStatusMessage(QStringLiteral("Anda sudah keluar dari Trovara Runner."));
    else
        setStatusMessage(QStringLiteral("Logout lokal berhasil. Server akan mengakhiri cookie saat masa berlakunya "
                                        "habis. Detail: ")
                         + reply.error().localizedDescription());
    // This leaves the status message in place, so the text chosen above remains visible.
    signOutLocally();
    setEventScopeLabel(defaultScopeLabel);
}

QCoro::Task<> RunnerAdminNativeModel::testWorker()
{
    QPointer<RunnerAdminNativeModel> self(this);
    const RunnerAdminTransport transport = m_transport;
    const QString path = QStringLiteral("/api/health");
    const QByteArray get = "GET";
    const std::optional<QJsonObject> noBody;
    const Result<RunnerAdminNativeHealth, Error> health =
        co_await transport.decode<RunnerAdminNativeHealth>(path, get, noBody);
    if (!self)
        co_return;
    // A failed request counts as offline. A reply without an ok field also gives false, but with
    // the message that the worker answered and is not yet healthy.
    if (!health) {
        setWorkerOnline(false);
        setStatusMessage(QStringLiteral("Worker belum terhubung: ") + health.error().localizedDescription());
        co_return;
    }
    const bool online = health->ok.value_or(false);
    setWorkerOnline(online);
    setStatusMessage(online ? QStringLiteral("Worker online. Koneksi API berhasil.")
                            : QStringLiteral("Worker merespons, tetapi statusnya belum sehat."));
}

QCoro::Task<> RunnerAdminNativeModel::refreshDashboard()
{
    QPointer<RunnerAdminNativeModel> self(this);
    setLoading(true);
    // The outcome of this test does not stop the loading below; it only affects which status
    // message remains at the end.
    co_await testWorker();
    if (!self)
        co_return;

    std::optional<Error> failure;
    const Result<void, Error> events = co_await reloadEvents();
    if (!self)
        co_return;
    if (!events) {
        // Orders are requested only after the events have loaded and when the current role is
        // accepted. Skipping them for another role is not a failure.
        failure = events.error();
    } else if (isAcceptedRole(role())) {
        const Result<void, Error> orders = co_await reloadOrders();
        if (!self)
            co_return;
        if (!orders)
            failure = orders.error();
    }

    // Either failure clears both lists: if events load but orders fail, the events are removed
    // too, so the screen never keeps half a refresh. When loading succeeds but the health test did
    // not, testWorker's message is not replaced by the success text.
    if (failure) {
        setEvents({});
        setOrders({});
        setEventScopeLabel(hiddenScopeLabel);
        setStatusMessage(QStringLiteral("Data belum berhasil dimuat: ") + failure->localizedDescription());
    } else if (m_workerOnline == true) {
        setStatusMessage(QStringLiteral("Data event dan pesanan berhasil diperbarui."));
    }
    // The earlier returns skip this only when the model no longer exists, so a living model does
    // not stay marked as loading.
    setLoading(false);
}

} // namespace trovara
