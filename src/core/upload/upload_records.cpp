/*
 * Turns the upload records into JSON bytes and back, and writes and applies the single lines of
 * their journal. The history and the let-go list pass through Qt's JSON documents, while the maps
 * by account are appended by hand and read in place by a strict reader. Both the hash forms and
 * the compact forms of the maps are decoded by that same reader, so they accept exactly the same
 * text. A journal line carries one change to one key, so lines have to be applied in the order
 * they were written for the last change to win.
 */
#include "core/upload/upload_records.h"

#include "core/common/json_util.h"
#include "core/upload/upload_record_map.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <charconv>
#include <cmath>
#include <cstring>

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
    // An uploadDuration of 12 over 4 photos gives 3. A run that uploaded nothing gets 0 instead of
    // a division by zero.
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
    // The average is taken as it was stored, not worked out again from the two fields above.
    e.averagePerPhoto = r.number(QStringLiteral("averagePerPhoto"));
    e.pricePerPhoto = r.integer(QStringLiteral("pricePerPhoto"));
    // The reader is asked once, after the last field, so an entry is refused whole and is not
    // handed out half filled.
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
    // The alias starts out as the trimmed name. The cover and the event date are copied as they
    // stand, so only the id and the name are normalised here.
    record.alias = record.name;
    record.eventStartDate = canopy.eventStartDate;
    record.updatedAt = updatedAt;
    return record;
}

