/*
 * Turns reply bytes into typed records. A body is parsed, its keys are converted to camel case at
 * each depth, and the record's fromJson then pulls its fields through one ObjectReader. The reader
 * collects failures while the fields are read, and a single check at the end decides between the
 * record and none. The stored session takes a shorter way that skips the key conversion.
 */
#include "core/runner/runner_admin_records.h"

#include "core/common/json_util.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace trovara {

using json::ObjectReader;

namespace RunnerAdminJson {

// For _price_per_photo_ first is 1 and last is 15, so the core is price_per_photo. Its three parts
// join to pricePerPhoto, and the outer underscores return to give _pricePerPhoto_.
QString convertFromSnakeCase(const QString &key)
{
    qsizetype first = 0;
    while (first < key.size() && key.at(first) == QLatin1Char('_'))
        ++first;
    // An empty key or one made of underscores alone has no core. It must leave here, because the
    // list of parts would be empty and taking its first element is not allowed.
    if (first == key.size())
        return key;
    qsizetype last = key.size() - 1;
    while (last > first && key.at(last) == QLatin1Char('_'))
        --last;
    const QString core = key.mid(first, last - first + 1);
    // Skipping empty parts makes a doubled inner underscore count as one: event__slug also becomes
    // eventSlug.
    const QStringList parts = core.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    // A key that is already camel case, such as createdAt, is one part and is returned whole; the
    // lowering below would turn it into createdat.
    if (parts.size() == 1)
        return key;
    QString joined = parts.first().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        joined += part.left(1).toUpper() + part.mid(1).toLower();
    }
    return key.left(first) + joined + key.mid(last + 1);
}

// Walks objects and arrays recursively and changes keys only, so a text value such as
// pending_payment keeps its underscore. If two keys of one object convert to the same name, the
// one visited later replaces the other.
QJsonValue convertKeysFromSnakeCase(const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QJsonObject out;
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(convertFromSnakeCase(it.key()), convertKeysFromSnakeCase(it.value()));
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array)
            out.append(convertKeysFromSnakeCase(element));
        return out;
    }
    return value;
}

std::optional<QJsonObject> replyObject(const QByteArray &body)
{
    const auto parsed = json::parse(body);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    return convertKeysFromSnakeCase(*parsed).toObject();
}

} // namespace RunnerAdminJson

namespace {

// Must come after the last field is read, since the reader's verdict covers only what was read
// before it.
template<typename T>
std::optional<T> finish(const ObjectReader &reader, T value)
{
    if (!reader.ok())
        return std::nullopt;
    return value;
}

// An optional array whose every element must read as T; one bad element fails the whole list.
template<typename T>
std::optional<QList<T>> readList(ObjectReader &reader, const QString &key)
{
    // An absent or null list is allowed and gives none without failing the reader, whereas an
    // empty array gives an empty list.
    const QJsonValue value = reader.object().value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const QJsonArray array = reader.array(key);
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue &element : array) {
        std::optional<T> item = element.isObject() ? T::fromJson(element.toObject()) : std::nullopt;
        if (!item) {
            // The failure has to be recorded in the reader. Returning none alone would look like
            // an absent list, and the model would show that as an empty one instead of an error.
            reader.fail(QStringLiteral("\"%1\" holds an unreadable element").arg(key));
            return std::nullopt;
        }
        out.append(std::move(*item));
    }
    return out;
}

} // namespace

std::optional<RunnerAdminNativeSession> RunnerAdminNativeSession::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    RunnerAdminNativeSession s;
    s.authenticated = r.optBoolean(QStringLiteral("authenticated"));
    s.username = r.optString(QStringLiteral("username"));
    s.fullName = r.optString(QStringLiteral("fullName"));
    s.role = r.optString(QStringLiteral("role"));
    return finish(r, s);
}

std::optional<RunnerAdminNativeSession> RunnerAdminNativeSession::fromStoredJson(const QByteArray &bytes)
{
    const auto parsed = json::parse(bytes);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    return fromJson(parsed->toObject());
}

// The keys must stay the same as those fromJson reads, because fromStoredJson hands the stored
// object to it unconverted.
QJsonObject RunnerAdminNativeSession::toJson() const
{
    return json::ObjectWriter()
        .setOptional(QStringLiteral("authenticated"), authenticated)
        .setOptional(QStringLiteral("username"), username)
        .setOptional(QStringLiteral("fullName"), fullName)
        .setOptional(QStringLiteral("role"), role)
        .object();
}

