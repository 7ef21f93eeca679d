#include "core/common/settings_ini.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringDecoder>
#include <QStringList>

namespace trovara::SettingsIni {

namespace {

// ---- writing

// The INI forms below are those QSettings writes, so that QSettings reads the file back as it
// would read its own.

bool isHexDigit(uint ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

void appendEscapedKey(const QString &key, QByteArray &out)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const QChar c : key) {
        uint ch = c.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += hex[ch / 16];
            out += hex[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(ch >> shift) & 0xF];
        }
    }
}

void appendEscapedString(const QString &text, QByteArray &out)
{
    // Binary forms keep their bytes as Latin-1 characters; text goes out as UTF-8.
    const bool utf8 = !(text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant("))
                        || text.startsWith(QLatin1String("@DateTime(")));
    const qsizetype start = out.size();
    bool needsQuotes = false;
    // A hexadecimal or octal escape reads every digit that follows it: a digit right after one is
    // escaped too.
    bool escapeNextIfDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uint ch = text.at(i).unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case 0:
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && !utf8)) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (utf8) {
                const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
                out += text.mid(i, pair ? 2 : 1).toUtf8();
                if (pair)
                    ++i;
            } else {
                out += char(ch);
            }
        }
    }
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

QString variantToString(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QStringLiteral("@ByteArray(") + QLatin1StringView(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            return QStringLiteral("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    default:
        break;
    }
    const bool dateTime = value.metaType().id() == QMetaType::QDateTime;
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        stream << value;
    }
    return (dateTime ? QStringLiteral("@DateTime(") : QStringLiteral("@Variant("))
        + QLatin1StringView(bytes.constData(), bytes.size()) + QLatin1Char(')');
}

void appendValue(const QVariant &value, QByteArray &out)
{
    const int type = value.metaType().id();
    if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
        const QVariantList list = value.toList();
        if (list.isEmpty()) {
            // An empty list reads back as no value, whose list is empty.
            out += "@Invalid()";
            return;
        }
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i != 0)
                out += ", ";
            appendEscapedString(variantToString(list.at(i)), out);
        }
        return;
    }
    appendEscapedString(variantToString(value), out);
}

} // namespace

QByteArray encode(const QMap<QString, QVariant> &values)
{
    QMap<QString, QList<QPair<QString, QVariant>>> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        if (slash < 0)
            sections[QString()].append({it.key(), it.value()});
        else
            sections[it.key().left(slash)].append({it.key().mid(slash + 1), it.value()});
    }
    QByteArray out;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (!out.isEmpty())
            out += '\n';
        out += '[';
        if (section.key().isEmpty())
            out += "General";
        else if (section.key().compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
            out += "%General";
        else
            appendEscapedKey(section.key(), out);
        out += "]\n";
        for (const auto &[key, value] : section.value()) {
            appendEscapedKey(key, out);
            out += '=';
            appendValue(value, out);
            out += '\n';
        }
    }
    return out;
}

