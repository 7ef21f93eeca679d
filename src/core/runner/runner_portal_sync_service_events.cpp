// The event catalogue and the face-index readiness check of the runner portal sync.
#include "core/runner/runner_portal_sync_service.h"

#include "core/common/clock.h"
#include "core/common/http_client.h"
#include "core/common/json_util.h"
#include "core/common/signal_awaiter.h"
#include "core/runner/runner_portal_address.h"

#include <QJsonArray>
#include <QPointer>

namespace trovara {

// The status request in progress for one endpoint and event; every caller waiting on it reads
// the same outcome.
class RunnerFaceReadinessCheck : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The outcome and the done flag are set before the signal, because woken waiters read them at
    // once.
    void finish(std::optional<RunnerSyncError> outcome)
    {
        error = std::move(outcome);
        done = true;
        Q_EMIT finished();
    }

    // Needed beside error, since an empty error means "ready" once the check is done but says
    // nothing before that.
    bool done = false;
    // Empty when the face index is ready, otherwise the reason why not. Valid only once done is
    // true.
    std::optional<RunnerSyncError> error;

Q_SIGNALS:
    void finished();
};

namespace {

constexpr std::chrono::seconds kEventsTimeout{25};
constexpr std::chrono::seconds kStatusTimeout{12};

// Applied to both sides of a comparison, so that "Run-1" from the portal matches a stored "run-1".
QString lowered(const QString &slug)
{
    return slug.trimmed().toLower();
}

} // namespace

// ---- catalogue

void RunnerPortalSyncService::clearUnavailableEventCatalogue()
{
    // Leaves an empty catalogue that still counts as loaded, so the state reads as "no events" and
    // not as "not asked yet". The publish tokens in the keyring are kept.
    setAvailableEvents({});
    setHasLoadedEvents();
    // Copied before setSelection empties the member, because the consent key and the signature
    // prefix below are built from it.
    const QString previous = m_selectedEventSlug;
    setSelection(QString(), QString());
    m_defaults.remove(eventKey);
    if (!previous.isEmpty()) {
        m_defaults.remove(faceConsentKey(previous));
        clearFaceSyncSignatures(previous);
    }
}

