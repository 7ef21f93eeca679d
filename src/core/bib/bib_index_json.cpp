/*
 * Writes bib records as a compact JSON array and reads them back without building a document tree.
 * Writing appends straight to one byte array, key by key. Reading runs a single cursor over the
 * bytes: the typed readers peek at the next value, take it or skip it whole, and fill the record
 * in place. Two kinds of failure stay apart throughout: a false return means the JSON itself is
 * broken and ends the read, while the valid flag drops one record and lets the read go on.
 */
#include "core/bib/bib_index_json.h"

#include "core/bib/bib_dates.h"

#include <QDate>
#include <QTime>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace trovara::BIBIndexJson {

namespace {

// ---- writing

void appendString(QByteArray &out, const QString &text)
{
    // Plain bytes are copied in runs: the run is flushed when a byte needs an escape and starts
    // again after it. Text without escapes therefore costs a single append.
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    const char *run = utf8.constData();
    const char *const end = run + utf8.size();
    for (const char *p = run; p < end; ++p) {
        // Unsigned, so the bytes of multi-byte UTF-8 characters do not compare as below 0x20; they
        // pass through unescaped.
        const auto c = static_cast<unsigned char>(*p);
        const char *escape = nullptr;
        // Holds a backslash, "u", four hex digits and the terminator, seven bytes in all.
        char unicode[8];
        switch (c) {
        case '"':
            escape = "\\\"";
            break;
        case '\\':
            escape = "\\\\";
            break;
        // JSON permits a slash with or without the backslash; unescape takes it off again.
        case '/':
            escape = "\\/";
            break;
        case '\b':
            escape = "\\b";
            break;
        case '\f':
            escape = "\\f";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '\t':
            escape = "\\t";
            break;
        default:
            if (c < 0x20) {
                std::snprintf(unicode, sizeof unicode, "\\u%04x", c);
                escape = unicode;
            }
        }
        if (!escape)
            continue;
        out.append(run, p - run);
        out += escape;
        run = p + 1;
    }
    out.append(run, end - run);
    out += '"';
}

void appendDate(QByteArray &out, const QDateTime &time)
{
    // Gives the form that BIBDates::parseISO8601 reads back, with the quotes already around it.
    const QDateTime utc = BIBDates::wholeSeconds(time).toUTC();
    const QDate date = utc.date();
    const QTime clock = utc.time();
    char text[40];
    const int n = std::snprintf(text, sizeof text, "\"%04d-%02d-%02dT%02d:%02d:%02dZ\"", date.year(), date.month(),
                                date.day(), clock.hour(), clock.minute(), clock.second());
    out.append(text, n);
}

void appendInteger(QByteArray &out, qint64 value)
{
    // The longest value, the lowest qint64, takes 20 characters with its sign.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr - text);
}

// The shortest text that reads back as the same single-precision value.
void appendConfidence(QByteArray &out, float value)
{
    if (!std::isfinite(value))
        value = 0; // JSON has no such number, and the record must stay readable
    char text[32];
    // The float overload matters: 0.9f is written as 0.9, where widening to double first would
    // give a long tail of digits. Very small values may come out with an exponent, which
    // Parser::number accepts.
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr - text);
}

template<typename T, typename Append>
void optional(QByteArray &out, const char *key, const std::optional<T> &value, Append append)
{
    // An empty value leaves the key out instead of writing null. The trailing comma is valid only
    // because a required key follows every group of optional ones, with uploadedAt closing the
    // record.
    if (!value)
        return;
    out += key;
    append(out, *value);
    out += ',';
}

