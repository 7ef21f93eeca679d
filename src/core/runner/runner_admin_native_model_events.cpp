// The event and order operations of the admin model: the two list loads and the changes, each
// followed by a reload of the list it changed.
#include "core/runner/runner_admin_native_model.h"

#include <QPointer>

namespace trovara {

// An event named lari with the action settings gives /api/admin/events/lari/settings. Without an
// action the path ends at the slug and names the event itself, which is what deleteEvent sends.
// Only the slug is encoded; the action is appended as it is, so callers pass fixed words.
QString RunnerAdminNativeModel::eventPath(const QString &slug, const QString &action)
{
    QString path = QStringLiteral("/api/admin/events/") + RunnerAdminTransport::pathSegment(slug);
    if (!action.isEmpty())
        path += QLatin1Char('/') + action;
    return path;
}

QString RunnerAdminNativeModel::orderPath(const QString &orderID, const QString &action)
{
    return QStringLiteral("/api/admin/orders/") + RunnerAdminTransport::pathSegment(orderID) + QLatin1Char('/') + action;
}

// The filter sits in the query string and so is encoded as a query value, not as a path segment
// like the slug and the order identifier.
QString RunnerAdminNativeModel::ordersPath(const QString &filter)
{
    return QStringLiteral("/api/admin/orders?status=") + RunnerAdminTransport::queryValue(filter);
}

void RunnerAdminNativeModel::updateEventScope(const RunnerAdminNativeEventsEnvelope &envelope)
{
    // One of the three marks is enough. An absent ownerScoped counts as false and an absent text
    // equals neither word, so a reply that carries only events gets the member label.
    const bool owned = envelope.ownerScoped.value_or(false) || envelope.scope == QStringLiteral("owned")
                    || envelope.photographerScope == QStringLiteral("created");
    setEventScopeLabel(owned ? ownerScopeLabel : memberScopeLabel);
}

QCoro::Task<Result<void, RunnerAdminNativeAPIError>> RunnerAdminNativeModel::reloadEvents()
{
    // The model can be destroyed while the coroutine waits for the reply. The guarded pointer then
    // turns null, which is why it is tested after a wait before a member is touched.
    QPointer<RunnerAdminNativeModel> self(this);
    // The copy lives in the coroutine's own frame, so the running request does not depend on the
    // model's member staying alive.
    const RunnerAdminTransport transport = m_transport;
    const QString path = QStringLiteral("/api/admin/events");
    const QByteArray get = "GET";
    const std::optional<QJsonObject> noBody;
    const Result<RunnerAdminNativeEventsEnvelope, Error> envelope =
        co_await transport.decode<RunnerAdminNativeEventsEnvelope>(path, get, noBody);
    // With the model gone there is no state to update, but the awaiting caller still learns how
    // the request ended.
    if (!self)
        co_return envelope ? Result<void, Error>() : Result<void, Error>(Err{envelope.error()});
    // A failed load also drops the rows of the previous one, so that no events stay listed under
    // an access that could not be confirmed.
    if (!envelope) {
        setEvents({});
        setEventScopeLabel(hiddenScopeLabel);
        co_return Err{envelope.error()};
    }
    // A readable reply without an event list counts as an empty list, not as a failure.
    setEvents(envelope->events.value_or(QList<RunnerAdminNativeEvent>()));
    updateEventScope(*envelope);
    co_return Result<void, Error>();
}

QCoro::Task<Result<void, RunnerAdminNativeAPIError>> RunnerAdminNativeModel::reloadOrders()
{
    QPointer<RunnerAdminNativeModel> self(this);
    const RunnerAdminTransport transport = m_transport;
    // The filter is read once, before the wait. Changing it while the request runs does not alter
    // this request, and its answer still replaces the list when it arrives.
    const QString path = ordersPath(m_orderFilter);
    const QByteArray get = "GET";
    const std::optional<QJsonObject> noBody;
    const Result<RunnerAdminNativeOrdersEnvelope, Error> envelope =
        co_await transport.decode<RunnerAdminNativeOrdersEnvelope>(path, get, noBody);
    if (!self)
        co_return envelope ? Result<void, Error>() : Result<void, Error>(Err{envelope.error()});
    // As with the events, a failure empties the list; orders fetched under an earlier filter would
    // otherwise remain under the new one.
    if (!envelope) {
        setOrders({});
        co_return Err{envelope.error()};
    }
    setOrders(envelope->orders.value_or(QList<RunnerAdminNativeOrder>()));
    co_return Result<void, Error>();
}

QCoro::Task<Result<RunnerAdminCreatedEvent, RunnerAdminNativeAPIError>>
RunnerAdminNativeModel::createEvent(QJsonObject payload)
{
    QPointer<RunnerAdminNativeModel> self(this);
    const RunnerAdminTransport transport = m_transport;
    const QString path = QStringLiteral("/api/admin/events");
    const QByteArray post = "POST";
    const std::optional<QJsonObject> body = payload;
    const Result<RunnerAdminNativeCreateResult, Error> created =
        co_await transport.decode<RunnerAdminNativeCreateResult>(path, post, body);
    // A refused creation ends here, with the event list and the status line untouched.
    if (!created)
        co_return Err{created.error()};
    // The token is taken before the model is checked and before the reload, so each later exit
    // carries it. A reply without a token gives an empty text.
    RunnerAdminCreatedEvent outcome{created->publishToken.value_or(QString()), std::nullopt};
    if (!self)
        co_return outcome;

    const Result<void, Error> reloaded = co_await reloadEvents();
    const QString done = QStringLiteral(
        "Event berhasil dibuat. Salin token publikasi sekarang; token ini hanya ditampilkan sekali.");
    if (!reloaded) {
        // The portal issued the token once; losing it here would leave only a rotation.
        outcome.reloadError = reloaded.error();
        // The reload was another wait, so the earlier check of the model no longer holds.
        if (self)
            setStatusMessage(done + QStringLiteral(" Daftar event belum berhasil dimuat: ")
                             + reloaded.error().localizedDescription());
        co_return outcome;
    }
    if (self)
        setStatusMessage(done);
    co_return outcome;
}

QCoro::Task<Result<void, RunnerAdminNativeAPIError>> RunnerAdminNativeModel::saveSettings(QString slug,
                                                                                         QJsonObject payload)
{
    QPointer<RunnerAdminNativeModel> self(this);
    const RunnerAdminTransport transport = m_transport;
    const QString path = eventPath(slug, QStringLiteral("settings"));
    const QByteArray post = "POST";
    const std::optional<QJsonObject> body = payload;
    const Result<QByteArray, Error> saved = co_await transport.send(path, post, body);
    if (!saved)
        co_return Err{saved.error()};
    if (!self)
        co_return Result<void, Error>();
    // The portal has accepted the settings by now. If only this reload fails, the caller still
    // gets an error and no confirmation appears, so an error from here does not prove that nothing
    // was saved.
    const Result<void, Error> reloaded = co_await reloadEvents();
    if (!reloaded)
        co_return Err{reloaded.error()};
    if (self)
        setStatusMessage(QStringLiteral("Pengaturan event /") + slug + QStringLiteral(" berhasil disimpan."));
    co_return Result<void, Error>();
}

QCoro::Task<Result<QString, RunnerAdminNativeAPIError>> RunnerAdminNativeModel::rotateToken(QString slug)
{
    QPointer<RunnerAdminNativeModel> self(this);
    const RunnerAdminTransport transport = m_transport;
    const QString path = eventPath(slug, QStringLiteral("rotate-token"));
    const QByteArray post = "POST";
    // This is a present but empty object, unlike the absent body that the list loads pass.
    const std::optional<QJsonObject> empty = QJsonObject();
    const Result<RunnerAdminNativeCreateResult, Error> rotated =
        co_await transport.decode<RunnerAdminNativeCreateResult>(path, post, empty);
    if (!rotated)
        co_return Err{rotated.error()};
    // Only the status line depends on the model; the new token is returned even if the model is
    // gone.
    if (self)
        setStatusMessage(QStringLiteral("Token baru dibuat. Token lama langsung tidak berlaku. Perbarui token di "
                                        "Trovara jika diperlukan."));
    co_return rotated->publishToken.value_or(QString());
}

QCoro::Task<Result<void, RunnerAdminNativeAPIError>> RunnerAdminNativeModel::deleteEvent(QString slug,
                                                                                        bool purgeOrderHistory)
{
    QPointer<RunnerAdminNativeModel> self(this);
    const RunnerAdminTransport transport = m_transport;
    const QString path = eventPath(slug);
    const QByteArray method = "DELETE";
    // The body stays absent for a plain deletion. A purge of the event lari sends
    // deleteOrderHistory as true and confirmSlug as lari, repeating the slug that the path already
    // names.
    std::optional<QJsonObject> body;
    if (purgeOrderHistory)
        body = QJsonObject{{QStringLiteral("deleteOrderHistory"), true}, {QStringLiteral("confirmSlug"), slug}};
    const Result<QByteArray, Error> deleted = co_await transport.send(path, method, body);
    if (!deleted)
        co_return Err{deleted.error()};
    if (!self)
        co_return Result<void, Error>();
    // The events are reloaded first. If that fails, the orders are not requested and their list
    // keeps its old rows, although the event is already deleted.
    const Result<void, Error> events = co_await reloadEvents();
    if (!events)
        co_return Err{events.error()};
    if (!self)
        co_return Result<void, Error>();
    // The role is read after the wait, so it belongs to the session of that moment. Without a
    // session it is empty, which is not an accepted role; the order reload is then skipped and the
    // confirmation still follows.
    if (isAcceptedRole(role())) {
        const Result<void, Error> orders = co_await reloadOrders();
        if (!orders)
            co_return Err{orders.error()};
        if (!self)
            co_return Result<void, Error>();
    }
    setStatusMessage(purgeOrderHistory
                         ? QStringLiteral("Event dan riwayat pesanan dihapus dari Runner. File asli Lumora/Google "
                                          "Drive tidak dihapus.")
                         : QStringLiteral("Event dihapus dari Runner. File asli Lumora/Google Drive tidak dihapus."));
    co_return Result<void, Error>();
}

QCoro::Task<Result<void, RunnerAdminNativeAPIError>> RunnerAdminNativeModel::markOrderPaid(QString orderID)
{
    // This is a plain function, not a coroutine: it builds both texts at once and hands on the
    // task of changeOrder, which owns them as value parameters across its waits.
    return changeOrder(orderPath(orderID, QStringLiteral("paid")),
                       QStringLiteral("Pesanan ") + orderID + QStringLiteral(" ditandai lunas."));
}

QCoro::Task<Result<void, RunnerAdminNativeAPIError>> RunnerAdminNativeModel::markOrderRefunded(QString orderID)
{
    return changeOrder(orderPath(orderID, QStringLiteral("refunded")),
                       QStringLiteral("Status pesanan ") + orderID
                           + QStringLiteral(" dicatat sebagai refund. Pengembalian dana tetap dilakukan di kanal "
                                            "pembayaran."));
}

QCoro::Task<Result<void, RunnerAdminNativeAPIError>> RunnerAdminNativeModel::changeOrder(QString path,
                                                                                        QString confirmation)
{
    QPointer<RunnerAdminNativeModel> self(this);
    const RunnerAdminTransport transport = m_transport;
    const QByteArray post = "POST";
    const std::optional<QJsonObject> empty = QJsonObject();
    const Result<QByteArray, Error> reply = co_await transport.send(path, post, empty);
    if (!reply)
        co_return Err{reply.error()};
    if (!self)
        co_return Result<void, Error>();
    // The reload uses the filter that is set now, and it comes before the confirmation because its
    // failure is returned in place of a success.
    const Result<void, Error> reloaded = co_await reloadOrders();
    if (!reloaded)
        co_return Err{reloaded.error()};
    if (self)
        setStatusMessage(confirmation);
    co_return Result<void, Error>();
}

} // namespace trovara
