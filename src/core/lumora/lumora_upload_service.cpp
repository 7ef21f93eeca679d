/*
 * Carries one media item from a local file to a registered creation at Lumora, and holds the
 * request, retry and reply-reading helpers for that. A photo is prepared as JPEG, priced, given an
 * upload link, put into storage and registered last, so a failure before that step leaves no
 * creation. The public calls hand a copy of the service to a static coroutine; the copies share
 * the price cache and the token renewal through shared pointers. A registration whose result is
 * unknown is searched for before anything new is uploaded, and is not blindly repeated.
 */
#include "core/lumora/lumora_upload_service.h"
#include "core/lumora/lumora_upload_service_internal.h"

#include "core/common/async.h"
#include "core/common/clock.h"
#include "core/common/endpoints.h"
#include "core/common/json_util.h"
#include "core/common/trovara_logger.h"
#include "core/lumora/api_config.h"
#include "core/lumora/lost_reply_search.h"
#include "core/lumora/lumora_json_search.h"
#include "core/lumora/registered_creation_search.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <chrono>

namespace trovara {

namespace {

using namespace std::chrono_literals;
using upload_service_detail::leftUnsettled;
using upload_service_detail::mayLeave;
using upload_service_detail::nothingMade;
using upload_service_detail::notify;
using upload_service_detail::refusalReason;
using upload_service_detail::report;

// Whole-transfer limit of every call of the service.
constexpr auto kResourceTimeout = 900s;
// Tries of a registration the transport knows never left.
constexpr int kRegistrationAttempts = 3;
// A registration stored this long before it leaves is stored again, with the time it leaves.
constexpr auto kRegistrationStoredLate = 500ms;

// Names are compared without regard to case, so setting a header replaces an earlier one instead
// of sending two. The caller's extra headers and the renewed Authorization rely on that.
void setHeader(QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name, const QByteArray &value)
{
    headers.removeIf([&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

// Gives the text of a JSON scalar. A blank string counts as no value, while a number or boolean
// becomes text, so an id sent as 42 is read like one sent as "42". Null, arrays and objects give
// nothing.
std::optional<QString> stringAt(const QJsonValue &v, bool trim)
{
    if (v.isString()) {
        const QString s = v.toString();
        if (json::isBlank(s))
            return std::nullopt;
        return trim ? json::trimmed(s) : s;
    }
    if (v.isDouble() || v.isBool())
        return json::numberText(v);
    return std::nullopt;
}

std::optional<QString> findString(const QStringList &keys, const QJsonValue &value, bool trim)
{
    return findFirstJSON<QString>(keys, value, [trim](const QJsonValue &v) { return stringAt(v, trim); });
}

} // namespace

// The upload's own token stands for the renewed one once Lumora refused it.
struct LumoraUploadService::TokenRenewal
{
    // Asked with the refused token. No token, an empty one or the same one back counts as not
    // renewed.
    AccessTokenRenewal renew;
    // Told when the renewed token was refused as well; may be empty.
    std::function<void(const QString &)> refused;
    // The token the upload began with, and the one tokenFor replaces.
    QString original;
    // Empty until a renewal succeeds; later calls of the same upload then start with it instead of
    // drawing another 401.
    std::optional<QString> latest;

    // With original A and latest B, A gives B, while any other token C stays C.
    QString tokenFor(const QString &token) const { return latest && token == original ? *latest : token; }
};

// Writes two lowercase digits for each byte, high half first: the byte 0xAF gives "af", and 0x05
// gives "05" with its leading zero.
QString trovaraFastHex(const QByteArray &bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    QString out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, 0xAF would be negative and the shift below would give a negative
        // index into kDigits.
        const auto b = static_cast<unsigned char>(c);
        out.append(QLatin1Char(kDigits[b >> 4]));
        out.append(QLatin1Char(kDigits[b & 0x0f]));
    }
    return out;
}

// An empty URL or origin falls back to the configured one. The price cache is made once here, and
// copies of the service go on using the same one.
LumoraUploadService::LumoraUploadService(QUrl baseURL, QString webOrigin)
    : m_baseURL(baseURL.isEmpty() ? APIConfig::baseURL() : std::move(baseURL))
    , m_webOrigin(webOrigin.isEmpty() ? Endpoints::lumoraWebOrigin() : std::move(webOrigin))
    , m_priceCache(std::make_shared<LumoraPriceCache>())
{
}

// ---------------------------------------------------------------- frame

HttpRequest LumoraUploadService::makeRequest(const QUrl &url, const QByteArray &method,
                                             const std::optional<QByteArray> &body, const QString &accessToken,
                                             const QList<QPair<QByteArray, QByteArray>> &extraHeaders,
                                             double timeoutInterval) const
{
    // The order of the setHeader calls matters. The defaults go in first, so extraHeaders can
    // replace any of them, and Content-Type goes in last, so a request with a body is marked as
    // JSON whatever the caller passed.
    HttpRequest request;
    request.url = url;
    request.method = method;
    // A positive m_requestTimeout wins over the caller's interval. Otherwise the interval is
    // raised to at least one second: 0.2 gives 1000 ms and 60 gives 60000 ms.
    request.timeout = m_requestTimeout.count() > 0 ? m_requestTimeout
                                                   : std::chrono::milliseconds(qint64(std::max(timeoutInterval, 1.0) * 1000.0));
    request.totalTimeout = kResourceTimeout;
    setHeader(request.headers, "Accept", "application/json, text/plain, */*");
    setHeader(request.headers, "Origin", m_webOrigin.toUtf8());
    setHeader(request.headers, "Referer", (m_webOrigin + QLatin1Char('/')).toUtf8());
    setHeader(request.headers, "Authorization", "Bearer " + accessToken.toUtf8());
    for (const auto &h : extraHeaders)
        setHeader(request.headers, h.first, h.second);
    if (body) {
        setHeader(request.headers, "Content-Type", "application/json");
        request.body = *body;
    }
    return request;
}

// Not a coroutine itself: the request is built before it returns, and the flow gets its own copy
// of the service, so the task does not depend on this object staying alive.
QCoro::Task<LumoraUploadService::Outcome<LumoraUploadService::Reply>> LumoraUploadService::request(
    QUrl url, QByteArray method, std::optional<QByteArray> body, QString accessToken,
    QList<QPair<QByteArray, QByteArray>> extraHeaders, double timeoutInterval, CancellationToken cancel,
    qint64 maxReplyBytes) const
{
    // Chosen anew at each call, so a retry with the caller's old token still goes out with the
    // renewed one.
    const QString token = m_tokenRenewal ? m_tokenRenewal->tokenFor(accessToken) : accessToken;
    HttpRequest http = makeRequest(url, method, body, token, extraHeaders, timeoutInterval);
    http.maxBodyBytes = maxReplyBytes;
    return requestFlow(*this, std::move(http), token, std::move(cancel));
}

// Sends the request, renews the token once on a 401, and sorts what came back. Any other HTTP
// status comes back as a Reply, even 404 or 500, so callers must check the status themselves.
// Without a renewal function a 401 is a plain Reply too.
QCoro::Task<LumoraUploadService::Outcome<LumoraUploadService::Reply>> LumoraUploadService::requestFlow(
    LumoraUploadService self, HttpRequest request, QString accessToken, CancellationToken cancel)
{
    request.cancel = cancel;
    QCoro::Task<HttpResponse> sending = HttpClient::send(request);
    HttpResponse response = co_await std::move(sending);
    const std::shared_ptr<TokenRenewal> renewal = self.m_tokenRenewal;
    if (response.status == 401 && renewal && renewal->renew) {
        // Refused as it arrived, so it did nothing: it may go once more, with a renewed token.
        QCoro::Task<std::optional<QString>> renewing = renewal->renew(accessToken);
        const std::optional<QString> renewed = co_await std::move(renewing);
        const QString path = request.url.path();
        // The same token back counts as no renewal, since Lumora has just refused it.
        if (!renewed || renewed->isEmpty() || *renewed == accessToken) {
            TrovaraLogger::shared().log(QStringLiteral("[UPLOAD] HTTP 401 ") + path + QStringLiteral("; session not renewed"));
            co_return Err{LumoraUploadError::sessionRejected()};
        }
        // Kept before the second send, so other calls of this upload that start in the meantime
        // already use the new token.
        renewal->latest = *renewed;
        TrovaraLogger::shared().log(QStringLiteral("[UPLOAD] HTTP 401 ") + path + QStringLiteral("; session renewed, sent again"));
        // Replaces the refused header in the same request; address, body and the other headers
        // stay as they were.
        setHeader(request.headers, "Authorization", "Bearer " + renewed->toUtf8());
        QCoro::Task<HttpResponse> again = HttpClient::send(request);
        response = co_await std::move(again);
        if (response.status == 401) {
            TrovaraLogger::shared().log(QStringLiteral("[UPLOAD] HTTP 401 ") + path +
                                        QStringLiteral("; renewed token refused too"));
            // The handler is told which token failed, so it can tell the renewed one from the one
            // the upload began with.
            if (renewal->refused)
                renewal->refused(*renewed);
            co_return Err{LumoraUploadError::sessionRejected()};
        }
    }
    // Tested ahead of the general transport failure, so that an oversized reply ends as
    // invalidResponse, which retryFlow does not repeat, and not as network, which it does.
    if (response.failure == HttpFailure::BodyTooLarge)
        co_return Err{LumoraUploadError::invalidResponse(LumoraReplyCaps::tooLargeText())};
    // nothingSent must be passed on: sendRegistration repeats a registration on that flag alone.
    if (response.isTransportFailure())
        co_return Err{LumoraUploadError::network(response.failureDescription, response.nothingSent)};
    if (response.status == 0)
        co_return Err{LumoraUploadError::invalidResponse(QStringLiteral("Respons bukan HTTP."))};
    // The server's date is paired with the monotonic time of its arrival. From such a pair
    // sendRegistration can tell how old Lumora's time is without using the local wall clock.
    co_return Reply{response.body, response.status, parseHTTPDate(response.headerValue("Date")),
                    Clock::current().monotonic()};
}

// A repeated call may reach Lumora twice, so this suits just calls where that does no harm. A
// registration goes through sendRegistration, which repeats under a stricter rule.
QCoro::Task<LumoraUploadService::Outcome<LumoraUploadService::Reply>> LumoraUploadService::requestWithTransientRetry(
    QUrl url, QByteArray method, std::optional<QByteArray> body, QString accessToken,
    QList<QPair<QByteArray, QByteArray>> extraHeaders, int maxAttempts, CancellationToken cancel,
    qint64 maxReplyBytes) const
{
    return retryFlow(*this, std::move(url), std::move(method), std::move(body), std::move(accessToken),
                     std::move(extraHeaders), maxAttempts, std::move(cancel), maxReplyBytes);
}

// Repeats the call after a transient status or network failure and gives back the last outcome.
// The pause grows by 500 ms a try: with maxAttempts 3 it waits 500 ms, then 1000 ms, and the third
// outcome is returned whatever it is.
QCoro::Task<LumoraUploadService::Outcome<LumoraUploadService::Reply>> LumoraUploadService::retryFlow(
    LumoraUploadService self, QUrl url, QByteArray method, std::optional<QByteArray> body, QString accessToken,
    QList<QPair<QByteArray, QByteArray>> extraHeaders, int maxAttempts, CancellationToken cancel, qint64 maxReplyBytes)
{
    // Anything below 2, zero and negative numbers included, still sends once.
    const int attempts = maxAttempts >= 2 ? maxAttempts : 1;
    for (int attempt = 1;; ++attempt) {
        auto outcome = co_await self.request(url, method, body, accessToken, extraHeaders, 60, cancel, maxReplyBytes);
        const bool more = attempt < attempts;
        if (outcome.ok()) {
            // On the last try a transient status is returned as a successful outcome, so the
            // caller meets a 503 as a status and not as an error.
            if (!more || !isTransientStatus(outcome->status))
                co_return outcome;
        } else if (!more || !isTransientNetworkFailure(outcome.error())) {
            co_return outcome;
        }
        // A sleep that gives false was cut short by the cancellation, so the next try is not
        // started.
        if (!co_await Clock::current().sleep(std::chrono::milliseconds(attempt * 500), cancel))
            co_return Err{LumoraUploadError::cancelled()};
    }
}

// The statuses worth another try: timeouts, rate limiting and server trouble. A refusal such as
// 403 or 422 would stay the same on a repeat.
bool LumoraUploadService::isTransientStatus(int status)
{
    switch (status) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

// Tells whether a failure may pass by itself. A network error counts whatever its cause, because
// requestFlow has already folded the transport's reasons into that one kind. A transport error
// still carries its reason, so just four of them count.
bool LumoraUploadService::isTransientNetworkFailure(const LumoraUploadError &error)
{
    using Kind = LumoraUploadError::Kind;
    switch (error.kind) {
    case Kind::http:
        return isTransientStatus(error.status);
    case Kind::network:
        return true;
    case Kind::transport:
        switch (error.failure) {
        case HttpFailure::TimedOut:
        case HttpFailure::HostNotFound:
        case HttpFailure::CannotConnect:
        case HttpFailure::ConnectionLost:
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

// Keeps the spaces around the value, unlike findCurrencyStringValue.
std::optional<QString> LumoraUploadService::findStringValue(const QStringList &keys, const QJsonValue &value)
{
    return findString(keys, value, false);
}

// Trims the value, because the currency ID is sent on as an identifier: " 7 " gives "7".
std::optional<QString> LumoraUploadService::findCurrencyStringValue(const QStringList &keys, const QJsonValue &value)
{
    return findString(keys, value, true);
}

// Looks for a message in a JSON object. A body that is not JSON, or is an array or a bare value,
// gives nothing, so that safeHTTPMessage can fall back to the raw text.
std::optional<QString> LumoraUploadService::safeMessage(const QByteArray &data)
{
    const auto parsed = json::parse(data);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    auto found = findStringValue(upload_service_detail::messageKeys(), *parsed);
    if (found && found->isEmpty())
        return std::nullopt;
    return found;
}

// Plain wording for a status. One that is not listed, such as 418, gets the same text as 400.
QString LumoraUploadService::statusReason(int status)
{
    switch (status) {
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 408:
        return QStringLiteral("Request Timeout");
    case 409:
        return QStringLiteral("Conflict");
    case 413:
        return QStringLiteral("Content Too Large");
    case 422:
        return QStringLiteral("Unprocessable Content");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    default:
        return QStringLiteral("Bad Request");
    }
}

// Prefers the message inside a JSON body and falls back to the body's own text, for example a
// plain-text reply from a gateway. An empty or blank body gives nothing, which leaves the wording
// to the caller.
std::optional<QString> LumoraUploadService::safeHTTPMessage(const QByteArray &data)
{
    if (auto message = safeMessage(data))
        return message;
    QString text = QString::fromUtf8(data);
    // Bytes that are not UTF-8 give nothing rather than replacement characters.
    if (text.toUtf8() != data)
        return std::nullopt;
    text = json::trimmed(text);
    if (text.isEmpty())
        return std::nullopt;
    // Keeps a long error page from filling the message; the limit counts UTF-16 units, not bytes.
    return text.left(4000);
}

// ---------------------------------------------------------------- photo flow

QCoro::Task<LumoraUploadService::Outcome<LumoraUploadResult>> LumoraUploadService::upload(
    LumoraUploadArguments arguments, UploadProgressHandler onProgress, CancellationToken cancel) const
{
    // This method is const, but the flow sets m_tokenRenewal. It does so on its own copy, so
    // uploads running side by side on one service do not mix their tokens.
    return uploadFlow(*this, std::move(arguments), std::move(onProgress), std::move(cancel));
}

// Settles what must be known before new media is sent, then passes on to the photo or video flow.
// A missing file ends the upload before any request is made.
QCoro::Task<LumoraUploadService::Outcome<LumoraUploadResult>> LumoraUploadService::uploadFlow(
    LumoraUploadService self, LumoraUploadArguments arguments, UploadProgressHandler onProgress,
    CancellationToken cancel)
{
    if (!QFileInfo::exists(arguments.fileURL.toLocalFile()))
        co_return Err{LumoraUploadError::invalidFile()};
    // Set before the search below, which needs a working token as well. Copies of self made later
    // point to the same renewal, so a token renewed in one step serves the next.
    if (arguments.renewAccessToken)
        self.m_tokenRenewal = std::make_shared<TokenRenewal>(
            TokenRenewal{arguments.renewAccessToken, arguments.onRenewedTokenRefused, arguments.accessToken, {}});
    // Uploading first and looking afterwards could put the same file on the Canopy twice.
    if (arguments.unsettledRegistration) {
        const auto earlier = co_await findEarlierCreation(self, arguments, onProgress, cancel);
        if (!earlier.ok())
            co_return Err{earlier.error()};
        // The earlier registration did go through, so its creation is the result and nothing is
        // uploaded.
        if (*earlier) {
            report(onProgress, 1.0, QStringLiteral("Selesai"));
            co_return **earlier;
        }
        // Reached just when the search settled that the earlier registration made no creation. The
        // handler hears of it before a new registration can replace the old record.
        notify(arguments.onRegistration, RegistrationEvent::notFound, *arguments.unsettledRegistration);
    }
    if (arguments.mediaKind == QJMediaKind::video)
        co_return co_await uploadVideo(std::move(self), std::move(arguments), std::move(onProgress), std::move(cancel));
    co_return co_await uploadPhoto(std::move(self), std::move(arguments), std::move(onProgress), std::move(cancel));
}

// Has three answers: a result means the creation was found, an empty optional means none was made,
// and an error means the search was cancelled or could not tell. The caller uploads again just on
// the second.
QCoro::Task<LumoraUploadService::Outcome<std::optional<LumoraUploadResult>>> LumoraUploadService::findEarlierCreation(
    LumoraUploadService self, LumoraUploadArguments arguments, UploadProgressHandler onProgress, CancellationToken cancel)
{
    const SentRegistration earlier = *arguments.unsettledRegistration;
    report(onProgress, 0.02, QStringLiteral("Memeriksa daftar creation di Lumora"));
    const RecoveryGuard guard =
        RecoveryGuard::forRegistration(earlier, arguments.isKnownCreation, arguments.otherRegistrations);
    // The list may show a new creation late: one that shows none, or not yet enough to tell, is
    // asked again after each pause, and only the last answer stands.
    QCoro::Task<RegisteredCreationSearch::Walk> looking =
        RegisteredCreationSearch::find(self, earlier, arguments.accessToken, guard, cancel);
    RegisteredCreationSearch::Walk found = co_await std::move(looking);
    for (const auto pause : LostReplySearch::kRechecks) {
        // Index 0 is the single registration this search was given; looks.first() below reads the
        // same one.
        if (!found.mayChange(0))
            break;
        TrovaraLogger::shared().log(QStringLiteral("[UPLOAD CHECK] not settled yet title=") + earlier.title +
                                    QStringLiteral(" again in ") + QString::number(pause.count()) + QStringLiteral("s"));
        const bool waited = co_await Clock::current().sleep(pause, cancel);
        if (!waited)
            co_return Err{LumoraUploadError::cancelled()};
        QCoro::Task<RegisteredCreationSearch::Walk> again =
            RegisteredCreationSearch::find(self, earlier, arguments.accessToken, guard, cancel);
        found = co_await std::move(again);
    }
    const RegisteredCreationSearch::Look look = found.looks.first();
    if (look.ok())
        co_return *look;
    // A cancelled search decides nothing, so it ends without an undecided event and the caller's
    // record of the earlier registration is left as it was.
    if (look.error().kind == LumoraUploadError::Kind::cancelled || cancel.isCancelled())
        co_return Err{LumoraUploadError::cancelled()};
    // The upload stops here instead of going on, because with the earlier creation in doubt a new
    // one could be its double.
    notify(arguments.onRegistration, RegistrationEvent::undecided, earlier);
    co_return Err{RegisteredCreationSearch::undecided(earlier.mediaKind, look.error())};
}

// Sends a registration at most kRegistrationAttempts times, and repeats just when the transport
// knows that the call never left. The reply is returned together with the registration as last
// stamped, so that the caller reports the times that belong to the try that counted.
QCoro::Task<LumoraUploadService::RegistrationReply> LumoraUploadService::sendRegistration(
    LumoraUploadService self, QUrl url, QByteArray body, QString accessToken,
    QList<QPair<QByteArray, QByteArray>> extraHeaders, SentRegistration registration,
    std::optional<LumoraClockReading> lastReply, RegistrationGate gate, RegistrationEventHandler onRegistration,
    CancellationToken cancel)
{
    for (int attempt = 1;; ++attempt) {
        bool mayBeSent = false;
        // Only a registration a restart would know of may leave: it waits until the caller has it
        // stored, and is stored again where that took a while, so that the record says when it left.
        for (;;) {
            // Stamped again on each pass of this loop, so neither a slow gate nor an earlier try
            // leaves an old time in the record.
            registration.sentAt = trovara::now();
            const std::chrono::milliseconds asked = Clock::current().monotonic();
            // Stores Lumora's own time and its age. If that date arrived 4000 ms before asked,
            // sinceLumoraTimeMs is 4000, and the two together give the sending time on Lumora's
            // clock. The lower bound of 0 keeps the age from turning negative.
            if (lastReply) {
                registration.lumoraTime = lastReply->date;
                registration.sinceLumoraTimeMs = std::max<qint64>((asked - lastReply->receivedAt).count(), 0);
            }
            QCoro::Task<bool> asking = mayLeave(gate, registration);
            mayBeSent = co_await std::move(asking);
            // A gate that took 120 ms leaves the stamp close enough and the loop ends. One that
            // took 2000 ms makes the stamp too old, so the registration gets a new time and passes
            // the gate again. A refusal ends the loop at once.
            if (!mayBeSent || Clock::current().monotonic() - asked < kRegistrationStoredLate)
                break;
        }
        // Nothing has left in this try, so cancelled is a true answer and no sent event is owed.
        if (!mayBeSent)
            co_return RegistrationReply{registration, Err{LumoraUploadError::cancelled()}};
        // Reported before the request starts. If the call turns out never to have left, the
        // notSent event below takes it back, so the handler must accept the two in turn for each
        // try.
        notify(onRegistration, RegistrationEvent::sent, registration);
        // Once sent it is not cancelled: only its reply tells whether the creation exists.
        QCoro::Task<Outcome<Reply>> sending = self.request(url, "POST", body, accessToken, extraHeaders, 60,
                                                           CancellationToken::none(), LumoraReplyCaps::reply);
        auto reply = co_await std::move(sending);
        // All three conditions are needed. A network failure without nothingSent, such as a lost
        // connection, may have come after Lumora took the registration, so it must not lead to a
        // repeat.
        const bool neverLeft = !reply.ok() && reply.error().kind == LumoraUploadError::Kind::network
                               && reply.error().nothingSent;
        // Any HTTP status ends the loop too, even a 500 or 503, since a server that answered may
        // have made the creation.
        if (!neverLeft)
            co_return RegistrationReply{registration, std::move(reply)};
        notify(onRegistration, RegistrationEvent::notSent, registration);
        TrovaraLogger::shared().log(QStringLiteral("[UPLOAD] registration not sent title=") + registration.title
                                    + QStringLiteral(" attempt=") + QString::number(attempt)
                                    + QStringLiteral(" error=") + reply.error().errorDescription());
        // Pauses of 500 ms and 1000 ms follow the first two tries. After the third the failure is
        // returned with nothingSent still set.
        if (attempt >= kRegistrationAttempts)
            co_return RegistrationReply{registration, std::move(reply)};
        QCoro::Task<bool> pause = Clock::current().sleep(std::chrono::milliseconds(attempt * 500), cancel);
        const bool waited = co_await std::move(pause);
        // Cancelling is possible during the pause because the try before it never left.
        if (!waited)
            co_return RegistrationReply{registration, Err{LumoraUploadError::cancelled()}};
    }
}

// Prices the item, but checks the location first, since that needs no request and a tree without
// one cannot be registered.
QCoro::Task<LumoraUploadService::Outcome<LumoraPriceResult>> LumoraUploadService::checkedPrice(
    LumoraUploadService self, LumoraUploadArguments arguments, UploadProgressHandler onProgress, CancellationToken cancel)
{
    if (!hasValidLocation(arguments.tree))
        co_return Err{LumoraUploadError::missingLocation()};
    report(onProgress, 0.10, QStringLiteral("Menghitung harga Lumora"));
    co_return co_await priceFromCache(self, arguments.basePrice, arguments.tree.id, arguments.accessToken,
                                      arguments.currencyID, cancel);
}

// Takes the first date it can get: the event's start, the date given with the arguments, the
// capture date read from the file, and at last the current time. The result is therefore a date
// even for a file without metadata.
QCoro::Task<QDateTime> LumoraUploadService::registrationDate(LumoraUploadArguments arguments)
{
    std::optional<QDateTime> date = parseEventDate(arguments.tree.eventStartDate);
    if (!date)
        date = arguments.originalDate;
    if (!date) {
        // Reading the file is the slow source, so it comes last and runs on the pool. The lambda
        // takes just the URL by value and so does not lean on this frame.
        auto reading = [fileURL = arguments.fileURL]() { return captureDate(fileURL); };
        date = co_await onPool(std::move(reading));
    }
    co_return date.value_or(trovara::now());
}

// The location must be a JSON object with a name that is a non-blank string. {"name":"Park"}
// passes, while {"name":" "}, {"name":5} and a missing location do not.
bool LumoraUploadService::hasValidLocation(const Canopy &tree)
{
    if (!tree.locationJSON)
        return false;
    const auto parsed = json::parse(tree.locationJSON->toUtf8());
    if (!parsed || !parsed->isObject())
        return false;
    const QJsonValue name = parsed->toObject().value(QStringLiteral("name"));
    return name.isString() && !json::isBlank(name.toString());
}

QCoro::Task<LumoraUploadService::Outcome<LumoraPriceResult>> LumoraUploadService::priceFromCache(
    LumoraUploadService self, qint64 basePrice, QString tagID, QString accessToken, std::optional<QString> currencyID,
    CancellationToken cancel)
{
    // The lookup goes by base price, tag and currency. The access token and the cancellation reach
    // just the loader, which holds copies of all it needs.
    auto cache = self.m_priceCache;
    LumoraPriceCache::Loader loader = [self, basePrice, tagID, accessToken, currencyID, cancel]() {
        return self.preparePrice(basePrice, tagID, accessToken, currencyID, cancel);
    };
    co_return co_await cache->valueOrLoad(basePrice, tagID, currencyID, std::move(loader));
}

// The whole photo path. Each step returns its error at once, up to the registration. From there on
// an error must first be sorted by whether a creation may exist, because the caller has to know if
// a new try could double it.
QCoro::Task<LumoraUploadService::Outcome<LumoraUploadResult>> LumoraUploadService::uploadPhoto(
    LumoraUploadService self, LumoraUploadArguments arguments, UploadProgressHandler onProgress,
    CancellationToken cancel)
{
    // Lambdas are built outside co_await expressions: GCC 12 destroys such temporaries twice.
    auto preparation = [arguments]() {
        return prepareJPEG(arguments.fileURL, arguments.maxDimension, arguments.jpegQuality, arguments.lutURL,
                           arguments.lutData, arguments.developSettings, arguments.watermark);
    };
    const auto prepared = co_await onPool(std::move(preparation));
    if (!prepared.ok())
        co_return Err{prepared.error()};
    const PreparedMedia media{prepared->data,      prepared->width,          prepared->height,
                              prepared->signature, prepared->fileName,       QStringLiteral("image/jpeg"),
                              QStringLiteral("jpg"), 0};
    report(onProgress, 0.05, QStringLiteral("Menyiapkan foto"));

    // Refers into arguments, which lives in this coroutine's frame. The steps below therefore get
    // copies, and arguments must not be moved from while tree is in use.
    const Canopy &tree = arguments.tree;
    // Priced before the link is requested, so a photo that cannot be priced ends before any of its
    // bytes go out.
    const auto price = co_await checkedPrice(self, arguments, onProgress, cancel);
    if (!price.ok())
        co_return Err{price.error()};

    report(onProgress, 0.15, QStringLiteral("Meminta upload URL Lumora"));
    const auto link = co_await self.requestUploadLink(media.width, media.height, media.data.size(), media.signature,
                                                      media.fileName, media.extension, arguments.accessToken, cancel);
    if (!link.ok())
        co_return Err{link.error()};

    report(onProgress, 0.20, QStringLiteral("Mengunggah ke storage Lumora"));
    const auto started = Clock::current().monotonic();
    std::function<void(double)> storageProgress = [onProgress](double fraction) {
        // Maps the storage transfer onto the stretch from 0.20 to 0.85 of the whole: a fraction of
        // 0.5 gives 0.525. Negative values count as 0, and anything from 1 up gives 0.85, so the
        // bar cannot overtake the registration step at 0.88.
        const double f = std::max(fraction, 0.0);
        report(onProgress, f >= 1.0 ? 0.85 : 0.2 + 0.65 * f, QStringLiteral("Mengunggah foto"));
    };
    const auto stored = co_await self.putBinary(media.data, link->uploadURL, media.width, media.height,
                                                media.contentType, std::move(storageProgress), cancel);
    if (!stored.ok())
        co_return Err{stored.error()};
    // Milliseconds to seconds: 2500 ms gives 2.5. Just the storage transfer is measured, not the
    // preparation or the pricing.
    const double duration = double((Clock::current().monotonic() - started).count()) / 1000.0;

    // Converted to UTC once, so that original_at and unix_original_at in the body name the same
    // instant.
    const QDateTime utc = (co_await registrationDate(arguments)).toUTC();

    report(onProgress, 0.88, QStringLiteral("Mendaftarkan foto ke event"));
    // A signature that came with the upload link wins over the one computed from the file.
    const QString signature = link->signature.value_or(media.signature);
    // File name, size and upload key also go into toSend below. Keep the two alike, since an
    // interrupted registration is later looked for by that record.
    const QJsonObject content{
        {QStringLiteral("title"), media.fileName},
        {QStringLiteral("content"), link->uploadURL.toString(QUrl::FullyEncoded)},
        {QStringLiteral("extension"), media.extension.toLower()},
        {QStringLiteral("height"), media.height},
        {QStringLiteral("width"), media.width},
        {QStringLiteral("size"), qint64(media.data.size())},
        {QStringLiteral("signature"), signature},
        {QStringLiteral("upload_key"), link->uploadKey},
    };
    // The tree's ID appears both in tag_ids and in is_bibs, and the two must name the same tree. A
    // missing locationJSON cannot occur here, because checkedPrice has already refused it.
    const QJsonObject body{
        {QStringLiteral("currency_id"), price->currencyID},
        {QStringLiteral("description"), arguments.description},
        {QStringLiteral("is_bibs"),
         QJsonArray{QJsonObject{{QStringLiteral("tag_id"), tree.id}, {QStringLiteral("is_bib"), false}}}},
        {QStringLiteral("nickname"), QJsonArray{}},
        {QStringLiteral("price"), price->sellingPrice},
        {QStringLiteral("resend"), true},
        {QStringLiteral("tag_ids"), QJsonArray{tree.id}},
        {QStringLiteral("location"), tree.locationJSON.value_or(QString())},
        {QStringLiteral("contents"), QJsonArray{content}},
        {QStringLiteral("original_at"), utc.toString(Qt::ISODateWithMs)},
        {QStringLiteral("unix_original_at"), utc.toMSecsSinceEpoch() / 1000},
    };
    // The file is in storage but not yet registered, so stopping here still leaves no creation.
    if (cancel.isCancelled())
        co_return Err{LumoraUploadError::cancelled()};
    const SentRegistration toSend{QJMediaKind::photo, media.fileName, media.data.size(), link->uploadKey, {}};
    QCoro::Task<RegistrationReply> sending =
        sendRegistration(self, appendPath(self.m_baseURL, APIConfig::creationsPath), json::compact(body),
                         arguments.accessToken, {}, toSend, link->lumoraClock, arguments.beforeRegistration,
                         arguments.onRegistration, cancel);
    // The code below reads registered.sent and not toSend, because sendRegistration stamps the
    // times into its own copy.
    const RegistrationReply registered = co_await std::move(sending);
    const SentRegistration &sent = registered.sent;
    const auto &reply = registered.reply;
    if (!reply.ok()) {
        // An error that rules out a creation is passed on as it is, and the upload may be tried
        // again. Any other goes through leftUnsettled, which also gets the handler, so that the
        // registration can be looked for later.
        if (nothingMade(reply.error()))
            co_return Err{reply.error()};
        co_return Err{leftUnsettled(arguments.onRegistration, sent, reply.error())};
    }
    // Any status outside 200 to 299 is a refusal, with Lumora's own reason in the text where the
    // body gives one.
    if (reply->status < 200 || reply->status > 299) {
        const auto rejection = LumoraUploadError::http(
            reply->status, QStringLiteral("POST /gs/v4/creations: ") + refusalReason(reply->status, reply->body));
        // A gateway that gave up waiting says nothing of what the marketplace behind it did.
        if (reply->status == 504)
            co_return Err{leftUnsettled(arguments.onRegistration, sent, rejection)};
        co_return Err{rejection};
    }
    // A success whose body cannot be read made the creation, but names none of it.
    const auto parsed = json::parse(reply->body, true);
    if (!parsed) {
        const auto unreadable = LumoraUploadError::invalidResponse(QStringLiteral("JSON tidak dapat dibaca."));
        co_return Err{leftUnsettled(arguments.onRegistration, sent, unreadable)};
    }

    const auto keys = [](std::initializer_list<const char *> names) {
        QStringList out;
        for (const char *n : names)
            out.append(QString::fromLatin1(n));
        return out;
    };
    // An address that does not count as stable is left out of the result, since a stored link that
    // stops working is worse than none.
    const auto stable = [](std::optional<QString> url) {
        return isStableLumoraMediaURL(url) ? url : std::nullopt;
    };
    LumoraUploadResult result;
    // The more specific names are listed ahead of the general "id". If none is found the photo ID
    // stays empty and the upload still succeeds, because the creation exists by now.
    result.photoID = findStringValue(keys({"photo_id", "photoId", "photoID", "photo", "id"}), *parsed).value_or(QString());
    result.creationID = findStringValue(keys({"creation_id", "creationId", "creationID"}), *parsed);
    result.fileID = findStringValue(keys({"file_id", "fileId", "fileID"}), *parsed);
    result.thumbnailURL = stable(findStringValue(
        keys({"thumbnail_url", "thumbnailUrl", "preview_url", "previewUrl", "image_url", "imageUrl"}), *parsed));
    result.remoteURL = stable(findStringValue(
        keys({"original_url", "originalUrl", "original_link", "originalLink", "full_url", "fullUrl"}), *parsed));
    result.uploadedBytes = media.data.size();
    // At least one millisecond, so that a transfer measured as 0 cannot lead to a division by zero
    // when a speed is worked out from bytes and duration.
    result.storageTransferDuration = std::max(duration, 0.001);
    report(onProgress, 1.0, QStringLiteral("Selesai"));
    co_return result;
}

} // namespace trovara