void appendRecord(QByteArray &out, const BIBAnalysisRecord &r)
{
    // Keys in sorted order; each optional one carries its trailing comma.
    out += '{';
    optional(out, "\"analyzedAt\":", r.analyzedAt, appendDate);
    out += "\"candidates\":[";
    for (qsizetype i = 0; i < r.candidates.size(); ++i) {
        // The keys inside a candidate are sorted too, while the candidates keep their list order.
        const BIBNumberCandidate &c = r.candidates[i];
        if (i > 0)
            out += ',';
        out += "{\"appearances\":";
        appendInteger(out, c.appearances);
        out += ",\"bibNumber\":";
        appendString(out, c.bibNumber);
        out += ",\"confidence\":";
        appendConfidence(out, c.confidence);
        out += ",\"recognizedText\":";
        appendString(out, c.recognizedText);
        out += '}';
    }
    out += "],";
    optional(out, "\"faceIndexedAt\":", r.faceIndexedAt, appendDate);
    optional(out, "\"faceIndexedEventSlug\":", r.faceIndexedEventSlug, appendString);
    optional(out, "\"fileModifiedAt\":", r.fileModifiedAt, appendDate);
    out += "\"fileName\":";
    appendString(out, r.fileName);
    out += ",\"filePath\":";
    appendString(out, r.filePath);
    out += ",\"fileSize\":";
    appendInteger(out, r.fileSize);
    out += ",\"id\":";
    appendString(out, r.id);
    // Written by hand, because the optional keys that follow bring only a trailing comma and may
    // all be missing.
    out += ',';
    optional(out, "\"message\":", r.message, appendString);
    optional(out, "\"previewURL\":", r.previewURL, appendString);
    optional(out, "\"remoteID\":", r.remoteID, appendString);
    optional(out, "\"remoteURL\":", r.remoteURL, appendString);
    optional(out, "\"runnerEventSlug\":", r.runnerEventSlug, appendString);
    out += "\"status\":";
    appendString(out, rawValue(r.status));
    out += ',';
    optional(out, "\"treeName\":", r.treeName, appendString);
    out += "\"uploadedAt\":";
    appendDate(out, r.uploadedAt);
    out += '}';
}

// ---- reading

// A JSON reader over the bytes that fills records as it goes: no document tree in between.
// Structural faults end the whole read; a value of the wrong type only spoils its record.
class Parser
{
public:
    explicit Parser(const QByteArray &bytes)
        : m_begin(bytes.constData())
        , m_p(bytes.constData())
        , m_end(bytes.constData() + bytes.size())
    { }
    // It keeps pointers into the bytes: a temporary would leave them dangling.
    explicit Parser(QByteArray &&) = delete;

    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    bool fail(const char *why)
    {
        // The first fault wins, so callers further out may fail again without hiding where it
        // began. The position is a byte offset. Returning false lets a caller fail and return in
        // one statement.
        if (m_error.isEmpty())
            m_error = QString::fromUtf8(why) + QStringLiteral(" pada posisi ") + QString::number(m_p - m_begin);
        return false;
    }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    char peek()
    {
        // Steps over white space but not over the character it returns. The end of input shows as
        // '\0', so callers can switch on the result without a separate end check.
        skipSpace();
        return m_p < m_end ? *m_p : '\0';
    }

    bool atEnd()
    {
        skipSpace();
        return m_p >= m_end;
    }

    bool consume(char c)
    {
        // On a mismatch only white space has been passed, so the caller can go on to try another
        // character.
        if (peek() != c)
            return false;
        ++m_p;
        return true;
    }

    bool expect(char c)
    {
        // Consume has already skipped white space, so the cursor stands at the end or on the
        // offending character, and the message is chosen from that.
        return consume(c) || fail(m_p >= m_end ? "berakhir sebelum waktunya" : "karakter tak terduga");
    }

    // The bytes between the quotes; `escaped` when they hold a backslash.
    bool stringSpan(std::string_view &span, bool &escaped)
    {
        // Leaves the span undecoded, pointing into the input, so that the callers decide whether a
        // string has to be built. Escapes are not checked here; that is left to unescape.
        if (!expect('"'))
            return false;
        const char *start = m_p;
        escaped = false;
        while (m_p < m_end && *m_p != '"') {
            if (*m_p == '\\') {
                escaped = true;
                if (m_end - m_p < 2)
                    break;
                // The character after a backslash is stepped over unseen, so an escaped quote does
                // not end the text: for "a\"b" the span is a\"b.
                ++m_p;
            }
            ++m_p;
        }
        if (m_p >= m_end)
            return fail("teks tidak ditutup");
        span = std::string_view(start, size_t(m_p - start));
        ++m_p;
        return true;
    }

    bool string(QString &out)
    {
        std::string_view span;
        bool escaped = false;
        if (!stringSpan(span, escaped))
            return false;
        // Without a backslash the bytes are plain UTF-8 and convert in one step.
        if (!escaped) {
            out = QString::fromUtf8(span.data(), qsizetype(span.size()));
            return true;
        }
        return unescape(span, out);
    }

