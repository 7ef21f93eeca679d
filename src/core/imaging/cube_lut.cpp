/*
 * Reads the text of a cube colour table into a CubeLUT, applies such a table to an image and
 * writes single table lines. fromData cuts the bytes into lines and the lines into pieces, and the
 * local helpers judge each piece as a keyword, a size or a number. Lines it can't use are skipped,
 * so a damaged table shows up only in the final count of values against the declared size. The
 * actual colour mapping is done by DevelopFilters.
 */
#include "core/imaging/cube_lut.h"

#include "core/imaging/develop_filters.h"

#include <QUtf8StringView>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>

namespace trovara {

namespace {

using Byte = unsigned char;

// Length of the line break starting at p (LF, VT, FF, CR, NEL, LS, PS), or 0.
inline int lineBreakLength(const Byte *p, const Byte *end)
{
    const Byte c = *p;
    if (c >= 0x0A && c <= 0x0D)
        return 1;
    if (c == 0xC2 && end - p >= 2 && p[1] == 0x85)
        return 2;
    if (c == 0xE2 && end - p >= 3 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9))
        return 3;
    return 0;
}

// Length of the white-space character starting at p (tab, space and the Unicode space separators), or 0.
inline int spaceLength(const Byte *p, const Byte *end)
{
    const Byte c = *p;
    if (c == ' ' || c == '\t')
        return 1;
    if (c < 0x80)
        return 0;
    const auto n = end - p;
    if (c == 0xC2 && n >= 2 && p[1] == 0xA0)
        return 2;
    if (c == 0xE1 && n >= 3 && p[1] == 0x9A && p[2] == 0x80)
        return 3;
    // The third byte of valid UTF-8 is at least 0x80, so this takes U+2000 to U+200A, plus U+202F.
    // The zero-width space U+200B is not a separator here.
    if (c == 0xE2 && n >= 3 && p[1] == 0x80 && (p[2] <= 0x8A || p[2] == 0xAF))
        return 3;
    if (c == 0xE2 && n >= 3 && p[1] == 0x81 && p[2] == 0x9F)
        return 3;
    if (c == 0xE3 && n >= 3 && p[1] == 0x80 && p[2] == 0x80)
        return 3;
    return 0;
}

// A view into the caller's bytes, not a copy and not null-terminated; it is valid only as long as
// the QByteArray given to fromData.
struct Piece
{
    const char *begin;
    const char *end;
    qsizetype size() const { return end - begin; }
};

// For a piece that is a well-formed decimal number: whether its magnitude is below 1, judged from
// its first significant digit and its exponent.
bool isBelowOne(Piece piece)
{
    // Example: 120.5e-4 has three integer digits, so its first digit stands at power 2; the
    // exponent makes that -2, which is below one. In 0.00012e2 three zeros follow the point,
    // giving -4, then -2.
    const char *p = piece.begin;
    if (p != piece.end && (*p == '+' || *p == '-'))
        ++p;
    bool seenPoint = false, found = false;
    qint64 integerDigits = 0, leadingFractionZeros = 0;
    for (; p != piece.end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            seenPoint = true;
            continue;
        }
        if (*p != '0') {
            found = true;
            if (!seenPoint) {
                // The digits from here to the point all count.
                const char *q = p;
                while (q != piece.end && *q >= '0' && *q <= '9')
                    ++q;
                integerDigits = q - p;
            }
            break;
        }
        if (seenPoint)
            ++leadingFractionZeros;
    }
    if (!found)
        return true; // zero
    // The power of ten of the first significant digit.
    qint64 position = integerDigits > 0 ? integerDigits - 1 : -(leadingFractionZeros + 1);
    while (p != piece.end && *p != 'e' && *p != 'E')
        ++p;
    if (p != piece.end) {
        ++p;
        const bool negative = p != piece.end && *p == '-';
        if (p != piece.end && (*p == '+' || *p == '-'))
            ++p;
        qint64 exponent = 0;
        const auto parsed = std::from_chars(p, piece.end, exponent, 10);
        // An exponent far beyond any digit count decides alone.
        if (parsed.ec == std::errc::result_out_of_range || exponent > (qint64(1) << 40))
            return negative;
        position += negative ? -exponent : exponent;
    }
    return position < 0;
}

bool parseFloat(Piece piece, float &out)
{
    const char *b = piece.begin;
    // std::from_chars takes a minus but no plus, so a plus is skipped here. The second test keeps
    // "+-1" from then being read as -1.
    if (b != piece.end && *b == '+') {
        ++b;
        if (b != piece.end && (*b == '+' || *b == '-'))
            return false;
    }
    if (b == piece.end)
        return false;
    const auto result = std::from_chars(b, piece.end, out, std::chars_format::general);
    if (result.ptr != piece.end)
        return false;
    if (result.ec == std::errc::result_out_of_range) {
        // Too small for a float reads as the nearest one, a zero; too large stays unusable.
        if (!isBelowOne(Piece{b, piece.end}))
            return false;
        out = *b == '-' ? -0.0f : 0.0f;
        return true;
    }
    // from_chars also accepts "inf" and "nan"; the finite test turns them down.
    return result.ec == std::errc() && std::isfinite(out);
}

