#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace trovara {

// The records the runner portal's admin interface answers with. Replies are read with snake-case
// keys turned into camel case first (price_per_photo fills pricePerPhoto) and with strict types:
// a missing required field, or any field of another JSON type, makes the whole reply unreadable.
namespace RunnerAdminJson {

// "price_per_photo" -> "pricePerPhoto"; keys without an inner underscore stay as they are;
// leading and trailing underscores are kept.
QString convertFromSnakeCase(const QString &key);
// The same for every key of every object inside `value`.
QJsonValue convertKeysFromSnakeCase(const QJsonValue &value);

// The reply body as one JSON object with converted keys; none for anything else.
std::optional<QJsonObject> replyObject(const QByteArray &body);

} // namespace RunnerAdminJson

// The signed-in admin account: read from the session route, built after a login, and kept as
// the stored identity.
struct RunnerAdminNativeSession
{
    std::optional<bool> authenticated;
    std::optional<QString> username;
    std::optional<QString> fullName;
    std::optional<QString> role;

    bool operator==(const RunnerAdminNativeSession &) const = default;

    static std::optional<RunnerAdminNativeSession> fromJson(const QJsonObject &object);
    // The stored identity: keys exactly as written by toJson.
    static std::optional<RunnerAdminNativeSession> fromStoredJson(const QByteArray &bytes);
    QJsonObject toJson() const;
};

struct RunnerAdminNativeEvent
{
    QString slug;
    QString name;
    std::optional<QString> description;
    std::optional<QString> eventDate;
    std::optional<QString> status;
    std::optional<QString> currency;
    std::optional<double> pricePerPhoto;
    std::optional<qint64> bundleThreshold;
    std::optional<qint64> bundleDiscountPercent;
    // 1 means on.
    std::optional<qint64> faceSearchEnabled;
    std::optional<qint64> publishedPhotos;
    std::optional<QString> eventRole;
    std::optional<QString> paymentInstructions;
    std::optional<qint64> rightsConfirmed;

    bool operator==(const RunnerAdminNativeEvent &) const = default;

    static std::optional<RunnerAdminNativeEvent> fromJson(const QJsonObject &object);
};

struct RunnerAdminNativeOrder
{
    // Wire key "id".
    QString orderID;
    QString eventSlug;
    std::optional<QString> buyerName;
    std::optional<QString> buyerContact;
    std::optional<double> subtotal;
    std::optional<double> discount;
    std::optional<double> total;
    std::optional<QString> currency;
    QString status;
    std::optional<QString> createdAt;
    std::optional<QString> paidAt;
    std::optional<qint64> photoCount;
    std::optional<QString> eventRole;

    bool operator==(const RunnerAdminNativeOrder &) const = default;

    static std::optional<RunnerAdminNativeOrder> fromJson(const QJsonObject &object);
};

struct RunnerAdminNativeEventsEnvelope
{
    std::optional<QList<RunnerAdminNativeEvent>> events;
    std::optional<bool> ownerScoped;
    std::optional<QString> photographerScope;
    std::optional<QString> scope;

    static std::optional<RunnerAdminNativeEventsEnvelope> fromJson(const QJsonObject &object);
};

struct RunnerAdminNativeOrdersEnvelope
{
    std::optional<QList<RunnerAdminNativeOrder>> orders;

    static std::optional<RunnerAdminNativeOrdersEnvelope> fromJson(const QJsonObject &object);
};

struct RunnerAdminNativeLoginResult
{
    std::optional<bool> authenticated;
    std::optional<QString> username;
    std::optional<QString> role;

    static std::optional<RunnerAdminNativeLoginResult> fromJson(const QJsonObject &object);
};

// The reply of an event creation and of a token rotation.
struct RunnerAdminNativeCreateResult
{
    std::optional<QString> publishToken;

    static std::optional<RunnerAdminNativeCreateResult> fromJson(const QJsonObject &object);
};

struct RunnerAdminNativeHealth
{
    std::optional<bool> ok;

    static std::optional<RunnerAdminNativeHealth> fromJson(const QJsonObject &object);
};

// The portal's error body.
struct RunnerAdminNativeErrorEnvelope
{
    std::optional<QString> error;
    std::optional<QString> description;

    static std::optional<RunnerAdminNativeErrorEnvelope> fromJson(const QJsonObject &object);

    // What a refusal says: the body's description, else its error, else "HTTP " and the status.
    // A blank text counts as absent, so a refusal is never shown as an empty line.
    static QString message(const QByteArray &body, int status);
};

// Reads a reply body as one of the records above; none when it is not a readable object.
template<typename T>
std::optional<T> decodeRunnerAdminReply(const QByteArray &body)
{
    const auto object = RunnerAdminJson::replyObject(body);
    if (!object)
        return std::nullopt;
    return T::fromJson(*object);
}

} // namespace trovara