    // The same text once for every record that repeats it (folder names, events, messages): one
    // shared string instead of one allocation per record.
    bool sharedString(QString &out)
    {
        std::string_view span;
        bool escaped = false;
        if (!stringSpan(span, escaped))
            return false;
        // Decoded text bypasses the cache, whose keys are the raw bytes.
        if (escaped)
            return unescape(span, out);
        const auto found = m_shared.find(span);
        if (found != m_shared.end()) {
            out = found->second;
            return true;
        }
        out = QString::fromUtf8(span.data(), qsizetype(span.size()));
        // The cap bounds the memory when the texts turn out to differ. Texts already stored go on
        // being shared after it is reached.
        if (m_shared.size() < 4096)
            m_shared.emplace(span, out);
        return true;
    }

    bool number(double &value, bool &integral, qint64 &integer)
    {
        // Checks the JSON number grammar by hand and converts only afterwards. With integral true,
        // the exact value is in integer; otherwise only value counts.
        skipSpace();
        const char *start = m_p;
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        const char *digits = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        // Rejects a lone minus sign and leading zeros such as 07, but takes a single 0.
        if (m_p == digits || (*digits == '0' && m_p - digits > 1))
            return fail("angka tidak sah");
        integral = true;
        if (m_p < m_end && *m_p == '.') {
            integral = false;
            const char *fraction = ++m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            if (m_p == fraction)
                return fail("angka tidak sah");
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            integral = false;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            const char *exponent = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            if (m_p == exponent)
                return fail("angka tidak sah");
        }
        // An integer too large for qint64, such as 9223372036854775808, falls through to the
        // double below and is no longer marked integral.
        if (integral && std::from_chars(start, m_p, integer).ec == std::errc()) {
            value = double(integer);
            return true;
        }
        integral = false;
        // strtod needs terminated text, and the input may go on right after the number, so the
        // digits are copied out first.
        value = std::strtod(std::string(start, size_t(m_p - start)).c_str(), nullptr);
        return true;
    }

    bool literal(std::string_view word)
    {
        skipSpace();
        // The length is compared first so that the view stays inside the input. What follows the
        // word is not looked at; the caller's check for a comma or bracket meets it next.
        if (size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            return fail("karakter tak terduga");
        m_p += word.size();
        return true;
    }

    bool skipValue(int depth = 0)
    {
        // Nesting recurses, so without a limit deeply nested input could exhaust the stack.
        if (depth > 64)
            return fail("terlalu dalam");
        switch (peek()) {
        case '"': {
            std::string_view span;
            bool escaped;
            return stringSpan(span, escaped);
        }
        case '{':
            // Peek has already placed the cursor on the bracket, so it can be stepped over
            // directly.
            ++m_p;
            if (consume('}'))
                return true;
            do {
                std::string_view key;
                bool escaped;
                if (!stringSpan(key, escaped) || !expect(':') || !skipValue(depth + 1))
                    return false;
            } while (consume(','));
            return expect('}');
        case '[':
            ++m_p;
            if (consume(']'))
                return true;
            // After a comma another value must follow, so "[1,]" fails: the closing bracket is
            // taken for a number and refused.
            do {
                if (!skipValue(depth + 1))
                    return false;
            } while (consume(','));
            return expect(']');
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        case '\0':
            return fail("berakhir sebelum waktunya");
        // Whatever starts no other kind of value is tried as a number, which reports the fault if
        // it is none.
        default: {
            double value;
            bool integral;
            qint64 integer;
            return number(value, integral, integer);
        }
        }
    }

    // The text of a string span that holds escapes.
    bool unescape(std::string_view span, QString &out)
    {
        out.clear();
        // Enough for the whole text: escapes shrink when decoded, and UTF-8 never takes fewer
        // bytes than UTF-16 takes units.
        out.reserve(qsizetype(span.size()));
        size_t run = 0;
        for (size_t i = 0; i < span.size(); ++i) {
            if (span[i] != '\\')
                continue;
            // Cutting here cannot split a character, since a backslash byte never occurs inside a
            // multi-byte UTF-8 sequence.
            out += QString::fromUtf8(span.data() + run, qsizetype(i - run));
            // The cursor is already behind the closing quote, so a fault found while decoding is
            // reported at that position and not at the escape.
            if (++i >= span.size())
                return fail("teks tidak sah");
            switch (span[i]) {
            case '"':
            case '\\':
            case '/':
                out += QLatin1Char(span[i]);
                break;
            case 'b':
                out += QLatin1Char('\b');
                break;
            case 'f':
                out += QLatin1Char('\f');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'u': {
                // The last hex digit sits at i + 4, which must still be inside the span.
                if (i + 4 >= span.size())
                    return fail("teks tidak sah");
                int code = 0;
                for (size_t k = 1; k <= 4; ++k) {
                    const int v = hexValue(span[i + k]);
                    if (v < 0)
                        return fail("teks tidak sah");
                    code = code * 16 + v;
                }
                // UTF-16 code units as written; a pair of them makes one character again.
                out += QChar(char16_t(code));
                // Stops on the last digit; the loop's own step moves past it.
                i += 4;
                break;
            }
            default:
                return fail("teks tidak sah");
            }
            run = i + 1;
        }
        out += QString::fromUtf8(span.data() + run, qsizetype(span.size() - run));
        return true;
    }

private:
    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        // Tells the caller that this is no hex digit; 0 could not, being a valid value.
        return -1;
    }

