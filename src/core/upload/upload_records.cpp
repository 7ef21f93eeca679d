#include "core/upload/upload_records.h"

#include "core/common/json_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

namespace trovara {

using json::ObjectReader;
using json::ObjectWriter;

UploadHistoryEntry UploadHistoryEntry::make(const QUuid &id, const QDateTime &startedAt, const QDateTime &finishedAt,
                                            const QString &treeName, qint64 totalUploaded, double uploadDuration,
                                            qint64 pricePerPhoto)
{
    UploadHistoryEntry entry;
    entry.id = id;
    entry.startedAt = startedAt;
    entry.finishedAt = finishedAt;
    entry.treeName = treeName;
    entry.totalUploaded = totalUploaded;
    entry.uploadDuration = uploadDuration;
    entry.averagePerPhoto = totalUploaded > 0 ? uploadDuration / double(totalUploaded) : 0;
    entry.pricePerPhoto = pricePerPhoto;
    return entry;
}

QJsonObject UploadHistoryEntry::toJson() const
{
    return ObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("startedAt"), startedAt)
        .set(QStringLiteral("finishedAt"), finishedAt)
        .set(QStringLiteral("treeName"), treeName)
        .set(QStringLiteral("totalUploaded"), totalUploaded)
        .set(QStringLiteral("uploadDuration"), uploadDuration)
        .set(QStringLiteral("averagePerPhoto"), averagePerPhoto)
        .set(QStringLiteral("pricePerPhoto"), pricePerPhoto)
        .object();
}

std::optional<UploadHistoryEntry> UploadHistoryEntry::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    UploadHistoryEntry e;
    e.id = r.uuid(QStringLiteral("id"));
    e.startedAt = r.date(QStringLiteral("startedAt"));
    e.finishedAt = r.date(QStringLiteral("finishedAt"));
    e.treeName = r.string(QStringLiteral("treeName"));
    e.totalUploaded = r.integer(QStringLiteral("totalUploaded"));
    e.uploadDuration = r.number(QStringLiteral("uploadDuration"));
    e.averagePerPhoto = r.number(QStringLiteral("averagePerPhoto"));
    e.pricePerPhoto = r.integer(QStringLiteral("pricePerPhoto"));
    if (!r.ok())
        return std::nullopt;
    return e;
}

UploadedCanopyMetadata UploadedCanopyMetadata::forCanopy(const Canopy &canopy, const QDateTime &updatedAt)
{
    UploadedCanopyMetadata record;
    record.id = canopy.id.trimmed();
    record.name = canopy.name.trimmed();
    record.coverURL = canopy.coverURL;
    record.alias = record.name;
    record.eventStartDate = canopy.eventStartDate;
    record.updatedAt = updatedAt;
    return record;
}

QJsonObject UploadedCanopyMetadata::toJson() const
{
    return ObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("name"), name)
        .setOptional(QStringLiteral("coverURL"), coverURL)
        .setOptional(QStringLiteral("alias"), alias)
        .setOptional(QStringLiteral("eventStartDate"), eventStartDate)
        .setOptional(QStringLiteral("updatedAt"), updatedAt)
        .object();
}

std::optional<UploadedCanopyMetadata> UploadedCanopyMetadata::fromJson(const QJsonObject &object)
{
    ObjectReader r(object);
    UploadedCanopyMetadata m;
    m.id = r.string(QStringLiteral("id"));
    m.name = r.string(QStringLiteral("name"));
    m.coverURL = r.optString(QStringLiteral("coverURL"));
    m.alias = r.optString(QStringLiteral("alias"));
    m.eventStartDate = r.optString(QStringLiteral("eventStartDate"));
    m.updatedAt = r.optDate(QStringLiteral("updatedAt"));
    if (!r.ok())
        return std::nullopt;
    return m;
}

