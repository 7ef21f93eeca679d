/*
 * Turns free text into bib keys and finds bib numbers in recognised lines. searchKey reduces text
 * to a key, shapeOf counts over that key and isValid judges the counts. Typed entries and
 * recognised lines each pass a pattern first and then this same chain, so both end up in one form
 * that can be compared directly. Apart from the two patterns, compiled once per thread, nothing is
 * kept between calls.
 */
#include "core/bib/bib_code.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

namespace trovara::BIBCode {

namespace {

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

char32_t firstScalar(const QString &text, qsizetype at)
{
    // The index must lie inside the text. A surrogate without its partner is returned as its own
    // code unit, which counts as neither letter nor number.
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(at + 1));
    return c.unicode();
}

// Alphabetic in the Unicode sense: letters, plus letter-like numbers such as Roman numerals.
bool isLetter(char32_t scalar)
{
    return QChar::isLetter(scalar) || QChar::category(scalar) == QChar::Number_Letter;
}

// Any numeric type: decimal digits, letter numbers and other numeric signs.
bool isNumber(char32_t scalar)
{
    return QChar::isNumber(scalar);
}

// Calls `visit(start, length)` for each user-perceived character.
template<typename Visit> void forEachCharacter(const QString &text, Visit visit)
{
    if (isAscii(text)) {
        // Only CR LF joins two ASCII characters, and neither is a letter or number.
        for (qsizetype i = 0; i < text.size(); ++i)
            visit(i, qsizetype(1));
        return;
    }
    // Outside ASCII a character may span several code units, such as a letter with a combining
    // accent, so the boundaries decide where each one ends.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            visit(start, end - start);
        start = end;
    }
}

const QRegularExpression &userEntryPattern()
{
    // Allows 2 to 16 characters, more than a key may have, because spaces and hyphens still drop
    // out later.
    thread_local const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9 -]{1,15}$"));
    return pattern;
}

// Unicode digit and space classes, as the platform's expression engine reads \d and \s.
const QRegularExpression &linePattern()
{
    // The lookarounds keep a match from being cut out of a longer run: eleven digits in a row give
    // no match at all. The separated forms come first, so "A 123" is read as one number and not as
    // "123".
    thread_local const QRegularExpression pattern(
        QStringLiteral(
            "(?<![A-Z0-9])(?:[A-Z]{1,3}[\\s-]*\\d{2,7}|\\d{2,7}[\\s-]*[A-Z]{1,3}|[A-Z0-9]{2,10})(?![A-Z0-9])"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QChar lookAlikeDigit(QChar c)
{
    switch (c.unicode()) {
    case u'O':
    case u'Q':
        return u'0';
    case u'I':
    case u'L':
        return u'1';
    case u'S':
        return u'5';
    case u'Z':
        return u'2';
    default:
        return c;
    }
}

} // namespace

bool isAmbiguousOCRLetter(QChar c)
{
    for (const char16_t letter : ambiguousOCRLetters) {
        // The array ends with the literal's terminating zero, which must not make a null character
        // count as a letter.
        if (letter != 0 && c.unicode() == letter)
            return true;
    }
    return false;
}

QString searchKey(const QString &text)
{
    const QString upper = text.toUpper();
    QString key;
    key.reserve(upper.size());
    if (isAscii(upper)) {
        for (const QChar c : upper) {
            const char16_t u = c.unicode();
            if ((u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
                key.append(c);
        }
        return key;
    }
    // The first scalar decides for the whole character, so an accent stays with its letter.
    forEachCharacter(upper, [&](qsizetype start, qsizetype length) {
        const char32_t scalar = firstScalar(upper, start);
        if (isLetter(scalar) || isNumber(scalar))
            key.append(QStringView(upper).mid(start, length));
    });
    return key;
}

KeyShape shapeOf(const QString &key)
{
    KeyShape shape;
    forEachCharacter(key, [&](qsizetype start, qsizetype length) {
        ++shape.length;
        const char32_t scalar = firstScalar(key, start);
        if (isNumber(scalar))
            ++shape.numbers;
        // Not an else: a Roman numeral sign counts as both number and letter, so the two counts
        // can add up to more than the length.
        if (isLetter(scalar)) {
            ++shape.letters;
            if (length != 1 || !isAmbiguousOCRLetter(key.at(start)))
                shape.onlyAmbiguousLetters = false;
        }
    });
    return shape;
}

bool isValid(const QString &text)
{
    // The text is reduced first, so raw text and finished keys get the same answer.
    const KeyShape shape = shapeOf(searchKey(text));
    if (shape.length < 2 || shape.length > 10 || shape.numbers == 0)
        return false;
    // "12345678" passes and "123456789" does not, while "A12345678" passes because of its letter.
    return shape.letters > 0 || shape.length <= 8;
}

std::optional<QString> normalizedUserEntry(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!userEntryPattern().match(trimmed).hasMatch())
        return std::nullopt;
    // The pattern alone is not enough: "A-" matches it but leaves the one-character key "A".
    QString key = searchKey(trimmed);
    if (!isValid(key))
        return std::nullopt;
    return key;
}

QList<BIBCodeReading> ocrCandidates(const QString &line)
{
    QList<BIBCodeReading> out;
    // The pattern knows capitals only, so the line is raised before matching.
    const QString upper = line.toUpper();
    const QRegularExpression &pattern = linePattern();
    if (!pattern.isValid())
        return out;
    QSet<QString> produced;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(upper);
    while (matches.hasNext()) {
        const QString read = matches.next().captured(0);
        const QString key = searchKey(read);
        if (!isValid(key) || produced.contains(key))
            continue;
        produced.insert(key);
        out.append({key, read, 1.0f});

        const KeyShape shape = shapeOf(key);
        // One letter outside the look-alike set, as in "B0S1", rules the alternative out.
        if (shape.letters == 0 || !shape.onlyAmbiguousLetters)
            continue;
        QString alternative = key;
        for (QChar &c : alternative)
            c = lookAlikeDigit(c);
        // "S123" also gives "5123". "OI1234567" gives no alternative, since "011234567" is nine
        // digits without a letter.
        if (alternative != key && isValid(alternative) && !produced.contains(alternative)) {
            produced.insert(alternative);
            out.append({alternative, QStringLiteral("OCR alternatif: ") + read, 0.65f});
        }
    }
    return out;
}

} // namespace trovara::BIBCode
