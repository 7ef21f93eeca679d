/*
 * Converts JSON to and from Qt types, with one format for dates and UUIDs shared by reading and
 * writing. ObjectReader looks a key up, checks its type and converts it; the first failure is kept
 * as its error text and the getter falls back to a default. A caller can therefore read a whole
 * record straight through, but must check ok() before using the values. ObjectWriter applies the
 * inverse conversions, so its dates and UUIDs can be read back. truncatedInteger and numberText
 * avoid the rounding a double would bring to large integers.
 */
#include "core/common/json_util.h"

#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>
#include <QVariant>

#include <cmath>

namespace trovara::json {

namespace {
constexpr qint64 kReferenceEpochMsecs = 978307200000LL; // 2001-01-01T00:00:00Z
}

double toReferenceSeconds(const QDateTime &time)
{
    return double(time.toMSecsSinceEpoch() - kReferenceEpochMsecs) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    // Rounded, not cut: 1.005 * 1000.0 comes out just below 1005, and truncation would lose a
    // millisecond.
    const auto msecs = qint64(std::llround(seconds * 1000.0)) + kReferenceEpochMsecs;
    return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
}

QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString &text)
{
    // QUuid::fromString also takes the braced form, which is 38 characters long; the length check
    // keeps it out.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    // fromString reports failure as the null UUID, so a null result counts as valid only when the
    // text really spells it.
    if (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

std::optional<QJsonValue> parse(const QByteArray &bytes, bool allowFragments)
{
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && !doc.isNull()) {
        if (doc.isObject())
            return QJsonValue(doc.object());
        return QJsonValue(doc.array());
    }
    if (!allowFragments)
        return std::nullopt;
    // Wrap the fragment in an array so the same reader accepts top-level scalars.
    QByteArray wrapped;
    wrapped.reserve(bytes.size() + 2);
    wrapped.append('[').append(bytes).append(']');
    doc = QJsonDocument::fromJson(wrapped, &error);
    // The size check rejects input that is valid only inside brackets: `1,2` becomes `[1,2]` with
    // two elements, and empty input becomes `[]` with none.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<double> numberValue(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    if (value.isDouble())
        return value.toDouble();
    return std::nullopt;
}

std::optional<qint64> truncatedInteger(double value)
{
    // 2^63 is the first double past the range; -2^63 is still in it.
    constexpr double kLimit = 9223372036854775808.0;
    const double whole = std::trunc(value);
    // Written as a negated range test so that NaN, for which both comparisons are false, gives
    // none too. -2.7 has become -2 by here.
    if (!(whole >= -kLimit && whole < kLimit))
        return std::nullopt;
    return qint64(whole);
}

std::optional<qint64> truncatedInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Integers in the text are kept as integers by the parser; a double would round them.
    const QVariant variant = value.toVariant();
    // 9007199254740993 comes back unchanged this way; through a double it would be
    // 9007199254740992.
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
        return variant.toLongLong();
    return truncatedInteger(value.toDouble());
}

QString numberText(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (!value.isDouble())
        return {};
    // Parsed integers keep their exact 64-bit value.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
        return QString::number(variant.toLongLong());
    const double d = value.toDouble();
    // Below 2^53 a whole double converts to qint64 exactly, so 2.0 gives "2". The bound also keeps
    // the cast within range.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.007199254740992e15)
        return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

QString trimmed(const QString &text)
{
    return text.trimmed();
}

// ---- ObjectReader

void ObjectReader::fail(const QString &reason)
{
    // The first reason wins, so later failures don't hide the cause. It must not be empty, because
    // ok() tests only whether this text is empty.
    if (m_error.isEmpty())
        m_error = reason;
}

// Null counts as absent, but a value of the wrong type counts as present: the optional getters
// then go on to the strict read, which fails the reader.
bool ObjectReader::present(const QString &key) const
{
    const auto it = m_object.constFind(key);
    return it != m_object.constEnd() && !it->isNull() && !it->isUndefined();
}

const QJsonValue *ObjectReader::require(const QString &key)
{
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd() || it->isUndefined()) {
        fail(QStringLiteral("missing key \"%1\"").arg(key));
        return nullptr;
    }
    // The returned pointer refers to this member, so the next require() overwrites what it points
    // to; use the value before reading another key.
    m_current = *it;
    return &m_current;
}

const QJsonValue *ObjectReader::requireType(const QString &key, bool (QJsonValue::*isType)() const, const char *typeName)
{
    const QJsonValue *v = require(key);
    // A null value gets past require() and is rejected here, as it matches none of the types asked
    // for.
    if (v && !(v->*isType)()) {
        fail(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(typeName)));
        return nullptr;
    }
    return v;
}