namespace {

// ---- reading

// The classes of bytes a line is cut by.
enum : unsigned { kSpace = 0x1, kSpecial = 0x2 };

unsigned traits(char ch)
{
    switch (ch) {
    case '\t':
    case ' ':
        return kSpace;
    case '\n':
    case '\r':
        return kSpace | kSpecial;
    case '"':
    case ';':
    case '=':
    case '\\':
        return kSpecial;
    default:
        return 0;
    }
}

// The next logical line from `pos` on: leading white space and comment lines skipped, a newline
// inside quotes or after a backslash kept in it, a comment after it cut off. `equals` is where its
// first "=" outside quotes is, or -1. False at the end of the data.
bool nextLine(QByteArrayView data, qsizetype &pos, qsizetype &start, qsizetype &length, qsizetype &equals)
{
    const qsizetype size = data.size();
    bool inQuotes = false;
    equals = -1;
    start = pos;
    while (start < size && (traits(data[start]) & kSpace))
        ++start;
    qsizetype i = start;
    while (i < size) {
        char ch = data[i];
        while (!(traits(ch) & kSpecial)) {
            if (++i == size)
                goto done;
            ch = data[i];
        }
        ++i;
        if (ch == '=') {
            if (!inQuotes && equals == -1)
                equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char escaped = data[i++];
                if (i < size) {
                    const char next = data[i];
                    // A line ends with \n, \r, \r\n or \n\r.
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == start + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < size && (traits(data[i]) & kSpace))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        }
    }
done:
    pos = i;
    length = i - start;
    return length > 0;
}

// A key or section name: "\\" stands for "/", "%XX" and "%UXXXX" for the character of that code;
// anything else is UTF-8.
void appendUnescapedKey(QByteArrayView key, QString &result)
{
    const QString decoded = QString::fromUtf8(key);
    const qsizetype size = decoded.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar ch = decoded.at(i);
        if (ch == u'\\') {
            result += u'/';
            ++i;
            continue;
        }
        if (ch != u'%' || i == size - 1) {
            result += ch;
            ++i;
            continue;
        }
        qsizetype firstDigit = i + 1;
        int digits = 2;
        if (decoded.at(i + 1) == u'U') {
            ++firstDigit;
            digits = 4;
        }
        if (firstDigit + digits > size) {
            result += u'%';
            ++i;
            continue;
        }
        bool ok = false;
        const ushort code = QStringView(decoded).sliced(firstDigit, digits).toUShort(&ok, 16);
        if (!ok) {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(code);
        i = firstDigit + digits;
    }
}

void chopTrailingSpaces(QString &text, qsizetype limit)
{
    qsizetype n = text.size() - 1;
    while (n >= limit && (text.at(n) == u' ' || text.at(n) == u'\t'))
        text.truncate(n--);
}

bool isHex(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

int hexValue(char ch)
{
    return ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
}

// A value: C escapes, quoted parts (kept as they are) and commas outside quotes, which make it a
// list. White space around an unquoted part goes; an escaped character always stays. True for a
// list, whose items are then in `list`.
bool unescapeValue(QByteArrayView text, QString &value, QStringList &list)
{
    const qsizetype size = text.size();
    // One decoder for the whole value, as QSettings reads it: a character cut by an escape joins
    // the bytes after it, and one cut by the line's end is dropped.
    QStringDecoder utf8(QStringDecoder::Utf8);
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    qsizetype i = 0;
    // White space up to here is the value's own (escaped or quoted), never chopped.
    qsizetype chopLimit = 0;
    const auto skipSpaces = [&] {
        while (i < size && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        chopLimit = value.size();
    };
    // Reads the digits of a numeric escape, each `bits` wide, starting from `code`.
    const auto appendNumericEscape = [&](char16_t code, int bits, bool (*isDigit)(char)) {
        while (i < size && isDigit(text[i])) {
            code = char16_t((code << bits) + hexValue(text[i]));
            ++i;
        }
        value += QChar(code);
        chopLimit = value.size();
    };

    skipSpaces();
    while (i < size) {
        const char ch = text[i];
        if (ch == '\\') {
            ++i;
            if (i >= size)
                goto end;
            const char escaped = text[i++];
            static constexpr char codes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'},  {'n', '\n'},
                                                {'r', '\r'}, {'t', '\t'}, {'v', '\v'},  {'"', '"'},
                                                {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool coded = false;
            for (const auto &code : codes) {
                if (escaped == code[0]) {
                    value += QLatin1Char(code[1]);
                    coded = true;
                    break;
                }
            }
            if (coded) {
                chopLimit = value.size();
                continue;
            }
            if (escaped == 'x') {
                if (i >= size)
                    goto end;
                if (isHex(text[i])) {
                    appendNumericEscape(0, 4, isHex);
                    if (i >= size)
                        goto end;
                    continue;
                }
            } else if (escaped >= '0' && escaped <= '7') {
                appendNumericEscape(char16_t(escaped - '0'), 3, [](char c) { return c >= '0' && c <= '7'; });
                if (i >= size)
                    goto end;
                continue;
            } else if (escaped == '\n' || escaped == '\r') {
                if (i < size && (text[i] == '\n' || text[i] == '\r') && text[i] != escaped)
                    ++i;
            }
            // Any other escaped character is dropped.
            chopLimit = value.size();
        } else if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
        } else if (ch == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingSpaces(value, chopLimit);
            if (!isList) {
                isList = true;
                list.clear();
            }
            list.append(value);
            value.clear();
            quoted = false;
            ++i;
            skipSpaces();
        } else {
            qsizetype j = i + 1;
            while (j < size && text[j] != '\\' && text[j] != '"' && text[j] != ',')
                ++j;
            value += utf8(text.sliced(i, j - i));
            i = j;
        }
    }
    if (!quoted)
        chopTrailingSpaces(value, chopLimit);
end:
    if (isList)
        list.append(value);
    return isList;
}

// "@Rect(1 2 3 4)" gives 1, 2, 3 and 4.
QStringList splitArguments(const QString &text, qsizetype open)
{
    QStringList arguments;
    QString argument;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == u')') {
            arguments.append(argument);
        } else if (ch == u' ') {
            arguments.append(argument);
            argument.clear();
        } else {
            argument.append(ch);
        }
    }
    return arguments;
}

// The typed forms: "@ByteArray(…)", "@String(…)", "@Variant(…)", "@DateTime(…)", "@Rect(…)",
// "@Size(…)", "@Point(…)", "@Invalid()", and "@@" for a text that begins with "@".
QVariant toVariant(const QString &text)
{
    if (!text.startsWith(u'@'))
        return text;
    if (text.endsWith(u')')) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QStringView(text).sliced(11).chopped(1).toLatin1();
        if (text.startsWith(QLatin1String("@String(")))
            return QStringView(text).sliced(8).chopped(1).toString();
        if (text.startsWith(QLatin1String("@Variant(")) || text.startsWith(QLatin1String("@DateTime("))) {
            const bool dateTime = text.at(1) == u'D';
            QByteArray bytes = QStringView(text).sliced(dateTime ? 10 : 9).toLatin1();
            QDataStream stream(&bytes, QIODevice::ReadOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant value;
            stream >> value;
            return value;
        }
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QStringList a = splitArguments(text, 5);
            if (a.size() == 4)
                return QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
        } else if (text.startsWith(QLatin1String("@Size("))) {
            const QStringList a = splitArguments(text, 5);
            if (a.size() == 2)
                return QSize(a[0].toInt(), a[1].toInt());
        } else if (text.startsWith(QLatin1String("@Point("))) {
            const QStringList a = splitArguments(text, 6);
            if (a.size() == 2)
                return QPoint(a[0].toInt(), a[1].toInt());
        } else if (text == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    return text;
}

// A list is a list of texts unless an item has a typed form.
QVariant listToVariant(QStringList list)
{
    for (QString &item : list) {
        if (!item.startsWith(u'@'))
            continue;
        if (item.size() < 2 || item.at(1) != u'@') {
            QVariantList values;
            values.reserve(list.size());
            for (const QString &each : std::as_const(list))
                values.append(toVariant(each));
            return values;
        }
    }
    for (QString &item : list) {
        if (item.startsWith(QLatin1String("@@")))
            item.remove(0, 1);
    }
    return list;
}

// A key as QSettings looks it up: no slash at either end, none doubled.
QString normalizedKey(const QString &key)
{
    QString result;
    result.reserve(key.size());
    for (const QChar ch : key) {
        if (ch == u'/' && (result.isEmpty() || result.endsWith(u'/')))
            continue;
        result += ch;
    }
    if (result.endsWith(u'/'))
        result.chop(1);
    return result;
}

void readSection(const QString &prefix, QByteArrayView data, QMap<QString, QVariant> &values)
{
    qsizetype pos = 0;
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1;
    QStringList list;
    while (nextLine(data, pos, start, length, equals)) {
        if (equals == -1)
            continue;
        QString key = prefix;
        appendUnescapedKey(data.sliced(start, equals - start).trimmed(), key);
        QString value;
        const bool isList = unescapeValue(data.sliced(equals + 1, start + length - equals - 1), value, list);
        values.insert(key, isList ? listToVariant(list) : toVariant(value));
    }
}

} // namespace

QMap<QString, QVariant> decode(QByteArrayView data)
{

    // The sections by name, in name order; a name that comes back adds its lines to the first.
    QMap<QString, QByteArray> sections;
    QString section;
    qsizetype sectionStart = 0;
    // A byte order mark is passed over when the lines are cut, and left to the UTF-8 reading of the
    // first key after it.
    qsizetype pos = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1;
    const auto flush = [&] {
        QByteArray &lines = sections[section];
        if (!lines.isEmpty())
            lines.append('\n');
        lines.append(data.sliced(sectionStart, start - sectionStart));
    };
    while (nextLine(data, pos, start, length, equals)) {
        const QByteArrayView line = data.sliced(start, length);
        if (!line.startsWith('['))
            continue;
        flush();
        qsizetype close = line.indexOf(']');
        if (close < 0)
            close = length;
        const QByteArray name = line.sliced(1, close - 1).toByteArray().trimmed();
        section.clear();
        if (name.compare("general", Qt::CaseInsensitive) != 0) {
            if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.sliced(1));
            else
                appendUnescapedKey(name, section);
            section += u'/';
        }
        sectionStart = pos;
    }
    flush();

    QMap<QString, QVariant> parsed;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it)
        readSection(it.key(), it.value(), parsed);

    // Every key as listed, with the value found under its normalised form.
    QMap<QString, QVariant> values;
    for (auto it = parsed.cbegin(); it != parsed.cend(); ++it) {
        const QString lookup = normalizedKey(it.key());
        values.insert(it.key(), it.key().isEmpty() ? QVariant() : parsed.value(lookup));
    }
    return values;
}

} // namespace trovara::SettingsIni
