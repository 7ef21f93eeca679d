#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace trovara::json {

// Points in time in the program's own JSON are seconds since 2001-01-01 00:00:00 UTC.
double toReferenceSeconds(const QDateTime &time);
QDateTime fromReferenceSeconds(double seconds);

// UUIDs are written as canonical upper-case text without braces.
QString uuidText(const QUuid &uuid);
// Accepts the canonical 36-character form in any letter case; anything else gives none.
std::optional<QUuid> parseUuid(const QString &text);

// Parses a reply or stored value. With `allowFragments` a top-level string, number,
// boolean or null is accepted as well as an object or array.
std::optional<QJsonValue> parse(const QByteArray &bytes, bool allowFragments = false);
QByteArray compact(const QJsonObject &object);
QByteArray compact(const QJsonArray &array);

// A number value as a double; a boolean counts as 1 or 0.
std::optional<double> numberValue(const QJsonValue &value);
// A number value cut toward zero to a 64-bit integer: integers exactly over the whole 64-bit
// range, fractions truncated; none for other values and for numbers outside that range.
std::optional<qint64> truncatedInteger(const QJsonValue &value);
// The same for a double.
std::optional<qint64> truncatedInteger(double value);
// The decimal text of a number value: integers exactly (64-bit identifiers stay whole),
// other values in their shortest round-trip form; true gives "1", false "0".
QString numberText(const QJsonValue &value);

QString trimmed(const QString &text);
inline bool isBlank(const QString &text) { return trimmed(text).isEmpty(); }
// Absent stays absent; an absent text counts as blank.
inline std::optional<QString> trimmedOrNone(const std::optional<QString> &text)
{
    return text ? std::optional<QString>(trimmed(*text)) : std::nullopt;
}
inline bool isBlank(const std::optional<QString> &text) { return !text || isBlank(*text); }

// Strict reads for the program's own records: a required key must be present with the right
// type, an optional key may be missing or null. Any violation marks the reader failed, and the
// record decoding as a whole fails.
class ObjectReader
{
public:
    explicit ObjectReader(const QJsonObject &object) : m_object(object) {}

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    const QJsonObject &object() const { return m_object; }

    QString string(const QString &key);
    std::optional<QString> optString(const QString &key);
    bool boolean(const QString &key);
    std::optional<bool> optBoolean(const QString &key);
    double number(const QString &key);
    std::optional<double> optNumber(const QString &key);
    qint64 integer(const QString &key);
    std::optional<qint64> optInteger(const QString &key);
    QDateTime date(const QString &key);
    std::optional<QDateTime> optDate(const QString &key);
    QUuid uuid(const QString &key);
    std::optional<QUuid> optUuid(const QString &key);
    QStringList stringList(const QString &key);
    QJsonObject object(const QString &key);
    std::optional<QJsonObject> optObject(const QString &key);
    QJsonArray array(const QString &key);

    void fail(const QString &reason);

private:
    const QJsonValue *require(const QString &key);
    const QJsonValue *requireType(const QString &key, bool (QJsonValue::*isType)() const, const char *typeName);
    bool present(const QString &key) const;

    QJsonObject m_object;
    QString m_error;
    QJsonValue m_current;
};

// Writes leave absent optionals out of the object instead of writing null.
class ObjectWriter
{
public:
    ObjectWriter &set(const QString &key, const QJsonValue &value);
    ObjectWriter &set(const QString &key, const QString &value) { return set(key, QJsonValue(value)); }
    ObjectWriter &set(const QString &key, const char *value) { return set(key, QJsonValue(QString::fromUtf8(value))); }
    ObjectWriter &set(const QString &key, bool value) { return set(key, QJsonValue(value)); }
    ObjectWriter &set(const QString &key, double value) { return set(key, QJsonValue(value)); }
    ObjectWriter &set(const QString &key, int value) { return set(key, QJsonValue(value)); }
    ObjectWriter &set(const QString &key, qint64 value) { return set(key, QJsonValue(value)); }
    ObjectWriter &set(const QString &key, const QDateTime &value);
    ObjectWriter &set(const QString &key, const QUuid &value);
    ObjectWriter &set(const QString &key, const QStringList &value);

    template<typename T>
    ObjectWriter &setOptional(const QString &key, const std::optional<T> &value)
    {
        if (value)
            set(key, *value);
        return *this;
    }

    QJsonObject object() const { return m_object; }

private:
    QJsonObject m_object;
};

} // namespace trovara::json