QString ObjectReader::string(const QString &key)
{
    const QJsonValue *v = requireType(key, &QJsonValue::isString, "a string");
    return v ? v->toString() : QString();
}

std::optional<QString> ObjectReader::optString(const QString &key)
{
    if (!present(key))
        return std::nullopt;
    // With the wrong type this returns an optional holding an empty string, not nullopt; only ok()
    // tells the two apart. The other optional getters behave alike.
    return string(key);
}

bool ObjectReader::boolean(const QString &key)
{
    const QJsonValue *v = requireType(key, &QJsonValue::isBool, "a boolean");
    return v && v->toBool();
}

std::optional<bool> ObjectReader::optBoolean(const QString &key)
{
    if (!present(key))
        return std::nullopt;
    return boolean(key);
}

double ObjectReader::number(const QString &key)
{
    const QJsonValue *v = requireType(key, &QJsonValue::isDouble, "a number");
    return v ? v->toDouble() : 0.0;
}

std::optional<double> ObjectReader::optNumber(const QString &key)
{
    if (!present(key))
        return std::nullopt;
    return number(key);
}

qint64 ObjectReader::integer(const QString &key)
{
    const QJsonValue *v = requireType(key, &QJsonValue::isDouble, "a number");
    if (!v)
        return 0;
    const double d = v->toDouble();
    // A fraction such as 2.5 is refused instead of truncated, while 3.0 passes. The value itself
    // is converted, not `d`, so large integers keep their last digits.
    const auto whole = d == std::floor(d) ? truncatedInteger(*v) : std::nullopt;
    if (!whole) {
        fail(QStringLiteral("\"%1\" is not an integer").arg(key));
        return 0;
    }
    return *whole;
}

std::optional<qint64> ObjectReader::optInteger(const QString &key)
{
    if (!present(key))
        return std::nullopt;
    return integer(key);
}

QDateTime ObjectReader::date(const QString &key)
{
    const double seconds = number(key);
    // number() gives 0.0 on failure, which would read as 2001-01-01. ok() covers the whole reader,
    // so an earlier failure on another key also yields an invalid date here.
    return ok() ? fromReferenceSeconds(seconds) : QDateTime();
}

std::optional<QDateTime> ObjectReader::optDate(const QString &key)
{
    if (!present(key))
        return std::nullopt;
    return date(key);
}

QUuid ObjectReader::uuid(const QString &key)
{
    const QString text = string(key);
    if (!ok())
        return {};
    const auto parsed = parseUuid(text);
    if (!parsed) {
        fail(QStringLiteral("\"%1\" is not a UUID").arg(key));
        return {};
    }
    return *parsed;
}

std::optional<QUuid> ObjectReader::optUuid(const QString &key)
{
    if (!present(key))
        return std::nullopt;
    return uuid(key);
}

QStringList ObjectReader::stringList(const QString &key)
{
    const QJsonValue *v = requireType(key, &QJsonValue::isArray, "an array");
    if (!v)
        return {};
    QStringList out;
    const QJsonArray array = v->toArray();
    for (const QJsonValue &element : array) {
        if (!element.isString()) {
            fail(QStringLiteral("\"%1\" holds a value that is not a string").arg(key));
            // One bad element drops the strings already collected, so no partial list is returned.
            return {};
        }
        out.append(element.toString());
    }
    return out;
}

QJsonObject ObjectReader::object(const QString &key)
{
    const QJsonValue *v = requireType(key, &QJsonValue::isObject, "an object");
    return v ? v->toObject() : QJsonObject();
}

std::optional<QJsonObject> ObjectReader::optObject(const QString &key)
{
    if (!present(key))
        return std::nullopt;
    return object(key);
}

QJsonArray ObjectReader::array(const QString &key)
{
    const QJsonValue *v = requireType(key, &QJsonValue::isArray, "an array");
    return v ? v->toArray() : QJsonArray();
}

// ---- ObjectWriter

ObjectWriter &ObjectWriter::set(const QString &key, const QJsonValue &value)
{
    // Setting a key again replaces its earlier value.
    m_object.insert(key, value);
    return *this;
}

ObjectWriter &ObjectWriter::set(const QString &key, const QDateTime &value)
{
    return set(key, QJsonValue(toReferenceSeconds(value)));
}

ObjectWriter &ObjectWriter::set(const QString &key, const QUuid &value)
{
    return set(key, QJsonValue(uuidText(value)));
}

ObjectWriter &ObjectWriter::set(const QString &key, const QStringList &value)
{
    return set(key, QJsonValue(QJsonArray::fromStringList(value)));
}

} // namespace trovara::json