    // Kept only to turn the cursor into a position for error messages.
    const char *m_begin;
    // The next unread byte. It moves forward only, so nothing is read twice.
    const char *m_p;
    const char *m_end;
    // Empty until the first fault.
    QString m_error;
    // The keys are views into the input, so the bytes must outlive this map as well as the cursor.
    std::unordered_map<std::string_view, QString> m_shared;
};

// What one value turned out to be, for the typed reads below.
enum class Read { ok, absent, wrongType, broken };

// Broken means the cursor can no longer be relied on and the whole read must end. After the other
// three results the value has been consumed and reading can go on with the next key.
Read readString(Parser &parser, QString &out, bool shared = false)
{
    const char next = parser.peek();
    if (next == 'n')
        return parser.literal("null") ? Read::absent : Read::broken;
    // Skipping the unexpected value whole, even an object or array, is what limits the damage to
    // one record.
    if (next != '"')
        return parser.skipValue() ? Read::wrongType : Read::broken;
    return (shared ? parser.sharedString(out) : parser.string(out)) ? Read::ok : Read::broken;
}

Read readNumber(Parser &parser, double &value, bool &integral, qint64 &integer)
{
    const char next = parser.peek();
    if (next == 'n')
        return parser.literal("null") ? Read::absent : Read::broken;
    // A JSON number starts with a minus sign or a digit; other values are skipped and reported as
    // the wrong type.
    if (next != '-' && (next < '0' || next > '9'))
        return parser.skipValue() ? Read::wrongType : Read::broken;
    return parser.number(value, integral, integer) ? Read::ok : Read::broken;
}

// An integer, also when written as 3.0 or 3e2, as the platform's decoder takes it.
std::optional<qint64> wholeNumber(double value, bool integral, qint64 integer)
{
    if (integral)
        return integer;
    // 3.0 gives 3, while 2.5 gives none. The bound lies just below the qint64 limit of about
    // 9.22e18, so the cast that follows stays in range.
    if (!std::isfinite(value) || value != std::floor(value) || std::fabs(value) > 9.2e18)
        return std::nullopt;
    return qint64(value);
}

// Reads one object of the given shape; `field(key, valid)` reads the value of each key and returns
// false on a structural fault. Unknown keys are skipped.
template<typename Field> bool readObject(Parser &parser, Field field)
{
    if (!parser.expect('{'))
        return false;
    if (parser.consume('}'))
        return true;
    do {
        // A repeated key reaches the field callback again, so a later good value overwrites an
        // earlier one.
        std::string_view key;
        bool escaped = false;
        if (!parser.stringSpan(key, escaped))
            return false;
        // Declared outside the branch because key may point into it until the callback has
        // returned.
        QByteArray decodedKey;
        if (escaped) {
            // Rare: decode, then compare as UTF-8 like the others.
            QString text;
            if (!parser.unescape(key, text))
                return false;
            decodedKey = text.toUtf8();
            key = std::string_view(decodedKey.constData(), size_t(decodedKey.size()));
        }
        if (!parser.expect(':') || !field(key))
            return false;
    } while (parser.consume(','));
    return parser.expect('}');
}

