/*
 * Orders file names naturally and brings paths into one comparable form. compareFileNames walks
 * two names side by side, while sortKey turns one name into text whose plain comparison follows
 * the same rules. A change to the digit or letter handling of one therefore has to be made in the
 * other too.
 */
#include "core/upload/queue_order.h"

#include <QDir>

namespace trovara::QueueOrder {

namespace {

// ASCII digits only: QChar::isDigit also accepts digits of other scripts, whose code units do not
// compare by value with these.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

int compareFileNames(const QString &a, const QString &b)
{
    const qsizetype na = a.size();
    const qsizetype nb = b.size();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < na && j < nb) {
        const QChar ca = a.at(i);
        const QChar cb = b.at(j);
        if (isDigit(ca) && isDigit(cb)) {
            // Compare the runs by value: skip leading zeros, then the longer run is larger.
            qsizetype si = i;
            qsizetype sj = j;
            while (si < na && a.at(si) == QLatin1Char('0'))
                ++si;
            while (sj < nb && b.at(sj) == QLatin1Char('0'))
                ++sj;
            qsizetype ei = si;
            qsizetype ej = sj;
            while (ei < na && isDigit(a.at(ei)))
                ++ei;
            while (ej < nb && isDigit(b.at(ej)))
                ++ej;
            const qsizetype la = ei - si;
            const qsizetype lb = ej - sj;
            // IMG_2 against IMG_10: the runs "2" and "10" have lengths 1 and 2, so the result is
            // -1. No run is converted to a number, so a long one cannot overflow.
            if (la != lb)
                return la < lb ? -1 : 1;
            for (qsizetype k = 0; k < la; ++k) {
                const ushort da = a.at(si + k).unicode();
                const ushort db = b.at(sj + k).unicode();
                if (da != db)
                    return da < db ? -1 : 1;
            }
            // The runs are equal by value, as "007" and "7" are, so the names are still tied and
            // the walk goes on behind both runs.
            i = ei;
            j = ej;
            continue;
        }
        const char16_t fa = ca.isLetter() ? ca.toCaseFolded().unicode() : ca.unicode();
        const char16_t fb = cb.isLetter() ? cb.toCaseFolded().unicode() : cb.unicode();
        if (fa != fb)
            return fa < fb ? -1 : 1;
        ++i;
        ++j;
    }
    // Everything compared so far was equal, so the name with text left over sorts later: "a1"
    // comes before "a1b".
    if (i < na)
        return 1;
    if (j < nb)
        return -1;
    return 0;
}

QString sortKey(const QString &name)
{
    QString key;
    key.reserve(name.size() + 8);
    const qsizetype n = name.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = name.at(i);
        if (!isDigit(c)) {
            key.append(c.isLetter() ? c.toCaseFolded() : c);
            ++i;
            continue;
        }
        qsizetype start = i;
        while (start < n && name.at(start) == QLatin1Char('0'))
            ++start;
        qsizetype end = start;
        while (end < n && isDigit(name.at(end)))
            ++end;
        // '0' sorts against any other character as every digit does; the length then orders
        // runs by value before their digits are compared.
        key.append(QLatin1Char('0'));
        // "IMG_2" becomes "img_0", the character of value 1, "2"; "IMG_010" becomes "img_0", the
        // character of value 2, "10". The length character decides, so IMG_2 comes first.
        key.append(QChar(char16_t(end - start)));
        key.append(QStringView(name).mid(start, end - start));
        i = end;
    }
    return key;
}

QString standardizedPath(const QString &path)
{
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(path);
}

QString standardizedPath(const QUrl &fileURL)
{
    return standardizedPath(fileURL.isLocalFile() ? fileURL.toLocalFile() : fileURL.path());
}

} // namespace trovara::QueueOrder