namespace UploadRecords {

namespace {

void appendString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    // Runs that need no escape go in whole: a byte at a time, 100,000 records cost a write its time.
    const char *run = utf8.constData();
    const char *const end = run + utf8.size();
    for (const char *p = run; p != end; ++p) {
        const char c = *p;
        const auto u = static_cast<unsigned char>(c);
        if (c != '"' && c != '\\' && u >= 0x20)
            continue;
        out.append(run, p - run);
        if (u < 0x20)
            out.append("\\u00").append(hex[u >> 4]).append(hex[u & 0xF]);
        else
            out.append('\\').append(c);
        run = p + 1;
    }
    out.append(run, end - run);
    out.append('"');
}

void appendNumber(QByteArray &out, double value)
{
    out.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

void appendMetadata(QByteArray &out, const UploadedCanopyMetadata &m)
{
    out.append("{\"id\":");
    appendString(out, m.id);
    out.append(",\"name\":");
    appendString(out, m.name);
    const auto optional = [&out](const char *key, const std::optional<QString> &value) {
        if (!value)
            return;
        out.append(",\"").append(key).append("\":");
        appendString(out, *value);
    };
    optional("coverURL", m.coverURL);
    optional("alias", m.alias);
    optional("eventStartDate", m.eventStartDate);
    if (m.updatedAt) {
        out.append(",\"updatedAt\":");
        appendNumber(out, json::toReferenceSeconds(*m.updatedAt));
    }
    out.append('}');
}

template<typename Value, typename AppendValue>
QByteArray encodeAccountMaps(const QHash<QString, QHash<QString, Value>> &maps, qsizetype bytesPerEntry,
                             AppendValue appendValue)
{
    qsizetype entries = 0;
    for (const auto &inner : maps)
        entries += inner.size();
    QByteArray out;
    out.reserve(entries * bytesPerEntry + 64);
    out.append('{');
    bool firstAccount = true;
    for (auto account = maps.cbegin(); account != maps.cend(); ++account) {
        if (!firstAccount)
            out.append(',');
        firstAccount = false;
        appendString(out, account.key());
        out.append(":{");
        bool first = true;
        for (auto it = account->cbegin(); it != account->cend(); ++it) {
            if (!first)
                out.append(',');
            first = false;
            appendString(out, it.key());
            out.append(':');
            appendValue(out, it.value());
        }
        out.append('}');
    }
    out.append('}');
    return out;
}

std::optional<QJsonObject> parseObject(const QByteArray &bytes)
{
    const auto value = json::parse(bytes);
    if (!value || !value->isObject())
        return std::nullopt;
    return value->toObject();
}

} // namespace

QByteArray encodeStringMaps(const AccountStringMaps &maps)
{
    return encodeAccountMaps(maps, 100, [](QByteArray &out, const QString &value) { appendString(out, value); });
}

std::optional<AccountStringMaps> decodeStringMaps(const QByteArray &bytes)
{
    const auto root = parseObject(bytes);
    if (!root)
        return std::nullopt;
    AccountStringMaps maps;
    for (auto account = root->constBegin(); account != root->constEnd(); ++account) {
        if (!account.value().isObject())
            return std::nullopt;
        const QJsonObject innerObject = account.value().toObject();
        QHash<QString, QString> inner;
        inner.reserve(innerObject.size());
        for (auto it = innerObject.constBegin(); it != innerObject.constEnd(); ++it) {
            if (!it.value().isString())
                return std::nullopt;
            inner.insert(it.key(), it.value().toString());
        }
        maps.insert(account.key(), std::move(inner));
    }
    return maps;
}

QByteArray encodeCanopyMetadata(const AccountCanopyMetadata &maps)
{
    return encodeAccountMaps(maps, 200, appendMetadata);
}

std::optional<AccountCanopyMetadata> decodeCanopyMetadata(const QByteArray &bytes)
{
    const auto root = parseObject(bytes);
    if (!root)
        return std::nullopt;
    AccountCanopyMetadata maps;
    for (auto account = root->constBegin(); account != root->constEnd(); ++account) {
        if (!account.value().isObject())
            return std::nullopt;
        const QJsonObject innerObject = account.value().toObject();
        QHash<QString, UploadedCanopyMetadata> inner;
        inner.reserve(innerObject.size());
        for (auto it = innerObject.constBegin(); it != innerObject.constEnd(); ++it) {
            if (!it.value().isObject())
                return std::nullopt;
            auto record = UploadedCanopyMetadata::fromJson(it.value().toObject());
            if (!record)
                return std::nullopt;
            inner.insert(it.key(), std::move(*record));
        }
        maps.insert(account.key(), std::move(inner));
    }
    return maps;
}

QByteArray encodeHistory(const QList<UploadHistoryEntry> &history)
{
    QJsonArray array;
    for (const auto &entry : history)
        array.append(entry.toJson());
    return json::compact(array);
}

std::optional<QList<UploadHistoryEntry>> decodeHistory(const QByteArray &bytes)
{
    const auto value = json::parse(bytes);
    if (!value || !value->isArray())
        return std::nullopt;
    QList<UploadHistoryEntry> history;
    const QJsonArray array = value->toArray();
    history.reserve(array.size());
    for (const auto &element : array) {
        if (!element.isObject())
            return std::nullopt;
        auto entry = UploadHistoryEntry::fromJson(element.toObject());
        if (!entry)
            return std::nullopt;
        history.append(std::move(*entry));
    }
    return history;
}

} // namespace UploadRecords

} // namespace trovara