// An optional sign and decimal digits only, within 64 bits; anything else reads as 0.
qint64 parseSize(Piece piece)
{
    const char *b = piece.begin;
    const bool negative = b != piece.end && *b == '-';
    if (b != piece.end && (*b == '+' || *b == '-'))
        ++b;
    if (b == piece.end)
        return 0;
    for (const char *q = b; q != piece.end; ++q) {
        if (*q < '0' || *q > '9')
            return 0;
    }
    qint64 value = 0;
    // A negative number is parsed from its minus sign, since the smallest 64-bit value has no
    // positive counterpart that fits.
    const char *digits = negative ? b - 1 : b;
    const auto result = std::from_chars(digits, piece.end, value, 10);
    if (result.ec != std::errc() || result.ptr != piece.end)
        return 0;
    return value;
}

bool isSizeKeyword(Piece piece)
{
    static constexpr char keyword[] = "LUT_3D_SIZE";
    if (piece.size() != qsizetype(sizeof(keyword) - 1))
        return false;
    for (qsizetype i = 0; i < piece.size(); ++i) {
        char c = piece.begin[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != keyword[i])
            return false;
    }
    return true;
}

} // namespace

Result<CubeLUT, LUTError> CubeLUT::fromData(const QByteArray &data)
{
    const Byte *p = reinterpret_cast<const Byte *>(data.constData());
    const Byte *end = p + data.size();

    // Pure ASCII is valid UTF-8 already, so the full check runs only when a high byte turns up.
    bool ascii = true;
    for (const Byte *q = p; q != end; ++q) {
        if (*q >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (!ascii && !QUtf8StringView(data.constData(), data.size()).isValidUtf8())
        return Err{LUTError::invalidCube};

    qint64 size = 0;
    std::vector<float> values;
    values.reserve(size_t(std::min<qsizetype>(data.size() / 8, qsizetype(64 * 64 * 64 * 3))));

    std::array<Piece, 3> pieces{};
    while (p < end) {
        // One line: up to the next break.
        const Byte *lineStart = p;
        int breakLength = 0;
        // Stepping byte by byte can't match inside a character, because the lead bytes tested for
        // never occur as continuation bytes in valid UTF-8. CR LF counts as two breaks with an
        // empty line between, which is skipped below.
        while (p < end && (breakLength = lineBreakLength(p, end)) == 0)
            ++p;
        const Byte *lineEnd = p;
        p += breakLength;

        int count = 0;
        const Byte *q = lineStart;
        bool comment = false;
        while (q < lineEnd) {
            int space;
            while (q < lineEnd && (space = spaceLength(q, lineEnd)) > 0)
                q += space;
            if (q >= lineEnd)
                break;
            if (count == 0 && *q == '#') {
                comment = true;
                break;
            }
            const Byte *pieceStart = q;
            while (q < lineEnd && spaceLength(q, lineEnd) == 0)
                ++q;
            // Only the first three pieces are kept, but counting goes on. Thus "0.1 0.2 0.3 #
            // note" counts five and still gives its three numbers; "#" marks a comment only as the
            // first thing on a line.
            if (count < 3)
                pieces[count] = {reinterpret_cast<const char *>(pieceStart), reinterpret_cast<const char *>(q)};
            ++count;
        }
        if (comment || count < 2)
            continue;
        if (isSizeKeyword(pieces[0])) {
            size = parseSize(pieces[1]);
            continue;
        }
        if (count == 2)
            continue;
        float r, g, b;
        // All three must parse before one is stored, so values grows by whole triples. A line such
        // as "DOMAIN_MIN 0 0 0" drops out here on its first piece.
        if (!parseFloat(pieces[0], r) || !parseFloat(pieces[1], g) || !parseFloat(pieces[2], b))
            continue;
        values.push_back(r);
        values.push_back(g);
        values.push_back(b);
    }

    // The range test comes first, so the product can't overflow. A missing or unreadable size is 0
    // and fails it; size 33 needs exactly 107811 values.
    if (size < 2 || size > 64 || qint64(values.size()) != size * size * size * 3)
        return Err{LUTError::invalidCube};
    CubeLUT lut;
    lut.dimension = int(size);
    lut.values = std::move(values);
    return lut;
}

std::optional<QImage> CubeLUT::apply(QImage image) const
{
    if (dimension < 2 || values.size() != size_t(dimension) * dimension * dimension * 3)
        return std::nullopt;
    auto table = std::make_shared<const std::vector<float>>(values);
    const std::vector<DevelopStep> steps{develop::ColorCube{dimension, std::move(table)}};
    return DevelopFilters::apply(std::move(image), steps);
}

namespace CubeText {

void appendLine(QByteArray &out, double red, double green, double blue)
{
    // Room for any double in fixed notation, so an out-of-range value cannot overrun.
    char buffer[1100];
    char *p = buffer;
    char *const end = buffer + sizeof(buffer);
    const double rgb[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        // The longest double takes 317 characters: sign, 309 digits, point and 6 decimals. Three
        // of them with their separators need 954. to_chars ignores the locale, so the decimal mark
        // is a point.
        p = std::to_chars(p, end, rgb[i], std::chars_format::fixed, 6).ptr;
        *p++ = i < 2 ? ' ' : '\n';
    }
    out.append(buffer, p - buffer);
}

} // namespace CubeText

} // namespace trovara
