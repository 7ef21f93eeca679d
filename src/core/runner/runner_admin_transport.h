#pragma once

#include "core/common/http_client.h"
#include "core/common/result.h"
#include "core/runner/runner_admin_native_api_error.h"
#include "core/runner/runner_admin_records.h"
#include "core/runner/runner_portal_address.h"
#include "core/session/keychain_service.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace trovara {

// The one request path of the runner portal's admin interface, and the portal's session cookie,
// which lives in the keyring instead of any cookie store. Every path under "/api/admin/" carries
// the stored cookie, and every reply to such a path updates it: a new value is stored, a cleared
// or expired one removed. A value type: a request in flight keeps its own copy, so the cookie
// item follows the portal even when the console that asked has closed.
//
// Redirects are followed by hand, only for GET and only within the portal's own origin, so the
// cookie never reaches another host; any other redirect is answered as a refusal.
class RunnerAdminTransport
{
public:
    using Error = RunnerAdminNativeAPIError;

    static inline const QString cookieName = QStringLiteral("qv_runner_admin");
    static inline const QString cookieKeychainKey = QStringLiteral("Trovara.RunnerAdmin.cookie.v1");
    static inline const QString identityKeychainKey = QStringLiteral("Trovara.RunnerAdmin.identity.v1");
    static inline const QString adminPathPrefix = QStringLiteral("/api/admin/");
    static inline const QString sessionPath = QStringLiteral("/api/admin/auth/session");
    static constexpr std::chrono::seconds requestTimeout{35};
    static constexpr qint64 maximumReplyBytes = 16LL * 1024 * 1024;
    static constexpr int maximumRedirects = 5;

    // `base` must pass the portal address rule; one that does not makes every request fail with
    // the invalid-address text, and nothing is sent.
    explicit RunnerAdminTransport(KeychainService keychain = KeychainService(), const QUrl &base = RunnerPortalAddress::apiBase());

    const QUrl &base() const { return m_base; }
    // Idle time-out of every request (35 s unless a test shortens it).
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    const KeychainService &keychain() const { return m_keychain; }

    // `path` is relative to the base and already encoded (it may carry a query). Without a
    // payload the request has no body; an empty payload sends "{}". Returns the body of a 2xx reply.
    QCoro::Task<Result<QByteArray, Error>> send(const QString &path, const QByteArray &method,
                                                 std::optional<QJsonObject> payload = std::nullopt) const
    {
        return sendWith(*this, path, method, std::move(payload));
    }

    // `send`, then the body read as T (see runner_admin_records.h).
    template<typename T>
    QCoro::Task<Result<T, Error>> decode(const QString &path, const QByteArray &method,
                                         std::optional<QJsonObject> payload = std::nullopt) const
    {
        return decodeWith<T>(*this, path, method, std::move(payload));
    }

    // The stored cookie value, or none.
    std::optional<QString> adminCookieValue() const;
    // Updates the cookie item from the cookies a reply sets. The identity item is not touched.
    void persistAdminCookie(const HttpResponse &response) const;
    // Failures of the keyring are ignored: the request's result does not depend on them.
    void persistAdminIdentity(const RunnerAdminNativeSession &session) const;
    // The stored identity, read without prompting; none when absent or unreadable.
    std::optional<RunnerAdminNativeSession> storedIdentity() const;
    // Deletes the cookie item and the identity item.
    void forgetCredentials() const;

    // The first "qv_runner_admin" cookie that the reply's headers set for `base`; cookies for
    // another domain are not taken.
    static std::optional<QNetworkCookie> adminCookie(const QList<QPair<QByteArray, QByteArray>> &headers,
                                                     const QUrl &base);

    // The text as one path segment: everything but letters, digits and "-._~" is percent-encoded,
    // "/" too. (A segment of dots only cannot be sent at all; `send` refuses it.)
    static QString pathSegment(const QString &text);
    // A query value encoded in full.
    static QString queryValue(const QString &text);

private:
    static QCoro::Task<Result<QByteArray, Error>> sendWith(RunnerAdminTransport transport, QString path,
                                                            QByteArray method, std::optional<QJsonObject> payload);

    template<typename T>
    static QCoro::Task<Result<T, Error>> decodeWith(RunnerAdminTransport transport, QString path, QByteArray method,
                                                    std::optional<QJsonObject> payload)
    {
        const Result<QByteArray, Error> body = co_await sendWith(transport, path, method, std::move(payload));
        if (!body)
            co_return Err{body.error()};
        std::optional<T> value = decodeRunnerAdminReply<T>(*body);
        if (!value)
            co_return Err{Error{Error::unreadableReplyMessage, std::nullopt}};
        co_return std::move(*value);
    }

    KeychainService m_keychain;
    QUrl m_base;
    std::chrono::milliseconds m_timeout = requestTimeout;
};

} // namespace trovara