// Runs in three steps: guards that may return early, one request, then either a failure message or
// a new catalogue with the selection matched against it. The address is taken by value because the
// coroutine outlives the caller's statement.
QCoro::Task<> RunnerPortalSyncService::refreshEvents(QString endpointText, bool force)
{
    const QString endpoint = RunnerPortalAddress::normalized(endpointText);
    // There is no suspension between this test and setLoadingEvents(true), so on the GUI thread
    // two calls can't both get past it.
    if (m_isLoadingEvents)
        co_return;
    const QDateTime now = Clock::current().now();
    // The limit is 120 * 1000 ms: a success 119,999 ms ago still skips the request, one 120,000 ms
    // ago doesn't. Addresses are compared in normalised form, so an added trailing "/" doesn't
    // force a reload.
    if (!force && m_hasLoadedEvents && m_lastSuccessfulEventsRefreshEndpoint == endpoint && m_lastSuccessfulEventsRefreshAt
        && m_lastSuccessfulEventsRefreshAt->msecsTo(now) < qint64(eventsRefreshMinimumInterval.count()) * 1000)
        co_return;

    const std::optional<QUrl> base = RunnerPortalAddress::parseBase(endpoint);
    // A bad address only changes the message; the loaded catalogue and the selection stay.
    if (!base) {
        setStatusMessage(QStringLiteral("URL Worker tidak valid. Gunakan alamat HTTPS Trovara Runner."));
        co_return;
    }
    // From here on, each path that still has a live service must switch this off again, or later
    // refreshes would return at the first guard.
    setLoadingEvents(true);

    HttpRequest request;
    request.url = appendPath(*base, QStringLiteral("/api/admin/events"));
    request.timeout = kEventsTimeout;
    request.maxBodyBytes = 16LL * 1024 * 1024;
    // The admin cookie must never follow a redirect to another host.
    request.redirects = RedirectMode::Manual;
    request.header("Cache-Control", "no-store").header("Accept", "application/json");
    // The cookie goes only to the host of the fixed address. Another valid address gets the same
    // request without it, and so does the fixed one when no cookie is stored.
    if (!m_defaultEndpoint.isEmpty() && base->host().toLower() == m_defaultEndpoint.host().toLower()) {
        const std::optional<QString> cookie = m_adminKeychain.read(adminCookieKeychainKey, false);
        if (cookie && !cookie->isEmpty())
            request.header("Cookie", QByteArray("qv_runner_admin=") + cookie->toUtf8());
    }

    // The service may be destroyed while the request is under way, so no member may be touched
    // after the await until this pointer has been tested.
    QPointer<RunnerPortalSyncService> self(this);
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    if (!self)
        co_return;

    // Stays empty on each failing branch, which is how the code after the chain tells failure from
    // success. The last condition both parses the body and tests the result, so it is reached only
    // for a 2xx status.
    std::optional<RunnerPortalAdminEventsEnvelope> envelope;
    if (response.isTransportFailure()) {
        clearUnavailableEventCatalogue();
        setStatusMessage(QStringLiteral("Gagal memuat daftar event: ") + response.failureDescription);
    } else if (response.status <= 0) {
        setStatusMessage(QStringLiteral("Respons daftar event tidak valid."));
    } else if (response.status == 401 || response.status == 403) {
        clearUnavailableEventCatalogue();
        setStatusMessage(QStringLiteral(
            "Daftar Event privat memerlukan login Trovara Runner. Sesi belum terverifikasi; masuk melalui Kelola Event & "
            "Pesanan dengan akun yang benar, lalu tekan Muat Event kembali."));
    } else if (response.status < 200 || response.status >= 300) {
        clearUnavailableEventCatalogue();
        setStatusMessage(QStringLiteral("Gagal memuat event privat (HTTP ") + QString::number(response.status)
                         + QStringLiteral("). Periksa koneksi dan deployment Worker."));
    } else if (!(envelope = RunnerPortalAdminEventsEnvelope::fromReply(response.body))) {
        clearUnavailableEventCatalogue();
        setStatusMessage(QStringLiteral("Gagal memuat daftar event: ") + RunnerSyncError::unreadableReplyMessage);
    }
    if (!envelope) {
        setLoadingEvents(false);
        co_return;
    }

    QList<RunnerPortalEvent> events = envelope->events;
    RunnerPortalEvent::sortForCatalogue(events);
    // The new list goes in before the selection is worked out, but the matching below runs on the
    // local copy, so its iterators don't depend on the member.
    setAvailableEvents(events);
    for (const RunnerPortalEvent &event : std::as_const(events)) {
        // Only a definite false counts; an event whose flag is unknown keeps its signatures.
        // Dropping them means that faces aren't taken as already confirmed if the search is
        // enabled again.
        if (event.faceSearchEnabled == false)
            clearFaceSyncSignatures(event.slug);
    }
    setHasLoadedEvents();

    const QString current = lowered(m_selectedEventSlug);
    const auto match = std::find_if(events.cbegin(), events.cend(),
                                    [&](const RunnerPortalEvent &e) { return lowered(e.slug) == current; });
    const QString count = QString::number(events.size());
    if (!current.isEmpty() && match != events.cend()) {
        const QString slug = match->slug.toLower();
        // Sets the name again even when the slug is the same, which picks up a renamed event and
        // fills the name that is empty after a start.
        setSelection(slug, match->name);
        m_defaults.set(eventKey, slug);
        setStatusMessage(QStringLiteral("Event aktif dimuat: ") + match->name + QStringLiteral(" • /") + slug
                         + QStringLiteral(". ") + count + QStringLiteral(" event tersedia."));
    } else if (!current.isEmpty()) {
        // The selected event has left the list, so its consent and face signatures go with it.
        // Even if exactly one event remains, it isn't chosen in this pass; the user is asked to
        // pick.
        const QString previous = m_selectedEventSlug;
        setSelection(QString(), QString());
        m_defaults.remove(eventKey);
        m_defaults.remove(faceConsentKey(previous));
        clearFaceSyncSignatures(previous);
        setStatusMessage(QStringLiteral("Event sebelumnya tidak lagi tersedia pada akun ini. Pilih Event aktif dari daftar."));
    } else if (events.size() == 1) {
        // With nothing selected and a single event on offer, that event is selected and stored
        // without asking.
        const QString slug = events.first().slug.toLower();
        setSelection(slug, events.first().name);
        m_defaults.set(eventKey, slug);
        setStatusMessage(QStringLiteral("Event aktif otomatis: ") + events.first().name + QStringLiteral(" • /") + slug
                         + QStringLiteral("."));
    } else if (!events.isEmpty()) {
        setSelection(m_selectedEventSlug, QString());
        setStatusMessage(count + QStringLiteral(" event published tersedia. Pilih Event aktif dari daftar."));
    } else {
        setSelection(m_selectedEventSlug, QString());
        setStatusMessage(QStringLiteral("Belum ada event Fotografer berstatus published untuk akun ini."));
    }
    // Read from the clock again, so the 120 s count from the reply and not from the start of a
    // slow request. Failed refreshes return earlier and don't move this time.
    m_lastSuccessfulEventsRefreshAt = Clock::current().now();
    m_lastSuccessfulEventsRefreshEndpoint = endpoint;
    setLoadingEvents(false);
}

