/*
 * Sends requests to the runner portal and keeps the session cookie in the keychain in step with
 * the replies. A request is checked against the base address, given the stored cookie if its path
 * is an admin one, sent, and repeated for redirects it may follow; the last status then decides
 * between body and error. The keychain items are the state shared with other requests and with
 * sign-in, so the stored cookie is compared with the one sent before a reply may change it.
 */
#include "core/runner/runner_admin_transport.h"

#include "core/common/clock.h"
#include "core/common/json_util.h"
#include "core/runner/runner_portal_address.h"

#include <QHostAddress>

namespace trovara {

namespace {

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &u) { return u.port(u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80); };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

// The domain rule of cookies: a cookie is taken for `host` when its domain is the host itself,
// or, for a name (not an address), a domain the host lies under.
bool domainMatches(const QString &cookieDomain, const QString &host)
{
    QString domain = cookieDomain.toLower();
    const QString h = host.toLower();
    if (domain.isEmpty() || domain == h)
        return true;
    if (!domain.startsWith(QLatin1Char('.')))
        return false;
    if (!QHostAddress(h).isNull())
        return false;
    domain.remove(0, 1);
    // The dot is put back for the suffix test, so "example.com" covers "a.example.com" but not
    // "notexample.com".
    return h == domain || h.endsWith(QLatin1Char('.') + domain);
}

// "." and ".." segments would move the request to another route, even percent-encoded.
bool hasDotSegment(const QUrl &relative)
{
    // Decoding comes before the split, so "%2e%2e" is seen as ".." and an encoded slash also
    // separates segments. Dots in the query are not looked at.
    const QStringList segments = relative.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    return segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."));
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

RunnerAdminTransport::RunnerAdminTransport(KeychainService keychain, const QUrl &base)
    : m_keychain(std::move(keychain))
    , m_base(RunnerPortalAddress::parseBase(base.toString()).value_or(QUrl()))
{
}

std::optional<QString> RunnerAdminTransport::adminCookieValue() const
{
    const std::optional<QString> stored = m_keychain.read(cookieKeychainKey, false);
    // An empty item counts as no cookie, so no header with a bare name is sent.
    if (stored && !stored->isEmpty())
        return stored;
    return std::nullopt;
}

std::optional<QNetworkCookie> RunnerAdminTransport::adminCookie(const QList<QPair<QByteArray, QByteArray>> &headers,
                                                                const QUrl &base)
{
    for (const auto &header : headers) {
        if (header.first.compare("Set-Cookie", Qt::CaseInsensitive) != 0)
            continue;
        // One header may carry several cookies on separate lines.
        const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(header.second);
        for (QNetworkCookie cookie : cookies) {
            if (cookie.name() != cookieName.toLatin1())
                continue;
            // Must be noted before normalize(), which fills an empty domain with the base's host.
            // A cookie refused for its domain does not end the search; a later one may still
            // match.
            const bool explicitDomain = !cookie.domain().isEmpty();
            cookie.normalize(base);
            if (explicitDomain && !domainMatches(cookie.domain(), base.host()))
                continue;
            return cookie;
        }
    }
    return std::nullopt;
}

void RunnerAdminTransport::persistAdminCookie(const HttpResponse &response) const
{
    const std::optional<QNetworkCookie> cookie = adminCookie(response.headers, m_base);
    // A reply that sets no such cookie leaves the stored one as it is.
    if (!cookie)
        return;
    // A cookie without an expiry date has an invalid date here and is kept; one that expires
    // exactly now is already expired.
    const bool expired = cookie->expirationDate().isValid() && cookie->expirationDate() <= Clock::current().now();
    if (cookie->value().isEmpty() || expired) {
        m_keychain.remove(cookieKeychainKey);
        return;
    }
    (void)m_keychain.save(QString::fromUtf8(cookie->value()), cookieKeychainKey);
}

void RunnerAdminTransport::persistAdminIdentity(const RunnerAdminNativeSession &session) const
{
    (void)m_keychain.saveData(json::compact(session.toJson()), identityKeychainKey);
}

std::optional<RunnerAdminNativeSession> RunnerAdminTransport::storedIdentity() const
{
    const std::optional<QByteArray> data = m_keychain.readData(identityKeychainKey, false);
    if (!data)
        return std::nullopt;
    return RunnerAdminNativeSession::fromStoredJson(*data);
}

void RunnerAdminTransport::forgetCredentials() const
{
    m_keychain.remove(cookieKeychainKey);
    m_keychain.remove(identityKeychainKey);
}

QString RunnerAdminTransport::pathSegment(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(QByteArray(), QByteArray("-._~")));
}

QString RunnerAdminTransport::queryValue(const QString &text)
{
    return QString::fromLatin1(percentEncodeQueryValue(text));
}

// Static, with parameters taken by value: the coroutine frame owns them across every co_await,
// where a reference or `this` could outlive its object.
QCoro::Task<Result<QByteArray, RunnerAdminNativeAPIError>>
RunnerAdminTransport::sendWith(RunnerAdminTransport transport, QString path, QByteArray method,
                               std::optional<QJsonObject> payload)
{
    const QUrl relative(path, QUrl::StrictMode);
    // Dot segments are looked for before resolved(), which would collapse them: "/api/admin/../x"
    // would turn into "/x" and no longer show what was asked.
    if (transport.m_base.isEmpty() || !relative.isValid() || hasDotSegment(relative))
        co_return Err{Error{Error::invalidAddressMessage, std::nullopt}};
    QUrl url = transport.m_base.resolved(relative);
    // "//other/x" or a full URL also parses as a path argument but resolves to another host; it
    // ends here, before the cookie is read.
    if (!url.isValid() || !sameOrigin(url, transport.m_base))
        co_return Err{Error{Error::invalidAddressMessage, std::nullopt}};

    // Taken from the caller's path and not worked out again, so it holds for redirected hops too.
    const bool adminPath = path.startsWith(adminPathPrefix);
    // Read-only requests carry no Origin header and may follow redirects. The comparison is
    // case-sensitive, so "get" counts as a write.
    const bool readOnly = method == "GET" || method == "HEAD";
    QByteArray body;
    if (payload)
        body = json::compact(*payload);

    HttpResponse response;
    // A reply speaks only for the cookie its request carried: when a sign-in stored another one
    // meanwhile, the reply leaves it alone.
    std::optional<QString> sentCookie;
    // With a limit of 5, hops 0 to 5 allow six requests at most; a redirect answered to the sixth
    // is returned as an error.
    for (int hop = 0;; ++hop) {
        HttpRequest request;
        request.method = method;
        request.url = url;
        request.timeout = transport.m_timeout;
        request.maxBodyBytes = maximumReplyBytes;
        request.redirects = RedirectMode::Manual;
        if (adminPath) {
            // Read again on each hop, because the previous reply may have stored a new cookie.
            sentCookie = transport.adminCookieValue();
            if (sentCookie)
                request.header("Cookie", (cookieName + QLatin1Char('=') + *sentCookie).toUtf8());
        }
        request.header("Accept", "application/json").header("Cache-Control", "no-store");
        if (!readOnly) {
            request.header("Origin", RunnerPortalAddress::text(transport.m_base).toUtf8());
            request.header("Content-Type", "application/json");
        }
        request.body = body;

        response = co_await HttpClient::send(std::move(request));
        if (response.isTransportFailure())
            co_return Err{Error{Error::unreachablePrefix + response.failureDescription, std::nullopt}};
        if (response.status <= 0)
            co_return Err{Error{Error::unrecognisedReplyMessage, std::nullopt}};
        // Two absent values compare equal, so a sign-in reply can store the first cookie while the
        // keychain holds none.
        if (adminPath && transport.adminCookieValue() == sentCookie)
            transport.persistAdminCookie(response);

        if (!readOnly || !isRedirect(response.status) || hop >= maximumRedirects)
            break;
        // Location may be relative, so it is resolved against the address just asked.
        const QUrl target = url.resolved(QUrl(QString::fromUtf8(response.headerValue("Location"))));
        if (!target.isValid() || !sameOrigin(target, transport.m_base))
            break;
        url = target;
    }

    // Compared with the whole path: a 401 from another admin path leaves both items stored.
    if (path == sessionPath && response.status == 401 && transport.adminCookieValue() == sentCookie)
        transport.forgetCredentials();
    if (response.status >= 200 && response.status < 300)
        co_return response.body;
    // Redirects that were not followed end here too. This error carries the HTTP status, which the
    // earlier ones leave empty.
    co_return Err{Error{RunnerAdminNativeErrorEnvelope::message(response.body, response.status), response.status}};
}

} // namespace trovara
