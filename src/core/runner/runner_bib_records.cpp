/*
 * Reduces bib text to its letters and numbers, decides whether the rest can be a bib, and grades a
 * recognised candidate as high confidence or not.
 */
#include "core/runner/runner_bib_records.h"

namespace trovara {

namespace {

bool isLetter(QChar c)
{
    return c.isLetter();
}

bool isNumber(QChar c)
{
    return c.isNumber();
}

} // namespace

QString BIBCode::searchKey(const QString &text)
{
    QString out;
    const QString upper = text.toUpper();
    for (const QChar c : upper) {
        if (isLetter(c) || isNumber(c))
            out.append(c);
    }
    return out;
}

bool BIBCode::isValid(const QString &text)
{
    const QString key = searchKey(text);
    if (key.size() < 2 || key.size() > 10)
        return false;
    const bool hasNumber = std::any_of(key.cbegin(), key.cend(), isNumber);
    if (!hasNumber)
        return false;
    const bool hasLetter = std::any_of(key.cbegin(), key.cend(), isLetter);
    // Numbers alone may have 8 characters, a mix with letters 10: "123456789" fails, "A123456789"
    // passes.
    return hasLetter || key.size() <= 8;
}

bool BIBNumberCandidate::isHighConfidence() const
{
    // Comes first, so neither confidence nor validity is checked for it.
    if (recognizedText == QLatin1String("Koreksi manual"))
        return true;
    if (recognizedText.startsWith(QLatin1String("OCR alternatif:")))
        return false;
    // Written as a negation so that NaN is refused as well.
    if (!(confidence >= 0.78f))
        return false;
    if (bibNumber.size() <= 2 || !BIBCode::isValid(bibNumber))
        return false;
    const QString key = BIBCode::searchKey(bibNumber);
    bool anyLetter = false;
    for (const QChar c : key) {
        if (!isLetter(c))
            continue;
        anyLetter = true;
        if (!BIBCode::ambiguousOCRLetters.contains(c))
            return true;
    }
    if (!anyLetter)
        return true;
    // Reached when every letter is an ambiguous one: "S12" needs this stricter test, "B12" has
    // already passed at 0.78.
    return confidence >= 0.92f && appearances >= 2;
}

} // namespace trovara