// Only slug and name are required. As the events are read through readList, one event without a
// name makes the whole events reply unreadable.
std::optional<RunnerAdminNativeEvent> RunnerAdminNativeEvent::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    RunnerAdminNativeEvent e;
    e.slug = r.string(QStringLiteral("slug"));
    e.name = r.string(QStringLiteral("name"));
    e.description = r.optString(QStringLiteral("description"));
    e.eventDate = r.optString(QStringLiteral("eventDate"));
    e.status = r.optString(QStringLiteral("status"));
    e.currency = r.optString(QStringLiteral("currency"));
    e.pricePerPhoto = r.optNumber(QStringLiteral("pricePerPhoto"));
    e.bundleThreshold = r.optInteger(QStringLiteral("bundleThreshold"));
    e.bundleDiscountPercent = r.optInteger(QStringLiteral("bundleDiscountPercent"));
    // Read as a number, so the reply has to send 1 rather than true.
    e.faceSearchEnabled = r.optInteger(QStringLiteral("faceSearchEnabled"));
    e.publishedPhotos = r.optInteger(QStringLiteral("publishedPhotos"));
    e.eventRole = r.optString(QStringLiteral("eventRole"));
    e.paymentInstructions = r.optString(QStringLiteral("paymentInstructions"));
    e.rightsConfirmed = r.optInteger(QStringLiteral("rightsConfirmed"));
    return finish(r, e);
}

// The identifier, the event slug and the status are required; amounts, dates and buyer details may
// be missing without losing the order.
std::optional<RunnerAdminNativeOrder> RunnerAdminNativeOrder::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    RunnerAdminNativeOrder o;
    o.orderID = r.string(QStringLiteral("id"));
    o.eventSlug = r.string(QStringLiteral("eventSlug"));
    o.buyerName = r.optString(QStringLiteral("buyerName"));
    o.buyerContact = r.optString(QStringLiteral("buyerContact"));
    o.subtotal = r.optNumber(QStringLiteral("subtotal"));
    o.discount = r.optNumber(QStringLiteral("discount"));
    o.total = r.optNumber(QStringLiteral("total"));
    o.currency = r.optString(QStringLiteral("currency"));
    o.status = r.string(QStringLiteral("status"));
    o.createdAt = r.optString(QStringLiteral("createdAt"));
    o.paidAt = r.optString(QStringLiteral("paidAt"));
    o.photoCount = r.optInteger(QStringLiteral("photoCount"));
    o.eventRole = r.optString(QStringLiteral("eventRole"));
    return finish(r, o);
}

std::optional<RunnerAdminNativeEventsEnvelope> RunnerAdminNativeEventsEnvelope::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    RunnerAdminNativeEventsEnvelope e;
    e.events = readList<RunnerAdminNativeEvent>(r, QStringLiteral("events"));
    e.ownerScoped = r.optBoolean(QStringLiteral("ownerScoped"));
    e.photographerScope = r.optString(QStringLiteral("photographerScope"));
    e.scope = r.optString(QStringLiteral("scope"));
    return finish(r, e);
}

std::optional<RunnerAdminNativeOrdersEnvelope> RunnerAdminNativeOrdersEnvelope::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    RunnerAdminNativeOrdersEnvelope e;
    e.orders = readList<RunnerAdminNativeOrder>(r, QStringLiteral("orders"));
    return finish(r, e);
}

std::optional<RunnerAdminNativeLoginResult> RunnerAdminNativeLoginResult::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    RunnerAdminNativeLoginResult l;
    l.authenticated = r.optBoolean(QStringLiteral("authenticated"));
    l.username = r.optString(QStringLiteral("username"));
    l.role = r.optString(QStringLiteral("role"));
    return finish(r, l);
}

std::optional<RunnerAdminNativeCreateResult> RunnerAdminNativeCreateResult::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    RunnerAdminNativeCreateResult c;
    c.publishToken = r.optString(QStringLiteral("publishToken"));
    return finish(r, c);
}

std::optional<RunnerAdminNativeHealth> RunnerAdminNativeHealth::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    RunnerAdminNativeHealth h;
    h.ok = r.optBoolean(QStringLiteral("ok"));
    return finish(r, h);
}

std::optional<RunnerAdminNativeErrorEnvelope> RunnerAdminNativeErrorEnvelope::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    RunnerAdminNativeErrorEnvelope e;
    e.error = r.optString(QStringLiteral("error"));
    e.description = r.optString(QStringLiteral("description"));
    return finish(r, e);
}

// A description of blanks with the error forbidden gives forbidden. A body that is not a JSON
// object, such as an HTML page sent with status 502, gives HTTP 502. The same fallback applies if
// either field has another JSON type, because the envelope is then unreadable as a whole.
QString RunnerAdminNativeErrorEnvelope::message(const QByteArray &body, int status)
{
    if (const auto envelope = decodeRunnerAdminReply<RunnerAdminNativeErrorEnvelope>(body)) {
        if (envelope->description && !json::isBlank(*envelope->description))
            return *envelope->description;
        if (envelope->error && !json::isBlank(*envelope->error))
            return *envelope->error;
    }
    return QStringLiteral("HTTP ") + QString::number(status);
}

} // namespace trovara
