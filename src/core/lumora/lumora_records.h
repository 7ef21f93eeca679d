#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace trovara {

// One Lumora creator account as the program knows it.
struct LumoraAccount
{
    QUuid id;
    std::optional<QString> remoteID;
    std::optional<QString> creatorID;
    QString name;
    QString email;
    QString apiURL;
    bool requiresMFA = false;
    std::optional<QString> currencyID;
    std::optional<QString> avatarURL;

    bool operator==(const LumoraAccount &) const = default;

    QJsonObject toJson() const;
    static std::optional<LumoraAccount> fromJson(const QJsonObject &object);
};

// The signed-in state. A refreshed session is a new value.
struct LumoraSession
{
    LumoraAccount account;
    QString accessToken;
    std::optional<QString> refreshToken;
    QDateTime expiresAt;

    // now >= expiresAt
    bool isExpired() const;
    // now + 300 s >= expiresAt
    bool shouldRefresh() const;

    QJsonObject toJson() const;
    QByteArray encode() const;
    static std::optional<LumoraSession> fromJson(const QJsonObject &object);
    static std::optional<LumoraSession> decode(const QByteArray &bytes);
};

// Tokens of a sign-in or refresh.
struct AuthTokens
{
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<double> expiresIn;

    bool operator==(const AuthTokens &) const = default;
};

// Outcome of a sign-in attempt or of profile hydration.
struct LoginResult
{
    LoginResult(std::optional<AuthTokens> tokens, bool requiresMFA, QString username, QString email,
                std::optional<QString> displayName = std::nullopt, std::optional<QString> accountID = std::nullopt,
                std::optional<QString> creatorID = std::nullopt, std::optional<QString> currencyID = std::nullopt,
                std::optional<QString> avatarURL = std::nullopt);

    std::optional<AuthTokens> tokens;
    bool requiresMFA = false;
    QString username;
    QString email;
    QString displayName;
    std::optional<QString> accountID;
    std::optional<QString> creatorID;
    std::optional<QString> currencyID;
    std::optional<QString> avatarURL;
};

// Typed forms of the sign-in bodies; the client sends plain maps with the same keys.
struct LoginRequest
{
    QString identifier;
    QString password;
    std::optional<QString> mfaCode;
    std::optional<QString> mfaMethod;

    QJsonObject toJson() const;
};

struct RefreshRequest
{
    QString refreshToken;

    QJsonObject toJson() const;
};

struct APIErrorResponse
{
    std::optional<QString> message;
    std::optional<QString> error;
    std::optional<QString> code;
    std::optional<QString> result;

    static std::optional<APIErrorResponse> fromJson(const QJsonObject &object);
};

} // namespace trovara