// Reads a candidate; false on a structural fault. `valid` turns false when the candidate does not
// read as one.
bool readCandidate(Parser &parser, BIBNumberCandidate &candidate, bool &valid)
{
    // One bit per key: 1 bibNumber, 2 recognizedText, 4 confidence, 8 appearances.
    unsigned seen = 0;
    const bool read = readObject(parser, [&](std::string_view key) {
        Read result = Read::ok;
        if (key == "bibNumber" || key == "recognizedText") {
            QString &target = key == "bibNumber" ? candidate.bibNumber : candidate.recognizedText;
            result = readString(parser, target);
            // Set even when the text did not read, because the result check below already marks
            // that candidate as invalid.
            seen |= key == "bibNumber" ? 1u : 2u;
        } else if (key == "confidence" || key == "appearances") {
            double value = 0;
            bool integral = false;
            qint64 integer = 0;
            result = readNumber(parser, value, integral, integer);
            if (result == Read::ok && key == "confidence") {
                candidate.confidence = float(value);
                seen |= 4u;
            } else if (result == Read::ok) {
                const auto whole = wholeNumber(value, integral, integer);
                if (whole) {
                    candidate.appearances = *whole;
                    seen |= 8u;
                } else {
                    result = Read::wrongType;
                }
            }
        } else {
            return parser.skipValue();
        }
        if (result == Read::broken)
            return false;
        // Null counts as a failure here too: a candidate has no optional keys.
        if (result != Read::ok)
            valid = false;
        return true;
    });
    // 15 is all four bits, so a missing key is caught here although nothing failed to read.
    if (seen != 15u)
        valid = false;
    // Most readings are the number itself: keep one string for both.
    if (candidate.recognizedText == candidate.bibNumber)
        candidate.recognizedText = candidate.bibNumber;
    return read;
}

bool readCandidates(Parser &parser, QList<BIBNumberCandidate> &candidates, bool &valid)
{
    // Null and other non-arrays spoil the record, but are skipped so that its remaining keys can
    // be read.
    if (parser.peek() != '[') {
        valid = false;
        return parser.skipValue();
    }
    parser.expect('[');
    // A repeated key replaces the earlier list instead of adding to it.
    candidates.clear();
    if (parser.consume(']'))
        return true;
    do {
        if (parser.peek() != '{') {
            valid = false;
            if (!parser.skipValue())
                return false;
            // In a do-while loop this jumps to the condition, which consumes the comma before the
            // next element.
            continue;
        }
        BIBNumberCandidate candidate;
        // The flag belongs to the record, so one bad candidate drops the whole record and not just
        // itself.
        if (!readCandidate(parser, candidate, valid))
            return false;
        candidates.append(std::move(candidate));
    } while (parser.consume(','));
    return parser.expect(']');
}