// ---- readiness

QCoro::Task<std::optional<RunnerSyncError>> RunnerPortalSyncService::ensureFaceIndexReady(RunnerPortalConfiguration configuration)
{
    // The cache and the table of running checks share this key, so the same event at another
    // endpoint is checked separately.
    const QString key = configuration.endpoint + QLatin1Char('|') + configuration.eventSlug;
    const auto cached = m_faceReadinessCache.constFind(key);
    // The cache holds the moment of expiry, not the moment of the check, so an entry is good while
    // it lies in the future.
    if (cached != m_faceReadinessCache.constEnd() && *cached > Clock::current().now())
        co_return std::nullopt;

    // Null when no check is registered or the registered one has been destroyed; both cases start
    // a new one.
    QPointer<RunnerFaceReadinessCheck> check = m_faceReadinessTasks.value(key);
    if (!check) {
        // Made a child of the service, so a check still running is destroyed along with it.
        auto *fresh = new RunnerFaceReadinessCheck(this);
        check = fresh;
        m_faceReadinessTasks.insert(key, check);
        // The lambda captures nothing and takes its data as parameters, because parameters are
        // copied into the coroutine while captures would die with the temporary lambda at the end
        // of this statement.
        [](QPointer<RunnerFaceReadinessCheck> target, RunnerPortalConfiguration c) -> QCoro::Task<> {
            const std::optional<RunnerSyncError> outcome = co_await fetchFaceIndexReadiness(c);
            if (target) {
                target->finish(outcome);
                // Deletion is deferred so that the object isn't destroyed in the middle of its own
                // finish call.
                target->deleteLater();
            }
        }(check, configuration);
    }
    QPointer<RunnerPortalSyncService> self(this);
    // The fetch can end without suspending, as it does for an invalid endpoint. The signal has
    // then already gone out, and waiting for it would not end.
    if (check && !check->done)
        co_await nextSignal(check.data(), &RunnerFaceReadinessCheck::finished);
    if (!self)
        co_return RunnerSyncError::of(RunnerSyncError::Kind::invalidResponse);
    // A check that vanished before it could be read counts as an invalid response, so a lost
    // outcome is not mistaken for ready.
    const std::optional<RunnerSyncError> outcome = check ? check->error
                                                         : std::optional<RunnerSyncError>(RunnerSyncError::of(RunnerSyncError::Kind::invalidResponse));
    // Several callers may wake from one check. The comparison stops a late one from removing a
    // newer check stored under the same key.
    if (m_faceReadinessTasks.value(key) == check)
        m_faceReadinessTasks.remove(key);
    // Only success is remembered; after a failure the next call asks the portal again.
    if (!outcome)
        m_faceReadinessCache.insert(key, Clock::current().now().addSecs(faceReadinessLifetime.count()));
    co_return outcome;
}