QJsonObject UploadedCanopyMetadata::toJson() const
{
    // appendMetadata writes these same members by hand, and readMetadata reads them. A field added
    // here has to be added to both, or the compact form loses it.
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

// Writes `utf8` as a quoted JSON string. Bytes from 0x80 up are copied unchecked, so the input has
// to be valid UTF-8 for the output to be valid JSON.
void appendUtf8String(QByteArray &out, QByteArrayView utf8)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    // Runs that need no escape go in whole: a byte at a time, 100,000 records cost a write its time.
    const char *run = utf8.data();
    const char *const end = run + utf8.size();
    for (const char *p = run; p != end; ++p) {
        const char c = *p;
        // Plain char may be signed. Without the cast, the bytes of a multi-byte character would be
        // negative and be escaped as control characters.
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
    // What follows the last escape is still pending here; for text without any escape that is the
    // whole string.
    out.append(run, end - run);
    out.append('"');
}

void appendString(QByteArray &out, const QString &text)
{
    appendUtf8String(out, text.toUtf8());
}

void appendNumber(QByteArray &out, double value)
{
    // The shortest digits that read back as the same double are written, so a time does not drift
    // however often the records are read and written again.
    out.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

void appendMetadata(QByteArray &out, const UploadedCanopyMetadata &m)
{
    out.append("{\"id\":");
    appendString(out, m.id);
    out.append(",\"name\":");
    appendString(out, m.name);
    // A field without a value writes no member at all. readMetadata leaves such a field empty, and
    // treats an explicit null the same way.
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
    // The entries are counted first so that the buffer can be reserved in one go: 1,000 entries at
    // 100 bytes each reserve 100,064 bytes. bytesPerEntry is only an estimate, and the buffer
    // grows if the entries turn out longer.
    qsizetype entries = 0;
    for (const auto &inner : maps)
        entries += inner.size();
    QByteArray out;
    out.reserve(entries * bytesPerEntry + 64);
    out.append('{');
    bool firstAccount = true;
    for (auto account = maps.cbegin(); account != maps.cend(); ++account) {
        // The comma goes in front of each account but the first, so no trailing comma can appear,
        // which JsonReader would refuse. An account without entries is still written, as an empty
        // object.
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

} // namespace

QByteArray encodeStringMaps(const AccountStringMaps &maps)
{
    return encodeAccountMaps(maps, 100, [](QByteArray &out, const QString &value) { appendString(out, value); });
}

std::optional<AccountStringMaps> decodeStringMaps(const QByteArray &bytes)
{
    // The bytes are read into the compact form and then converted, so there is one parser to keep
    // right and not two.
    AccountRecordMaps maps;
    if (!readStringMaps(bytes, maps))
        return std::nullopt;
    return toHash(maps);
}

QByteArray encodeCanopyMetadata(const AccountCanopyMetadata &maps)
{
    return encodeAccountMaps(maps, 200, appendMetadata);
}

std::optional<AccountCanopyMetadata> decodeCanopyMetadata(const QByteArray &bytes)
{
    CanopyMetadataRecord record;
    if (!readCanopyMetadata(bytes, record))
        return std::nullopt;
    return record.toHash();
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
    // No value means the bytes could not be read, while a stored [] gives an empty list. Callers
    // can therefore tell a damaged history from one with nothing in it. A single bad element below
    // refuses the whole list, so entries do not vanish unnoticed.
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

namespace {

const QString kLetGoPath = QStringLiteral("path");
const QString kLetGoReason = QStringLiteral("reason");
const QString kLetGoState = QStringLiteral("state");

} // namespace

QByteArray encodeLetGo(const QList<LetGo> &letGo)
{
    QJsonArray array;
    for (const LetGo &entry : letGo) {
        // The state is bytes but travels as JSON text, so it has to be valid UTF-8 for decodeLetGo
        // to give back the same bytes.
        array.append(QJsonObject{
            {kLetGoPath, entry.path}, {kLetGoReason, entry.reason}, {kLetGoState, QString::fromUtf8(entry.state)}});
    }
    return json::compact(array);
}

// Lenient where the other decoders are strict: bytes that do not parse give an empty list, and an
// element that is no object, or has no path, is passed over while the rest are kept. A missing
// reason or state comes back empty.
QList<LetGo> decodeLetGo(const QByteArray &bytes)
{
    QList<LetGo> letGo;
    const auto value = json::parse(bytes);
    if (!value || !value->isArray())
        return letGo;
    for (const QJsonValue &element : value->toArray()) {
        const QJsonObject entry = element.toObject();
        const QString path = entry.value(kLetGoPath).toString();
        if (!path.isEmpty())
            letGo.append({path, entry.value(kLetGoReason).toString(), entry.value(kLetGoState).toString().toUtf8()});
    }
    return letGo;
}

// ---- the compact forms

namespace {

// A strict reader of the JSON these records are stored in, reading values where they stand: the
// records reach 100,000 entries, and a document of them all would take several times their size.
class JsonReader
{
public:
    // The reader keeps only two pointers into the text, so the bytes have to outlive it. It moves
    // forward as it reads, and after a failed read of a string, number or object it is not put
    // back: the caller has to give up on the whole text.
    explicit JsonReader(QByteArrayView text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    // On a mismatch only white space has been passed, so the caller can go on to try something
    // else. This is how optional commas and empty objects are told apart from what may follow.
    bool consume(char c)
    {
        skipSpace();
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }
    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }
    // Takes nothing but white space when the word is not there, so a caller can test for null
    // first and then read a string or number.
    bool null() { return literal("null"); }

    // Appends the string's UTF-8 to `out`.
    bool string(QByteArray &out)
    {
        if (!consume('"'))
            return false;
        // `run` marks the start of bytes not yet copied. Plain text is copied in one piece at the
        // closing quote, or before an escape, after which the run starts anew.
        const char *run = m_p;
        while (m_p != m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                out.append(run, m_p - run);
                ++m_p;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                out.append(run, m_p - run);
                if (!escape(out))
                    return false;
                run = m_p;
                continue;
            }
            if (c < 0x80) {
                ++m_p;
                continue;
            }
            // Multi-byte characters are checked before they are stepped over, so what reaches
            // `out` is valid UTF-8 and appendUtf8String can later write it without checking.
            const int length = utf8Length();
            if (length == 0)
                return false;
            m_p += length;
        }
        return false;
    }

    bool number(double &out)
    {
        skipSpace();
        // The JSON grammar is walked by hand before the conversion, because std::from_chars also
        // takes forms JSON does not have, such as "inf", ".5" or "1.".
        const char *start = m_p;
        if (m_p != m_end && *m_p == '-')
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            return false;
        // A leading zero stands alone. For "01" the number ends after the 0, and the 1 left over
        // makes the caller's next consume fail.
        if (*m_p == '0')
            ++m_p;
        else
            skipDigits();
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return false;
            skipDigits();
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return false;
            skipDigits();
        }
        const auto parsed = std::from_chars(start, m_p, out);
        // The conversion has to use up exactly the characters walked over. A number too large for
        // a double, such as 1e999, is refused here.
        return parsed.ec == std::errc() && parsed.ptr == m_p && std::isfinite(out);
    }

    // Calls `member(key)` with the reader before each member's value; `member` reads the value.
    template<typename Member>
    bool object(Member &&member)
    {
        if (!consume('{'))
            return false;
        if (consume('}'))
            return true;
        // One key buffer serves all members of this object, so `member` has to copy the key if it
        // needs it after returning. It also has to read exactly one value, or the comma or brace
        // after it is not found. After a comma another key must follow, so {"a":1,} is refused. A
        // repeated key simply calls `member` again.
        QByteArray key;
        do {
            key.clear();
            if (!string(key) || !consume(':') || !member(std::as_const(key)))
                return false;
        } while (consume(','));
        return consume('}');
    }

    bool skipValue(int depth = 0)
    {
        // Nesting in skipped values is recursive, so its depth is bounded to protect the stack. A
        // value inside 64 containers is still read; one level deeper fails the whole text.
        if (depth > 64)
            return false;
        skipSpace();
        if (m_p == m_end)
            return false;
        QByteArray ignored;
        switch (*m_p) {
        case '"':
            return string(ignored);
        case '{':
            return object([&](const QByteArray &) { return skipValue(depth + 1); });
        case '[':
            // The bracket has to be stepped over here, whereas object() takes its own brace.
            ++m_p;
            if (consume(']'))
                return true;
            do {
                if (!skipValue(depth + 1))
                    return false;
            } while (consume(','));
            return consume(']');
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default: {
            double value = 0;
            return number(value);
        }
        }
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    void skipDigits()
    {
        while (m_p != m_end && isDigit(*m_p))
            ++m_p;
    }
    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    bool literal(const char *word)
    {
        skipSpace();
        const qsizetype length = qsizetype(std::strlen(word));
        // The length is compared first so that memcmp stays inside the text. What follows the word
        // is not looked at: in "nullx" the x is left for the caller's next consume, which refuses
        // it.
        if (m_end - m_p < length || std::memcmp(m_p, word, size_t(length)) != 0)
            return false;
        m_p += length;
        return true;
    }

    // The length of the valid UTF-8 sequence at the reader, or 0.
    int utf8Length() const
    {
        const auto *p = reinterpret_cast<const unsigned char *>(m_p);
        const unsigned c = p[0];
        int length = 0;
        // 0xC0 and 0xC1 could only begin overlong forms, so the range starts at 0xC2. A
        // continuation byte on its own falls in none of the ranges and gives 0.
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            length = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            length = 4;
        // This has to come before the bytes are looked at, as a sequence cut off by the end of the
        // text would otherwise be read past it.
        if (length == 0 || m_end - m_p < length)
            return 0;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return 0;
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0) || (c == 0xF0 && p[1] < 0x90)
            || (c == 0xF4 && p[1] >= 0x90))
            return 0;
        return length;
    }

    bool hex4(uint &out)
    {
        if (m_end - m_p < 4)
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            // Each digit moves the earlier ones up four bits, so "00e9" gives 0xE9. Both cases of
            // the letters are accepted.
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= uint(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= uint(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= uint(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    static void appendCodePoint(QByteArray &out, uint cp)
    {
        // Splits the code point into groups of six bits from the low end, with the rest in the
        // lead byte: 0xE9 becomes C3 A9, since 0xE9 >> 6 is 3 and its low six bits are 0x29. The
        // caller has already replaced lone surrogates.
        if (cp < 0x80) {
            out.append(char(cp));
        } else if (cp < 0x800) {
            out.append(char(0xC0 | (cp >> 6))).append(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.append(char(0xE0 | (cp >> 12))).append(char(0x80 | ((cp >> 6) & 0x3F))).append(char(0x80 | (cp & 0x3F)));
        } else {
            out.append(char(0xF0 | (cp >> 18)))
                .append(char(0x80 | ((cp >> 12) & 0x3F)))
                .append(char(0x80 | ((cp >> 6) & 0x3F)))
                .append(char(0x80 | (cp & 0x3F)));
        }
    }

    // After a backslash.
    bool escape(QByteArray &out)
    {
        ++m_p;
        if (m_p == m_end)
            return false;
        const char c = *m_p++;
        if (c != 'u') {
            // The two strings run in parallel: the position of a letter in the first is the
            // position of its byte in the second. An n is found at index 5, where the line feed
            // stands.
            static const char escapes[] = "\"\\/bfnrt";
            static const char meanings[] = "\"\\/\b\f\n\r\t";
            // strchr also finds the terminating zero, so a zero byte after the backslash is kept
            // from counting as a known escape.
            const char *found = c ? std::strchr(escapes, c) : nullptr;
            if (!found)
                return false;
            out.append(meanings[found - escapes]);
            return true;
        }
        uint cp = 0;
        if (!hex4(cp))
            return false;
        if (cp >= 0xD800 && cp <= 0xDBFF && m_end - m_p >= 6 && m_p[0] == '\\' && m_p[1] == 'u') {
            const char *before = m_p;
            m_p += 2;
            uint low = 0;
            if (!hex4(low))
                return false;
            if (low >= 0xDC00 && low <= 0xDFFF)
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            else
                m_p = before;
        }
        // A surrogate without its other half stands for no character.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        appendCodePoint(out, cp);
        return true;
    }

    const char *m_p;
    const char *m_end;
};

bool readMetadata(JsonReader &reader, UploadedCanopyMetadata &out)
{
    // Callers reuse one object for many entries. Without this reset, an optional field missing
    // here would keep the value of the entry before.
    out = UploadedCanopyMetadata();
    bool hasID = false;
    bool hasName = false;
    QByteArray text;
    const auto optionalText = [&](std::optional<QString> &field) {
        if (reader.null()) {
            field.reset();
            return true;
        }
        // string() appends, so the shared buffer has to be emptied before each use.
        text.clear();
        if (!reader.string(text))
            return false;
        field = QString::fromUtf8(text);
        return true;
    };
    const bool read = reader.object([&](const QByteArray &key) {
        if (key == "id" || key == "name") {
            text.clear();
            if (!reader.string(text))
                return false;
            (key == "id" ? out.id : out.name) = QString::fromUtf8(text);
            (key == "id" ? hasID : hasName) = true;
            return true;
        }
        if (key == "coverURL")
            return optionalText(out.coverURL);
        if (key == "alias")
            return optionalText(out.alias);
        if (key == "eventStartDate")
            return optionalText(out.eventStartDate);
        if (key == "updatedAt") {
            if (reader.null()) {
                out.updatedAt.reset();
                return true;
            }
            double seconds = 0;
            if (!reader.number(seconds))
                return false;
            out.updatedAt = json::fromReferenceSeconds(seconds);
            return true;
        }
        // A member not known here is read past, not refused, so an entry with extra members still
        // loads, without them.
        return reader.skipValue();
    });
    // Only the id and the name are required; they may be empty, but they must be there.
    return read && hasID && hasName;
}

// Leaves the array open, as in ["f","account","key", so that the caller can add a value or close
// it at once. Line feeds inside the texts are escaped, so a change always takes up exactly one
// line.
QByteArray lineStart(char record, const QString &account, const QString &key)
{
    QByteArray line;
    line.append("[\"").append(record).append("\",");
    appendString(line, account);
    line.append(',');
    appendString(line, key);
    return line;
}

} // namespace

bool readStringMaps(QByteArrayView bytes, AccountRecordMaps &into)
{
    JsonReader reader(bytes);
    // Everything is read into a local map and moved out at the end, so `into` is unchanged when
    // the text turns out to be damaged halfway through.
    AccountRecordMaps maps;
    QByteArray value;
    const bool read = reader.object([&](const QByteArray &account) {
        UploadRecordMap &inner = maps[QString::fromUtf8(account)];
        return reader.object([&](const QByteArray &key) {
            value.clear();
            if (!reader.string(value))
                return false;
            // Key and value are passed on as the UTF-8 that was read, without a QString for each
            // of them.
            inner.insert(key, value);
            return true;
        });
    });
    // Text after the closing brace counts as damage too, although white space is allowed.
    if (!read || !reader.atEnd())
        return false;
    into = std::move(maps);
    return true;
}

bool readCanopyMetadata(QByteArrayView bytes, CanopyMetadataRecord &into)
{
    JsonReader reader(bytes);
    CanopyMetadataRecord record;
    UploadedCanopyMetadata value;
    const bool read = reader.object([&](const QByteArray &accountBytes) {
        const QString account = QString::fromUtf8(accountBytes);
        // An account whose object is empty would otherwise leave no trace, as no insert follows
        // for it.
        record.ensureAccount(account);
        return reader.object([&](const QByteArray &key) {
            if (!readMetadata(reader, value))
                return false;
            record.insert(account, QString::fromUtf8(key), value);
            return true;
        });
    });
    if (!read || !reader.atEnd())
        return false;
    into = std::move(record);
    return true;
}

QByteArray encodeStringMaps(const AccountRecordMaps &maps)
{
    // About 100 bytes an entry, the same estimate the hash form uses. It only spares the buffer
    // from growing repeatedly and does not limit the length.
    qsizetype bytes = 64;
    for (const UploadRecordMap &inner : maps)
        bytes += inner.size() * 100;
    QByteArray out;
    out.reserve(bytes);
    out.append('{');
    bool firstAccount = true;
    for (auto account = maps.cbegin(); account != maps.cend(); ++account) {
        if (!firstAccount)
            out.append(',');
        firstAccount = false;
        appendString(out, account.key());
        out.append(":{");
        bool first = true;
        account->forEach([&](QByteArrayView key, QByteArrayView value) {
            if (!first)
                out.append(',');
            first = false;
            // The compact map hands out UTF-8, which is escaped directly and not taken through
            // QString first. The result has the same shape as the hash form's, so either can be
            // read back by readStringMaps.
            appendUtf8String(out, key);
            out.append(':');
            appendUtf8String(out, value);
        });
        out.append('}');
    }
    out.append('}');
    return out;
}

QByteArray encodeCanopyMetadata(const CanopyMetadataRecord &record)
{
    QByteArray out;
    out.append('{');
    bool firstAccount = true;
    for (const QString &account : record.accounts()) {
        if (!firstAccount)
            out.append(',');
        firstAccount = false;
        appendString(out, account);
        out.append(":{");
        bool first = true;
        record.forEach(account, [&](QByteArrayView key, const UploadedCanopyMetadata &value) {
            if (!first)
                out.append(',');
            first = false;
            appendUtf8String(out, key);
            out.append(':');
            appendMetadata(out, value);
        });
        out.append('}');
    }
    out.append('}');
    return out;
}

// Gives a line such as ["f","account","key","name.jpg"]. The letter is what applyLine goes by to
// choose the map, so the two have to agree.
QByteArray fingerprintLine(const QString &account, const QString &key, const QString &fileName)
{
    QByteArray line = lineStart('f', account, key);
    line.append(',');
    appendString(line, fileName);
    return line.append("]\n");
}

QByteArray originalLine(const QString &account, const QString &key, const QString &path)
{
    QByteArray line = lineStart('o', account, key);
    line.append(',');
    appendString(line, path);
    return line.append("]\n");
}

QByteArray metadataLine(const QString &account, const QString &key, const std::optional<UploadedCanopyMetadata> &record)
{
    QByteArray line = lineStart('c', account, key);
    // Without a record the line stops after the key, as in ["c","account","key"], and applyLine
    // takes that as a removal.
    if (record) {
        line.append(',');
        appendMetadata(line, *record);
    }
    return line.append("]\n");
}

// Reads the line to its end before touching a map, so a line cut off in the middle of a write
// returns false and changes nothing. The line feed at the end counts as white space and may be
// left on.
bool applyLine(QByteArrayView line, AccountRecordMaps &fingerprints, AccountRecordMaps &originals,
               CanopyMetadataRecord &metadata)
{
    JsonReader reader(line);
    QByteArray kind;
    QByteArray account;
    QByteArray key;
    if (!reader.consume('[') || !reader.string(kind) || !reader.consume(',') || !reader.string(account)
        || !reader.consume(',') || !reader.string(key))
        return false;
    // A comma after the key announces a value; without one the line removes the key.
    const bool hasValue = reader.consume(',');
    if (kind == "c") {
        UploadedCanopyMetadata record;
        if (hasValue && !readMetadata(reader, record))
            return false;
        if (!reader.consume(']') || !reader.atEnd())
            return false;
        const QString accountText = QString::fromUtf8(account);
        if (hasValue)
            metadata.insert(accountText, QString::fromUtf8(key), record);
        else
            metadata.remove(accountText, QString::fromUtf8(key));
        return true;
    }
    // A kind not known here is refused, not skipped in silence, so the caller learns that the line
    // was not applied.
    if (kind != "f" && kind != "o")
        return false;
    QByteArray value;
    if (hasValue && !reader.string(value))
        return false;
    if (!reader.consume(']') || !reader.atEnd())
        return false;
    AccountRecordMaps &maps = kind == "f" ? fingerprints : originals;
    // Looking the account up creates it when it is new, even for a removal, so an account with no
    // entries can remain in the map.
    UploadRecordMap &inner = maps[QString::fromUtf8(account)];
    if (hasValue)
        inner.insert(key, value);
    else
        inner.remove(key);
    return true;
}

} // namespace UploadRecords

} // namespace trovara