bool readRecord(Parser &parser, BIBAnalysisRecord &record, bool &valid)
{
    // One bit per key that a record must have. Optional keys have none, so their absence goes
    // unnoticed.
    enum : unsigned {
        kId = 1,
        kFileName = 2,
        kFilePath = 4,
        kUploadedAt = 8,
        kFileSize = 16,
        kStatus = 32,
        kCandidates = 64
    };
    unsigned seen = 0;
    // Null is as bad as a wrong type here. The return value reports structural faults alone; a
    // spoiled record is still read to its end, because the cursor has to reach the next one.
    auto requiredText = [&](QString &target, unsigned bit) {
        const Read result = readString(parser, target);
        if (result == Read::ok)
            seen |= bit;
        else if (result != Read::broken)
            valid = false;
        return result != Read::broken;
    };
    // Null and a missing key both leave the field empty; any other type that is not text spoils
    // the record.
    auto optionalText = [&](std::optional<QString> &target, bool shared = false) {
        QString text;
        const Read result = readString(parser, text, shared);
        if (result == Read::ok)
            target = std::move(text);
        else if (result == Read::absent)
            target.reset();
        else if (result == Read::wrongType)
            valid = false;
        return result != Read::broken;
    };
    auto date = [&](std::optional<QDateTime> &target, bool required) {
        QString text;
        const Read result = readString(parser, text);
        if (result == Read::broken)
            return false;
        // Null clears an optional date. For a required one it falls through, finds no date and
        // spoils the record.
        if (result == Read::absent && !required) {
            target.reset();
            return true;
        }
        // Text that is no ISO 8601 date gives none as well, and so marks the record invalid even
        // for an optional key.
        target = result == Read::ok ? BIBDates::parseISO8601(text) : std::nullopt;
        if (!target)
            valid = false;
        return true;
    };
    // The record holds a plain date, while the helper fills an optional, so the value is parked
    // here and copied over at the end.
    std::optional<QDateTime> uploadedAt;
    const bool read = readObject(parser, [&](std::string_view key) {
        if (key == "id")
            return requiredText(record.id, kId);
        if (key == "fileName")
            return requiredText(record.fileName, kFileName);
        if (key == "filePath")
            return requiredText(record.filePath, kFilePath);
        // Read without sharing, so that these values do not use up the limited places in the
        // shared texts.
        if (key == "remoteURL")
            return optionalText(record.remoteURL);
        if (key == "previewURL")
            return optionalText(record.previewURL);
        if (key == "remoteID")
            return optionalText(record.remoteID);
        if (key == "treeName")
            return optionalText(record.treeName, true);
        if (key == "runnerEventSlug")
            return optionalText(record.runnerEventSlug, true);
        if (key == "message")
            return optionalText(record.message, true);
        if (key == "faceIndexedEventSlug")
            return optionalText(record.faceIndexedEventSlug, true);
        if (key == "uploadedAt") {
            // Set before the value is read; a date that fails clears the valid flag instead.
            seen |= kUploadedAt;
            return date(uploadedAt, true);
        }
        if (key == "analyzedAt")
            return date(record.analyzedAt, false);
        if (key == "fileModifiedAt")
            return date(record.fileModifiedAt, false);
        if (key == "faceIndexedAt")
            return date(record.faceIndexedAt, false);
        if (key == "fileSize") {
            double value = 0;
            bool integral = false;
            qint64 integer = 0;
            const Read result = readNumber(parser, value, integral, integer);
            if (result == Read::broken)
                return false;
            // Goes through wholeNumber, so a size written as 3e2 reads as 300, while a fraction or
            // an out-of-range size spoils the record.
            const auto whole = result == Read::ok ? wholeNumber(value, integral, integer) : std::nullopt;
            if (whole) {
                record.fileSize = *whole;
                seen |= kFileSize;
            } else {
                valid = false;
            }
            return true;
        }
        if (key == "status") {
            QString text;
            const Read result = readString(parser, text, true);
            if (result == Read::broken)
                return false;
            // A status name that is not known spoils this record but not the file.
            const auto status = result == Read::ok ? fromRawValue<BIBAnalysisStatus>(text) : std::nullopt;
            if (status) {
                record.status = *status;
                seen |= kStatus;
            } else {
                valid = false;
            }
            return true;
        }
        if (key == "candidates") {
            seen |= kCandidates;
            return readCandidates(parser, record.candidates, valid);
        }
        // Keys not listed above are dropped, so they are gone once the records are encoded again.
        return parser.skipValue();
    });
    if (uploadedAt)
        record.uploadedAt = *uploadedAt;
    // 127 is all seven bits together.
    if (seen != 127u)
        valid = false;
    // True even for a spoiled record, so the caller must look at valid as well before it keeps the
    // result.
    return read;
}

} // namespace

QByteArray encode(const QList<BIBAnalysisRecord> &records)
{
    QByteArray out;
    // Room for 900 bytes a record and the two brackets, to avoid repeated regrowth; larger records
    // still fit, as the array grows when needed. No records give "[]".
    out.reserve(records.size() * 900 + 2);
    out += '[';
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i > 0)
            out += ',';
        appendRecord(out, records[i]);
    }
    out += ']';
    return out;
}

Decoded decode(const QByteArray &bytes)
{
    Decoded decoded;
    Parser parser(bytes);
    // Collected apart from the result, so that a structural fault late in the input returns no
    // records instead of the first few.
    QList<BIBAnalysisRecord> records;
    int unreadable = 0;
    int total = 0;
    auto fail = [&] {
        decoded.structuralError = parser.error();
        return decoded;
    };
    if (!parser.expect('['))
        return fail();
    if (!parser.consume(']')) {
        do {
            // Counted before the element is read, so the total includes the ones left out: a good
            // record followed by a 5 gives total 2, unreadable 1 and one record.
            ++total;
            if (parser.peek() != '{') {
                ++unreadable;
                if (!parser.skipValue())
                    return fail();
                // Jumps to the loop condition, which still has to consume the comma.
                continue;
            }
            BIBAnalysisRecord record;
            bool valid = true;
            if (!readRecord(parser, record, valid))
                return fail();
            // A spoiled record is counted and dropped, and the loop goes on with the next.
            if (valid)
                records.append(std::move(record));
            else
                ++unreadable;
        } while (parser.consume(','));
        if (!parser.expect(']'))
            return fail();
    }
    // White space may follow the list; anything else makes the whole input unreadable, even though
    // each record in it was read.
    if (!parser.atEnd()) {
        parser.fail("ada sisa setelah daftar");
        return fail();
    }
    decoded.records = std::move(records);
    decoded.unreadableRecords = unreadable;
    decoded.totalRecords = total;
    return decoded;
}

} // namespace trovara::BIBIndexJson