// Static and without instance state, so it can run to its end after the service is gone. The tests
// go from the transport to the body to the readiness rules, and the first that fails names the
// reason.
QCoro::Task<std::optional<RunnerSyncError>> RunnerPortalSyncService::fetchFaceIndexReadiness(RunnerPortalConfiguration configuration)
{
    const std::optional<QUrl> base = RunnerPortalAddress::parseBase(configuration.endpoint);
    if (!base)
        co_return RunnerSyncError::of(RunnerSyncError::Kind::invalidEndpoint);
    HttpRequest request;
    request.url = withQuery(appendPath(*base, QStringLiteral("/api/face/status")),
                            {{QStringLiteral("event"), configuration.eventSlug}});
    request.timeout = kStatusTimeout;
    request.totalTimeout = kStatusTimeout;
    request.maxBodyBytes = 1024 * 1024;
    request.header("Cache-Control", "no-store").header("Accept", "application/json");
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    if (response.isTransportFailure())
        co_return RunnerSyncError::of(RunnerSyncError::Kind::transport, response.failureDescription);
    if (response.status <= 0)
        co_return RunnerSyncError::of(RunnerSyncError::Kind::invalidResponse);

    // Strict member types: one member of the wrong type means there is no status at all.
    std::optional<QJsonObject> status;
    if (const std::optional<QJsonValue> parsed = json::parse(response.body); parsed && parsed->isObject()) {
        const QJsonObject object = parsed->toObject();
        // A missing or null member passes, but one of another type does not: "keyConfigured":
        // "yes" discards the whole status.
        const auto typed = [&](const char *key, QJsonValue::Type type) {
            const QJsonValue v = object.value(QLatin1String(key));
            return v.isUndefined() || v.isNull() || v.type() == type;
        };
        bool ok = typed("faceSearchEnabled", QJsonValue::Bool) && typed("keyConfigured", QJsonValue::Bool)
               && typed("modelVersion", QJsonValue::String) && typed("preferredModelVersion", QJsonValue::String)
               && typed("supportedModelVersions", QJsonValue::Array) && typed("message", QJsonValue::String);
        // A member that isn't an array gives an empty one here, which all_of accepts; such a reply
        // is still refused because ok is already false.
        const QJsonArray supported = object.value(QStringLiteral("supportedModelVersions")).toArray();
        ok = ok && std::all_of(supported.cbegin(), supported.cend(), [](const QJsonValue &v) { return v.isString(); });
        if (ok)
            status = object;
    }

    if (response.status < 200 || response.status >= 300) {
        // The portal's own message is preferred; without a readable one the HTTP status is
        // reported instead.
        if (status && status->value(QStringLiteral("message")).isString())
            co_return RunnerSyncError::of(RunnerSyncError::Kind::server, status->value(QStringLiteral("message")).toString());
        co_return RunnerSyncError::of(RunnerSyncError::Kind::server, QStringLiteral("Pemeriksaan kesiapan indeks wajah gagal (HTTP ")
                                                                         + QString::number(response.status) + QStringLiteral(")."));
    }
    // The flag must be present and true. A missing flag, or a 2xx body that couldn't be read, also
    // ends as disabled.
    if (!status || status->value(QStringLiteral("faceSearchEnabled")) != QJsonValue(true))
        co_return RunnerSyncError::of(RunnerSyncError::Kind::faceSearchDisabled);
    if (status->value(QStringLiteral("keyConfigured")) != QJsonValue(true))
        co_return RunnerSyncError::of(RunnerSyncError::Kind::faceIndexKeyNotConfigured);
    const QJsonArray supported = status->value(QStringLiteral("supportedModelVersions")).toArray();
    // One match among the three members is enough, so a reply that names the model only as
    // modelVersion is accepted too.
    if (supported.contains(QJsonValue(faceModelVersion))
        || status->value(QStringLiteral("preferredModelVersion")) == QJsonValue(faceModelVersion)
        || status->value(QStringLiteral("modelVersion")) == QJsonValue(faceModelVersion))
        co_return std::nullopt;
    co_return RunnerSyncError::of(RunnerSyncError::Kind::faceModelMismatch);
}

} // namespace trovara

#include "runner_portal_sync_service_events.moc"
