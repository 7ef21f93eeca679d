#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace trovara {

// One bib number read out of a line of text: its key, the text it came from and how much of the
// line's confidence it keeps (look-alike alternatives keep less).
struct BIBCodeReading
{
    QString bibNumber;
    QString recognizedText;
    float confidenceMultiplier = 1.0f;

    bool operator==(const BIBCodeReading &) const = default;
};

// The rules the whole bib subsystem shares: bib numbers are stored, compared, searched and
// published only as search keys (upper-case letters and digits). Pure functions, any thread.
namespace BIBCode {

// The letters text recognition confuses with digits.
inline constexpr char16_t ambiguousOCRLetters[] = u"OQILSZ";
bool isAmbiguousOCRLetter(QChar c);

// Upper-cases the text and keeps its letters and numbers only ("bib-0123" gives "BIB0123").
QString searchKey(const QString &text);

// 2 to 10 characters with at least one number; digits alone only up to 8.
bool isValid(const QString &text);

// What the photographer typed, as a key, or none when it is no bib number.
std::optional<QString> normalizedUserEntry(const QString &text);

// Every bib number on one recognised line, each followed by its look-alike alternative where
// the number's letters could all be misread digits.
QList<BIBCodeReading> ocrCandidates(const QString &line);

// Counts over a search key, by user-perceived characters.
struct KeyShape
{
    int length = 0;
    int letters = 0;
    int numbers = 0;
    bool onlyAmbiguousLetters = true; // true when there is no letter at all
};
KeyShape shapeOf(const QString &key);

} // namespace BIBCode
} // namespace trovara
