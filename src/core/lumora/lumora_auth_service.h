#pragma once

#include "core/common/result.h"
#include "core/lumora/lumora_auth_error.h"
#include "core/lumora/lumora_records.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace trovara {

// The client of Lumora's sign-in, token and profile calls. A plain value: no state between calls.
class LumoraAuthService
{
public:
    struct Reply
    {
        int status = 0;
        QByteArray body;
    };

    // `baseURL` is Lumora's interface (APIConfig::baseURL() by default); `webOrigin` fills Origin
    // and Referer (the configured web site by default).
    explicit LumoraAuthService(QUrl baseURL = {}, QString webOrigin = {});

    const QUrl &baseURL() const { return m_baseURL; }
    QUrl url(const QString &path) const;
    // Every call's idle time-out (30 s unless set).
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

    // ---- transport
    // A token call: its reply is a small record.
    QCoro::Task<Result<Reply, LumoraAuthError>> postJSON(QUrl url, QMap<QString, QString> body) const;
    QCoro::Task<Result<Reply, LumoraAuthError>> getJSON(QUrl url, QString accessToken, qint64 maxReplyBytes) const;

    // ---- token validation, refresh, profile
    QCoro::Task<Result<void, LumoraAuthError>> validate(QString accessToken) const;
    QCoro::Task<Result<AuthTokens, LumoraAuthError>> refresh(QString refreshToken) const;
    // Never fails: a failed or unreadable profile returns `result` unchanged.
    QCoro::Task<LoginResult> hydrateAccountProfile(LoginResult result, QString accessToken, QString identifier) const;

    // ---- identifier and password sign-in
    QCoro::Task<Result<LoginResult, LumoraAuthError>> login(QString identifier, QString password) const;
    QCoro::Task<Result<LoginResult, LumoraAuthError>> verifyMFA(QString identifier, QString password, QString code) const;

    // ---- tolerant readers (pure)
    static QString cleanToken(const QString &token);
    static Result<QString, LumoraAuthError> cleanIdentifier(const QString &identifier);
    static QJsonObject unwrapResultObject(const QJsonValue &value);
    static QStringList topLevelKeys(const QJsonValue &value);
    static std::optional<QString> findString(const QSet<QString> &keys, const QJsonValue &value);
    static std::optional<double> findNumber(const QSet<QString> &keys, const QJsonValue &value);
    static std::optional<QString> findIdentifierString(const QStringList &keys, const QJsonValue &value);
    static std::optional<QString> findDirectCurrencyID(const QJsonValue &value);
    static std::optional<QString> findCurrencyID(const QJsonValue &value);
    static std::optional<QString> findAvatarURL(const QJsonValue &value, int depth = 0);
    static bool findMFAFlag(const QJsonValue &value);
    static std::optional<QString> extractMessage(const QJsonValue &value);

private:
    QCoro::Task<Result<LoginResult, LumoraAuthError>> authLogin(QString identifier, QString password,
                                                               std::optional<QString> mfaCode) const;
    static LoginResult mfaRequiredResult(const QString &identifier);

    QUrl m_baseURL;
    QString m_webOrigin;
    std::chrono::milliseconds m_requestTimeout{30'000};
};

} // namespace trovara
