#include "core/bib/bib_text_line_finder.h"

#include <QColorSpace>
#include <QLineF>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace trovara::BIBTextLineFinder {

namespace {

// The finest level is the image shrunk by a whole factor to at most this long side; each next
// level halves it, down to the smallest.
constexpr int finestLongSide = 2048;
constexpr int smallestLongSide = 120;
// Characters from this height up to the maximum (in level pixels) are looked for on each level; the
// levels' ranges overlap, so every size is seen at least once at a workable scale.
constexpr int minimumBlobHeight = 8;
constexpr int maximumBlobHeight = 48;
// Half the side of the window the local mean is taken over: wider than a bold stroke of the
// tallest characters, narrower than the card they sit on.
constexpr int windowRadius = 16;
// A pixel belongs to a character when it is this far (in levels of 255) from the local mean, or
// a fraction of the local deviation, whichever is more.
constexpr int minimumContrast = 14;
constexpr double deviationShare = 0.3;
// Half the side of a window wider than the strokes of the tallest characters: what fills them in to
// give the ground under them.
constexpr int strokeRadius = 7;
// Most a shadow on a white or grey card differs from grey (greatest channel less least): skin is
// further from grey.
constexpr int maximumShadeColour = 40;
// Most the colour of grey ground strays from its lightness (red or blue less the lightness) in a line's
// cut: a shadow; skin, an arm's sleeve and a coloured card stray further.
constexpr int maximumGreyChroma = 40;
constexpr double minimumLineContrast = 28;
// Most of a line's columns whose ground may stay dim once the light is evened out: a stroke's blurred
// rim, but not a shadow's band.
constexpr double unevenLightShare = 0.06;
// Widest an outline printed around characters is, in text heights.
constexpr double outlineWidth = 0.05;
// Most the colour of shade on a card strays from the card's own colour at that light (red or blue less
// the lightness), and the most a ground pixel's light strays from the ground found under it.
constexpr int shadeColourSpread = 24;
// Most an evened-out character in shade may keep of its ground's light (of 255): ink, not a stranger's
// edge against a darker ground.
constexpr int inkInShade = 64;
// Least a card's frame lies below what lies beyond it, in a mean over the rows along the card's side.
constexpr double minimumFrameDepth = 10;
// Most the colour of a plain surface strays, red or blue less the lightness: the least tolerance of a
// card's ground colour, and how far two patches of one surface may differ.
constexpr double plainChromaSpread = 24.0;
// Least share of a line's cut whose ground is shade for the line to count as partly shaded.
constexpr double minimumShadedShare = 0.08;
// Least spread between the ink and the ground around a pixel for a thin cut to take it halfway.
constexpr int minimumThinSpread = 96;

// std::lround for values well within an int, without the library call: halves away from zero. The
// difference from the value cut to an integer is exact.
inline int roundedToInt(double value)
{
    const int whole = int(value);
    const double rest = value - whole;
    return rest >= 0.5 ? whole + 1 : rest <= -0.5 ? whole - 1 : whole;
}

// std::floor for values well within an int, without the library call.
inline int floorToInt(double value)
{
    const int whole = int(value);
    return whole - (value < whole);
}

struct Level
{
    QImage gray;
    double scale = 1; // level pixels per image pixel
    QImage colourfulness; // of the same pixels, when the picture has colour
};

#ifdef __SSE2__
// The pixels of a row of RGB888 pixels from `p` on, six at a time, each made one byte by `six`: three loads
// a byte apart set each pixel's red, green and blue side by side in the lanes at multiples of three,
// `six` works all sixteen lanes alike, and every third lane is kept. Gives how many pixels it made.
template<typename Six>
int sixAtATime(const uchar *p, uchar *to, int w, const Six &six)
{
    alignas(16) uchar lanes[16];
    int x = 0;
    for (; x + 6 <= w; x += 6, p += 18) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2));
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), six(r, g, b));
        for (int i = 0; i < 6; ++i)
            to[x + i] = lanes[3 * i];
    }
    return x;
}
#endif

// How far each pixel's colour is from grey: its greatest channel less its least.
void colourfulnessOfRow(const uchar *p, uchar *to, int w)
{
    int x = 0;
#ifdef __SSE2__
    x = sixAtATime(p, to, w, [](__m128i r, __m128i g, __m128i b) {
        return _mm_sub_epi8(_mm_max_epu8(_mm_max_epu8(r, g), b), _mm_min_epu8(_mm_min_epu8(r, g), b));
    });
#endif
    for (p += 3 * x; x < w; ++x, p += 3)
        to[x] = uchar(std::max(std::max(p[0], p[1]), p[2]) - std::min(std::min(p[0], p[1]), p[2]));
}

// qGray of each pixel, in the same integers.
void grayOfRow(const uchar *p, uchar *to, int w)
{
    int x = 0;
#ifdef __SSE2__
    x = sixAtATime(p, to, w, [](__m128i r, __m128i g, __m128i b) {
        const __m128i zero = _mm_setzero_si128();
        auto weigh = [](__m128i red, __m128i green, __m128i blue) {
            const __m128i sum = _mm_add_epi16(
                _mm_add_epi16(_mm_mullo_epi16(red, _mm_set1_epi16(11)), _mm_slli_epi16(green, 4)),
                _mm_mullo_epi16(blue, _mm_set1_epi16(5)));
            return _mm_srli_epi16(sum, 5);
        };
        return _mm_packus_epi16(
            weigh(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(b, zero)),
            weigh(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(b, zero)));
    });
#endif
    for (p += 3 * x; x < w; ++x, p += 3)
        to[x] = uchar((p[0] * 11u + p[1] * 16u + p[2] * 5u) >> 5);
}

QImage colourfulness(const QImage &rgb)
{
    QImage out(rgb.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < rgb.height(); ++y)
        colourfulnessOfRow(rgb.constScanLine(y), out.scanLine(y), rgb.width());
    return out;
}

struct Blob
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // x1, y1 exclusive
    int count = 0;
    double ink = 0; // sum of the blob's grey values
    double ground = 0; // sum of the local means at its pixels
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    double cx() const { return (x0 + x1) / 2.0; }
    double cy() const { return (y0 + y1) / 2.0; }
    double contrast() const { return count ? std::abs(ink - ground) / count : 0; }
};

// Area average over k by k blocks.
QImage shrunk(const QImage &gray, int k)
{
    if (k <= 1)
        return gray;
    const int width = gray.width();
    const int height = gray.height();
    QImage out(std::max(1, width / k), std::max(1, height / k), QImage::Format_Grayscale8);
    const int outW = out.width();
    std::vector<uint32_t> sums(static_cast<size_t>(outW));
    // Every block lies inside the image unless the image is smaller than one block.
    const bool whole = width >= k && height >= k;
    if (whole && k == 2) {
        // Each level of the pyramid halves the last: pairs of pairs, sixteen blocks at a time.
        for (int y = 0; y < out.height(); ++y) {
            const uchar *a = gray.constScanLine(2 * y);
            const uchar *b = gray.constScanLine(2 * y + 1);
            uchar *to = out.scanLine(y);
            int x = 0;
#ifdef __SSE2__
            const __m128i low = _mm_set1_epi16(0x00ff);
            for (; x + 16 <= outW; x += 16) {
                __m128i half[2];
                for (int i = 0; i < 2; ++i) {
                    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 2 * x + 16 * i));
                    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 2 * x + 16 * i));
                    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(p, low), _mm_srli_epi16(p, 8)),
                                                      _mm_add_epi16(_mm_and_si128(q, low), _mm_srli_epi16(q, 8)));
                    half[i] = _mm_srli_epi16(sum, 2);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i *>(to + x), _mm_packus_epi16(half[0], half[1]));
            }
#endif
            for (; x < outW; ++x)
                to[x] = uchar((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]) / 4);
        }
        return out;
    }
    if (whole) {
        // Down the block's rows first, a plain pass over whole rows, then across each block.
        std::vector<uint32_t> columns(size_t(outW) * size_t(k));
        for (int y = 0; y < out.height(); ++y) {
            std::fill(columns.begin(), columns.end(), 0u);
            for (int dy = 0; dy < k; ++dy) {
                const uchar *row = gray.constScanLine(y * k + dy);
                for (size_t i = 0; i < columns.size(); ++i)
                    columns[i] += row[i];
            }
            uchar *outRow = out.scanLine(y);
            for (int x = 0; x < outW; ++x) {
                const uint32_t *block = columns.data() + size_t(x) * size_t(k);
                uint32_t sum = 0;
                for (int dx = 0; dx < k; ++dx)
                    sum += block[dx];
                outRow[x] = uchar(sum / uint32_t(k * k));
            }
        }
        return out;
    }
    for (int y = 0; y < out.height(); ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int dy = 0; dy < k; ++dy) {
            const uchar *row = gray.constScanLine(std::min(y * k + dy, height - 1));
            for (int x = 0; x < outW; ++x) {
                uint32_t s = 0;
                if (whole) {
                    const uchar *block = row + qsizetype(x) * k;
                    for (int dx = 0; dx < k; ++dx)
                        s += block[dx];
                } else {
                    for (int dx = 0; dx < k; ++dx)
                        s += row[std::min(x * k + dx, width - 1)];
                }
                sums[size_t(x)] += s;
            }
        }
        uchar *outRow = out.scanLine(y);
        for (int x = 0; x < outW; ++x)
            outRow[x] = uchar(sums[size_t(x)] / uint32_t(k * k));
    }
    return out;
}

// The colourfulness of a picture shrunk by a whole factor k, as shrunk(colourfulness(rgb), k) gives it,
// made k rows at a time: the whole photo's colourfulness at full size is never held.
QImage shrunkColourfulness(const QImage &rgb, int k)
{
    if (k <= 1 || rgb.width() < k || rgb.height() < k)
        return shrunk(colourfulness(rgb), k);
    QImage out(rgb.width() / k, rgb.height() / k, QImage::Format_Grayscale8);
    QImage band(rgb.width(), k, QImage::Format_Grayscale8);
    for (int y = 0; y < out.height(); ++y) {
        for (int dy = 0; dy < k; ++dy)
            colourfulnessOfRow(rgb.constScanLine(y * k + dy), band.scanLine(dy), rgb.width());
        std::copy_n(shrunk(band, k).constScanLine(0), out.width(), out.scanLine(y));
    }
    return out;
}

// out[i] = the greater (or lesser) of a[i] and b[i]; sixteen at a time where the processor can.
template<bool greatest>
void pickEach(const uchar *a, const uchar *b, uchar *out, int n)
{
    int i = 0;
#ifdef __SSE2__
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), greatest ? _mm_max_epu8(x, y) : _mm_min_epu8(x, y));
    }
#endif
    for (; i < n; ++i)
        out[i] = greatest ? std::max(a[i], b[i]) : std::min(a[i], b[i]);
}

// Down the columns: the greatest (or least) of each run of k rows of a line of n rows, padded with
// (k - 1) / 2 neutral rows at each end. The padded line is taken in blocks of k rows, each with its
// extremes running forwards (`ahead`) and backwards (`behind`) from its ends: a run starting inside a
// block spans the block's rest and the next block's start, so three passes over whole rows give every
// run whatever k is. `at(i)` gives the i-th row of `width` values of the padded line.
template<bool greatest, typename Line>
void windowExtreme(const Line &at, int n, int k, int width, std::vector<uchar> &buffer, uchar *const *out)
{
    const int padded = n + k - 1;
    if (k == 1) {
        for (int i = 0; i < n; ++i)
            std::copy_n(at(i), width, out[i]);
        return;
    }
    // Only grows: every row read is written in this call first.
    const size_t needed = size_t(2) * size_t(padded) * size_t(width);
    if (buffer.size() < needed)
        buffer.resize(needed);
    uchar *ahead = buffer.data();
    uchar *behind = ahead + size_t(padded) * size_t(width);
    auto row = [width](uchar *rows, int i) { return rows + size_t(i) * size_t(width); };
    for (int start = 0; start < padded; start += k) {
        const int end = std::min(start + k, padded);
        std::copy_n(at(start), width, row(ahead, start));
        for (int i = start + 1; i < end; ++i)
            pickEach<greatest>(row(ahead, i - 1), at(i), row(ahead, i), width);
        std::copy_n(at(end - 1), width, row(behind, end - 1));
        for (int i = end - 2; i >= start; --i)
            pickEach<greatest>(row(behind, i + 1), at(i), row(behind, i), width);
    }
    for (int i = 0; i < n; ++i) {
        if (i % k == 0)
            std::copy_n(row(behind, i), width, out[i]);
        else
            pickEach<greatest>(row(behind, i), row(ahead, i + k - 1), out[i], width);
    }
}

// The greatest (or least) value over a (2rx+1) by (2ry+1) window around each pixel, the window
// clipped at the image's border.
template<bool greatest>
QImage extremeFilter(const QImage &gray, int rx, int ry)
{
    const int w = gray.width();
    const int h = gray.height();
    const uchar neutral = greatest ? 0 : 255;
    QImage across = rx == 0 ? gray : QImage(w, h, QImage::Format_Grayscale8);
    if (rx > 0) {
        // Along each row the same steps, over the row's values at once.
        const int k = 2 * rx + 1;
        const int padded = w + k - 1;
        // Kept per thread: the filters run many times a photo, and fresh memory costs page faults.
        static thread_local std::vector<uchar> first, second;
        first.resize(static_cast<size_t>(padded));
        second.resize(static_cast<size_t>(padded));
        for (int y = 0; y < h; ++y) {
            uchar *current = first.data();
            uchar *next = second.data();
            std::fill_n(current, padded, neutral);
            std::copy_n(gray.constScanLine(y), w, current + rx);
            int span = 1;
            for (; span * 2 <= k; span *= 2) {
                pickEach<greatest>(current, current + span, next, padded - span);
                std::swap(current, next);
            }
            pickEach<greatest>(current, current + k - span, across.scanLine(y), w);
        }
    }
    if (ry == 0)
        return across;
    static thread_local std::vector<uchar> buffer;
    std::vector<uchar> pad(static_cast<size_t>(w), neutral);
    std::vector<uchar *> outs(static_cast<size_t>(h));
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        outs[size_t(y)] = out.scanLine(y);
    windowExtreme<greatest>([&](int i) { return i >= ry && i < h + ry ? across.constScanLine(i - ry) : pad.data(); }, h,
                            2 * ry + 1, w, buffer, outs.data());
    return out;
}

// What is left of an image once features narrower than the window are filled with what surrounds
// them: dark ones (`dark`, a dilation then an erosion) or light ones.
QImage withoutNarrowFeatures(const QImage &gray, int rx, int ry, bool dark)
{
    return dark ? extremeFilter<false>(extremeFilter<true>(gray, rx, ry), rx, ry)
                : extremeFilter<true>(extremeFilter<false>(gray, rx, ry), rx, ry);
}

// The ground under dark characters (`dark`) or light ones, as the light falls on it: the image with
// its strokes filled in. A square window wider than any stroke keeps a shadow's slanted side, a
// window taller than any character a shadow as narrow as a stroke; either may keep a shadow the other
// fills, so the one nearer the characters' side holds. `spread` is the image's lightest (for dark
// characters) or darkest value within the square window.
QImage groundUnder(const QImage &gray, const QImage &spread, bool dark, int squareRadius, int tallRadius)
{
    const int r = squareRadius;
    QImage square = dark ? extremeFilter<false>(spread, r, r) : extremeFilter<true>(spread, r, r);
    const QImage tall = withoutNarrowFeatures(gray, 0, tallRadius, dark);
    for (int y = 0; y < square.height(); ++y) {
        uchar *row = square.scanLine(y);
        const uchar *other = tall.constScanLine(y);
        if (dark)
            pickEach<false>(row, other, row, square.width());
        else
            pickEach<true>(row, other, row, square.width());
    }
    return square;
}

QImage groundUnder(const QImage &gray, int squareRadius, int tallRadius)
{
    return groundUnder(gray, extremeFilter<true>(gray, squareRadius, squareRadius), true, squareRadius, tallRadius);
}

// The ground under light text cut dark on light, where a shadow is lighter than the card: no window
// fills it, and the square one fills a stroke on its edge from the lit side alone, so the lighter of
// the two holds.
QImage groundUnderLightText(const QImage &gray, int squareRadius, int tallRadius)
{
    QImage square = withoutNarrowFeatures(gray, squareRadius, squareRadius, true);
    const QImage tall = withoutNarrowFeatures(gray, 0, tallRadius, true);
    for (int y = 0; y < square.height(); ++y)
        pickEach<true>(square.constScanLine(y), tall.constScanLine(y), square.scanLine(y), square.width());
    return square;
}

// The ground of an image under its dark and its light characters, and its darkest and lightest
// values within a stroke's reach.
struct Grounds
{
    QImage dark, light;
    QImage darkest, lightest;
    QImage colourfulness; // the most within a stroke's reach; none for a grey picture
};

Grounds groundsOf(const QImage &gray)
{
    Grounds grounds;
    const int tall = int(0.65 * maximumBlobHeight);
    grounds.lightest = extremeFilter<true>(gray, strokeRadius, strokeRadius);
    grounds.darkest = extremeFilter<false>(gray, strokeRadius, strokeRadius);
    grounds.dark = groundUnder(gray, grounds.lightest, true, strokeRadius, tall);
    grounds.light = groundUnder(gray, grounds.darkest, false, strokeRadius, tall);
    return grounds;
}

class UnionFind
{
public:
    int add()
    {
        m_parent.push_back(int(m_parent.size()));
        return m_parent.back();
    }
    int find(int i)
    {
        while (m_parent[size_t(i)] != i) {
            m_parent[size_t(i)] = m_parent[size_t(m_parent[size_t(i)])];
            i = m_parent[size_t(i)];
        }
        return i;
    }
    void join(int a, int b)
    {
        a = find(a);
        b = find(b);
        if (a != b)
            m_parent[size_t(std::max(a, b))] = std::min(a, b);
    }

private:
    std::vector<int> m_parent;
};

struct Run
{
    int y, x0, x1; // x1 exclusive
    double ink, ground;
    int id;
};

// Dark and light blobs of one level: pixels set apart from their local mean, joined 8-connected.
// Shade is ground darker than its surroundings that keeps a fair share of their light, with ink
// beside it much darker still and nothing of colour near (a hand or an arm has colour): there a pixel
// is a character's only when it is darker than the shade too, so that the side of a shadow across a
// character does not join it. The same holds for light characters and glare. Elsewhere a pixel is a
// character's as set apart from its local mean. `strictShade` takes for shade any ground darker than
// its mean, and keeps in it only the pixels nearer the darkest ink around them than the shade: the
// ground of a grainy shadow is read above its grain, so that its own pixels looked darker than it.
void findBlobs(const QImage &gray, const Grounds &grounds, std::vector<Blob> &dark, std::vector<Blob> &light,
               bool strictShade = false)
{
    const int w = gray.width();
    const int h = gray.height();
    const int r = windowRadius;
    // Rolling column sums over the rows y-r..y+r, clamped at the edges.
    // A column of 2r + 1 squares fits 32 bits.
    std::vector<uint32_t> col(static_cast<size_t>(w), 0);
    std::vector<uint32_t> col2(static_cast<size_t>(w), 0);
    auto addRow = [&](int y, int sign) {
        const uchar *row = gray.constScanLine(y);
        uint32_t *c = col.data();
        uint32_t *c2 = col2.data();
        if (sign > 0) {
            for (int x = 0; x < w; ++x) {
                c[x] += row[x];
                c2[x] += uint32_t(row[x]) * row[x];
            }
        } else {
            for (int x = 0; x < w; ++x) {
                c[x] -= row[x];
                c2[x] -= uint32_t(row[x]) * row[x];
            }
        }
    };
    for (int y = 0; y <= std::min(r, h - 1); ++y)
        addRow(y, 1);

    std::vector<Run> runs[2];
    UnionFind sets[2];
    // The runs of the row above, per polarity: [begin, end) in `runs`.
    size_t aboveBegin[2] = {0, 0};
    size_t aboveEnd[2] = {0, 0};
    std::vector<float> mean(static_cast<size_t>(w));
    std::vector<uchar> kind(static_cast<size_t>(w)); // 0 none, 1 dark, 2 light
    std::vector<uint32_t> prefix(size_t(w) + 1), prefix2(size_t(w) + 1);

    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            if (y + r < h)
                addRow(y + r, 1);
            if (y - r - 1 >= 0)
                addRow(y - r - 1, -1);
        }
        const int rows = std::min(h - 1, y + r) - std::max(0, y - r) + 1;
        const uchar *row = gray.constScanLine(y);
        const uchar *under = grounds.dark.constScanLine(y);
        const uchar *over = grounds.light.constScanLine(y);
        const uchar *darkest = grounds.darkest.constScanLine(y);
        const uchar *lightest = grounds.lightest.constScanLine(y);
        const uchar *colourful = grounds.colourfulness.isNull() ? nullptr : grounds.colourfulness.constScanLine(y);
        // The window's columns max(0, x - r) .. min(w - 1, x + r), summed: differences of running sums
        // along the row, exact in 32 bits as every window's sum fits them.
        prefix[0] = 0;
        prefix2[0] = 0;
        for (int x = 0; x < w; ++x) {
            prefix[size_t(x) + 1] = prefix[size_t(x)] + col[size_t(x)];
            prefix2[size_t(x) + 1] = prefix2[size_t(x)] + col2[size_t(x)];
        }
        // Within the least contrast of the mean a pixel is neither, whatever the deviation: most of a
        // photo, told in integers and spared the division and the square root (3 marks the others).
        // Nearer the least contrast than a level, the test below decides as it always has.
        auto plain = [&](int x, int lo, int hi) {
            const int pixels = rows * (hi - lo);
            const int sum = int(prefix[size_t(hi)] - prefix[size_t(lo)]);
            kind[size_t(x)] = std::abs(row[x] * pixels - sum) <= (minimumContrast - 1) * pixels ? 0 : 3;
        };
        // Away from the row's ends every window is whole: one plain pass.
        const int inner0 = std::min(r, w);
        const int inner1 = std::max(inner0, w - r);
        for (int x = 0; x < inner0; ++x)
            plain(x, 0, std::min(w, x + r + 1));
        {
            const int pixels = rows * (2 * r + 1);
            const int most = (minimumContrast - 1) * pixels;
            const uint32_t *sums = prefix.data();
            uchar *marks = kind.data();
            for (int x = inner0; x < inner1; ++x)
                marks[x] = std::abs(row[x] * pixels - int(sums[x + r + 1] - sums[x - r])) <= most ? 0 : 3;
        }
        for (int x = inner1; x < w; ++x)
            plain(x, std::max(0, x - r), std::min(w, x + r + 1));
        // Eight plain pixels at a time are passed over at once, here and in the runs below.
        const uchar *kinds = kind.data();
        for (int x = 0; x < w; ++x) {
            uint64_t eight = 0;
            if (x + 8 <= w && (std::memcpy(&eight, kinds + x, 8), eight == 0)) {
                x += 7;
                continue;
            }
            if (kind[size_t(x)] == 0)
                continue;
            const int lo = std::max(0, x - r);
            const int hi = std::min(w, x + r + 1);
            const int pixels = rows * (hi - lo);
            const uint64_t s = prefix[size_t(hi)] - prefix[size_t(lo)];
            const uint64_t s2 = prefix2[size_t(hi)] - prefix2[size_t(lo)];
            const int v = row[x];
            const double n = double(pixels);
            const double m = double(s) / n;
            mean[size_t(x)] = float(m);
            if (v >= m - minimumContrast && v <= m + minimumContrast) {
                kind[size_t(x)] = 0;
                continue;
            }
            const double variance = std::max(0.0, double(s2) / n - m * m);
            const double d = std::max(double(minimumContrast), deviationShare * std::sqrt(variance));
            const bool grey = !colourful || colourful[x] < maximumShadeColour;
            const bool shade =
                grey && under[x] < (strictShade ? m : m - d) && 4 * under[x] > m && 10 * darkest[x] < 3 * under[x];
            const bool glare = grey && over[x] > m + d && 4 * (255 - over[x]) > 255 - m &&
                10 * (255 - lightest[x]) < 3 * (255 - over[x]);
            const bool dark = v < m - d &&
                (!shade || (10 * v < 9 * under[x] && (!strictShade || 2 * v < under[x] + darkest[x])));
            const bool light = v > m + d && (!glare || 9 * v > 10 * over[x]);
            kind[size_t(x)] = dark ? 1 : light ? 2 : 0;
        }
        // The row's runs of dark and of light pixels, in one pass.
        const size_t rowBegin[2] = {runs[0].size(), runs[1].size()};
        size_t above[2] = {aboveBegin[0], aboveBegin[1]};
        for (int x = 0; x < w;) {
            uint64_t eight = 0;
            while (x + 8 <= w && (std::memcpy(&eight, kinds + x, 8), eight == 0))
                x += 8;
            while (x < w && kinds[x] == 0)
                ++x;
            if (x >= w)
                break;
            const uchar want = kinds[x];
            const int p = want - 1;
            std::vector<Run> &list = runs[p];
            Run run{y, x, x, 0, 0, sets[p].add()};
            while (x < w && kinds[x] == want) {
                run.ink += row[x];
                run.ground += mean[size_t(x)];
                ++x;
            }
            run.x1 = x;
            // 8-connected: runs of the row above that reach one column past either end.
            while (above[p] < aboveEnd[p] && list[above[p]].x1 < run.x0)
                ++above[p];
            for (size_t a = above[p]; a < aboveEnd[p] && list[a].x0 <= run.x1; ++a)
                sets[p].join(list[a].id, run.id);
            list.push_back(run);
        }
        for (int p = 0; p < 2; ++p) {
            aboveBegin[p] = rowBegin[p];
            aboveEnd[p] = runs[p].size();
        }
    }

    for (int p = 0; p < 2; ++p) {
        std::vector<Blob> &out = p == 0 ? dark : light;
        std::vector<int> blobOf;
        for (const Run &run : runs[p]) {
            const int root = sets[p].find(run.id);
            if (size_t(root) >= blobOf.size())
                blobOf.resize(size_t(root) + 1, -1);
            int &b = blobOf[size_t(root)];
            if (b < 0) {
                b = int(out.size());
                out.push_back({run.x0, run.y, run.x1, run.y + 1, 0, 0, 0});
            }
            Blob &blob = out[size_t(b)];
            blob.x0 = std::min(blob.x0, run.x0);
            blob.x1 = std::max(blob.x1, run.x1);
            blob.y0 = std::min(blob.y0, run.y);
            blob.y1 = std::max(blob.y1, run.y + 1);
            blob.count += run.x1 - run.x0;
            blob.ink += run.ink;
            blob.ground += run.ground;
        }
    }
}

bool looksLikeCharacter(const Blob &b, int minimumHeight);

// The colour of the ground within a stroke's reach of each pixel of `area`, leaving out the ink: the most
// colourfulness (`colourfulness`, of the same pixels as `gray`) among pixels near the light of the ground
// under them and nearer the lightest than the darkest around them. Digits printed in colour, red or green,
// are no colour of the shade they lie in, while a hand or an arm is ground of a colour of its own.
QImage groundColourfulness(const QImage &gray, const Grounds &grounds, const QImage &colourfulness, const QRect &area)
{
    QImage ofGround(area.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < area.height(); ++y) {
        const uchar *v = gray.constScanLine(area.y() + y) + area.x();
        const uchar *under = grounds.dark.constScanLine(area.y() + y) + area.x();
        const uchar *darkest = grounds.darkest.constScanLine(area.y() + y) + area.x();
        const uchar *lightest = grounds.lightest.constScanLine(area.y() + y) + area.x();
        const uchar *colour = colourfulness.constScanLine(area.y() + y) + area.x();
        uchar *to = ofGround.scanLine(y);
        for (int x = 0; x < area.width(); ++x) {
            const bool ground = std::abs(int(v[x]) - int(under[x])) <= shadeColourSpread &&
                2 * int(v[x]) >= int(darkest[x]) + int(lightest[x]);
            to[x] = ground ? colour[x] : 0;
        }
    }
    return extremeFilter<true>(ofGround, strokeRadius, strokeRadius);
}

// A shadow's band across a card joins the dark characters under it to the band, and the band to the
// ground around the card: one blob too large for a character. Inside such a blob, not much larger
// than the largest character, the characters are looked for again with the shade taken strictly, and
// told from a hand or an arm by the colour of the ground alone (`colourfulness`, the level's own, when
// the picture has colour): the colour of digits printed in the band is all around them, and took
// the band for something lying on the card. Returns how many were added, at the end of `dark`.
size_t characterBlobsInShade(const QImage &gray, const Grounds &grounds, const QImage &colourfulness, int minimumHeight,
                             std::vector<Blob> &dark)
{
    const int largest = 4 * maximumBlobHeight;
    std::vector<Blob> found;
    for (const Blob &b : dark) {
        if (b.height() <= maximumBlobHeight || b.height() > largest || b.width() > largest)
            continue;
        const QRect area = QRect(b.x0, b.y0, b.width(), b.height())
                               .adjusted(-windowRadius, -windowRadius, windowRadius, windowRadius)
                               .intersected(gray.rect());
        Grounds inside{grounds.dark.copy(area), grounds.light.copy(area), grounds.darkest.copy(area),
                       grounds.lightest.copy(area),
                       colourfulness.isNull() ? QImage() : groundColourfulness(gray, grounds, colourfulness, area)};
        std::vector<Blob> strict, light;
        findBlobs(gray.copy(area), inside, strict, light, true);
        int lit = 0;
        for (int y = 0; y < inside.dark.height(); ++y) {
            const uchar *row = inside.dark.constScanLine(y);
            lit = std::max(lit, int(*std::max_element(row, row + inside.dark.width())));
        }
        for (Blob c : strict) {
            c.x0 += area.x();
            c.x1 += area.x();
            c.y0 += area.y();
            c.y1 += area.y();
            // Only what lies in the shade, not on the lit card beside it; and a piece of the band itself
            // is no darker than the shade, while ink is far darker.
            const int under = grounds.dark.constScanLine(int(c.cy()))[int(c.cx())];
            if (c.x0 >= b.x0 && c.x1 <= b.x1 && c.y0 >= b.y0 && c.y1 <= b.y1 && looksLikeCharacter(c, minimumHeight) &&
                10 * under < 9 * lit && 2 * c.ink < under * double(c.count))
                found.push_back(c);
        }
    }
    // A character that stood apart already, or lies in two such blobs, is not taken twice.
    const size_t before = dark.size();
    auto within = [](const Blob &c, const Blob &o) {
        return c.cx() >= o.x0 && c.cx() <= o.x1 && c.cy() >= o.y0 && c.cy() <= o.y1;
    };
    for (const Blob &c : found) {
        const bool seen =
            std::any_of(dark.begin(), dark.begin() + qsizetype(before),
                        [&](const Blob &o) { return looksLikeCharacter(o, minimumHeight) && within(c, o); }) ||
            std::any_of(dark.begin() + qsizetype(before), dark.end(), [&](const Blob &o) { return within(c, o); });
        if (!seen)
            dark.push_back(c);
    }
    return dark.size() - before;
}

bool looksLikeCharacter(const Blob &b, int minimumHeight)
{
    const int h = b.height();
    const int w = b.width();
    if (h < minimumHeight || h > maximumBlobHeight)
        return false;
    // Wider blobs are characters run together by blur or tight spacing.
    if (w > h * 6 || w < 1)
        return false;
    const double fill = double(b.count) / (double(w) * double(h));
    return fill >= 0.08 && fill <= 0.95 && b.contrast() >= minimumContrast;
}

// Marks too small for a character that look like a hyphen: short, flat and solid.
std::vector<Blob> dashesAmong(const std::vector<Blob> &blobs, int minimumHeight)
{
    std::vector<Blob> dashes;
    for (const Blob &b : blobs) {
        if (b.height() >= 2 && b.height() < minimumHeight && b.width() >= 2 * b.height() &&
            b.count * 10 >= b.width() * b.height() * 6 && b.contrast() >= minimumContrast)
            dashes.push_back(b);
    }
    std::sort(dashes.begin(), dashes.end(), [](const Blob &a, const Blob &b) { return a.x0 < b.x0; });
    return dashes;
}

// Whether a hyphen sits alone in the gap between two characters, at mid-height, apart from both: a
// letter prefix printed wide apart from its digits ("X - 2977").
bool dashBetween(const Blob &a, const Blob &b, const std::vector<Blob> &dashes)
{
    const double tallest = std::max(a.height(), b.height());
    const double middle = (a.cy() + b.cy()) / 2;
    int found = 0;
    const auto first = std::lower_bound(dashes.begin(), dashes.end(), a.x1 - b.x0 + a.x1,
                                        [](const Blob &d, double x) { return d.x0 < x; });
    for (auto d = first; d != dashes.end() && d->x0 < b.x0; ++d) {
        if (d->x1 <= a.x1 || d->cy() < std::min(a.y0, b.y0) || d->cy() > std::max(a.y1, b.y1))
            continue;
        if (d->x0 < a.x1 + 0.1 * tallest || d->x1 > b.x0 - 0.1 * tallest || d->width() < 0.25 * tallest ||
            d->width() > 0.8 * tallest || d->height() > 0.25 * tallest || std::abs(d->cy() - middle) > 0.2 * tallest)
            return false;
        ++found;
    }
    return found == 1;
}

// Whether the gap between two characters holds no ink above their baseline's rows, where a full stop
// sits: a hyphen holds some, and so does a character the finder could not tell apart from a shadow's
// band around it. Ink is what lies nearer the characters' own ink than their ground, on the level they
// were found on (`gray`; lighter for light characters).
bool gapHoldsNoInk(const Blob &a, const Blob &b, const QImage &gray, bool light)
{
    const double tallest = std::max(a.height(), b.height());
    const double ink = (a.ink + b.ink) / std::max(1, a.count + b.count);
    const double ground = (a.ground + b.ground) / std::max(1, a.count + b.count);
    const double middle = (ink + ground) / 2;
    const int top = std::max(0, std::min(a.y0, b.y0));
    const int bottom = std::min(gray.height(), int(std::max(a.y1, b.y1) - 0.3 * tallest));
    const int left = std::max(0, a.x1);
    const int right = std::min(gray.width(), b.x0);
    const int most = std::max(3, int(0.01 * tallest * tallest));
    int inked = 0;
    for (int y = top; y < bottom && inked < most; ++y) {
        const uchar *row = gray.constScanLine(y);
        for (int x = left; x < right; ++x)
            inked += light ? row[x] > middle : row[x] < middle;
    }
    return inked < most;
}

// Text apart by a gap wider than a word's space, with no ink in it but a full stop, is two texts: a
// word and a number ("EST. 1998", "No. 128"), whose dot is too small to be a blob of its own. A space
// is about half the pitch of the characters (their usual width and spacing), a dot and a space about a
// whole one. A letter a space apart from its digits ("K 512"), or a hyphen apart, keeps the line whole.
std::vector<std::vector<int>> splitAtWideGaps(std::vector<std::vector<int>> groups, const std::vector<Blob> &blobs,
                                              const QImage &gray, bool light)
{
    auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + qsizetype(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    std::vector<std::vector<int>> out;
    for (std::vector<int> &group : groups) {
        if (group.size() < 3) {
            out.push_back(std::move(group));
            continue;
        }
        std::sort(group.begin(), group.end(), [&](int a, int b) { return blobs[size_t(a)].x0 < blobs[size_t(b)].x0; });
        std::vector<double> widths, gaps;
        int reached = blobs[size_t(group.front())].x1;
        for (size_t k = 0; k < group.size(); ++k) {
            const Blob &b = blobs[size_t(group[k])];
            widths.push_back(b.width());
            if (k > 0) {
                gaps.push_back(b.x0 - reached);
                reached = std::max(reached, b.x1);
            }
        }
        const double pitch = median(widths) + std::max(0.0, median(gaps));
        std::vector<int> part{group.front()};
        reached = blobs[size_t(group.front())].x1;
        for (size_t k = 1; k < group.size(); ++k) {
            const Blob &before = blobs[size_t(group[k - 1])];
            const Blob &b = blobs[size_t(group[k])];
            if (b.x0 - reached > 0.75 * pitch && gapHoldsNoInk(before, b, gray, light)) {
                out.push_back(std::move(part));
                part.clear();
            }
            part.push_back(group[k]);
            reached = std::max(reached, b.x1);
        }
        out.push_back(std::move(part));
    }
    return out;
}

// Chains blobs of like height that follow each other along a line, allowing a tilt of about 12°.
// `gray` is the level they were found on, `light` whether they are lighter than their ground.
std::vector<std::vector<int>> chain(const std::vector<Blob> &blobs, const std::vector<Blob> &dashes, const QImage &gray,
                                    bool light)
{
    std::vector<int> order(blobs.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return blobs[size_t(a)].x0 < blobs[size_t(b)].x0; });
    UnionFind sets;
    for (size_t i = 0; i < blobs.size(); ++i)
        sets.add();
    for (size_t i = 0; i < order.size(); ++i) {
        const Blob &a = blobs[size_t(order[i])];
        for (size_t j = i + 1; j < order.size(); ++j) {
            const Blob &b = blobs[size_t(order[j])];
            const double tallest = std::max(a.height(), b.height());
            const double shortest = std::min(a.height(), b.height());
            if (b.x0 > a.x1 + 1.8 * a.height())
                break;
            if (tallest > shortest * 1.5)
                continue;
            // Characters of one line stand out alike; a faint neighbour is an edge or a shadow.
            const double contrasts[] = {a.contrast(), b.contrast()};
            if (std::max(contrasts[0], contrasts[1]) > 2.5 * std::min(contrasts[0], contrasts[1]))
                continue;
            const double gap = b.x0 - a.x1;
            // A hyphen between a prefix and the digits is too small to be a blob of its own.
            if (gap < -0.5 * std::min(a.width(), b.width()))
                continue;
            if (gap > 1.2 * tallest && (gap > 2.0 * tallest || !dashBetween(a, b, dashes)))
                continue;
            const double dx = std::abs(b.cx() - a.cx());
            if (std::abs(b.cy() - a.cy()) > 0.25 * tallest + 0.22 * dx)
                continue;
            sets.join(order[i], order[j]);
        }
    }
    std::vector<std::vector<int>> groups(blobs.size());
    for (size_t i = 0; i < blobs.size(); ++i)
        groups[size_t(sets.find(int(i)))].push_back(int(i));
    groups = splitAtWideGaps(std::move(groups), blobs, gray, light);
    auto isBar = [&](int i) {
        const Blob &b = blobs[size_t(i)];
        return b.width() * 5 <= b.height() && b.count * 5 >= b.width() * b.height() * 4;
    };
    std::erase_if(groups, [&](const std::vector<int> &g) {
        if (g.empty())
            return true;
        // A row of plain bars is a fence or a railing.
        if (std::all_of(g.begin(), g.end(), isBar))
            return true;
        if (g.size() >= 2)
            return false;
        // A lone blob is text only when it is several characters run together.
        const Blob &b = blobs[size_t(g.front())];
        const double fill = double(b.count) / (double(b.width()) * double(b.height()));
        return b.width() < b.height() * 1.6 || fill < 0.25 || fill > 0.72;
    });
    return groups;
}

// How many characters a blob holds in a line of text `height` high, tilted by `angle`: no character is
// wider than the text is high, so a wider blob is several run together.
int charactersIn(double boxWidth, double boxHeight, double angle, double height)
{
    const double width = (boxWidth - boxHeight * std::abs(std::sin(angle))) / std::cos(angle);
    return width > height ? std::max(1, int(std::lround(width / (0.65 * height)))) : 1;
}

// The middle value of `values`, which it partly sorts; 0 for none.
template<typename T>
T median(std::vector<T> &values)
{
    if (values.empty())
        return 0;
    const auto at = values.begin() + qsizetype(values.size() / 2);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// How many characters the blobs of a line hold, tilted by `angle`, its text `height` high. A blob wider
// than the text is high is several characters run together (by blur, tight print, a band or a crease
// across them). Where the line shows at least two characters standing alone, their width and the gaps
// between its blobs give the line's pitch, and a run of characters is as wide as its count of pitches
// less one gap: digits of a wide bold face are not counted one and a half each, and a run's last
// character counts once about a third of it is in sight, so a digit half hidden beside its neighbour
// still counts. Without that pitch, each blob counts by the text's height alone.
int charactersInLine(const std::vector<Blob> &blobs, const std::vector<int> &group, double angle, double height)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    std::vector<std::pair<double, double>> extents; // along the line: from, to
    std::vector<double> alone;
    for (int i : group) {
        const Blob &b = blobs[size_t(i)];
        const double width = (b.width() - b.height() * std::abs(s)) / c;
        const double middle = b.cx() * c + b.cy() * s;
        extents.emplace_back(middle - width / 2, middle + width / 2);
        if (width <= height)
            alone.push_back(width);
    }
    std::vector<double> gaps;
    std::vector<std::pair<double, double>> along = extents;
    std::sort(along.begin(), along.end());
    for (size_t i = 1; i < along.size(); ++i)
        gaps.push_back(std::max(0.0, along[i].first - along[i - 1].second));
    const bool paced = alone.size() >= 2 && !gaps.empty();
    const double gap = paced ? median(gaps) : 0;
    const double pitch = paced ? median(alone) + gap : 0;
    int characters = 0;
    for (size_t k = 0; k < extents.size(); ++k) {
        const double width = extents[k].second - extents[k].first;
        const Blob &b = blobs[size_t(group[k])];
        if (width > height && paced)
            characters += std::max(1, int(std::floor((width + gap) / pitch + 0.65)));
        else
            characters += charactersIn(b.width(), b.height(), angle, height);
    }
    return characters;
}

TextLine lineFrom(const std::vector<Blob> &blobs, const std::vector<int> &group, double scale, bool lightText)
{
    // Least squares through the blobs' centres gives the tilt.
    double mx = 0, my = 0;
    for (int i : group) {
        mx += blobs[size_t(i)].cx();
        my += blobs[size_t(i)].cy();
    }
    mx /= double(group.size());
    my /= double(group.size());
    double sxx = 0, sxy = 0;
    for (int i : group) {
        const double dx = blobs[size_t(i)].cx() - mx;
        sxx += dx * dx;
        sxy += dx * (blobs[size_t(i)].cy() - my);
    }
    const double maxTilt = 15.0 * M_PI / 180.0;
    const double angle = sxx > 0 ? std::clamp(std::atan(sxy / sxx), -maxTilt, maxTilt) : 0.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);

    TextLine line;
    line.angle = angle;
    line.lightText = lightText;
    line.characters = int(group.size());
    line.left = line.top = 1e18;
    line.right = line.bottom = -1e18;
    std::vector<double> heights;
    double contrast = 0;
    for (int i : group) {
        const Blob &b = blobs[size_t(i)];
        for (const QPointF corner : {QPointF(b.x0, b.y0), QPointF(b.x1, b.y0), QPointF(b.x0, b.y1), QPointF(b.x1, b.y1)}) {
            const double dx = corner.x() - mx;
            const double dy = corner.y() - my;
            const double u = dx * c + dy * s;
            const double v = -dx * s + dy * c;
            line.left = std::min(line.left, u);
            line.right = std::max(line.right, u);
            line.top = std::min(line.top, v);
            line.bottom = std::max(line.bottom, v);
        }
        // The upright height of a tilted blob, from its box.
        heights.push_back(std::max(b.height() * 0.6, (b.height() - b.width() * std::abs(s)) / c));
        contrast += b.contrast();
    }
    std::nth_element(heights.begin(), heights.begin() + qsizetype(heights.size() / 2), heights.end());
    const double height = heights[heights.size() / 2];
    line.textHeight = height / scale;
    line.mostCharacters = charactersInLine(blobs, group, angle, height);
    line.contrast = contrast / double(group.size());
    line.origin = QPointF(mx / scale, my / scale);
    line.left /= scale;
    line.right /= scale;
    line.top /= scale;
    line.bottom /= scale;
    return line;
}

// A line of dark characters, some of them found again in a shadow's band (those from `firstFound` on).
// When those lie between the others, the line keeps the place and slant the others give it, and only
// counts them: its cut, and so its reading, stays as it was.
TextLine lineWithCharactersInShade(const std::vector<Blob> &blobs, const std::vector<int> &group, size_t firstFound,
                                   double scale)
{
    const TextLine line = lineFrom(blobs, group, scale, false);
    std::vector<int> apart;
    int left = std::numeric_limits<int>::max();
    int right = std::numeric_limits<int>::min();
    for (int i : group) {
        if (size_t(i) < firstFound) {
            apart.push_back(i);
            left = std::min(left, blobs[size_t(i)].x0);
            right = std::max(right, blobs[size_t(i)].x1);
        }
    }
    if (apart.size() < 2 || apart.size() == group.size())
        return line;
    for (int i : group) {
        if (size_t(i) >= firstFound && (blobs[size_t(i)].x0 < left || blobs[size_t(i)].x1 > right))
            return line;
    }
    TextLine kept = lineFrom(blobs, apart, scale, false);
    kept.characters = line.characters;
    kept.mostCharacters = line.mostCharacters;
    return kept;
}

QRectF boundsOf(const TextLine &line)
{
    QTransform t;
    t.translate(line.origin.x(), line.origin.y());
    t.rotateRadians(line.angle);
    return t.mapRect(QRectF(QPointF(line.left, line.top), QPointF(line.right, line.bottom)));
}

bool overlaps(const QRectF &a, const QRectF &b)
{
    return a.contains(b.center()) || b.contains(a.center());
}

// A line as found, with the boxes of the blobs chained into it (in pixels of the searched image).
struct FoundLine
{
    TextLine line;
    std::vector<QRectF> blobs;
};

// How many characters one blob of a line holds.
int charactersIn(const QRectF &blob, const TextLine &line)
{
    return charactersIn(blob.width(), blob.height(), line.angle, line.textHeight);
}

// Whether `line`, of several blobs, lies whole inside one blob of `other` and counts more characters
// than that blob holds. A character's holes stand one above the other, so holes side by side in one
// blob are no more than the characters run together in it: that blob is the lit ground of the card
// the line is printed on. A line of one blob counts its characters from its width only, and is left
// to the rule that holes are fewer than their characters.
bool heldByOneBlob(const FoundLine &line, const FoundLine &other)
{
    if (line.blobs.size() < 2)
        return false;
    for (const QRectF &blob : other.blobs) {
        const bool holds = std::all_of(line.blobs.begin(), line.blobs.end(),
                                       [&](const QRectF &b) { return blob.contains(b); });
        if (holds)
            return line.line.mostCharacters > charactersIn(blob, other.line);
    }
    return false;
}

// Whether `other` is the lit ground of the card `line`, a line of several blobs, is printed on, split
// in two by a band of shade across the card: every blob of `line` lies inside a blob of `other` or
// across two of them, and one does lie across. A hole lies inside its one character, and the ground
// left between two characters is no taller than they are, while a card stands well above and below
// the characters printed on it. The lit pieces are lighter than the band between them, and a band
// cuts a card into no more pieces than the text on it holds blobs: large characters, whose boxes the
// ground left between them lies across, are not taken for the pieces of a card around that ground.
bool onSplitGround(const FoundLine &line, const FoundLine &other)
{
    if (line.blobs.size() < 2 || other.line.textHeight < 2 * line.line.textHeight || !other.line.lightText ||
        other.blobs.size() > line.blobs.size())
        return false;
    bool across = false;
    for (const QRectF &b : line.blobs) {
        if (std::any_of(other.blobs.begin(), other.blobs.end(), [&](const QRectF &g) { return g.contains(b); }))
            continue;
        QRectF met;
        int meeting = 0;
        for (const QRectF &g : other.blobs) {
            if (g.intersects(b)) {
                met |= g;
                ++meeting;
            }
        }
        if (meeting < 2 || !met.contains(b))
            return false;
        across = true;
    }
    return across;
}

// One line is often found on two neighbouring levels, and the holes of the characters or the ground
// between them make a line of the other polarity in the same place: keep the text, once.
QList<TextLine> withoutRepeats(std::vector<FoundLine> lines)
{
    auto keep = [](const std::vector<FoundLine> &sorted, const auto &isRepeat) {
        std::vector<FoundLine> kept;
        std::vector<QRectF> keptBounds;
        for (const FoundLine &found : sorted) {
            const QRectF bounds = boundsOf(found.line);
            bool repeat = false;
            for (size_t k = 0; k < kept.size() && !repeat; ++k)
                repeat = overlaps(bounds, keptBounds[k]) && isRepeat(found, kept[k]);
            if (!repeat) {
                kept.push_back(found);
                keptBounds.push_back(bounds);
            }
        }
        return kept;
    };
    // The same text on two levels: the level that chained more of its characters.
    std::sort(lines.begin(), lines.end(), [](const FoundLine &a, const FoundLine &b) {
        if (a.line.characters != b.line.characters)
            return a.line.characters > b.line.characters;
        return a.line.contrast > b.line.contrast;
    });
    lines = keep(lines, [](const FoundLine &found, const FoundLine &other) {
        const TextLine &line = found.line;
        const double ratio = std::max(line.textHeight, other.line.textHeight) /
            std::min(line.textHeight, other.line.textHeight);
        return line.lightText == other.line.lightText && ratio <= 1.6;
    });
    // A card split in two by a band of shade is the ground of the text it holds, not a line of two tall
    // characters, however clearly it stands out.
    std::vector<bool> isGround(lines.size(), false);
    for (size_t g = 0; g < lines.size(); ++g) {
        for (size_t t = 0; t < lines.size() && !isGround[g]; ++t)
            isGround[g] = lines[t].line.lightText != lines[g].line.lightText && onSplitGround(lines[t], lines[g]);
    }
    std::vector<FoundLine> text;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (!isGround[k])
            text.push_back(std::move(lines[k]));
    }
    lines = std::move(text);
    // Text and its holes or ground: the text stands out more; holes are smaller, ground fainter. A
    // character's holes stand one above the other, so its line holds no more of them than it has
    // characters: a line of more is text, and the other the ground left between its characters (by a
    // shadow across the card). A line that one blob of the other holds whole, with more characters
    // than that blob, is text, and the blob the card it is printed on.
    std::sort(lines.begin(), lines.end(),
              [](const FoundLine &a, const FoundLine &b) { return a.line.contrast > b.line.contrast; });
    lines = keep(lines, [](const FoundLine &found, const FoundLine &other) {
        const TextLine &line = found.line;
        return line.lightText != other.line.lightText &&
            ((line.textHeight < 0.8 * other.line.textHeight && line.characters <= other.line.mostCharacters &&
              !heldByOneBlob(found, other)) ||
             (line.textHeight > 1.25 * other.line.textHeight && line.contrast < 0.6 * other.line.contrast));
    });
    QList<TextLine> kept;
    for (const FoundLine &found : lines)
        kept.append(found.line);
    return kept;
}

// The level below which the given share of a histogram's `counted` values lie.
int levelBelow(const std::array<int, 256> &histogram, int counted, double share)
{
    int sum = 0;
    for (int level = 0; level < 256; ++level) {
        sum += histogram[size_t(level)];
        if (sum >= share * counted)
            return level;
    }
    return 255;
}

// Otsu's level between ink and ground. With `halfwayAtMost`, never above halfway from the ink to the
// ground most of the image holds: light characters in a dark outline, cut dark on light, have the outline
// lighter than the card, and a level between the card and the outline took the card for ink.
uchar otsuThreshold(const QImage &gray, bool halfwayAtMost = false)
{
    std::array<int, 256> histogram{};
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *row = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            ++histogram[row[x]];
    }
    const double total = double(gray.width()) * gray.height();
    double sum = 0;
    for (int i = 0; i < 256; ++i)
        sum += double(i) * histogram[size_t(i)];
    double below = 0, belowSum = 0, best = -1;
    int threshold = 128;
    for (int t = 0; t < 256; ++t) {
        below += histogram[size_t(t)];
        if (below == 0 || below == total)
            continue;
        belowSum += double(t) * histogram[size_t(t)];
        const double m0 = belowSum / below;
        const double m1 = (sum - belowSum) / (total - below);
        const double between = below * (total - below) * (m0 - m1) * (m0 - m1);
        if (between > best) {
            best = between;
            threshold = t;
        }
    }
    if (halfwayAtMost)
        threshold = std::min(threshold,
                             (levelBelow(histogram, int(total), 0.03) + levelBelow(histogram, int(total), 0.5)) / 2);
    return uchar(threshold);
}

// The side of a card or of its frame crosses a line's cut from top to bottom, while a character, no
// taller than the line, never does: such strokes are wiped out, so that a digit touching the card's
// edge is not taken for ground along with it. A stroke may lean by as much as the line's tilt was
// misjudged. Gives the columns the wiped strokes cross the middle row at.
std::vector<int> clearCrossingStrokes(QImage &binary)
{
    const int w = binary.width();
    const int h = binary.height();
    std::vector<int> middles;
    if (h < 2)
        return middles;
    const int lean = int(std::ceil(h * std::tan(8.0 * M_PI / 180.0)));
    const int allowedGaps = h / 10;
    std::vector<int> across(static_cast<size_t>(h));
    std::vector<bool> wipe(size_t(w) * size_t(h), false);
    // How far a stroke from its top to a bottom `shift` columns off has moved at each row, per shift.
    const int shifts = 2 * lean + 1;
    std::vector<int> moved(size_t(shifts) * size_t(h));
    for (int shift = -lean; shift <= lean; ++shift) {
        for (int y = 0; y < h; ++y)
            moved[size_t(shift + lean) * size_t(h) + size_t(y)] = int(std::lround(double(shift) * y / (h - 1)));
    }
    std::vector<const uchar *> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        rows[size_t(y)] = binary.constBits() + qsizetype(y) * binary.bytesPerLine();
    for (int top = 0; top < w; ++top) {
        if (rows[0][top] != 0 && rows[1][top] != 0)
            continue;
        for (int bottom = std::max(0, top - lean); bottom <= std::min(w - 1, top + lean); ++bottom) {
            const int *move = moved.data() + size_t(bottom - top + lean) * size_t(h);
            int gaps = 0;
            for (int y = 0; y < h && gaps <= allowedGaps; ++y) {
                across[size_t(y)] = top + move[y];
                gaps += rows[size_t(y)][across[size_t(y)]] != 0;
            }
            if (gaps > allowedGaps)
                continue;
            for (int y = 0; y < h; ++y)
                wipe[size_t(y) * size_t(w) + size_t(across[size_t(y)])] = true;
            middles.push_back(across[size_t(h / 2)]);
        }
    }
    // One pixel more on either side takes the stroke's ragged border too.
    for (int y = 0; y < h; ++y) {
        uchar *row = binary.scanLine(y);
        const auto marked = wipe.begin() + qsizetype(y) * w;
        for (int x = 0; x < w; ++x) {
            if (marked[x] || (x > 0 && marked[x - 1]) || (x + 1 < w && marked[x + 1]))
                row[x] = 255;
        }
    }
    return middles;
}

// Black regions touching the edge are the ground beyond the card or a neighbouring line.
void clearEdges(QImage &binary)
{
    const int w = binary.width();
    const int h = binary.height();
    std::vector<QPoint> stack;
    auto push = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h && binary.scanLine(y)[x] == 0) {
            binary.scanLine(y)[x] = 255;
            stack.emplace_back(x, y);
        }
    };
    for (int x = 0; x < w; ++x) {
        push(x, 0);
        push(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        push(0, y);
        push(w - 1, y);
    }
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx)
                push(p.x() + dx, p.y() + dy);
        }
    }
}

// A line cut out upright at the reading size, with margins along and across it, dark on light.
struct UprightGray
{
    QImage gray;
    std::vector<bool> inside; // per pixel: it comes from the image, not from beyond its border
    double scale = 0; // cut pixels per image pixel
    double left = 0; // where the cut begins along the line, in image pixels from its origin
    double top = 0; // and across it
};

UprightGray uprightGray(const QImage &gray, const TextLine &line, double along, double across)
{
    const double scale = readingTextHeight / line.textHeight;
    const double left = line.left - along;
    const double top = line.top - across;
    const int outW = std::max(1, int(std::ceil((line.right - line.left + 2 * along) * scale)));
    const int outH = std::max(1, int(std::ceil((line.bottom - line.top + 2 * across) * scale)));

    // Shrink the neighbourhood first, so that sampling below never skips pixels.
    TextLine widened = line;
    widened.left -= along;
    widened.right += along;
    widened.top -= across;
    widened.bottom += across;
    const QRect area = boundsOf(widened).adjusted(-2, -2, 2, 2).toAlignedRect().intersected(gray.rect());
    if (area.isEmpty())
        return {};
    QImage source = gray.copy(area);
    double sourceScale = 1;
    const int shrink = int(std::floor(1.0 / scale));
    if (shrink >= 2) {
        source = shrunk(source, shrink);
        sourceScale = 1.0 / shrink;
    }

    const double c = std::cos(line.angle);
    const double s = std::sin(line.angle);
    QImage out(outW, outH, QImage::Format_Grayscale8);
    std::vector<bool> inside(size_t(outW) * size_t(outH), false);
    // What each column adds to the origin, worked out once for all rows, in the same order of operations.
    std::vector<double> alongX(static_cast<size_t>(outW)), alongY(static_cast<size_t>(outW));
    for (int ox = 0; ox < outW; ++ox) {
        const double u = left + (ox + 0.5) / scale;
        alongX[size_t(ox)] = line.origin.x() + u * c;
        alongY[size_t(ox)] = line.origin.y() + u * s;
    }
    const uchar *bits = source.constBits();
    const qsizetype stride = source.bytesPerLine();
    const int sourceW = source.width();
    const int sourceH = source.height();
    for (int oy = 0; oy < outH; ++oy) {
        uchar *row = out.scanLine(oy);
        const double v = top + (oy + 0.5) / scale;
        const double acrossX = v * s;
        const double acrossY = v * c;
        for (int ox = 0; ox < outW; ++ox) {
            const double x = (alongX[size_t(ox)] - acrossX - area.x()) * sourceScale - 0.5;
            const double y = (alongY[size_t(ox)] + acrossY - area.y()) * sourceScale - 0.5;
            const int x0 = floorToInt(x);
            const int y0 = floorToInt(y);
            if (x0 < 0 || y0 < 0 || x0 + 1 >= sourceW || y0 + 1 >= sourceH) {
                row[ox] = 255;
                continue;
            }
            const double fx = x - x0;
            const double fy = y - y0;
            const uchar *a = bits + qsizetype(y0) * stride + x0;
            const uchar *b = a + stride;
            const double value = (a[0] * (1 - fx) + a[1] * fx) * (1 - fy) + (b[0] * (1 - fx) + b[1] * fx) * fy;
            row[ox] = uchar(roundedToInt(line.lightText ? 255 - value : value));
            inside[size_t(oy) * size_t(outW) + size_t(ox)] = true;
        }
    }
    return {out, std::move(inside), scale, left, top};
}

// The colour of each pixel of an upright cut, as its red and blue differences from its lightness:
// what tells a hand from a card of the same grey. Empty without a colour picture.
std::vector<std::array<int, 2>> uprightChroma(const QImage &colour, const TextLine &line, const UprightGray &cut)
{
    if (colour.format() != QImage::Format_RGB888)
        return {};
    const int w = cut.gray.width();
    const int h = cut.gray.height();
    std::vector<std::array<int, 2>> out(size_t(w) * size_t(h), {0, 0});
    const double c = std::cos(line.angle);
    const double s = std::sin(line.angle);
    const int colourW = colour.width();
    const int colourH = colour.height();
    std::vector<double> alongX(static_cast<size_t>(w)), alongY(static_cast<size_t>(w));
    for (int ox = 0; ox < w; ++ox) {
        const double u = cut.left + (ox + 0.5) / cut.scale;
        alongX[size_t(ox)] = line.origin.x() + u * c;
        alongY[size_t(ox)] = line.origin.y() + u * s;
    }
    const uchar *bits = colour.constBits();
    const qsizetype stride = colour.bytesPerLine();
    for (int oy = 0; oy < h; ++oy) {
        const double v = cut.top + (oy + 0.5) / cut.scale;
        const double acrossX = v * s;
        const double acrossY = v * c;
        for (int ox = 0; ox < w; ++ox) {
            const int x = floorToInt(alongX[size_t(ox)] - acrossX);
            const int y = floorToInt(alongY[size_t(ox)] + acrossY);
            if (x < 0 || y < 0 || x >= colourW || y >= colourH)
                continue;
            const uchar *p = bits + qsizetype(y) * stride + 3 * x;
            const int luma = (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
            out[size_t(oy) * size_t(w) + size_t(ox)] = {p[0] - luma, p[2] - luma};
        }
    }
    return out;
}

// The same cut binarised: black 0 and white 255, white beyond the image's border; with `evenLight`,
// each part against the ground around it.
struct UprightCut
{
    QImage binary;
    double scale = 0;
    double left = 0;
};

// The levels of a cut's pixels inside the photo, and how many there are (`counted`).
std::array<int, 256> histogramInside(const UprightGray &cut, int &counted)
{
    std::array<int, 256> histogram{};
    const int w = cut.gray.width();
    counted = 0;
    for (int y = 0; y < cut.gray.height(); ++y) {
        const uchar *row = cut.gray.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (cut.inside[size_t(y) * size_t(w) + size_t(x)]) {
                ++histogram[row[x]];
                ++counted;
            }
        }
    }
    return histogram;
}

// The cut of light characters in a dark outline without the outline. Cut dark on light, the outline is a
// band as thin as a stroke and lighter than the card, and the ground under the characters filled in from
// it would be taken for lit card with the card beside it in shade. The outline is taken out only where
// nearly all of the ink's rim lies against it: the ground of plain light characters, and the card seen
// between dark characters cut the wrong way, keep theirs.
QImage withoutOutline(const UprightGray &cut, bool *outlinedOut = nullptr)
{
    int counted = 0;
    const std::array<int, 256> histogram = histogramInside(cut, counted);
    const int ink = levelBelow(histogram, counted, 0.03);
    const int range = levelBelow(histogram, counted, 0.97) - ink;
    const double inkTop = ink + 0.3 * range;
    const QImage &gray = cut.gray;
    const int outline = std::max(1, int(std::lround(outlineWidth * readingTextHeight)));
    QImage without = withoutNarrowFeatures(gray, outline, outline, false);
    const int w = gray.width();
    const int h = gray.height();
    auto isInk = [&](int x, int y) { return gray.constScanLine(y)[x] <= inkTop; };
    int rim = 0, outlined = 0;
    for (int y = 1; y + 1 < h; ++y) {
        for (int x = 1; x + 1 < w; ++x) {
            if (!cut.inside[size_t(y) * size_t(w) + size_t(x)] || !isInk(x, y) ||
                (isInk(x - 1, y) && isInk(x + 1, y) && isInk(x, y - 1) && isInk(x, y + 1)))
                continue;
            ++rim;
            bool against = false;
            for (int dy = -outline - 1; dy <= outline + 1 && !against; ++dy) {
                const int yy = std::clamp(y + dy, 0, h - 1);
                for (int dx = -outline - 1; dx <= outline + 1 && !against; ++dx) {
                    const int xx = std::clamp(x + dx, 0, w - 1);
                    against = gray.constScanLine(yy)[xx] - without.constScanLine(yy)[xx] > 0.25 * range;
                }
            }
            outlined += against;
        }
    }
    const bool found = rim > 0 && outlined >= 0.8 * rim;
    if (outlinedOut)
        *outlinedOut = found;
    return found ? without : gray;
}

// A shadow across a card under dark text darkens the ink and the card alike by the share of the light
// it keeps: its ground may be as dark as ink in the light and still be ground where ink darker by that
// share shows through it. A shadow across the card has lit card beside it on both sides along the line;
// the world past a card's side, as dark as such a shadow, has lit card on one side only, and a card's
// dark rim beside it passes for ink.
struct ShadowOnCard
{
    std::array<int, 2> litInk{0, 0}; // the darkest of the ink on lit card, and its level
    std::vector<int> firstLit, lastLit; // per row, the first and the last column of lit card
    QImage inkNear; // the darkest within half a character's height

    ShadowOnCard(const UprightGray &cut, const QImage &ground, double lit, double floor)
    {
        const int w = cut.gray.width();
        const int h = cut.gray.height();
        firstLit.assign(size_t(h), w);
        lastLit.assign(size_t(h), -1);
        std::array<int, 256> histogram{};
        int counted = 0;
        for (int y = 0; y < h; ++y) {
            const uchar *row = cut.gray.constScanLine(y);
            const uchar *under = ground.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                if (!cut.inside[size_t(y) * size_t(w) + size_t(x)])
                    continue;
                if (under[x] >= lit) {
                    ++histogram[row[x]];
                    ++counted;
                }
                if (under[x] >= floor) {
                    firstLit[size_t(y)] = std::min(firstLit[size_t(y)], x);
                    lastLit[size_t(y)] = x;
                }
            }
        }
        // The darkest past a few specks of grain, and the level the whole cut's ink is taken at.
        if (counted)
            litInk = {levelBelow(histogram, counted, 0.002), levelBelow(histogram, counted, 0.03)};
        const int r = readingTextHeight / 2;
        inkNear = extremeFilter<false>(cut.gray, r, r);
    }

    // The ink's level under ground `under` at (x, y) as a shadow keeping `kept` of the light leaves it, or
    // -1 where the ground is no shadow seen over the card: too dark, no ink darkened by at least half that
    // share near it, no darker than the ground's floor `floor` kept as much, or no lit card beside it.
    double inkUnder(int x, int y, double kept, double floor) const
    {
        // A shadow in daylight takes at most two stops of the light: darker ground is too dark to even out.
        constexpr double deepestShadowKept = 0.25;
        const int near = inkNear.constScanLine(y)[x];
        if (kept < deepestShadowKept || x <= firstLit[size_t(y)] || x >= lastLit[size_t(y)] || near > floor * kept ||
            near > litInk[0] * (1 + kept) / 2)
            return -1;
        return litInk[1] * kept;
    }
};

// A cut with the light made even, as a scanner evens a page lit from one side: each pixel as a
// share of the ground under it, from the text's ink (0) to its ground (255). Ground darker than a
// third of the way from the ink to the line's lightest ground is too dark to be told from ink, and
// counts as that third, unless it is a shadow over the card with its ink seen through it. Only grey
// ground is evened out under dark text: a coloured ground (`chroma`, when there is one) is a hand, an
// arm or a coloured card, and evened out it would turn white and hide what it covers. Light text
// (`lightText`, the cut made dark on light) is printed on a darker ground, and shade on it is ground
// darker than the rest of the line's: each pixel's light is divided by the share of the light its
// ground keeps, whatever the ground's colour, since nothing lying on such a card is darker than the
// card and still hides it the way a shadow does.
// `shadedShare`: the share of the cut's pixels whose ground was taken for shade. `toRead`: a light
// stroke on a shadow's edge, or a light character in a band no wider than itself, keeps the shadow's
// ground, and an outline around light characters is no ground; for the cut read, and a second look for
// characters beyond a line's ends (the first keeps the tighter ground, which leaves a wide band's edge
// white).
// `litTop`: under light text the lit ground, not the cut's lightest (its shade), is the top of the
// range, so that shade evened out to the lit ground's light shows as even. `onCard`, when given,
// receives the card's ground: the ground without what is lighter than it in bands as thin as an
// outline around the characters, as it falls (`light`) and as evened out (`evened`).
struct CardGround
{
    QImage light;
    QImage evened;
};

QImage evenlyLit(const UprightGray &cut, const std::vector<std::array<int, 2>> &chroma, bool lightText,
                 double *shadedShare = nullptr, bool toRead = false, bool litTop = false,
                 CardGround *onCard = nullptr)
{
    const QImage &gray = cut.gray;
    const int w = gray.width();
    const int h = gray.height();
    int counted = 0;
    const std::array<int, 256> histogram = histogramInside(cut, counted);
    const int ink = levelBelow(histogram, counted, 0.03);
    const int lightest = levelBelow(histogram, counted, 0.97);
    const double darkest = ink + std::max(8.0, (lightest - ink) / 3.0);
    // Ground nearly as light as the lightest is taken as lit evenly: evened out, the blurred rims of
    // small strokes would count as their ground and thin them.
    const double nearlyLightest = lightest - 0.2 * (lightest - ink);
    const int reach = int(0.22 * readingTextHeight);
    const int tallReach = int(0.65 * readingTextHeight);
    const QImage ground = !lightText || !toRead ? groundUnder(gray, reach, tallReach)
                                               : groundUnderLightText(withoutOutline(cut), reach, tallReach);
    // Under light text, the light of the line's lit ground, as printed (not as cut): most of the line.
    double litGround = 0;
    if (lightText) {
        std::array<int, 256> grounds{};
        for (int y = 0; y < h; ++y) {
            const uchar *under = ground.constScanLine(y);
            for (int x = 0; x < w; ++x)
                grounds[under[x]] += cut.inside[size_t(y) * size_t(w) + size_t(x)];
        }
        litGround = 255 - levelBelow(grounds, counted, 0.25);
    }
    const double top = lightText && litTop ? std::min(double(lightest), 255 - litGround) : lightest;
    const double range = std::max(top, darkest) - ink;
    // The cut read keeps the floor: the reader's weighing of strokes was settled on shade evened so, and
    // evened further it read whole numbers otherwise. Looked at only once ground that dark is met.
    const bool seeShadow = !lightText && !toRead;
    std::optional<ShadowOnCard> shadow;
    // The lit card's colour under dark text, found once ground of a colour is met: shade on a coloured
    // card keeps that colour at its lesser light, while a hand or an arm over it has a colour of its own.
    // Only ground is judged so (a pixel near the ground under it): blurred coloured ink is no shade.
    std::optional<std::array<int, 2>> cardChroma;
    bool cardLooked = false;
    auto cardColour = [&] {
        if (cardLooked)
            return cardChroma;
        cardLooked = true;
        std::array<std::vector<int>, 2> values;
        for (int y = 0; y < h; ++y) {
            const uchar *row = gray.constScanLine(y);
            const uchar *under = ground.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                const size_t at = size_t(y) * size_t(w) + size_t(x);
                if (cut.inside[at] && under[x] >= nearlyLightest && std::abs(row[x] - under[x]) <= shadeColourSpread) {
                    values[0].push_back(chroma[at][0]);
                    values[1].push_back(chroma[at][1]);
                }
            }
        }
        if (!values[0].empty())
            cardChroma = std::array<int, 2>{median(values[0]), median(values[1])};
        return cardChroma;
    };
    // Each pixel against the ground under it, as light as `under`; true where that ground is shade.
    auto evened = [&](double value, int under, size_t at, uchar &to) {
        double light = range;
        bool shade = false;
        if (lightText) {
            const double kept = (255 - under) / std::max(1.0, litGround);
            if (kept < 0.8) {
                shade = true;
                value = 255 - (255 - value) / std::max(kept, 0.1);
            }
        } else if (under < nearlyLightest) {
            const std::array<int, 2> *c = chroma.empty() ? nullptr : &chroma[at];
            shade = !c || std::max(std::abs((*c)[0]), std::abs((*c)[1])) < maximumGreyChroma;
            if (!shade && std::abs(value - under) <= shadeColourSpread && cardColour()) {
                const double kept = under / double(std::max(1, lightest));
                shade = std::abs((*c)[0] - kept * (*cardChroma)[0]) <= shadeColourSpread &&
                    std::abs((*c)[1] - kept * (*cardChroma)[1]) <= shadeColourSpread;
            }
            if (shade && under < darkest && seeShadow) {
                if (!shadow)
                    shadow.emplace(cut, ground, nearlyLightest, darkest);
                const double inkThere = shadow->inkUnder(int(at % size_t(w)), int(at / size_t(w)),
                                                         under / double(std::max(1, lightest)), darkest);
                if (inkThere >= 0) {
                    const double shadeRange = std::max(1.0, under - inkThere);
                    to = uchar(std::clamp(roundedToInt(255.0 * (value - inkThere) / shadeRange), 0, 255));
                    return shade;
                }
            }
            if (shade)
                light = std::max(double(under), darkest) - ink;
        }
        to = uchar(std::clamp(roundedToInt(255.0 * (value - ink) / light), 0, 255));
        return shade;
    };
    QImage out(w, h, QImage::Format_Grayscale8);
    int shaded = 0;
    for (int y = 0; y < h; ++y) {
        const uchar *row = gray.constScanLine(y);
        const uchar *under = ground.constScanLine(y);
        uchar *to = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const size_t at = size_t(y) * size_t(w) + size_t(x);
            shaded += evened(row[x], under[x], at, to[x]) && cut.inside[at];
        }
    }
    if (onCard) {
        // An outline around the characters is print, as thin as a stroke and lighter than the ground:
        // where the ground is lighter with it than without it, the ground is taken without it. Elsewhere
        // the ground stays as found, grain included.
        const int outline = std::max(1, int(std::lround(outlineWidth * readingTextHeight)));
        onCard->light = groundUnder(withoutNarrowFeatures(gray, outline, outline, false), reach, tallReach);
        onCard->evened = QImage(w, h, QImage::Format_Grayscale8);
        for (int y = 0; y < h; ++y) {
            uchar *card = onCard->light.scanLine(y);
            const uchar *under = ground.constScanLine(y);
            uchar *to = onCard->evened.scanLine(y);
            for (int x = 0; x < w; ++x) {
                if (under[x] - card[x] <= 0.1 * range)
                    card[x] = under[x];
                evened(card[x], card[x], size_t(y) * size_t(w) + size_t(x), to[x]);
            }
        }
    }
    if (shadedShare)
        *shadedShare = counted ? double(shaded) / counted : 0.0;
    return out;
}

// The share of the text's columns of an evenly lit cut (`even`) where the light falling on the line's
// card changes more than the cut could follow: the column's light rows (above and below the text and
// between its strokes) are still below 70 %, and so is the card's ground over the text's own rows, in
// the card's colour. Light is judged on the card's ground beside and between the characters, where it
// falls on them: a band printed right above or below the number lies in other rows. Shade keeps the
// card's colour at a lesser light, a grey card's greyness; ground of another colour there, a gradient or
// a picture printed behind the number, is print, and something lying on the card is the end test's to
// judge. `rows` and `columns` are the text's, in cut pixels.
double unevenShareOnCard(const QImage &even, const CardGround &ground, const UprightGray &cut,
                         const std::vector<std::array<int, 2>> &chroma, bool lightText, std::pair<int, int> rows,
                         std::pair<int, int> columns)
{
    const int w = cut.gray.width();
    rows = {std::max(0, rows.first), std::min(cut.gray.height() - 1, rows.second)};
    columns = {std::max(0, columns.first), std::min(w - 1, columns.second)};
    if (rows.first > rows.second || columns.first > columns.second)
        return 0.0;
    // The card's ground where it is most lit (lightest as cut, or darkest where the cut is inverted),
    // and its colour there.
    std::array<int, 256> levels{};
    int counted = 0;
    for (int y = rows.first; y <= rows.second; ++y) {
        for (int x = columns.first; x <= columns.second; ++x) {
            if (cut.inside[size_t(y) * size_t(w) + size_t(x)]) {
                ++levels[ground.light.constScanLine(y)[x]];
                ++counted;
            }
        }
    }
    if (counted == 0)
        return 0.0;
    const int lit = levelBelow(levels, counted, lightText ? 0.25 : 0.9);
    // Light as printed: the cut of light text is inverted.
    auto printed = [&](int level) { return lightText ? 255 - level : level; };
    const double litLight = std::max(1, printed(lit));
    std::array<int, 2> card{0, 0};
    // The colour of a column's ground or of the lit card: the middle of the colours of the ground's
    // pixels, those nearly as light as the ground under them.
    auto colourOf = [&](int x0, int x1, auto &&take) {
        std::array<std::vector<int>, 2> values;
        for (int y = rows.first; y <= rows.second; ++y) {
            const uchar *pixels = cut.gray.constScanLine(y);
            const uchar *under = ground.light.constScanLine(y);
            for (int x = x0; x <= x1; ++x) {
                const size_t at = size_t(y) * size_t(w) + size_t(x);
                if (cut.inside[at] && take(under[x]) && std::abs(pixels[x] - under[x]) <= shadeColourSpread) {
                    values[0].push_back(chroma[at][0]);
                    values[1].push_back(chroma[at][1]);
                }
            }
        }
        return values[0].empty() ? std::optional<std::array<int, 2>>()
                                 : std::array<int, 2>{median(values[0]), median(values[1])};
    };
    if (!chroma.empty()) {
        // The lit card: its ground no further from the lit level than the middle of the line's ground is.
        const int near = std::max(8, std::abs(printed(lit) - printed(levelBelow(levels, counted, 0.5))));
        card = colourOf(columns.first, columns.second, [&](int level) { return std::abs(level - lit) <= near; })
                   .value_or(card);
    }
    int judged = 0, dim = 0;
    std::vector<int> column;
    for (int x = columns.first; x <= columns.second; ++x) {
        column.clear();
        for (int y = 0; y < even.height(); ++y) {
            if (cut.inside[size_t(y) * size_t(w) + size_t(x)])
                column.push_back(even.constScanLine(y)[x]);
        }
        if (column.empty())
            continue;
        ++judged;
        const auto light = column.begin() + qsizetype(column.size() * 4 / 5);
        std::nth_element(column.begin(), light, column.end());
        if (*light >= 0.7 * 255)
            continue;
        column.clear();
        std::vector<int> under;
        for (int y = rows.first; y <= rows.second; ++y) {
            if (cut.inside[size_t(y) * size_t(w) + size_t(x)]) {
                column.push_back(ground.evened.constScanLine(y)[x]);
                under.push_back(ground.light.constScanLine(y)[x]);
            }
        }
        if (column.empty() || median(column) >= 0.7 * 255)
            continue;
        bool shade = true;
        if (!chroma.empty()) {
            const int level = median(under);
            const std::optional<std::array<int, 2>> colour =
                colourOf(x, x, [&](int value) { return std::abs(value - level) <= shadeColourSpread; });
            const double kept = std::clamp(printed(level) / litLight, 0.0, 1.0);
            shade = !colour || (std::abs((*colour)[0] - kept * card[0]) <= shadeColourSpread &&
                                std::abs((*colour)[1] - kept * card[1]) <= shadeColourSpread);
        }
        dim += shade;
    }
    return judged ? double(dim) / judged : 0.0;
}

// Black where a pixel of the image is at most its Otsu threshold and `inside`, white elsewhere.
void binarise(QImage &gray, const std::vector<bool> &inside, bool halfwayAtMost = false)
{
    const uchar threshold = otsuThreshold(gray, halfwayAtMost);
    const int w = gray.width();
    for (int y = 0; y < gray.height(); ++y) {
        uchar *row = gray.scanLine(y);
        for (int x = 0; x < w; ++x)
            row[x] = inside[size_t(y) * size_t(w) + size_t(x)] && row[x] <= threshold ? 0 : 255;
    }
}

// The same as `binarise`, but a pixel whose ink and ground within a quarter of the reading height lie
// at least `minimumThinSpread` apart is cut halfway between them, where that is darker than the
// threshold: strokes keep their width as printed rather than as blurred.
void binariseThin(QImage &gray, const std::vector<bool> &inside)
{
    const int threshold = otsuThreshold(gray);
    const int radius = readingTextHeight / 4;
    const QImage least = extremeFilter<false>(gray, radius, radius);
    const QImage most = extremeFilter<true>(gray, radius, radius);
    const int w = gray.width();
    for (int y = 0; y < gray.height(); ++y) {
        uchar *row = gray.scanLine(y);
        const uchar *lo = least.constScanLine(y);
        const uchar *hi = most.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const int t = hi[x] - lo[x] >= minimumThinSpread ? std::min(threshold, (hi[x] + lo[x]) / 2) : threshold;
            row[x] = inside[size_t(y) * size_t(w) + size_t(x)] && row[x] <= t ? 0 : 255;
        }
    }
}

UprightCut cutOut(const UprightGray &cut, const TextLine &line, bool evenLight, const QImage &colour = {},
                  double *shadedShare = nullptr, bool thin = false)
{
    if (cut.gray.isNull())
        return {};
    QImage out = evenLight ? evenlyLit(cut, uprightChroma(colour, line, cut), line.lightText, shadedShare, true)
                           : cut.gray;
    if (thin)
        binariseThin(out, cut.inside);
    else
        binarise(out, cut.inside, evenLight && line.lightText);
    return {std::move(out), cut.scale, cut.left};
}

// The box of one black region of a binary image.
struct Region
{
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0; // inclusive
};

// The black regions, 8-connected, from left to right.
std::vector<Region> regionsOf(const QImage &binary)
{
    const int w = binary.width();
    const int h = binary.height();
    std::vector<bool> seen(size_t(w) * size_t(h), false);
    std::vector<Region> regions;
    std::vector<QPoint> stack;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (binary.constScanLine(y)[x] != 0 || seen[size_t(y) * size_t(w) + size_t(x)])
                continue;
            Region region{x, x, y, y};
            seen[size_t(y) * size_t(w) + size_t(x)] = true;
            stack.emplace_back(x, y);
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                region.x0 = std::min(region.x0, p.x());
                region.x1 = std::max(region.x1, p.x());
                region.y0 = std::min(region.y0, p.y());
                region.y1 = std::max(region.y1, p.y());
                for (int ny = std::max(0, p.y() - 1); ny <= std::min(h - 1, p.y() + 1); ++ny) {
                    for (int nx = std::max(0, p.x() - 1); nx <= std::min(w - 1, p.x() + 1); ++nx) {
                        const size_t at = size_t(ny) * size_t(w) + size_t(nx);
                        if (!seen[at] && binary.constScanLine(ny)[nx] == 0) {
                            seen[at] = true;
                            stack.emplace_back(nx, ny);
                        }
                    }
                }
            }
            regions.push_back(region);
        }
    }
    std::sort(regions.begin(), regions.end(), [](const Region &a, const Region &b) { return a.x0 < b.x0; });
    return regions;
}

// A character that touches the side of its card or frame is one blob with it, too large to be a
// character, so the line stops short of it. Where a line ends at such a side, the cut beyond its
// end is looked at with the side wiped out: characters found between the line's end and the side
// join the line.
// Whether a black region of a line's cut is as tall as a character of its text.
bool isCharacter(const Region &r)
{
    const int height = r.y1 - r.y0 + 1;
    return height >= 0.6 * readingTextHeight && height <= 1.5 * readingTextHeight &&
        r.x1 - r.x0 + 1 >= 0.1 * readingTextHeight;
}

// Takes into the line the characters of its cut that lie beyond its ends, no further than a wide gap
// from the last one taken and not past `beforeStart` or `afterEnd` (cut columns). A gap wider than a
// word's space, three quarters of the line's pitch (a character and its spacing), parts two texts.
// `taken`: how far the line already reaches before its found start and past its found end by characters
// taken so (image pixels along the line). A region reaching more than a stroke's width into that reach
// is the whole of a character already counted, such as a letter half in a shadow's band taken by its lit
// stroke in the light as it falls and whole in the cut evened out for light: the line widens to it, but
// counts it once.
template<typename Accept>
void takeCharactersBeyond(const UprightCut &cut, double beforeStart, double afterEnd, double reach, TextLine &line,
                          std::array<double, 2> taken, const Accept &accept)
{
    const std::vector<Region> regions = regionsOf(cut.binary);
    const double start = reach * cut.scale;
    const double end = (line.right - line.left + reach) * cut.scale;
    const double pitch = (end - start) / std::max({1, line.characters, line.mostCharacters});
    const double widestGap = std::min(1.2 * readingTextHeight, 0.75 * pitch);
    const double stroke = 0.15 * readingTextHeight;
    double right = end;
    for (const Region &r : regions) {
        if ((r.x0 + r.x1) / 2.0 > right && r.x1 < afterEnd && r.x0 - right <= widestGap && isCharacter(r) &&
            accept(r)) {
            if (end - std::max<double>(r.x0, end - taken[1] * cut.scale) <= stroke) {
                ++line.characters;
                ++line.mostCharacters;
            }
            right = r.x1 + 1;
        }
    }
    double left = start;
    for (auto r = regions.rbegin(); r != regions.rend(); ++r) {
        if ((r->x0 + r->x1) / 2.0 < left && r->x0 > beforeStart && left - r->x1 - 1 <= widestGap && isCharacter(*r) &&
            accept(*r)) {
            if (std::min<double>(r->x1 + 1, start + taken[0] * cut.scale) - start <= stroke) {
                ++line.characters;
                ++line.mostCharacters;
            }
            left = r->x0;
        }
    }
    line.left = cut.left + left / cut.scale;
    line.right = cut.left + right / cut.scale;
}

// The strokes of a cut that cross it from top to bottom (a card's sides) are cleared; the last before
// the line's start and the first after its end, in cut columns, or the cut's own ends.
std::pair<double, double> sidesAround(UprightCut &cut, double reach, const TextLine &line)
{
    const double start = reach * cut.scale;
    const double end = (line.right - line.left + reach) * cut.scale;
    double beforeStart = -1;
    double afterEnd = cut.binary.width();
    for (const int x : clearCrossingStrokes(cut.binary)) {
        if (x < start)
            beforeStart = std::max<double>(beforeStart, x);
        else if (x > end)
            afterEnd = std::min<double>(afterEnd, x);
    }
    return {beforeStart, afterEnd};
}

// A hyphen on the middle rows of an upright cut: wider than high, shorter than a character.
bool isHyphen(const Region &r, int cutHeight)
{
    const int width = r.x1 - r.x0 + 1;
    const int height = r.y1 - r.y0 + 1;
    return height <= 0.3 * readingTextHeight && 2 * width >= 3 * height && width >= 0.25 * readingTextHeight &&
        width <= 0.8 * readingTextHeight &&
        std::abs((r.y0 + r.y1) / 2.0 - (cutHeight - 1) / 2.0) <= 0.2 * readingTextHeight;
}

// Where the nearest ink before a line's start in its cut (`start`, cut columns) is a hyphen close to
// it: the hyphen's first column, or -1. `lastColumn`, when given, receives its last.
double hyphenBefore(const QImage &binary, double start, int *lastColumn = nullptr)
{
    const std::vector<Region> regions = regionsOf(binary);
    for (auto r = regions.rbegin(); r != regions.rend(); ++r) {
        if ((r->x0 + r->x1) / 2.0 >= start)
            continue;
        if (start - r->x1 - 1 > 0.8 * readingTextHeight || !isHyphen(*r, binary.height()))
            return -1;
        if (lastColumn)
            *lastColumn = r->x1;
        return r->x0;
    }
    return -1;
}

// Whether the columns just before a line's start in its cut (`start`, cut columns), past a gap, hold ink
// on the middle rows only, a hyphen's height, for a hyphen's width: a hyphen, even where its far end runs
// into a cover or a shadow's band and makes one region with it. `columns`, when given, receives the first
// and the last column of that ink.
bool hyphenStrokeBefore(const QImage &binary, double start, std::pair<int, int> *columns = nullptr)
{
    const int h = binary.height();
    const double middle = (h - 1) / 2.0;
    auto inkRows = [&](int x, int &top, int &bottom) {
        top = h;
        bottom = -1;
        for (int y = 0; y < h; ++y) {
            if (binary.constScanLine(y)[x] == 0) {
                top = std::min(top, y);
                bottom = y;
            }
        }
        return bottom >= 0;
    };
    const int first = int(std::ceil(start)) - 1;
    int x = first;
    int top = 0, bottom = 0;
    while (x >= 0 && first - x <= 0.8 * readingTextHeight && !inkRows(x, top, bottom))
        --x;
    if (x == first || x < 0 || first - x > 0.8 * readingTextHeight)
        return false;
    const int near = x;
    int run = 0;
    for (; x >= 0 && inkRows(x, top, bottom); --x, ++run) {
        if (bottom - top + 1 > 0.3 * readingTextHeight ||
            std::abs((top + bottom) / 2.0 - middle) > 0.2 * readingTextHeight)
            break;
    }
    if (columns)
        *columns = {x + 1, near};
    return run >= 0.25 * readingTextHeight;
}

// How far the ink of a cut's columns [x0, x1] strays from grey, on average (red and blue apart from
// the lightness, added), or -1 without colour or ink.
double inkChroma(const UprightCut &cut, const std::vector<std::array<int, 2>> &chroma, int x0, int x1)
{
    if (chroma.empty())
        return -1;
    const int w = cut.binary.width();
    double sum = 0;
    int count = 0;
    for (int y = 0; y < cut.binary.height(); ++y) {
        const uchar *row = cut.binary.constScanLine(y);
        for (int x = std::max(0, x0); x <= std::min(w - 1, x1); ++x) {
            if (row[x] == 0) {
                const std::array<int, 2> &c = chroma[size_t(y) * size_t(w) + size_t(x)];
                sum += std::abs(c[0]) + std::abs(c[1]);
                ++count;
            }
        }
    }
    return count ? sum / count : -1;
}

// A letter printed a hyphen apart before the digits, against its card's side: the side took the
// letter in, and it lies further out than a wide gap. Taken when the cut, reaching past a hyphen
// just before the line's start, holds a card's side and a character between that side and the hyphen
// printed in the digits' colour (a hand over the letter is not).
void takeLetterBeforeHyphen(const QImage &gray, const QImage &colour, TextLine &line)
{
    const double reach = 2.6 * line.textHeight; // a gap, a hyphen, a gap and a wide letter
    const UprightGray upright = uprightGray(gray, line, reach, 0.3 * line.textHeight);
    if (upright.gray.isNull())
        return;
    UprightCut cut{upright.gray, upright.scale, upright.left};
    binarise(cut.binary, upright.inside);
    const double widestGap = 1.2 * readingTextHeight;
    const double hyphenStart = hyphenBefore(cut.binary, reach * cut.scale);
    if (hyphenStart < 0)
        return;
    const auto [beforeStart, afterEnd] = sidesAround(cut, reach, line);
    if (beforeStart < 0)
        return;
    clearEdges(cut.binary);
    const std::vector<Region> regions = regionsOf(cut.binary);
    for (auto r = regions.rbegin(); r != regions.rend(); ++r) {
        if ((r->x0 + r->x1) / 2.0 >= hyphenStart || r->x0 <= beforeStart)
            continue;
        if (hyphenStart - r->x1 - 1 > widestGap || !isCharacter(*r))
            return;
        const std::vector<std::array<int, 2>> chroma = uprightChroma(colour, line, upright);
        const double digits = inkChroma(cut, chroma, int(reach * cut.scale),
                                        int((line.right - line.left + reach) * cut.scale));
        const double letter = inkChroma(cut, chroma, r->x0, r->x1);
        if (digits < 0 || letter < 0 || letter > digits + maximumGreyChroma / 2)
            return;
        line.left = cut.left + r->x0 / cut.scale;
        ++line.characters;
        ++line.mostCharacters;
        return;
    }
}

// Whether a line's cut holds, between `start` and `end` (cut columns), a hyphen with a character of the
// line on each side of it: the line then holds its number's letter, and the hyphen it follows.
bool holdsHyphenBetweenCharacters(const QImage &binary, double start, double end)
{
    bool characterBefore = false;
    bool hyphenAfterIt = false;
    for (const Region &r : regionsOf(binary)) {
        const double middle = (r.x0 + r.x1) / 2.0;
        if (middle < start || middle > end)
            continue;
        if (isCharacter(r)) {
            if (hyphenAfterIt)
                return true;
            characterBefore = true;
        } else if (characterBefore && isHyphen(r, binary.height())) {
            hyphenAfterIt = true;
        }
    }
    return false;
}

// A line's characters beside its card's sides, and those in shade beyond its ends: the finder sees
// neither, a character against a side joins the side and one in a shadow's band joins the band.
// True when a hyphen leads the line and no letter before it is in sight: a number never starts with a
// hyphen, so the letter it follows is hidden (under an arm, a sleeve or the photo's frame).
bool reachToCardEdges(const QImage &gray, const QImage &colour, TextLine &line)
{
    const double reach = 1.6 * line.textHeight; // a wide gap and a character
    const double across = 0.3 * line.textHeight;
    const double left = line.left;
    const double right = line.right;
    // In the light as it falls: evened out, a card's frame would fade into the shirt beyond it.
    const UprightGray first = uprightGray(gray, line, reach, across);
    UprightCut cut = cutOut(first, line, false);
    if (cut.binary.isNull())
        return false;
    // Read before the sides are cleared: a hyphen is found as printed.
    const bool hyphenFirst = hyphenBefore(cut.binary, reach * cut.scale) >= 0;
    // A line whose cut holds a character and then a hyphen holds its number's letter: a mark like a hyphen
    // before it, such as a dark head in the crowd past the card's side, leads nothing.
    const bool ownHyphen =
        holdsHyphenBetweenCharacters(cut.binary, reach * cut.scale, (line.right - line.left + reach) * cut.scale);
    const double start = line.left;
    const auto [beforeStart, afterEnd] = sidesAround(cut, reach, line);
    // With no side in sight a character beyond an end is taken only on the line's own rows: one the
    // finder joined to the card's edge, whose ground beyond is darker than the card.
    const bool side = beforeStart >= 0 || afterEnd < cut.binary.width();
    clearEdges(cut.binary);
    const double cutTop = 0.3 * readingTextHeight;
    auto onTextRows = [&](const Region &r, int cutHeight) {
        return std::abs(r.y0 - cutTop) <= 0.2 * readingTextHeight &&
            std::abs(r.y1 - (cutHeight - 1 - cutTop)) <= 0.2 * readingTextHeight;
    };
    // Off the line's rows, what the ground the card is seen on shows past a side may be a blot of a
    // character's size, its rim cut straight by the side, and a stick over the card leaves a piece of itself
    // beside the number: a character of the number is printed in the digits' colour. On the line's rows,
    // whatever stands beside the number, a hand or a sleeve over a digit too, is taken: the line may hold
    // more than is read.
    const std::vector<std::array<int, 2>> firstChroma = uprightChroma(colour, line, first);
    const double firstDigits =
        inkChroma(cut, firstChroma, int(reach * cut.scale), int((line.right - line.left + reach) * cut.scale));
    takeCharactersBeyond(cut, beforeStart, afterEnd, reach, line, {0.0, 0.0}, [&](const Region &r) {
        if (onTextRows(r, cut.binary.height()))
            return true;
        const double ink = inkChroma(cut, firstChroma, r.x0, r.x1);
        return side && (firstDigits < 0 || ink < 0 || ink <= firstDigits + maximumGreyChroma / 2);
    });
    // A character taken before the start would stand between the hyphen and its letter; one taken
    // after the end, such as a last digit joined to the card's other side, leaves the hyphen first.
    const bool letterMissing = hyphenFirst && line.left >= start - 0.1 * line.textHeight;
    if (letterMissing)
        takeLetterBeforeHyphen(gray, colour, line);
    // Whatever is taken before the start, in the light as it falls or in shade, may be the letter.
    // A hyphen in a shadow's band goes black with the band in the light as it falls, and shows only once
    // the shade is evened out: where it leads the line as taken in shade, the letter it follows is hidden
    // unless a character is taken before it later.
    double hyphenLeadsFrom = std::numeric_limits<double>::infinity(); // the line's start it leads
    auto prefixHidden = [&] {
        return !ownHyphen && ((letterMissing && line.left >= start - 0.1 * line.textHeight) ||
            line.left >= hyphenLeadsFrom - 0.1 * line.textHeight);
    };
    // In shade: the cut evened out, within the card's sides as the light falls. A character taken
    // there is as dark against its ground as ink, and printed in the digits' colour; what lies beyond
    // a card's unframed side is not, nor a coloured blot on the ground beyond a side that the evened
    // light fades away. The cut is made again only where the line has grown. Under light text it is
    // evened twice: with the tighter ground, which leaves a wide band's edge white, then as the cut
    // read is, which evens a light character in a band no wider than itself and takes no outline for
    // ground.
    UprightGray upright;
    std::vector<std::array<int, 2>> chroma;
    double cutLeft = 0, cutRight = -1; // the extent `upright` was cut for
    // A cut reaches a wide gap and a character past each end: where a character was taken at an end,
    // the next one in the band may stand half outside it, so the cut is made again past the new end,
    // for as long as the line grows (a shadow's band is no wider than a few characters).
    constexpr int mostLooks = 4;
    int looks = 0;
    std::array<double, 2> digitsAt{left, right}; // where the digits' colour is taken, along the line
    for (bool asRead = false;;) {
        if (asRead && !line.lightText)
            break;
        const double wasLeft = line.left;
        const double wasRight = line.right;
        if (line.left != cutLeft || line.right != cutRight) {
            const bool asFirst = line.left == left && line.right == right;
            upright = asFirst ? first : uprightGray(gray, line, reach, across);
            chroma = asFirst ? firstChroma : uprightChroma(colour, line, upright);
            cutLeft = line.left;
            cutRight = line.right;
        }
        if (upright.gray.isNull())
            break;
        // The next look: again as before where this one grew the line, else the next way of evening.
        auto next = [&] {
            const bool grew = line.left < wasLeft || line.right > wasRight;
            if (grew && ++looks < mostLooks)
                return true;
            looks = 0;
            if (asRead)
                return false;
            asRead = true;
            return true;
        };
        double shaded = 0;
        const QImage evenGray = evenlyLit(upright, chroma, line.lightText, &shaded, asRead);
        if (shaded < minimumShadedShare) {
            if (next())
                continue;
            break;
        }
        UprightCut even{evenGray, upright.scale, upright.left};
        binarise(even.binary, upright.inside);
        const QImage asPrinted = even.binary; // before the sides and edges are cleared
        const auto [evenBefore, evenAfter] = sidesAround(even, reach, line);
        clearEdges(even.binary);
        // The digits' colour is the line's as this way of evening first found it: characters taken in a
        // band since are shade's colour, not the print's.
        if (looks == 0)
            digitsAt = {line.left, line.right};
        const double digits = inkChroma(even, chroma, int((digitsAt[0] - line.left + reach) * even.scale),
                                        int((digitsAt[1] - line.left + reach) * even.scale));
        // Whether the ink of a cut's columns is printed in the digits' colour, as far as either is known.
        auto inDigitsColour = [&](const UprightCut &cut, int x0, int x1) {
            const double ink = inkChroma(cut, chroma, x0, x1);
            return digits < 0 || ink < 0 || ink <= digits + maximumGreyChroma / 2;
        };
        const std::array<double, 2> grown{left - line.left, line.right - right};
        takeCharactersBeyond(even, evenBefore, evenAfter, reach, line, grown, [&](const Region &r) {
            if (!onTextRows(r, even.binary.height()))
                return false;
            int darkest = 255;
            for (int y = r.y0; y <= r.y1; ++y) {
                const uchar *row = evenGray.constScanLine(y);
                for (int x = r.x0; x <= r.x1; ++x)
                    darkest = std::min<int>(darkest, row[x]);
            }
            return darkest <= inkInShade && inDigitsColour(even, r.x0, r.x1);
        });
        // A hyphen leading the line in shade is ink as the characters taken there are: as dark against
        // its ground as ink, and printed in the digits' colour. Evened out, the world past the card's side
        // breaks into pieces, some as flat as a hyphen, and the side itself may fade into it.
        const UprightCut printed{asPrinted, even.scale, even.left};
        auto isInk = [&](int x0, int x1) {
            int darkest = 255;
            for (int y = 0; y < asPrinted.height(); ++y) {
                const uchar *row = asPrinted.constScanLine(y);
                const uchar *levels = evenGray.constScanLine(y);
                for (int x = std::max(0, x0); x <= std::min(asPrinted.width() - 1, x1); ++x) {
                    if (row[x] == 0)
                        darkest = std::min<int>(darkest, levels[x]);
                }
            }
            return darkest <= inkInShade && inDigitsColour(printed, x0, x1);
        };
        const double taken = (line.left - even.left) * even.scale;
        int hyphenEnd = -1;
        std::pair<int, int> stroke{-1, -1};
        const double hyphenAt = hyphenBefore(asPrinted, taken, &hyphenEnd);
        if ((hyphenAt >= 0 && isInk(int(hyphenAt), hyphenEnd)) ||
            (hyphenStrokeBefore(asPrinted, taken, &stroke) && isInk(stroke.first, stroke.second)))
            hyphenLeadsFrom = std::min(hyphenLeadsFrom, line.left);
        if (!next())
            break;
    }
    return prefixHidden();
}

// Under light text the cut is dark on light, so a shadow's band over the card is the lightest part
// of a line's band and would pass for its ground, and the lit card beyond it for something lying on
// it. Where the band's most common level away from its ink is lit card that the lightest keeps less
// than `shadeKept` of (in the light as printed), `ground` is taken from the levels up to halfway to
// the lightest, and `groundTop` is set there.
void litGround(const std::array<int, 256> &histogram, int counted, int ink, int &ground, int &groundTop)
{
    constexpr double shadeKept = 0.8;
    constexpr int halfWindow = 4;
    const int from = int(std::ceil(ink + 0.35 * (ground - ink)));
    auto nearTo = [&](int level) {
        int near = 0;
        for (int k = std::max(0, level - halfWindow); k <= std::min(255, level + halfWindow); ++k)
            near += histogram[size_t(k)];
        return near;
    };
    auto modeBetween = [&](int low, int high, int &most) {
        int mode = -1;
        most = 0;
        for (int level = low; level <= high; ++level) {
            if (const int near = nearTo(level); near > most) {
                most = near;
                mode = level;
            }
        }
        return mode;
    };
    int most = 0;
    int mode = modeBetween(from, ground, most);
    // A band of shade may cover more of the line than the lit card does, and be its most common level
    // itself. The lit card is then a second peak, as dark as the shade keeps less than `shadeKept` of,
    // parted from the shade by a valley that a gradient printed on the card would fill.
    if (mode >= 0 && 255 - ground >= shadeKept * (255 - mode)) {
        const int litBelow = int(std::floor(255 - (255 - ground) / shadeKept));
        int litMost = 0;
        const int lit = modeBetween(from, litBelow, litMost);
        int valley = std::numeric_limits<int>::max();
        for (int level = lit + 1; lit >= 0 && level < mode; ++level)
            valley = std::min(valley, nearTo(level));
        if (lit >= 0 && litMost >= 0.15 * counted && 3 * valley < litMost) {
            mode = lit;
            most = litMost;
        }
    }
    if (mode < 0 || most < 0.15 * counted || 255 - ground >= shadeKept * (255 - mode))
        return;
    groundTop = (mode + ground) / 2;
    std::array<int, 256> lit{};
    int litCount = 0;
    for (int level = 0; level <= groundTop; ++level) {
        lit[size_t(level)] = histogram[size_t(level)];
        litCount += histogram[size_t(level)];
    }
    ground = levelBelow(lit, litCount, 0.95);
}

// What a column of a line's upright cut shows over a range of rows.
enum class Column { ground, ink, other, beyond };
const char *const columnNames[] = {"ground", "ink", "other", "the photo's border"};

// Whether the line may not be seen whole. Certain asks for positive evidence at each end: the card's
// ground seen beyond the last character over the text's full height, inside the photo, for further than
// the line's own gaps between characters, since a neighbour that a shirt, a sleeve, a hand, a pole or the
// photo's border hides would begin about one gap off; or, closer, the card's own side. Whatever else
// stops the ground that close leaves the reading doubtful, of any colour. Looked at in the line's upright
// cut, in units of the text's height.
// Whether an end of the line may be cut, the card's ground judged by the whole band's light and colours
// alone, or (`betweenCharacters`) also by the ground found in the gaps between the characters.
// `pressedCover`, judged with the gaps: a cover lies against the last character at an end (see below).
bool endMayBeCutJudged(const QImage &gray, const QImage &colour, TextLine &line, bool betweenCharacters,
                       bool *pressedCover = nullptr)
{
    if (pressedCover)
        *pressedCover = false;
    const double reach = 1.6 * line.textHeight;
    // Far enough above and below the text to see a card's corners past the margins it is printed with,
    // such as a picture's sky above the number and its ground below.
    const double stripReach = 2.5;
    const UprightGray cut = uprightGray(gray, line, reach, stripReach * line.textHeight);
    auto held = [&](const QByteArray &why) {
        line.mayBeCutWhy = why;
        return true;
    };
    if (cut.gray.isNull())
        return held("(no cut)");
    const int w = cut.gray.width();
    const int h = cut.gray.height();
    const double unit = readingTextHeight; // the text's height in cut pixels
    auto column = [&](double u) { return std::clamp(int(std::lround((u - cut.left) * cut.scale)), 0, w - 1); };
    auto row = [&](double v) { return std::clamp(int(std::lround((v - cut.top) * cut.scale)), 0, h - 1); };
    const int x0 = column(line.left);
    const int x1 = column(line.right);
    const int bandTop = row(line.top);
    const int bandBottom = row(line.bottom);
    if (x1 - x0 < 2 || bandBottom - bandTop < 2)
        return held("(too small)");

    // Ink and ground from the text itself: the darkest and the lightest of its band. Text that the
    // photo's border crosses is cut by it.
    std::array<int, 256> histogram{};
    int counted = 0;
    int beyond = 0;
    for (int y = bandTop; y <= bandBottom; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (cut.inside[size_t(y) * size_t(w) + size_t(x)]) {
                ++histogram[cut.gray.constScanLine(y)[x]];
                ++counted;
            } else {
                ++beyond;
            }
        }
    }
    if (beyond > 0.05 * (counted + beyond) || counted == 0)
        return held("(photo's border)");
    auto percentile = [&](double share) { return levelBelow(histogram, counted, share); };
    const int ink = percentile(0.05);
    // The rims of light characters in a dark outline run from the ink to the outline through the card's
    // level, and may hold more of the band than the card does: taken for card, they would spread its
    // tolerance far enough to take a hand or a sleeve against the characters for card. The ground of
    // outlined characters is taken where the band is flat over more than an outline's width.
    bool outlined = false;
    if (line.lightText)
        withoutOutline(cut, &outlined);
    std::vector<bool> flat;
    if (outlined) {
        const int r = 1 + std::max(1, int(std::lround(outlineWidth * unit)));
        const QImage most = extremeFilter<true>(cut.gray, r, r);
        const QImage least = extremeFilter<false>(cut.gray, r, r);
        const double even = 0.25 * (percentile(0.95) - ink);
        flat.assign(size_t(w) * size_t(h), false);
        std::array<int, 256> flatHistogram{};
        int flatCounted = 0;
        for (int y = bandTop; y <= bandBottom; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const size_t at = size_t(y) * size_t(w) + size_t(x);
                flat[at] = cut.inside[at] && most.constScanLine(y)[x] - least.constScanLine(y)[x] <= even;
                if (flat[at]) {
                    ++flatHistogram[cut.gray.constScanLine(y)[x]];
                    ++flatCounted;
                }
            }
        }
        outlined = flatCounted > 0;
        if (outlined) {
            histogram = flatHistogram;
            counted = flatCounted;
        }
    }
    int ground = percentile(0.95);
    int groundTop = 255; // above it lies shade, not the ground's own spread
    if (line.lightText)
        litGround(histogram, counted, ink, ground, groundTop);
    const double contrast = ground - ink;
    if (contrast < minimumLineContrast)
        return held("(low contrast)");
    const double inkLevel = ink + 0.35 * contrast;
    const std::vector<std::array<int, 2>> chroma = uprightChroma(colour, line, cut);

    // The card's ground is taken where the card is known to be: in the gaps between the line's own
    // characters, over the text's full height, without the blurred rims of their strokes. Each end is
    // judged against the gaps nearest it, and the ground carried on past it at the rate it changes
    // along the line: a card printed with a gradient along the text is still its ground beyond the last
    // character, while a hand, a sleeve or a shirt there is as unlike it as on a plain card.
    struct GapGround
    {
        double x = 0; // the gap's middle column
        std::array<double, 3> level{}; // light and the two colour differences
        double weight = 0;
    };
    std::vector<GapGround> gapGrounds;
    // The gaps' pixels clear of the ink, row by row: light and the two colour differences.
    std::vector<std::vector<std::array<int, 3>>> gapPixels(static_cast<size_t>(h));
    QImage clearOfInk; // the darkest about each pixel, as far as a stroke's rim blurs
    // How far the pixels of the gaps stray from their gap's middle: the card's own grain and noise.
    std::array<double, 2> gapSquares{}; // of light, and of colour
    double gapCount = 0;
    int firstInk = -1, lastInk = -1; // the line's first and last inked column, where the gaps are looked at
    // Light characters are judged so too: an outline around them, or the lit rim of shade, that fills much
    // of a gap makes it a gap of two surfaces, left out below, and elsewhere leaves the card its middle.
    if (betweenCharacters) {
        std::vector<bool> inked(size_t(w), false);
        for (int x = x0; x <= x1; ++x) {
            int rows = 0, inks = 0;
            for (int y = bandTop; y <= bandBottom; ++y) {
                if (!cut.inside[size_t(y) * size_t(w) + size_t(x)])
                    continue;
                ++rows;
                inks += cut.gray.constScanLine(y)[x] <= inkLevel;
            }
            inked[size_t(x)] = rows > 0 && inks >= std::max(2.0, 0.06 * rows);
            if (inked[size_t(x)]) {
                firstInk = firstInk < 0 ? x : firstInk;
                lastInk = x;
            }
        }
        // Clear of the ink by more than the blur of a stroke's rim.
        const int clear = std::max(1, int(std::lround(0.08 * unit)));
        const QImage nearest = extremeFilter<false>(cut.gray, clear, clear);
        clearOfInk = nearest;
        std::vector<int> levels;
        for (int from = firstInk; from >= 0 && from < lastInk;) {
            int to = from + 1;
            while (to <= lastInk && !inked[size_t(to)])
                ++to;
            if (to > from + 1) {
                levels.clear();
                std::vector<size_t> at;
                for (int y = bandTop; y <= bandBottom; ++y) {
                    for (int x = from + 1; x < to; ++x) {
                        const size_t i = size_t(y) * size_t(w) + size_t(x);
                        const int v = cut.gray.constScanLine(y)[x];
                        if (cut.inside[i] && nearest.constScanLine(y)[x] > inkLevel) {
                            levels.push_back(v);
                            at.push_back(i);
                        }
                    }
                }
                // A gap as narrow as a stroke's rims shows too little of the card to go by, and one that
                // holds two surfaces, such as the card's margin and its frame or the world past its side,
                // is no card's ground: the card's own levels lie within its noise of one another.
                auto levelAt = [&](double share) {
                    std::vector<int> v = levels;
                    const auto k = qsizetype(share * double(v.size() - 1));
                    std::nth_element(v.begin(), v.begin() + k, v.end());
                    return v[size_t(k)];
                };
                if (levels.size() >= size_t(unit / 2) &&
                    levelAt(0.75) - levelAt(0.25) <= std::max(10.0, 0.15 * contrast)) {
                    GapGround gap;
                    gap.x = 0.5 * (from + to);
                    gap.weight = double(levels.size());
                    for (size_t c = 0; c < 3 && (c == 0 || !chroma.empty()); ++c) {
                        std::vector<int> v(levels.size());
                        for (size_t k = 0; k < levels.size(); ++k)
                            v[k] = c == 0 ? levels[k] : chroma[at[k]][c - 1];
                        gap.level[c] = median(v);
                    }
                    // From pixel to pixel along a row: the card's grain, and not the change of a printed
                    // picture or gradient across the gap.
                    for (size_t k = 1; k < at.size(); ++k) {
                        if (at[k] != at[k - 1] + 1)
                            continue;
                        const double d = levels[k] - levels[k - 1];
                        gapSquares[0] += d * d / 2;
                        for (size_t c = 0; c < 2 && !chroma.empty(); ++c) {
                            const double e = chroma[at[k]][c] - chroma[at[k - 1]][c];
                            gapSquares[1] += e * e / 4;
                        }
                        ++gapCount;
                    }
                    gapGrounds.push_back(gap);
                    for (size_t k = 0; pressedCover && k < at.size(); ++k) {
                        gapPixels[at[k] / size_t(w)].push_back({levels[k], chroma.empty() ? 0 : chroma[at[k]][0],
                                                                chroma.empty() ? 0 : chroma[at[k]][1]});
                    }
                }
            }
            from = to;
        }
    }

    // How far the ground strays: the spread of the band's lightest levels, and of their colours.
    double groundSum = 0, groundSquares = 0, groundCount = 0;
    for (int level = int(std::ceil(ground - 0.25 * contrast)); level <= groundTop; ++level) {
        groundSum += double(level) * histogram[size_t(level)];
        groundSquares += double(level) * level * histogram[size_t(level)];
        groundCount += histogram[size_t(level)];
    }
    const double mean = groundSum / std::max(1.0, groundCount);
    const double spread = std::sqrt(std::max(0.0, groundSquares / std::max(1.0, groundCount) - mean * mean));
    const double tolerance = std::max({10.0, 0.15 * contrast, 3 * spread});
    std::array<double, 3> bandGround{double(ground), 0, 0};
    double chromaTolerance = 0;
    if (!chroma.empty()) {
        std::array<std::vector<int>, 2> values;
        for (int y = bandTop; y <= bandBottom; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const size_t at = size_t(y) * size_t(w) + size_t(x);
                if (cut.inside[at] && (!outlined || flat[at]) &&
                    std::abs(cut.gray.constScanLine(y)[x] - ground) <= tolerance) {
                    values[0].push_back(chroma[at][0]);
                    values[1].push_back(chroma[at][1]);
                }
            }
        }
        double variance = 0;
        double deviation = 0; // the larger of the two colour differences' median distances from their middle
        for (size_t k = 0; k < 2 && !values[0].empty(); ++k) {
            std::vector<int> &v = values[k];
            bandGround[k + 1] = median(v);
            std::vector<double> off(v.size());
            for (size_t i = 0; i < v.size(); ++i) {
                const double d = v[i] - bandGround[k + 1];
                variance += d * d / (2.0 * v.size());
                off[i] = std::abs(d);
            }
            deviation = std::max(deviation, median(off));
        }
        chromaTolerance = std::max(plainChromaSpread, 3 * std::sqrt(variance));
        // Between outlined characters the flat ground still holds the colour fringes the photo's compression
        // leaves along each outline, a few pixels far off the card's colour: their squares spread the
        // tolerance over every colour, and a hand of any colour against the last character passed for card.
        // The card's own spread is that of most of its pixels.
        if (outlined)
            chromaTolerance = std::max(plainChromaSpread, std::min(chromaTolerance, 3 * 1.4826 * deviation));
    }
    // The ground along the cut, column by column. A line with no gap between characters to go by takes
    // the lightest of its band, and the middle of its colours.
    std::vector<std::array<double, 3>> groundOf(static_cast<size_t>(w), bandGround);
    double gapTolerances[3] = {tolerance, chromaTolerance, chromaTolerance};
    if (!gapGrounds.empty()) {
        gapTolerances[0] = std::max({10.0, 0.15 * contrast, 3 * std::sqrt(gapSquares[0] / std::max(1.0, gapCount))});
        gapTolerances[1] = gapTolerances[2] = std::max(24.0, 3 * std::sqrt(gapSquares[1] / std::max(1.0, gapCount)));
        // Between the first gap and the last, a straight line from gap to gap. Past them, each end's ground
        // carries on at the rate it changes across its nearest two gaps: the last three characters.
        auto rateAt = [&](bool right) {
            std::array<double, 3> rate{};
            if (gapGrounds.size() < 2)
                return rate;
            const GapGround &a = gapGrounds[right ? gapGrounds.size() - 2 : 0];
            const GapGround &b = gapGrounds[right ? gapGrounds.size() - 1 : 1];
            for (size_t c = 0; c < 3; ++c)
                rate[c] = (b.level[c] - a.level[c]) / (b.x - a.x);
            return rate;
        };
        const std::array<double, 3> rates[2] = {rateAt(false), rateAt(true)};
        const GapGround &first = gapGrounds.front(), &last = gapGrounds.back();
        // The edge of a shadow's band or a crease between two gaps is no rate to go on at: past the gaps the
        // ground changes by no more than it does across them.
        std::array<double, 3> lowest = first.level, highest = first.level;
        for (const GapGround &g : gapGrounds) {
            for (size_t c = 0; c < 3; ++c) {
                lowest[c] = std::min(lowest[c], g.level[c]);
                highest[c] = std::max(highest[c], g.level[c]);
            }
        }
        size_t next = 0;
        for (int x = 0; x < w; ++x) {
            std::array<double, 3> &at = groundOf[size_t(x)];
            while (next < gapGrounds.size() && gapGrounds[next].x < x)
                ++next;
            for (size_t c = 0; c < 3; ++c) {
                if (x <= first.x || next >= gapGrounds.size()) {
                    const GapGround &from = x <= first.x ? first : last;
                    const double span = std::max(highest[c] - lowest[c], gapTolerances[c]);
                    at[c] = std::clamp(from.level[c] + rates[x <= first.x ? 0 : 1][c] * (x - from.x),
                                       lowest[c] - span, highest[c] + span);
                } else {
                    const GapGround &a = gapGrounds[next - 1], &b = gapGrounds[next];
                    at[c] = a.level[c] + (b.level[c] - a.level[c]) * (x - a.x) / (b.x - a.x);
                }
            }
        }
    }
    // Under light text, the card's ground in shade: darker by some share, its colour by the same.
    auto isShadedGround = [&](int x, int y, int value) {
        if (!line.lightText || chroma.empty())
            return false;
        const std::array<int, 2> &c = chroma[size_t(y) * size_t(w) + size_t(x)];
        const double kept = (255.0 - value) / std::max(1.0, 255.0 - ground);
        return kept >= 0.2 && kept < 1 && std::abs(c[0] - kept * bandGround[1]) <= chromaTolerance &&
            std::abs(c[1] - kept * bandGround[2]) <= chromaTolerance;
    };
    auto isLike = [&](const std::array<double, 3> &g, const double (&within)[3], int x, int y, int value) {
        if (std::abs(value - g[0]) > within[0])
            return false;
        if (chroma.empty())
            return true;
        const std::array<int, 2> &c = chroma[size_t(y) * size_t(w) + size_t(x)];
        return std::abs(c[0] - g[1]) <= within[1] && std::abs(c[1] - g[2]) <= within[2];
    };
    const double bandTolerances[3] = {tolerance, chromaTolerance, chromaTolerance};
    // Beside the text, where the ground between the characters is known, the card's colour is the colour
    // found there: the band's colours, spread by a gradient or a picture printed across it, would take a
    // hand or a sleeve of a colour near one of them for card. The band's light stays a yardstick beside
    // the gaps' own: a few gaps tell the card's colour, but not how far its light strays under a shadow's
    // band or along a crease past the last character.
    const double colourTolerances[3] = {std::numeric_limits<double>::infinity(), gapTolerances[1], gapTolerances[2]};
    // A gradient that turns colour past the last gaps follows no rate carried on from them, but the card runs
    // on unbroken just above and just below the text, across the outer characters: there its light and colour
    // change little over a stroke's width, where a cover's rim steps. Where the card so follows from the gaps
    // out past both ends of the line, above the text and below it, and between the two shows the gaps' own
    // ground, the ground beside the text past an end is the card's as it changes from the one to the other.
    // A hand or an arm over an outer character reaches past the text's rows and stops the card there, at its
    // end of the line; one that does not is unlike the card above and below it. Both ends must be so
    // followed: the card seen whole around the number, not one end freed while the other is judged otherwise.
    const int marginNear = int(0.12 * unit);
    const int marginRows = std::max(2, int(0.15 * unit));
    // Per column, the card's mean light and colour above the text and below it, and whether the photo shows
    // all of its rows there.
    std::vector<std::array<double, 3>> margins[2];
    std::vector<bool> marginSeen[2];
    std::pair<int, int> followed[2] = {{0, -1}, {0, -1}}; // per end, the columns the card is followed over
    if (gapGrounds.size() >= 2 && !chroma.empty() && firstInk >= 0 && bandTop - marginNear - marginRows >= 0 &&
        bandBottom + marginNear + marginRows < h) {
        for (int m = 0; m < 2; ++m) {
            const int top = m == 0 ? bandTop - marginNear - marginRows : bandBottom + marginNear + 1;
            margins[m].assign(size_t(w), {});
            marginSeen[m].assign(size_t(w), false);
            for (int x = 0; x < w; ++x) {
                std::array<double, 3> &at = margins[m][size_t(x)];
                int seen = 0;
                for (int y = top; y < top + marginRows; ++y) {
                    const size_t i = size_t(y) * size_t(w) + size_t(x);
                    if (!cut.inside[i])
                        continue;
                    at[0] += cut.gray.constScanLine(y)[x];
                    at[1] += chroma[i][0];
                    at[2] += chroma[i][1];
                    ++seen;
                }
                marginSeen[m][size_t(x)] = seen == marginRows;
                for (double &v : at)
                    v /= std::max(1, seen);
            }
        }
        const int apart = std::max(2, int(0.15 * unit));
        // The mean of `apart` columns of a margin from `at` on, going `step`; false where one is not seen.
        auto meanOf = [&](int m, int at, int step, std::array<double, 3> &mean) {
            mean = {};
            for (int k = 0; k < apart; ++k) {
                const int x = at + k * step;
                if (x < 0 || x >= w || !marginSeen[m][size_t(x)])
                    return false;
                for (size_t c = 0; c < 3; ++c)
                    mean[c] += margins[m][size_t(x)][c] / apart;
            }
            return true;
        };
        // How far the mean of the columns from `at` outwards strays from the card's change carried on from the
        // two stretches before it, towards the gap: a gradient keeps its rate over a few columns, a rim steps.
        auto offTheRate = [&](int m, int at, int step, std::array<double, 3> &off, std::array<double, 3> &rate) {
            std::array<double, 3> near{}, before{}, earlier{};
            if (!meanOf(m, at, -step, near) || !meanOf(m, at - apart * step, -step, before) ||
                !meanOf(m, at - 2 * apart * step, -step, earlier))
                return false;
            for (size_t c = 0; c < 3; ++c) {
                rate[c] = before[c] - earlier[c];
                off[c] = std::abs(near[c] - before[c] - rate[c]);
            }
            return true;
        };
        // The card's own grain in that measure, over the margins along the number between its first and last
        // gap: a printed card's colour and a photo's colour noise stray there as they do past the ends.
        std::array<std::vector<double>, 3> offs;
        for (int m = 0; m < 2; ++m) {
            for (int x = int(std::lround(gapGrounds.front().x)); x <= int(std::lround(gapGrounds.back().x)); ++x) {
                std::array<double, 3> off{}, rate{};
                if (!offTheRate(m, x, 1, off, rate))
                    continue;
                for (size_t c = 0; c < 3; ++c)
                    offs[c].push_back(off[c]);
            }
        }
        std::array<double, 3> grain{};
        for (size_t c = 0; c < 3; ++c)
            grain[c] = offs[c].empty() ? 0.0 : 3 * median(offs[c]);
        const double smooth[3] = {std::max({6.0, 0.06 * contrast, grain[0]}),
                                  std::max(0.5 * plainChromaSpread, grain[1]),
                                  std::max(0.5 * plainChromaSpread, grain[2])};
        // Past the outer ink by as much as the ground a hidden neighbour would leave.
        const int past = int(std::ceil(0.3 * unit));
        bool both = true;
        for (int e = 0; e < 2 && both; ++e) {
            const int step = e == 0 ? -1 : 1;
            const GapGround &gap = e == 0 ? gapGrounds.front() : gapGrounds.back();
            const int from = int(std::lround(gap.x));
            bool fits = marginSeen[0][size_t(from)] && marginSeen[1][size_t(from)];
            // The gap's ground lies between the card above the text and below it: a gradient drawn across the
            // card at a slant, through more than two colours, need not change evenly from the one to the other,
            // and its middle rows may lie far from the mean of the two.
            for (size_t c = 0; c < 3 && fits; ++c) {
                const double above = margins[0][size_t(from)][c], below = margins[1][size_t(from)][c];
                fits = gap.level[c] >= std::min(above, below) - gapTolerances[c] &&
                    gap.level[c] <= std::max(above, below) + gapTolerances[c];
            }
            int x = from + step;
            for (; fits && x >= 0 && x < w; x += step) {
                bool even = true;
                for (int m = 0; m < 2 && even; ++m) {
                    std::array<double, 3> off{}, rate{};
                    even = offTheRate(m, x, step, off, rate);
                    for (size_t c = 0; c < 3 && even; ++c)
                        even = off[c] <= smooth[c] + 0.5 * std::abs(rate[c]);
                }
                if (!even)
                    break;
            }
            const int outer = e == 0 ? firstInk : lastInk;
            both = fits && (x - step - outer) * step >= past;
            followed[e] = std::minmax(from, x - step);
        }
        if (!both)
            followed[0] = followed[1] = {0, -1};
    }
    auto followedAt = [&](int x, int y, int value) {
        for (int e = 0; e < 2; ++e) {
            if (x < followed[e].first || x > followed[e].second)
                continue;
            // From the middle row above the text to the middle row below it.
            const double t = (y - bandTop + marginNear + 0.5 * (marginRows + 1)) /
                double(bandBottom - bandTop + 2 * marginNear + marginRows + 1);
            std::array<double, 3> g{};
            for (size_t c = 0; c < 3; ++c)
                g[c] = margins[0][size_t(x)][c] + t * (margins[1][size_t(x)][c] - margins[0][size_t(x)][c]);
            return isLike(g, gapTolerances, x, y, value);
        }
        return false;
    };
    auto isGround = [&](int x, int y, int value) {
        const bool besideText = y >= bandTop && y <= bandBottom;
        if (besideText && isLike(groundOf[size_t(x)], gapTolerances, x, y, value))
            return true;
        if (besideText && followedAt(x, y, value))
            return true;
        if (besideText && !gapGrounds.empty() && !isLike(groundOf[size_t(x)], colourTolerances, x, y, value))
            return false;
        return std::abs(value - ground) > tolerance ? isShadedGround(x, y, value)
                                                    : isLike(bandGround, bandTolerances, x, y, value);
    };

    auto classify = [&](int x, int top, int bottom) {
        top = std::max(top, 0);
        bottom = std::min(bottom, h - 1);
        // Light ink in shade is dimmed with its ground: where the column's lightest is shaded ground,
        // ink is what keeps as much more light than it as ink does in the lit card. On a dark card the
        // shade dims the ground by less than the tolerance but the light ink by much more: past the top
        // of the lit ground's levels, where the band told shade from it, the column is shaded too.
        double columnInk = inkLevel;
        if (line.lightText && !chroma.empty()) {
            int lightest = -1, at = 0;
            for (int y = top; y <= bottom; ++y) {
                const int value = cut.gray.constScanLine(y)[x];
                if (cut.inside[size_t(y) * size_t(w) + size_t(x)] && value > lightest) {
                    lightest = value;
                    at = y;
                }
            }
            if ((lightest > ground + tolerance || lightest > groundTop) && isShadedGround(x, at, lightest))
                columnInk = 255 - (255.0 - lightest) / (255.0 - ground) * (255 - inkLevel);
        }
        int rows = 0, grounds = 0, inks = 0, outside = 0;
        for (int y = top; y <= bottom; ++y) {
            if (!cut.inside[size_t(y) * size_t(w) + size_t(x)]) {
                ++outside;
                continue;
            }
            const int value = cut.gray.constScanLine(y)[x];
            ++rows;
            grounds += isGround(x, y, value);
            inks += value <= columnInk;
        }
        if (outside > 0.2 * (rows + outside))
            return Column::beyond;
        // A thin mark, such as a hyphen, is ink on a column of ground.
        if (rows > 0 && inks >= std::max(2.0, 0.06 * rows))
            return Column::ink;
        return rows == 0 || grounds >= 0.8 * rows ? Column::ground : Column::other;
    };
    // How far the ground runs from a column outwards before something else stands for a while.
    auto groundRun = [&](int from, int step, int top, int bottom) {
        const int lasting = std::max(2, int(0.1 * unit));
        int x = from;
        int run = 0;
        while (x >= 0 && x < w) {
            if (classify(x, top, bottom) == Column::ground) {
                ++run;
                x += step;
                continue;
            }
            int stop = 0;
            while (stop < lasting && x + stop * step >= 0 && x + stop * step < w &&
                   classify(x + stop * step, top, bottom) != Column::ground)
                ++stop;
            if (stop >= lasting || x + stop * step < 0 || x + stop * step >= w)
                break;
            run += stop;
            x += stop * step;
        }
        return std::tuple(run, x >= 0 && x < w ? classify(x, top, bottom) : Column::ground, x);
    };
    // What the cut shows at a pixel: its light, -1 beyond the photo.
    auto value = [&](int x, int y) {
        return x < 0 || x >= w || y < 0 || y >= h || !cut.inside[size_t(y) * size_t(w) + size_t(x)]
            ? -1
            : int(cut.gray.constScanLine(y)[x]);
    };
    // Whether ink at a column, and a few beyond it, crosses every row of the text: a stroke from above
    // the text to below it, such as a card's side seen at a slant, and unlike a hyphen.
    auto crossesText = [&](int from, int step) {
        const int reachColumns = std::max(2, int(0.35 * unit));
        int rows = 0, inked = 0;
        for (int y = bandTop; y <= bandBottom; ++y) {
            ++rows;
            for (int k = 0; k < reachColumns; ++k) {
                const int x = from + k * step;
                if (x < 0 || x >= w)
                    break;
                if (cut.inside[size_t(y) * size_t(w) + size_t(x)] && cut.gray.constScanLine(y)[x] <= inkLevel) {
                    ++inked;
                    break;
                }
            }
        }
        return inked >= 0.9 * rows;
    };
    // Whether ink at a column, or a few beyond it, leaves the card's ground in sight on the text's other
    // rows, as a hyphen or a stroke of a character printed on the card does; past a card's side, those
    // rows show whatever the card is seen on.
    auto standsOnGround = [&](int from, int step) {
        const int lasting = std::max(2, int(0.1 * unit));
        for (int k = 0; k < lasting; ++k) {
            const int x = from + k * step;
            if (x < 0 || x >= w)
                break;
            int rows = 0, others = 0;
            for (int y = bandTop; y <= bandBottom; ++y) {
                const int v = value(x, y);
                if (v < 0)
                    continue;
                ++rows;
                others += v > inkLevel && !isGround(x, y, v);
            }
            if (rows > 0 && others <= 0.2 * rows)
                return true;
        }
        return false;
    };

    // Whether the ink at the first column of what stops the ground runs on unbroken from the text's top or
    // bottom row out past the margin a line keeps from the next: the tip of something lying across the
    // card, such as a pole or an arm over its corner, reaching into the text's rows from outside them. A
    // hyphen, a character printed on the card or the remnant of one stays within its line's rows there,
    // whatever covers it further on.
    auto reachesPastText = [&](int x) {
        const int beyond = marginNear + marginRows; // as far as standsOnCard looks
        for (const int dy : {-1, 1}) {
            const int edge = dy < 0 ? bandTop : bandBottom;
            bool inked = true;
            for (int j = 0; j <= beyond && inked; ++j) {
                const int v = value(x, edge + dy * j);
                inked = v >= 0 && v <= inkLevel;
            }
            if (inked)
                return true;
        }
        return false;
    };
    // Whether the card's ground runs on past a stop at column `at`, just above the text or just below
    // it: ink standing on the card, such as a character the line did not take, and no card side. A
    // side, upright or slanted, stops the ground above and below the text about where it stops beside it.
    auto standsOnCard = [&](int last, int at, int step) {
        const int past = std::abs(at - last) + marginRows;
        const int above = bandTop - marginNear;
        const int below = bandBottom + marginNear;
        return std::get<0>(groundRun(last + step, step, above - marginRows, above - 1)) > past ||
            std::get<0>(groundRun(last + step, step, below + 1, below + marginRows)) > past;
    };

    struct End
    {
        double gap = 0; // of ground beside the text, in text heights
        Column stop = Column::ground;
        bool mark = false; // the stop is ink that does not cross the text from top to bottom
        bool found = false;
        int last = -1; // the text's last inked column
        int stopAt = -1; // the first column of what stops the ground
    };
    const int stripHeight = std::max(2, int(0.15 * unit));
    auto endAt = [&](int step) {
        End end;
        // The text's last inked column, then past the blurred rim of its last stroke.
        int last = step > 0 ? x1 : x0;
        while (last != (x0 + x1) / 2 && classify(last, bandTop, bandBottom) != Column::ink)
            last -= step;
        if (classify(last, bandTop, bandBottom) != Column::ink)
            return end;
        end.found = true;
        end.last = last;
        int x = last + step;
        const int rim = std::max(1, int(0.2 * unit));
        int r = 0;
        while (r < rim && x >= 0 && x < w && classify(x, bandTop, bandBottom) != Column::ground) {
            x += step;
            ++r;
        }
        // Ground that begins just as the rim reaches its widest is measured as any other: taken for no stop at
        // all, it would show the end whole however soon something stops that ground, a cover or a character
        // the line left out.
        if (x < 0 || x >= w || classify(x, bandTop, bandBottom) != Column::ground) {
            end.stop = x >= 0 && x < w ? classify(x, bandTop, bandBottom) : Column::beyond;
            end.gap = 0;
            end.stopAt = x;
        } else {
            int run = 0, at = 0;
            Column stop = Column::ground;
            std::tie(run, stop, at) = groundRun(x, step, bandTop, bandBottom);
            // What stops the ground on the text's lower rows only and goes on below them, such as an arm
            // across the card's corner, hides no character where the ground runs on past it on the other
            // rows as far as a character's neighbour may lie; nor the other way round. Every character
            // inks both its upper and its lower two thirds, and a hyphen lies on the rows they share.
            if (stop == Column::ink || stop == Column::other) {
                const int upperEnd = bandTop + 2 * (bandBottom - bandTop) / 3;
                const int lowerStart = bandBottom - 2 * (bandBottom - bandTop) / 3;
                const int lasting = std::max(2, int(0.1 * unit));
                auto goesOn = [&](int top, int bottom) {
                    for (int k = 0; k < lasting && at + k * step >= 0 && at + k * step < w; ++k) {
                        if (classify(at + k * step, top, bottom) != Column::ground)
                            return true;
                    }
                    return false;
                };
                std::tuple<int, Column, int> part{run, stop, at};
                if (classify(at, bandTop, upperEnd) == Column::ground &&
                    goesOn(bandBottom + 1, bandBottom + stripHeight))
                    part = groundRun(x, step, bandTop, upperEnd);
                else if (classify(at, lowerStart, bandBottom) == Column::ground &&
                         goesOn(bandTop - stripHeight, bandTop - 1))
                    part = groundRun(x, step, lowerStart, bandBottom);
                if (r + std::get<0>(part) >= 0.5 * unit)
                    std::tie(run, stop, at) = part;
            }
            end.gap = (r + run) / unit;
            end.stopAt = at;
            end.stop = stop;
            // A mark is print of the card's that the line may have left out: a spaced hyphen, or a character
            // past a wide gap, which holds the end from as far as a text's height. Ink that reaches into the
            // text's rows from outside them lies over the card, and stops the ground as any cover does.
            end.mark = stop == Column::ink && !reachesPastText(at) &&
                ((!crossesText(at, step) && standsOnGround(at, step)) || standsOnCard(last, at, step));
        }
        return end;
    };
    const End ends[2] = {endAt(-1), endAt(1)};
    if (!ends[0].found || !ends[1].found)
        return held("(no ink at an end)");
    constexpr double pressedAgainstSide = 0.1; // text heights of ground: less than any gap between characters
    // A cover pressed against the last character: the gaps' ground stops at once past its rim, and what lies
    // there, on most of the text's rows, is of no colour the card shows between the characters on those rows,
    // and is one plain surface. A hand, an arm or a pole lying over the rest of the number is so; the card's
    // print past the character, a picture's shapes or a gradient's colours, shows among the gaps or is busy.
    for (int e = 0; pressedCover && !gapGrounds.empty() && e < 2; ++e) {
        if (ends[e].gap >= pressedAgainstSide || ends[e].stop != Column::other)
            continue;
        const int step = e == 0 ? -1 : 1;
        int x = ends[e].last + step;
        auto clear = [&](int px, int py) {
            return cut.inside[size_t(py) * size_t(w) + size_t(px)] && clearOfInk.constScanLine(py)[px] > inkLevel;
        };
        // Past the blurred rim of the last stroke.
        for (; x >= 0 && x < w && std::abs(x - ends[e].last) <= int(0.2 * unit); x += step) {
            int clearRows = 0;
            for (int y = bandTop; y <= bandBottom; ++y)
                clearRows += clear(x, y);
            if (clearRows >= 0.8 * (bandBottom - bandTop + 1))
                break;
        }
        const int span = std::max(2, int(0.15 * unit));
        const int near = 2; // rows either way: the text may lean
        int looked = 0;
        double count = 0;
        std::array<double, 3> sums{}, squares{};
        for (int k = 0; k < span && x >= 0 && x < w; ++k, x += step) {
            for (int y = bandTop; y <= bandBottom; ++y) {
                if (!clear(x, y))
                    continue;
                ++looked;
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                const std::array<int, 3> here{cut.gray.constScanLine(y)[x], chroma.empty() ? 0 : chroma[i][0],
                                              chroma.empty() ? 0 : chroma[i][1]};
                bool seenBetween = false;
                for (int r = std::max(0, y - near); r <= std::min(h - 1, y + near) && !seenBetween; ++r) {
                    seenBetween = std::any_of(gapPixels[size_t(r)].cbegin(), gapPixels[size_t(r)].cend(),
                                              [&](const std::array<int, 3> &g) {
                                                  for (size_t c = 0; c < 3; ++c) {
                                                      if (std::abs(g[c] - here[c]) > gapTolerances[c])
                                                          return false;
                                                  }
                                                  return true;
                                              });
                }
                if (seenBetween)
                    continue;
                ++count;
                for (size_t c = 0; c < 3; ++c) {
                    sums[c] += here[c];
                    squares[c] += double(here[c]) * here[c];
                }
            }
        }
        if (looked == 0 || 2 * count <= looked)
            continue;
        double spread = 0;
        for (size_t c = 1; c < 3; ++c)
            spread = std::max(spread, std::sqrt(std::max(0.0, squares[c] / count - (sums[c] / count) * (sums[c] / count))));
        if (spread <= plainChromaSpread / 3)
            *pressedCover = true;
    }
    // The ground a hidden neighbour leaves is about as wide as the gaps between the line's own characters:
    // the ground seen must be wider than most of them by a quarter, and than a narrow digit's gap.
    std::vector<int> gaps;
    for (int x = ends[0].last, run = 0; x <= ends[1].last; ++x) {
        if (classify(x, bandTop, bandBottom) != Column::ink) {
            ++run;
        } else if (run > 0) {
            gaps.push_back(run);
            run = 0;
        }
    }
    const double needed = std::max(0.28, 1.25 * median(gaps) / unit);

    auto groundAt = [&](int x, int y) { return value(x, y) >= 0 && isGround(x, y, value(x, y)); };
    // The card under a shadow: a shadow darkens the card without turning its hue, so the card's light and
    // its colour's differences from that light shrink by one share, and it stays lighter than the ink. A
    // shadow is a surface, not a rim: its light holds along the row and to one side of it across, where the
    // blurred rim of a stroke, as grey as shade, turns to ink one way and to lit card the other.
    auto shadedCardAt = [&](int x, int y) {
        const int v = value(x, y);
        if (v < 0 || chroma.empty() || v <= inkLevel || v >= ground - tolerance || line.lightText)
            return false;
        auto shadedAlike = [&](int px, int py) {
            const int u = value(px, py);
            if (u < 0 || u <= inkLevel || std::abs(u - v) > tolerance)
                return false;
            const std::array<int, 2> &c = chroma[size_t(py) * size_t(w) + size_t(px)];
            const double kept = double(u) / std::max(1, ground);
            return std::abs(c[0] - kept * bandGround[1]) <= chromaTolerance &&
                std::abs(c[1] - kept * bandGround[2]) <= chromaTolerance;
        };
        const int apart = std::max(2, int(0.08 * unit)); // past a stroke's blurred rim
        return shadedAlike(x, y) && shadedAlike(x - apart, y) && shadedAlike(x + apart, y) &&
            (shadedAlike(x, y - apart) || shadedAlike(x, y + apart));
    };
    // The mean light and colour of some pixels, and how far they stray about it; empty when one lies
    // beyond the photo.
    struct Patch
    {
        std::array<double, 3> mean{};
        std::array<double, 3> spread{};
        bool seen = false;
    };
    auto patchOf = [&](const std::vector<QPoint> &points) {
        Patch patch;
        std::array<double, 3> sums{}, squares{};
        for (const QPoint p : points) {
            if (value(p.x(), p.y()) < 0)
                return Patch{};
            const size_t at = size_t(p.y()) * size_t(w) + size_t(p.x());
            const double v[3] = {double(value(p.x(), p.y())), chroma.empty() ? 0.0 : chroma[at][0],
                                 chroma.empty() ? 0.0 : chroma[at][1]};
            for (size_t c = 0; c < 3; ++c) {
                sums[c] += v[c];
                squares[c] += v[c] * v[c];
            }
        }
        if (points.empty())
            return patch;
        for (size_t c = 0; c < 3; ++c) {
            patch.mean[c] = sums[c] / double(points.size());
            patch.spread[c] = std::sqrt(std::max(0.0, squares[c] / double(points.size()) - patch.mean[c] * patch.mean[c]));
        }
        patch.seen = true;
        return patch;
    };
    // Whether a pixel is like what the card is seen on, as `world` shows it: within the world's own spread or
    // the card's ground tolerance, in light and in colour.
    auto worldAt = [&](const Patch &world, int x, int y) {
        const int v = value(x, y);
        if (v < 0 || std::abs(v - world.mean[0]) > std::max(tolerance, 3 * world.spread[0]))
            return false;
        if (chroma.empty())
            return true;
        const std::array<int, 2> &c = chroma[size_t(y) * size_t(w) + size_t(x)];
        for (size_t k = 0; k < 2; ++k) {
            if (std::abs(c[k] - world.mean[k + 1]) > std::max(plainChromaSpread, 3 * world.spread[k + 1]))
                return false;
        }
        return true;
    };
    // Alike within the ground's own tolerances, or within what the two stray by on a busy ground. Their
    // colours are judged by a plain surface's tolerance, not the ground's: the card's colours stray by
    // the rims of its print, which would take two shirts of different colours for one. `bySpread` false
    // asks only whether the two are of one surface, where one of them may take in a rim or a character's edge.
    auto alike = [&](const Patch &a, const Patch &b, bool bySpread = true) {
        if (!a.seen || !b.seen)
            return false;
        const double tolerances[3] = {tolerance, chromaTolerance, chromaTolerance};
        const double means[3] = {tolerance, plainChromaSpread, plainChromaSpread};
        for (size_t c = 0; c < (chroma.empty() ? 1u : 3u); ++c) {
            if (std::abs(a.mean[c] - b.mean[c]) > std::max(means[c], a.spread[c] + b.spread[c]) ||
                (bySpread && std::abs(a.spread[c] - b.spread[c]) > tolerances[c]))
                return false;
        }
        return true;
    };

    // The first column from `from` going `step` on row `y` that `onCard` does not take for the card: with the
    // ground, the inner rim of a frame, or the card's edge; -1 if there is none within `span` columns, or it
    // lies beyond the photo.
    auto offCardAt = [&](int y, int from, int span, int step, const auto &onCard) {
        for (int k = 0; k <= span; ++k) {
            const int x = from + k * step;
            if (value(x, y) < 0)
                return -1;
            if (!onCard(x, y))
                return x;
        }
        return -1;
    };
    auto offGround = [&](int y, int from, int span, int step) { return offCardAt(y, from, span, step, groundAt); };

    // What stops the ground beyond an end, no further than `within` text heights, followed from above the
    // text up to the card's top corner and from below it down to the bottom one, while the card's ground
    // lies just inside it. `reached`: it runs so from corner to corner, or on out of the cut, as a card's
    // side does, and not as something lying beside the text only. `seen`: it is the card's own side,
    // either a frame (a line darker than what lies on both its sides) or an edge that ends at the corners
    // in sight, so that just past each what lies on either side of its line looks alike (the shirt or the
    // ground the card is seen on); a shirt, a sleeve, an arm or a hand in front of the card reaches past
    // its corners with no frame along it. Where the end stops at ink, what lies past that edge beside the
    // text looks like the world past the corners too: a pole or a shadow's band across the card reaches
    // the card's edges with the same world on both its sides there, but beside the text it is itself. So
    // does a palm whose thumb crosses the card's edge, where the end stops at anything else.
    // `beyond`: what lies past the last character beside the text.
    struct Side
    {
        bool reached = false;
        int corners = 0; // of the two, those inside the cut
        bool seen = false;
        bool besideOther = false; // seen but for what lies past it beside the text
        bool strokeBeside = false; // past it beside the text lies a character's stroke
        Patch beyond;
    };
    const int reachOut = std::max(2, int(0.15 * unit)); // past the blur and the frame of a side
    // Whether the surface beside the text from column `from` on, going `step`, holds a character's stroke
    // within a character's height: ink darker than that surface, nearer the line's ink than the surface,
    // on some of the text's rows but not across all of them, as a stroke is and a frame or an edge is not.
    // A character's remnant past what stops the ground is more of the number, not the world the card is
    // seen on.
    auto strokeBesideText = [&](int from, int step) {
        int columns = 0;
        std::vector<int> levels;
        for (; columns <= int(unit); ++columns) {
            const int x = from + columns * step;
            bool seen = true;
            for (int y = bandTop; y <= bandBottom && seen; ++y)
                seen = value(x, y) >= 0;
            if (!seen)
                break;
            for (int y = bandTop; y <= bandBottom; ++y)
                levels.push_back(value(x, y));
        }
        if (levels.size() < size_t(unit / 2))
            return false;
        const auto k = qsizetype(levels.size() * 3 / 4);
        std::nth_element(levels.begin(), levels.begin() + k, levels.end());
        const int surface = levels[size_t(k)];
        if (surface - ink < 0.35 * contrast)
            return false; // as dark as ink: no stroke to tell on it
        const double dark = ink + 0.5 * (surface - ink);
        // A stroke inks a quarter of the text's height at a stretch at least, where the grain of a shirt
        // or of a low-contrast card darkens a pixel here and there.
        const int stretch = std::max(2, int(0.25 * unit));
        int run = 0;
        for (int c = 0; c < columns; ++c) {
            int rows = 0, inks = 0, longest = 0;
            for (int y = bandTop, at = 0; y <= bandBottom; ++y) {
                ++rows;
                const bool inked = value(from + c * step, y) <= dark;
                inks += inked;
                at = inked ? at + 1 : 0;
                longest = std::max(longest, at);
            }
            run = longest >= stretch && inks < 0.9 * rows ? run + 1 : 0;
            if (run >= 2)
                return true;
        }
        return false;
    };
    // `groundColumns`: the ground seen between the last character and the side; `againstInk`: the ground
    // stops at ink there.
    auto sideAt = [&](int last, int step, double within, int groundColumns, bool againstInk) {
        Side side;
        // What lies beside the text past a side `from` columns beyond the last character.
        auto besideText = [&](int from) {
            std::vector<QPoint> points;
            for (int y = bandTop; y <= bandBottom; ++y) {
                for (int k = 2 + reachOut; k <= 2 + 2 * reachOut; ++k)
                    points.emplace_back(last + (from + k) * step, y);
            }
            return patchOf(points);
        };
        const Patch world = besideText(groundColumns);
        auto edgeOn = [&](int y, int from, int span) { return offGround(y, from, span, step); };
        // Whether the side's line from column `edge` on row `y`, leaning by `slope` columns a row, carried on
        // past the corner going `dy`, has a step of the same sense in light or colour across it on two thirds
        // of the rows at least.
        auto rimStepsOn = [&](int edge, double slope, int y, int dy) {
            const int looked = 2 * reachOut;
            int steps[3][2] = {};
            for (int d = reachOut + 1; d <= 3 * reachOut; ++d) {
                const int r = y + dy * d;
                const int x = int(std::lround(edge + slope * d));
                std::array<double, 3> sides[2] = {};
                for (int j = 1; j <= 3; ++j) {
                    for (int o = 0; o < 2; ++o) {
                        const int px = x + (o == 0 ? -j : j) * step;
                        if (value(px, r) < 0)
                            return false;
                        sides[o][0] += value(px, r) / 3.0;
                        for (int c = 0; c < 2 && !chroma.empty(); ++c)
                            sides[o][size_t(c + 1)] += chroma[size_t(r) * size_t(w) + size_t(px)][size_t(c)] / 3.0;
                    }
                }
                // Judged by the world's measure, not the card's: the card's tolerance, spread by its print,
                // would pass a sleeve a shade lighter than the shirt beside it. A step as deep as the
                // faintest frame, held on most rows, is a line, where a busy world steps both ways.
                const double limits[3] = {minimumFrameDepth, plainChromaSpread, plainChromaSpread};
                for (size_t c = 0; c < 3; ++c) {
                    const double difference = sides[1][c] - sides[0][c];
                    if (std::abs(difference) > limits[c])
                        ++steps[c][difference > 0];
                }
            }
            for (const auto &sense : steps) {
                if (3 * std::max(sense[0], sense[1]) >= 2 * looked)
                    return true;
            }
            return false;
        };
        // A band printed out to the card's top or bottom edge stops its ground inside the side short of the
        // corner, but it is the card's own: it ends at the same side, with the same world just outside it as
        // along the rows followed so far, up to the card's real corner, where the world comes in inside the
        // side's line too. A hand or an arm whose rim passed for the side and that ends between two bands has
        // the band run on outside its rim's line, where the hand was; one over a band in the card's middle,
        // with the card's ground past it, may end on the card beyond the band, so the ground coming back stops
        // the crossing. Gives the corner's row past the band and the side's column there; a row of -1 where the
        // band is not crossed so.
        struct BandCrossing
        {
            int row = -1;
            int edge = -1;
        };
        auto crossingOfBand = [&](int edge, int y, int dy) {
            BandCrossing crossing;
            // A line of one blob may be a strip of the card between two printed bands: its ends are the
            // bands' edges, not the card's sides, and the print past them is the card's, not the world.
            if (line.characters <= 1)
                return crossing;
            std::vector<QPoint> outside;
            for (int r = 0; r <= reachOut; ++r) {
                for (int k = 1 + reachOut; k <= 1 + 2 * reachOut; ++k)
                    outside.emplace_back(edge + k * step, y - r * dy);
            }
            const Patch beyondSide = patchOf(outside);
            if (!beyondSide.seen)
                return crossing;
            // Within the world's own spread of what lies outside the side, in light and in colour.
            auto isWorld = [&](int x, int r) { return worldAt(beyondSide, x, r); };
            // A band is a text's height across at most: a card's printed strip above or below the number.
            const int widest = int(std::ceil(1.5 * unit));
            for (int d = 1; d <= widest; ++d) {
                const int r = y + d * dy;
                if (r < 0 || r >= h)
                    return crossing;
                if (groundAt(edge - (reachOut + 1) * step, r))
                    return crossing;
                // The world inside the side's line: the card's real corner, once a band was crossed.
                if (isWorld(edge - (reachOut + 1) * step, r)) {
                    if (d < 3)
                        return crossing;
                    crossing = {r, edge};
                    return crossing;
                }
                // The side beside the band: print just inside it, the world from it outwards.
                int found = -1;
                for (int k = -2; k <= 2 && found < 0; ++k) {
                    const int x = edge + k * step;
                    if (!isWorld(x - step, r) && isWorld(x, r) && isWorld(x + reachOut * step, r))
                        found = x;
                }
                if (found < 0)
                    return crossing;
                edge = found;
            }
            return crossing;
        };
        // The light across the side from its edge outwards, summed over the rows along it.
        std::vector<double> across(size_t(2 * reachOut + 2), 0.0);
        std::vector<int> acrossRows(across.size(), 0);
        bool cornersAlike = true;
        bool cardPastACorner = false;
        // Past each corner in sight, the darkest of the side's line carried on, a row at a time, over a
        // stroke's width outwards: a frame turns at the card's corners, while the shaded rim of a pole or
        // a sleeve across the card goes on past them.
        std::vector<std::vector<int>> pastCorners;
        int sideColumns[2] = {-1, -1}; // where the side lies just above the text and just below it
        std::vector<Patch> pastSide; // what lies past the side's line beyond each corner in sight
        for (const int dy : {-1, 1}) {
            // From clear of the characters' blurred rims; a side leans by a pixel a row at most, and its
            // first dark column moves by one more.
            const int start = dy < 0 ? bandTop - reachOut : bandBottom + reachOut;
            int edge = start >= 0 && start < h ? edgeOn(start, last + step, int(std::ceil(within * unit)) + reachOut)
                                               : -1;
            if (edge < 0)
                return side;
            // Where the ground stops short of the last character's outer column on this row, further in than
            // its blurred rim, what stops it lies inside the line's end: the side leaning over the text, or
            // the rim of an arm or a sleeve reaching across the last character. Either is followed from
            // where the ground ends, not from the arm's inside.
            if (edge == last + step) {
                int k = 0;
                while (k <= int(unit) && !(groundAt(last - k * step, start) && groundAt(last - (k + 1) * step, start)))
                    ++k;
                if (k > reachOut && k <= int(unit))
                    edge = last - (k - 1) * step;
            }
            const int first = edge;
            sideColumns[dy > 0] = first;
            bool crossedBand = false; // followed across a printed band to the corner
            int y = start;
            for (;; y += dy) {
                for (size_t k = 0; k < across.size(); ++k) {
                    const int v = value(edge + int(k) * step, y);
                    across[k] += std::max(v, 0);
                    acrossRows[k] += v >= 0;
                }
                if (y + dy < 0 || y + dy >= h)
                    break;
                if (!groundAt(edge - (reachOut + 1) * step, y + dy)) {
                    const BandCrossing crossed = crossingOfBand(edge, y, dy);
                    if (crossed.row >= 0) {
                        y = crossed.row - dy;
                        edge = crossed.edge;
                        crossedBand = true;
                    }
                    break;
                }
                edge = edgeOn(y + dy, edge - 2 * step, 4);
                if (edge < 0)
                    return side;
            }
            // The side's line carried on past the corner, on the rows just past the card's own frame.
            const double slope = y == start ? 0.0 : double(edge - first) / std::abs(y - start);
            std::vector<QPoint> inner, outer;
            for (int d = reachOut; d <= 2 * reachOut; ++d) {
                const int line = int(std::lround(edge + slope * d));
                for (int k = 1 + reachOut; k <= 1 + 2 * reachOut; ++k) {
                    inner.emplace_back(line - k * step, y + dy * d);
                    outer.emplace_back(line + k * step, y + dy * d);
                }
            }
            // The side runs on past the cut: its corner lies out of sight.
            const Patch in = patchOf(inner), out = patchOf(outer);
            if (!in.seen || !out.seen)
                continue;
            ++side.corners;
            // Followed across a band, the side's line reaches further than the ground would take it, out to
            // where a cover across the card crosses the card's edge: past the card's corner its line carried
            // on has the world on both sides, while a cover's rim goes on as a step of one sense in light or
            // colour on most rows, however like the world the cover's mean and spread look.
            if (crossedBand && rimStepsOn(edge, slope, y, dy))
                cornersAlike = false;
            // Past a corner lies no card: a hand that ends on the card has its ground all round its tip.
            const auto outerOnCard =
                std::count_if(outer.cbegin(), outer.cend(), [&](QPoint p) { return groundAt(p.x(), p.y()); });
            const auto onCard =
                std::count_if(inner.cbegin(), inner.cend(), [&](QPoint p) { return groundAt(p.x(), p.y()); }) + outerOnCard;
            // Beyond the side's line past a corner lies whatever the card is seen on, never the card itself,
            // however round the corner or tilted the card: where most of it is card, the line is the rim of
            // something that ends on the card.
            cardPastACorner = cardPastACorner || 2 * outerOnCard > qsizetype(outer.size());
            cornersAlike = cornersAlike && 5 * onCard <= qsizetype(inner.size() + outer.size()) && alike(in, out) &&
                (!againstInk || alike(out, world));
            pastSide.push_back(out);
            std::vector<int> &darkestPast = pastCorners.emplace_back();
            for (int d = reachOut; d <= 2 * reachOut; ++d) {
                const int line = int(std::lround(edge + slope * d));
                int least = 256;
                for (int k = 0; k <= reachOut; ++k) {
                    const int v = value(line + k * step, y + dy * d);
                    if (v >= 0)
                        least = std::min(least, v);
                }
                darkestPast.push_back(least);
            }
        }
        side.reached = true;
        // Of the side's two columns above and below the text, the one further from the last character.
        const int further =
            step > 0 ? std::max(sideColumns[0], sideColumns[1]) : std::min(sideColumns[0], sideColumns[1]);
        // Where something other than ink stops the ground, what lies past the side beside the text is the
        // world past one of the corners at least, taken past the side where it runs above and below the
        // text, beyond the further of the two (print or a shadow's edge may stop the ground short of the
        // side on one of them): a palm over the last digit has its thumb, as narrow as a card's frame,
        // cross the card's edge with the world on both sides of it there, but beside the text it is the
        // palm. A busy world may show something else past one corner.
        if (!againstInk && cornersAlike) {
            const Patch past = besideText(std::abs(further - last));
            cornersAlike = std::any_of(pastSide.cbegin(), pastSide.cend(),
                                       [&](const Patch &out) { return alike(out, past); });
            side.besideOther = !cornersAlike;
        }
        // Where ink stops the ground, what lies past the side beside the text is the world past the corners
        // only where it holds no character's stroke: a pole or a shirt over a number's first digits leaves
        // the remnant of the last one it hides beside the text, and its ink and the surface it is printed on
        // together stray as far as a busy world does.
        if (againstInk && cornersAlike) {
            side.strokeBeside = strokeBesideText(further + reachOut * step, step);
            cornersAlike = !side.strokeBeside;
        }
        // A frame: its darkest column within a stroke of the edge, as dark as ink is against the card
        // (nearer the ink than halfway: the shaded rim of a hand or a pole is lighter), and from two
        // columns on, what lies beyond lighter by more than the noise left in a mean of the rows along
        // the side, and lighter on every column: a frame is a thin line, while the rim of a hand or a
        // sleeve darkens on into the cover's own shading.
        size_t darkest = 0;
        for (size_t k = 0; k < across.size(); ++k) {
            across[k] /= std::max(1, acrossRows[k]);
            if (k <= size_t(reachOut) && across[k] < across[darkest])
                darkest = k;
        }
        double outside = 0;
        for (size_t k = darkest + 2; k < across.size(); ++k)
            outside += across[k] / double(across.size() - darkest - 2);
        const bool thin = *std::min_element(across.cbegin() + qsizetype(darkest + 2), across.cend()) > across[darkest];
        const bool framed = acrossRows[darkest] >= unit / 2 && across[darkest] <= ground - 0.6 * contrast &&
            outside - across[darkest] >= minimumFrameDepth && thin;
        // What passes for a frame beside the text and goes on as dark, within a quarter of its depth, on
        // most rows past every corner in sight is a cover's rim across the card: a frame may meet a dark
        // pole or a shadow past one corner, and a darker ground past both, but it goes on past neither.
        auto goesOn = [&](const std::vector<int> &rows) {
            const double dark = across[darkest] + (outside - across[darkest]) / 4;
            return 3 * std::count_if(rows.cbegin(), rows.cend(), [&](int v) { return v <= dark; }) >=
                2 * qsizetype(rows.size());
        };
        const bool rimGoesOn = !pastCorners.empty() && std::all_of(pastCorners.cbegin(), pastCorners.cend(), goesOn);
        // Nor is it a frame where the card lies beyond its line past a corner: a frame turns there along the
        // card's edge, while the dark rim of a hand over an outer digit, lighter on into the hand, stops where
        // the hand ends on the card.
        side.seen = (side.corners > 0 && cornersAlike) || (framed && !rimGoesOn && !cardPastACorner);
        side.beyond = besideText(0);
        return side;
    };

    // The card's ground in a gap between characters, clear of the rims of the strokes on either side (its
    // lightest levels), over some of the text's rows: its light and colour, and how far they stray from
    // pixel to pixel (the card's grain).
    struct Surface
    {
        double level = 0;
        std::array<double, 2> colour{};
        double grain = 0, colourGrain = 0;
        bool seen = false;
    };
    auto surfaceOf = [&](int from, int to, int top, int bottom) {
        Surface surface;
        std::vector<int> all;
        for (int y = top; y <= bottom; ++y) {
            for (int x = from; x <= to; ++x) {
                if (value(x, y) >= 0)
                    all.push_back(value(x, y));
            }
        }
        if (all.size() < size_t(unit / 4))
            return surface;
        std::nth_element(all.begin(), all.begin() + qsizetype(all.size() * 3 / 4), all.end());
        const double clearOf = all[all.size() * 3 / 4] - 0.15 * contrast;
        auto clear = [&](int x, int y) { return value(x, y) >= clearOf; };
        std::vector<int> levels;
        std::array<std::vector<int>, 2> colours;
        std::array<double, 2> squares{};
        double count = 0;
        for (int y = top; y <= bottom; ++y) {
            for (int x = from; x <= to; ++x) {
                if (!clear(x, y))
                    continue;
                const size_t at = size_t(y) * size_t(w) + size_t(x);
                levels.push_back(value(x, y));
                for (size_t c = 0; c < 2; ++c)
                    colours[c].push_back(chroma[at][c]);
                if (x > from && clear(x - 1, y)) {
                    const double d = value(x, y) - value(x - 1, y);
                    squares[0] += d * d / 2;
                    for (size_t c = 0; c < 2; ++c) {
                        const double e = chroma[at][c] - chroma[at - 1][c];
                        squares[1] += e * e / 4;
                    }
                    ++count;
                }
            }
        }
        if (levels.size() < size_t(unit / 4) || count < 1)
            return surface;
        surface.level = median(levels);
        for (size_t c = 0; c < 2; ++c)
            surface.colour[c] = median(colours[c]);
        surface.grain = std::max(6.0, 3 * std::sqrt(squares[0] / count));
        surface.colourGrain = std::max(5.0, 3 * std::sqrt(squares[1] / count));
        surface.seen = true;
        return surface;
    };
    using Colour = std::array<double, 2>;
    auto sameColour = [](const Colour &a, const Colour &b, double grain) {
        return std::abs(b[0] - a[0]) <= grain && std::abs(b[1] - a[1]) <= grain;
    };
    // The gaps between the line's characters, two columns wide at least, and the card's ground in each;
    // found once, where an end is to be judged by them.
    std::vector<std::pair<int, int>> cardGaps;
    std::vector<Surface> gapSurfaces;
    bool plain = false;
    bool plainJudged = false;
    auto judgePlain = [&] {
        plainJudged = true;
        for (int x = ends[0].last, from = -1; x <= ends[1].last; ++x) {
            if (classify(x, bandTop, bandBottom) == Column::ground) {
                from = from < 0 ? x : from;
                continue;
            }
            if (from >= 0 && x - from >= 2)
                cardGaps.emplace_back(from, x - 1);
            from = -1;
        }
        // A plain card: two gaps or more, each of one light and colour over the text's upper and lower
        // rows and just above and below the text, and all of the first one's colour, within the card's
        // grain. Shade, creases, gradients and pictures across the text show other surfaces.
        plain = cardGaps.size() >= 2;
        const int middleRow = (bandTop + bandBottom) / 2;
        const int margin = std::max(2, int(0.3 * unit));
        for (const auto &[from, to] : cardGaps) {
            gapSurfaces.push_back(surfaceOf(from, to, bandTop, bandBottom));
            const Surface &first = gapSurfaces.front();
            plain = plain && first.seen && gapSurfaces.back().seen &&
                sameColour(first.colour, gapSurfaces.back().colour, first.colourGrain);
            for (const Surface &half :
                 {surfaceOf(from, to, bandTop, middleRow), surfaceOf(from, to, middleRow, bandBottom),
                  surfaceOf(from, to, bandTop - margin, bandTop - 1),
                  surfaceOf(from, to, bandBottom + 1, bandBottom + margin)}) {
                plain = plain && half.seen && std::abs(half.level - first.level) <= first.grain &&
                    sameColour(first.colour, half.colour, first.colourGrain);
            }
        }
    };
    // How many of some colours lie within `within` of their middle: a cover is one surface, where a picture
    // printed on the card shows many.
    auto alikeAmong = [&](const std::vector<Colour> &colours, double within) {
        std::array<std::vector<double>, 2> channels;
        for (const Colour &colour : colours) {
            channels[0].push_back(colour[0]);
            channels[1].push_back(colour[1]);
        }
        const Colour middle{median(channels[0]), median(channels[1])};
        return int(std::count_if(colours.cbegin(), colours.cend(),
                                 [&](const Colour &colour) { return sameColour(middle, colour, within); }));
    };
    // Past the last character's outer rim, on each row it inks: what `judge(x, y, past)` does not take for the
    // card (true: card, false: something else, empty: it cannot tell there). A cover is one surface: what is
    // not the card counts only where most of it is of one colour, within `within`, where a picture printed on
    // the card shows many. Gives how many rows are not the card, and how many the character inks.
    auto pastTheRim = [&](int e, double within, const auto &judge) {
        const int step = e == 0 ? -1 : 1;
        const int last = ends[e].last;
        const int reachIn = int(0.6 * unit);
        const int rimWidth = std::max(2, int(std::lround(0.2 * unit)));
        int inked = 0;
        std::vector<Colour> others;
        for (int y = bandTop; y <= bandBottom; ++y) {
            int outer = -1;
            for (int k = 0; k < reachIn && outer < 0; ++k) {
                const int v = value(last - k * step, y);
                if (v >= 0 && v <= inkLevel)
                    outer = last - k * step;
            }
            if (outer < 0)
                continue;
            ++inked;
            const int x = outer + rimWidth * step;
            if (value(x, y) < 0)
                continue;
            const std::array<int, 2> &there = chroma[size_t(y) * size_t(w) + size_t(x)];
            const Colour past{double(there[0]), double(there[1])};
            const std::optional<bool> card = judge(x, y, past);
            if (card.has_value() && !*card)
                others.push_back(past);
        }
        if (others.empty())
            return std::pair(0, inked);
        return std::pair(3 * alikeAmong(others, within) >= 2 * int(others.size()) ? int(others.size()) : 0, inked);
    };
    // Inwards from `from` (going against `step`), past a character's ink, the gap before the next character,
    // whatever the print makes of its light: its middle column and its first and last, or -1.
    auto gapInwards = [&](int from, int step) {
        int to = from;
        while (std::abs(to - from) <= int(unit) && classify(to, bandTop, bandBottom) == Column::ink)
            to -= step;
        int other = to;
        while (std::abs(other - to) <= int(unit) && classify(other - step, bandTop, bandBottom) != Column::ink)
            other -= step;
        if (classify(to, bandTop, bandBottom) == Column::ink || std::abs(to - other) < 1 ||
            classify(other - step, bandTop, bandBottom) != Column::ink)
            return std::tuple(-1, -1, -1);
        return std::tuple((to + other) / 2, std::min(to, other), std::max(to, other));
    };
    // On a card printed with a picture, a band or a gradient, the card's colour changes from row to row and
    // along the text: what lies past the last character's outer rim on a row is judged against the card seen
    // on the same rows in the gap next to that character, or carried on from the gap before it at the rate
    // the colour changes from gap to gap. A hand or an arm over the rest of the number is one surface of
    // neither colour; it ends at the remnant's rim, where the card would go on.
    auto printedAgainstNoCard = [&](int e) {
        const int step = e == 0 ? -1 : 1;
        const int last = ends[e].last;
        const auto [middle, gapFrom, gapTo] = gapInwards(last, step);
        if (middle < 0)
            return std::pair(0, 0);
        const Surface reference = surfaceOf(gapFrom, gapTo, bandTop, bandBottom);
        if (!reference.seen)
            return std::pair(0, 0);
        // The middle of the gap before the neighbour's ink, or -1.
        const int before = std::get<0>(gapInwards(step > 0 ? gapFrom - 1 : gapTo + 1, step));
        // The middles of the line's gaps past the one beside the last character, inwards to its other end.
        std::vector<int> furtherGaps;
        for (auto [at, from, to] = gapInwards(step > 0 ? gapFrom - 1 : gapTo + 1, step); at >= 0;) {
            furtherGaps.push_back(at);
            std::tie(at, from, to) = gapInwards(step > 0 ? from - 1 : to + 1, step);
            if ((at - ends[1 - e].last) * step <= 0)
                break;
        }
        const double within = std::max(plainChromaSpread, reference.colourGrain);
        // The card's light and colour about a gap's middle on a row and the rows next to it, clear of ink.
        auto cardAt = [&](int x, int y, std::array<double, 3> &card) {
            std::array<std::vector<int>, 3> levels;
            for (int gy = y - 1; gy <= y + 1; ++gy) {
                for (int gx = x - 1; gx <= x + 1; ++gx) {
                    const int v = value(gx, gy);
                    if (v < 0 || v <= inkLevel)
                        continue;
                    levels[0].push_back(v);
                    for (size_t c = 0; c < 2; ++c)
                        levels[c + 1].push_back(chroma[size_t(gy) * size_t(w) + size_t(gx)][c]);
                }
            }
            if (levels[0].empty())
                return false;
            for (size_t c = 0; c < 3; ++c)
                card[c] = median(levels[c]);
            return true;
        };
        return pastTheRim(e, within, [&](int x, int y, const Colour &past) -> std::optional<bool> {
            std::array<double, 3> near{}, far{};
            if (!cardAt(middle, y, near))
                return std::nullopt;
            // The card in more or less light keeps its hue: its colour's differences from its light scale with
            // the light. So does a print that fades towards the card's white: lighter, its differences scale
            // with how far its light lies from white.
            auto litAs = [&](const std::array<double, 3> &card) {
                const double kept = value(x, y) / std::max(1.0, card[0]);
                const double paler = (255.0 - value(x, y)) / std::max(1.0, 255.0 - card[0]);
                return sameColour(Colour{kept * card[1], kept * card[2]}, past, within) ||
                    (paler < 1 && sameColour(Colour{paler * card[1], paler * card[2]}, past, within));
            };
            if (litAs(near) || followedAt(x, y, value(x, y)))
                return true;
            if (before >= 0 && cardAt(before, y, far)) {
                std::array<double, 3> carried{};
                for (size_t c = 0; c < 3; ++c)
                    carried[c] = near[c] + (near[c] - far[c]) * double(x - middle) / double(middle - before);
                if (litAs(carried))
                    return true;
            }
            // A shape printed over the gap beside the last character, such as a band, a road or a building of a
            // picture, gives that gap a colour of its own, and past the character the card's print is the one
            // it shows between other characters of the line on the same rows. A cover is one surface lying over
            // the card: no print of the card shows its colour between the characters it leaves in sight.
            std::array<double, 3> between{};
            return std::any_of(furtherGaps.cbegin(), furtherGaps.cend(),
                               [&](int gap) { return cardAt(gap, y, between) && litAs(between); });
        });
    };
    // Whether the end's last character ends against something that is not the card, on how many of the
    // rows it inks: past its outer rim lies a plain card's colour, as the gap next to the character
    // shows it, unless a cover hides the rest of the character and its remnant ends at the cover's edge.
    // A shirt or a sleeve nearly as light as the card passes for its ground at the band's tolerance, but
    // its colour differs by more than the card's grain. Light alone tells no cover from the card in more
    // or less light, as past a crease or a shadow's edge, where its hue stays.
    auto againstNoCard = [&](int e) {
        if (chroma.empty())
            return std::pair(0, 0);
        if (!plainJudged)
            judgePlain();
        if (!plain)
            return printedAgainstNoCard(e);
        const int last = ends[e].last;
        const Surface &reference = e == 0 ? gapSurfaces.front() : gapSurfaces.back();
        // Next to the last character: a gradient too slow to tell from gap to gap still changes over a
        // few characters.
        const auto &[gapFrom, gapTo] = e == 0 ? cardGaps.front() : cardGaps.back();
        if (std::abs(0.5 * (gapFrom + gapTo) - last) > unit)
            return std::pair(0, 0);
        return pastTheRim(e, reference.colourGrain, [&](int x, int y, const Colour &past) -> std::optional<bool> {
            // The card in more or less light keeps its hue: its colour's differences from its light scale
            // with the light.
            const double kept = value(x, y) / std::max(1.0, reference.level);
            return sameColour(Colour{kept * reference.colour[0], kept * reference.colour[1]}, past,
                              reference.colourGrain);
        });
    };
    // Where the band's ground, spread by a gradient printed across it, takes a palm or a sleeve of a colour near
    // one of the card's for more card past an end (an orange palm on an orange-green card), the ground seen
    // there turns, within `columns` of the last character, from the card as the gap next to that character
    // shows it to one other surface, on most of the text's rows: the cover's rim, which may cross the rows at
    // a slant. Gives where it turns to, or nothing. The card in more or less light, under a shadow's edge or
    // past a crease, keeps its hue (its colour's differences from its light scale with the light); a surface
    // that stops the ground is judged as any stop is; a picture printed on the card turns to many colours.
    // Light characters are left to their own tests: their outline, or the lit rim of shade, is a surface of
    // another colour right past them.
    auto groundTurnsNear = [&](int e, int columns) -> std::vector<QPoint> {
        if (chroma.empty() || line.lightText)
            return {};
        const int step = e == 0 ? -1 : 1;
        const int last = ends[e].last;
        const auto [middle, gapFrom, gapTo] = gapInwards(last, step);
        if (middle < 0)
            return {};
        const Surface card = surfaceOf(gapFrom, gapTo, bandTop, bandBottom);
        if (!card.seen)
            return {};
        const double within = std::max(plainChromaSpread, card.colourGrain);
        auto colourAt = [&](int x, int y) {
            const std::array<int, 2> &c = chroma[size_t(y) * size_t(w) + size_t(x)];
            return Colour{double(c[0]), double(c[1])};
        };
        auto cardLike = [&](int x, int y) {
            const double kept = value(x, y) / std::max(1.0, card.level);
            return sameColour(Colour{kept * card.colour[0], kept * card.colour[1]}, colourAt(x, y), within);
        };
        const int blur = std::max(2, int(0.08 * unit)); // across a rim's blur
        columns = std::min(columns, int(ends[e].gap * unit) - 2 * blur);
        std::vector<Colour> others;
        std::vector<QPoint> beyond;
        int rows = 0;
        for (int y = bandTop; y <= bandBottom; ++y) {
            ++rows;
            for (int k = 0; k <= columns; ++k) {
                const int a = last + k * step, b = a + blur * step;
                if (value(a, y) <= inkLevel || value(b, y) <= inkLevel || !cardLike(a, y) || cardLike(b, y) ||
                    !isLike(bandGround, bandTolerances, a, y, value(a, y)) ||
                    sameColour(colourAt(a, y), colourAt(b, y), plainChromaSpread))
                    continue;
                others.push_back(colourAt(b, y));
                for (int j = 1; j <= 2 * reachOut && value(b + j * step, y) >= 0; ++j) // past its rim's blur
                    beyond.emplace_back(b + j * step, y);
                break;
            }
        }
        if (3 * int(others.size()) < 2 * rows || 3 * alikeAmong(others, within) < 2 * rows)
            return {};
        return beyond;
    };
    // A cover lying on the card over an end: what stops the ground closer to the last character than the
    // line's pitch, across the text's rows for a stroke's width at least, with the card's ground seen again
    // beyond it on those rows. A card's side has the world beyond it, never more of the card: where the card
    // goes on past what stops its ground, a pole, an arm or another runner's shirt lies over it, however like
    // the world past the card's corners it looks, and a character may lie under it. Past light characters,
    // their outline and the lit rim of shade are surfaces of another colour, darker than the card, with the
    // card going on beyond: there a cover counts where it is as light as the characters on most of the rows.
    {
        const int count = std::max(line.characters, line.mostCharacters);
        const double pitch = count >= 2 ? double(ends[1].last - ends[0].last + 1) / count : 0.0;
        const int coverWidth = std::max(2, int(std::lround(0.15 * unit)));
        const int lasting = std::max(3, int(0.12 * unit));
        for (int e = 0; e < 2 && pitch > 0; ++e) {
            const End &end = ends[e];
            if ((end.stop != Column::other && end.stop != Column::ink) || end.stopAt < 0 || end.gap * unit >= pitch)
                continue;
            const int step = e == 0 ? -1 : 1;
            int covered = 0, groundRun = 0;
            bool cardAgain = false;
            for (int x = end.stopAt; x >= 0 && x < w && !cardAgain; x += step) {
                int rows = 0, grounds = 0, outside = 0, inks = 0;
                for (int y = bandTop; y <= bandBottom; ++y) {
                    const int v = value(x, y);
                    if (v < 0) {
                        ++outside;
                        continue;
                    }
                    ++rows;
                    grounds += isGround(x, y, v);
                    inks += v <= inkLevel;
                }
                if (rows == 0 || outside > 0.2 * (rows + outside))
                    break;
                if (classify(x, bandTop, bandBottom) == Column::ground) {
                    cardAgain = ++groundRun >= lasting;
                    continue;
                }
                groundRun = 0;
                covered += rows - grounds >= 0.8 * rows && (!line.lightText || 2 * inks >= rows);
            }
            if (cardAgain && covered >= coverWidth)
                return held(QByteArray("(") + (e ? "right" : "left") + " end: the card goes on past what stops its ground " +
                            QByteArray::number(end.gap, 'f', 2) + " from the last character)");
        }
    }
    // Whether what passes for the card's ground past an end runs on, straight across the text, out over the
    // cut's top and bottom rows, while between the characters the card ends within the cut above and below
    // the text: that ground is no card's but a pole or an arm of the card's light and colour lying over the
    // end and reaching past the card's top and bottom edges. The card's own ground past its last character
    // ends where the card ends.
    auto groundRunsPastCard = [&](int e) {
        const int step = e == 0 ? -1 : 1;
        auto groundRows = [&](int x, int from, int to) {
            int rows = 0, grounds = 0;
            for (int y = from; y <= to; ++y) {
                const int v = value(x, y);
                if (v < 0)
                    continue;
                ++rows;
                grounds += isGround(x, y, v);
            }
            return std::pair(rows, grounds);
        };
        // Between the characters: the card's ground beside the text with none on the cut's outer rows.
        const int outerRows = std::max(2, int(0.15 * unit));
        int cardColumns = 0, endedColumns = 0;
        for (int x = ends[0].last; x <= ends[1].last; ++x) {
            if (classify(x, bandTop, bandBottom) != Column::ground)
                continue;
            ++cardColumns;
            const auto [rowsAbove, groundsAbove] = groundRows(x, 0, outerRows - 1);
            const auto [rowsBelow, groundsBelow] = groundRows(x, h - outerRows, h - 1);
            endedColumns += rowsAbove == outerRows && rowsBelow == outerRows && groundsAbove == 0 && groundsBelow == 0;
        }
        if (cardColumns == 0 || 2 * endedColumns <= cardColumns)
            return false;
        // Past the last character's blurred rim, over the ground seen there.
        const int rim = std::max(1, int(0.2 * unit));
        for (int x = ends[e].last + rim * step;
             std::abs(x - ends[e].last) <= int(ends[e].gap * unit) && x >= 0 && x < w; x += step) {
            const auto [rows, grounds] = groundRows(x, 0, h - 1);
            if (rows == h && grounds >= 0.95 * rows)
                return true;
        }
        return false;
    };
    Side sides[2];
    bool shown[2] = {false, false};
    std::vector<QPoint> turnsTo[2]; // where the ground seen past an end turns to another surface
    for (int e = 0; e < 2; ++e) {
        const End &end = ends[e];
        // A mark the line does not hold, such as the hyphen after a hidden prefix, counts from further;
        // closer, only a card's side, such as its frame seen at a slant, shows the line whole, and no
        // side lies as close as the line's own characters do.
        shown[e] = end.stop == Column::ground || end.gap >= (end.mark ? 1.0 : needed);
        if (shown[e])
            turnsTo[e] = groundTurnsNear(e, int(std::ceil(needed * unit)));
        // Ground seen beyond an end is the card's only where the last character ends against the card: a
        // cover's edge crosses the text's whole height, and the remnant of a digit under it ends against it
        // on most of the rows it inks.
        if (shown[e] && !line.lightText) {
            const auto [others, inked] = againstNoCard(e);
            if (3 * others >= 2 * inked && others > 0)
                return held(QByteArray("(") + (e ? "right" : "left") +
                            " end: the last character ends against no card on " + QByteArray::number(others) + " of " +
                            QByteArray::number(inked) + " rows)");
        }
        if (shown[e] && groundRunsPastCard(e))
            return held(QByteArray("(") + (e ? "right" : "left") +
                        " end: what passes for the card's ground past it runs on past the card's top and bottom)");
        if (!shown[e] && end.mark && end.gap < needed)
            return held(QByteArray("(mark near the ") + (e ? "right" : "left") + " end, ground " +
                        QByteArray::number(end.gap, 'f', 2) + ")");
        if (!shown[e])
            sides[e] = sideAt(end.last, e == 0 ? -1 : 1, std::max(needed, end.gap), int(std::lround(end.gap * unit)),
                              end.stop == Column::ink);
    }
    // Whether the line stands in the middle of a card bordered by `world`, with its end `e` against the side
    // followed there: on the text's rows, the margin from the last character to that side and the margin
    // from the other end's last character out to the world are alike, within a quarter of the line's pitch.
    // Both are taken as their middle over the rows, so that a stroke of print touching one row moves neither.
    auto centredBetween = [&](int e, const std::vector<QPoint> &side, const Patch &world) {
        const int count = std::max(line.characters, line.mostCharacters);
        if (count < 2)
            return false;
        const double pitch = double(ends[1].last - ends[0].last + 1) / count;
        const int step = e == 0 ? -1 : 1;
        const int lasting = std::max(2, int(0.08 * unit)); // the world seen past a rim's blur and grain
        std::vector<int> here, there;
        int rows = 0;
        for (const QPoint p : side) {
            if (p.y() < bandTop || p.y() > bandBottom)
                continue;
            ++rows;
            here.push_back((p.x() - ends[e].last) * step);
            for (int x = ends[1 - e].last - step, run = 0; value(x, p.y()) >= 0; x -= step) {
                run = worldAt(world, x, p.y()) ? run + 1 : 0;
                if (run >= lasting) {
                    there.push_back((ends[1 - e].last - x) * step - lasting + 1);
                    break;
                }
            }
        }
        if (rows == 0 || 3 * int(there.size()) < 2 * rows)
            return false;
        return std::abs(median(here) - median(there)) < 0.25 * pitch;
    };
    // The card seen closed around the line beyond an end, where no side was seen by what lies past its
    // corners: the card is a quadrilateral, so its side there is a straight edge from the card's top edge
    // to its bottom edge, both of which run straight over the whole line to meet the side at its corners;
    // no card lies past the side or those edges, and neither the side nor the top or bottom edge goes on
    // past a corner. A hand or an arm over an end replaces the side with its rim: a palm that ends on the
    // card leaves the card's edge further out than the rim's corner, or the card beyond the rim; a palm
    // between two printed bands has card past the bands; a limb that crosses the card's edge goes on past
    // it. What the card is seen on may be busy past its corners: that is no step along a line. Returns
    // why the card is not seen closed, or null.
    static const char *const edgesGoOnPastBoth = "the card's edges go on past both corners";
    // With `world`, the card is whatever is unlike what it is seen on, its print included: the outline is
    // then followed as the border of that world.
    auto cardOpenAt = [&](int e, const Patch *world = nullptr) -> const char * {
        const End &end = ends[e];
        const int step = e == 0 ? -1 : 1;
        // Bordered by the world, the side may lie as far out as the world is seen beside the text.
        const int span = world ? w : int(std::ceil(std::max(needed, end.gap) * unit)) + 2 * reachOut;
        auto cardAt = [&](int x, int y) { return world ? value(x, y) >= 0 && !worldAt(*world, x, y) : groundAt(x, y); };
        auto shadedAt = [&](int x, int y) { return !world && shadedCardAt(x, y); };
        auto edgeOn = [&](int y, int from, int span) { return offCardAt(y, from, span, step, cardAt); };
        // The side, row by row, from the text's middle out to each corner. It moves by a column at most
        // from a row to the next, inwards only in a clean step from the ground: not onto a character's
        // rim against it.
        const int middle = (bandTop + bandBottom) / 2;
        // The last character's blurred rim is no side: where the card's ground follows it within a blur's
        // width, the side lies past that ground. Taken for the side, the rim of a leaning or round digit
        // turns away from the side's line above and below the middle row, and the side is lost. Bordered by
        // the world, the rim is the card's as its print is, and the side is looked for from it.
        int from = end.last + step;
        for (int k = 0; k <= reachOut; ++k) {
            if (cardAt(from + k * step, middle)) {
                from += k * step;
                break;
            }
        }
        const int start = edgeOn(middle, from, span);
        // The text's rows, and past them as far as a stroke's blurred rim reaches.
        auto besideTextRows = [&](int y) { return y >= bandTop - reachOut && y <= bandBottom + reachOut; };
        // As far as a side leaning as steeply as a straight side may lies off upright over the text's rows.
        const int leanOverText = 1 + int(0.25 * (bandBottom - bandTop + 1 + 2 * reachOut));
        bool takenUpAgain = false;
        auto sideOn = [&](int y, int was) {
            const int in = was - step;
            if (value(in, y) >= 0 && !cardAt(in, y) && cardAt(in - step, y))
                return in;
            // A last character pressed against a leaning side hides where the side runs on the text's rows,
            // and there the side is carried on upright. Clear of the text the card's ground shows again up to
            // the side: it is taken up again there, where that ground ends, unbroken over as many columns as
            // the side's blur and frame are looked past. Specks of ground on the ragged edge of a shadow's band
            // are no such ground.
            if (!besideTextRows(y)) {
                for (int k = 2; k <= leanOverText; ++k) {
                    if (cardAt(was - (k - 1) * step, y))
                        break;
                    int ground = 0;
                    while (ground < reachOut && cardAt(was - (k + ground) * step, y))
                        ++ground;
                    if (ground == reachOut) {
                        takenUpAgain = true;
                        return was - (k - 1) * step;
                    }
                }
            }
            return edgeOn(y, was, 1);
        };
        if (start < 0)
            return "no side";
        std::vector<QPoint> side{QPoint(start, middle)};
        int corner[2] = {-1, -1}; // rows of the top and the bottom corner
        for (int d = 0; d < 2; ++d) {
            const int dy = d == 0 ? -1 : 1;
            int edge = start;
            for (int y = middle + dy;; y += dy) {
                if (y < 0 || y >= h)
                    return "a corner out of sight";
                // Past the corner no card's ground lies just inside the side on two rows running, clear of
                // the text's rims.
                auto offCard = [&](int y) {
                    // The card's light falls off softly into a shadow, row by row, where the card's edge
                    // steps to what the card is seen on.
                    auto softly = [&](int x, int y) {
                        const double soft = 0.25 * tolerance;
                        return std::abs(value(x, y) - value(x, y - dy)) <= soft &&
                            std::abs(value(x, y - dy) - value(x, y - 2 * dy)) <= soft;
                    };
                    for (int k = 2; k <= 2 * reachOut + 1; ++k) {
                        const int x = edge - k * step;
                        if (cardAt(x, y) || (shadedAt(x, y) && softly(x, y)))
                            return false;
                    }
                    return true;
                };
                if ((y < bandTop - 2 || y > bandBottom + 2) && offCard(y) && offCard(y + dy)) {
                    corner[d] = y - dy;
                    break;
                }
                edge = sideOn(y, edge);
                if (edge < 0)
                    return "the side lost";
                side.emplace_back(edge, y);
            }
        }
        if (corner[0] >= bandTop || corner[1] <= bandBottom)
            return "a corner beside the text";
        // Where the side was taken up again past the text, on the text's rows it lies on the straight line
        // between where it is seen just above the text and just below it.
        const auto seenAt = [&](int y) {
            return std::find_if(side.cbegin(), side.cend(), [&](QPoint p) { return p.y() == y; });
        };
        const auto above = seenAt(bandTop - reachOut - 1), below = seenAt(bandBottom + reachOut + 1);
        if (takenUpAgain && above != side.cend() && below != side.cend()) {
            const QPoint a = *above, b = *below;
            for (QPoint &p : side) {
                if (besideTextRows(p.y()))
                    p.setX(int(std::lround(a.x() + double(b.x() - a.x()) * (p.y() - a.y()) / (b.y() - a.y()))));
            }
        }
        // Straight lines through points, the distance of the furthest point from it, and where it lies
        // at a coordinate.
        struct Fit
        {
            double a = 0, b = 0, worst = 0;
            double at(double t) const { return a + b * t; }
        };
        auto fit = [](const std::vector<QPointF> &points) {
            double st = 0, sv = 0, stt = 0, stv = 0;
            for (const QPointF p : points) {
                st += p.x();
                sv += p.y();
                stt += p.x() * p.x();
                stv += p.x() * p.y();
            }
            const double n = double(points.size());
            Fit f;
            const double det = n * stt - st * st;
            f.b = det > 0 ? (n * stv - st * sv) / det : 0;
            f.a = (sv - f.b * st) / n;
            for (const QPointF p : points)
                f.worst = std::max(f.worst, std::abs(p.y() - f.at(p.x())));
            return f;
        };
        // Whether the card's ground comes back within a text's height past an edge at `from`, going
        // `by`: the edge is then a cover's rim or a printed band's, not where the card ends.
        auto groundBeyond = [&](QPoint from, QPoint by) {
            int run = 0;
            for (int k = 2; k <= int(unit); ++k) {
                const QPoint p = from + k * by;
                if (value(p.x(), p.y()) < 0)
                    return false;
                run = cardAt(p.x(), p.y()) ? run + 1 : 0;
                if (run >= 2)
                    return true;
            }
            return false;
        };
        int cardBeyond = 0;
        for (const QPoint p : side)
            cardBeyond += groundBeyond(p, QPoint(step, 0));
        if (3 * cardBeyond > int(side.size()))
            return "card beyond the side";
        // Bordered by the world, what lies between the last character and the side must be print that changes
        // smoothly along each of the text's rows, as a gradient or a band printed along the text does: a
        // shadow's band over a character there, the character itself, or the rim of anything lying on the
        // card steps in light or colour. A picture printed out to the card's sides steps there too; where the
        // number stands in the middle of the card, no character lies under that print: one hidden at this
        // end would leave its margin to the side wider than the other end's margin to the world by the
        // line's pitch.
        const bool centred = world && centredBetween(e, side, *world);
        if (world && !centred) {
            const int rim = std::max(1, int(0.2 * unit)); // past the blurred rim of the last stroke, as at the end
            const int apart = std::max(2, int(0.15 * unit)); // wider than the blur of a step's edge
            // Light and colour about a pixel, over its eight neighbours too: the photo's grain is no step.
            auto around = [&](int x, int y) {
                std::vector<QPoint> points;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx)
                        points.emplace_back(x + dx, y + dy);
                }
                return patchOf(points);
            };
            // A step as deep as the faintest frame in light, or half a plain surface's spread in colour.
            const double limits[3] = {minimumFrameDepth, plainChromaSpread / 2, plainChromaSpread / 2};
            for (const QPoint p : side) {
                if (p.y() < bandTop || p.y() > bandBottom)
                    continue;
                for (int x = end.last + rim * step; (p.x() - reachOut * step - x) * step >= apart; x += step) {
                    const Patch a = around(x, p.y()), b = around(x + apart * step, p.y());
                    if (!a.seen || !b.seen)
                        return "print steps between the text and the side";
                    for (size_t c = 0; c < (chroma.empty() ? 1u : 3u); ++c) {
                        if (std::abs(a.mean[c] - b.mean[c]) > limits[c])
                            return "print steps between the text and the side";
                    }
                }
            }
        }
        // A card's corners are often rounded: over its last rows before each corner the side turns into the
        // top or the bottom edge along an arc, which is no bend of the side itself.
        std::vector<QPointF> rowsOfSide;
        for (const QPoint p : side) {
            if (p.y() - corner[0] > reachOut && corner[1] - p.y() > reachOut)
                rowsOfSide.emplace_back(p.y(), p.x());
        }
        const Fit sideLine = fit(rowsOfSide);
        constexpr double straight = 2.0; // pixels of the cut a straight edge strays by
        if (sideLine.worst > straight || std::abs(sideLine.b) > 0.25)
            return "the side not straight";
        // What lies outside the side on the text's rows, as far out as a step across the side is looked for;
        // where the side cuts a character, it takes in some of its ink.
        std::vector<QPoint> besideText;
        for (const QPoint p : side) {
            for (int j = 1; j <= 3 && p.y() >= bandTop && p.y() <= bandBottom; ++j)
                besideText.emplace_back(p.x() + j * step, p.y());
        }
        const Patch outsideBeside = patchOf(besideText);
        // The top and the bottom edge over every column from inside the side to the line's other end,
        // followed from the side's corner: the last row of the card's ground before two rows of something
        // else, its frame or what it is seen on.
        const int other = ends[1 - e].last;
        int edgeGoesOn = 0; // corners past which the top or bottom edge goes on
        for (int d = 0; d < 2; ++d) {
            const int dy = d == 0 ? -1 : 1;
            std::vector<QPointF> edge;
            int y = corner[d];
            int wander = 3; // rows the first column's edge may lie off the corner
            int columns = 0;
            std::vector<QPoint> missed; // columns where no edge was found, at the row followed so far
            for (int x = int(std::lround(sideLine.at(corner[d]))) - (reachOut + 1) * step; x != other - step; x -= step) {
                int found = -1;
                for (int k = 0; k <= 2 * wander && found < 0; ++k) {
                    const int r = y + (k % 2 ? 1 : -1) * ((k + 1) / 2);
                    if (cardAt(x, r) && !cardAt(x, r + dy) && !cardAt(x, r + 2 * dy) && value(x, r + 2 * dy) >= 0)
                        found = r;
                }
                // Under a shadow's band the card is no longer lit as its ground, but its edge runs on there.
                for (int k = 0; k <= 2 * wander && found < 0; ++k) {
                    const int r = y + (k % 2 ? 1 : -1) * ((k + 1) / 2);
                    if (shadedAt(x, r) && !shadedAt(x, r + dy) && !shadedAt(x, r + 2 * dy) && !cardAt(x, r + dy) &&
                        !cardAt(x, r + 2 * dy) && value(x, r + 2 * dy) >= 0)
                        found = r;
                }
                wander = 1;
                if (found < 0 && edge.empty())
                    return "no card's edge at a corner";
                // As the world's border the edge is lost only where something not of the world crosses it,
                // such as a finger or an arm reaching onto the card: print stays inside the card. Beside a
                // centred number such a crossing hides none of its characters, and what the card is seen on
                // may be busy along its edge: there the edge needs to be found as it does against the ground.
                if (found < 0 && world && !centred)
                    return "the card's edge lost";
                ++columns;
                if (found < 0) {
                    missed.emplace_back(x, y);
                    continue;
                }
                y = found;
                edge.emplace_back(x, y);
            }
            // Print may touch the edge from inside here and there. Small print along the edge, such as a title
            // above the number, may touch it over much of its length: the edge is still seen there where what
            // lies past it begins on the row it runs along, as it begins past the edge found nearest.
            size_t bordered = 0;
            for (size_t k = 0; !world && 3 * edge.size() < 2 * size_t(columns) && k < missed.size(); ++k) {
                const QPoint m = missed[k];
                const auto nearest = std::min_element(edge.cbegin(), edge.cend(), [&](QPointF a, QPointF b) {
                    return std::abs(a.x() - m.x()) < std::abs(b.x() - m.x());
                });
                if (nearest == edge.cend() || std::abs(nearest->x() - m.x()) > unit)
                    continue;
                const QPoint n = nearest->toPoint();
                std::vector<QPoint> past;
                for (int j = 2; j <= 3; ++j) {
                    for (int i = -1; i <= 1; ++i)
                        past.emplace_back(n.x() + i, n.y() + j * dy);
                }
                const Patch beyondEdge = patchOf(past);
                if (!beyondEdge.seen)
                    continue;
                for (int r = m.y() - 1; r <= m.y() + 1; ++r) {
                    if (value(m.x(), r) >= 0 && !worldAt(beyondEdge, m.x(), r) &&
                        worldAt(beyondEdge, m.x(), r + 2 * dy) && worldAt(beyondEdge, m.x(), r + 3 * dy)) {
                        ++bordered;
                        break;
                    }
                }
            }
            if (3 * (edge.size() + bordered) < 2 * size_t(columns))
                return "the card's edge lost";
            cardBeyond = 0;
            for (const QPointF p : edge)
                cardBeyond += groundBeyond(p.toPoint(), QPoint(0, dy));
            if (3 * cardBeyond > int(edge.size()))
                return "card beyond its edge";
            const Fit edgeLine = fit(edge);
            const double sideX = sideLine.at(corner[d]);
            if (edgeLine.worst > straight)
                return "the card's edge not straight";
            // Past the corner neither edge goes on: across the side's line carried on, and across the
            // top or bottom edge's line carried on, no step of the same sense in light or colour on most
            // rows or columns, as a cover's rim would show. What the card is seen on may be busy, but its
            // steps do not follow a line. A cover is one surface: the side's line steps on past the corner as
            // a cover's rim only where what lies outside it there is what lies outside the side beside the
            // text; another surface's rim there, such as a shirt or a blurred light behind the card, runs
            // beside the card's side by chance.
            const int looked = 2 * reachOut;
            int steps[2][3][2] = {}; // per line, per light and colour, per sense
            std::vector<QPoint> outsidePast; // outside the side's line carried on past the corner
            for (int k = reachOut + 1; k <= 3 * reachOut; ++k) {
                const int y = corner[d] + dy * k;
                const int x = int(std::lround(sideLine.at(y)));
                const int xc = int(std::lround(sideX)) + step * k;
                const int yc = int(std::lround(edgeLine.at(xc)));
                const QPoint at[2] = {QPoint(x, y), QPoint(xc, yc)};
                const QPoint across[2] = {QPoint(step, 0), QPoint(0, dy)};
                for (int l = 0; l < 2; ++l) {
                    std::array<double, 3> sides[2] = {};
                    for (int j = 1; j <= 3; ++j) {
                        if (l == 0)
                            outsidePast.push_back(at[l] + j * across[l]);
                        for (int o = 0; o < 2; ++o) {
                            const QPoint p = at[l] + (o == 0 ? -j : j) * across[l];
                            if (value(p.x(), p.y()) < 0)
                                return "past a corner out of sight";
                            sides[o][0] += value(p.x(), p.y()) / 3.0;
                            for (int c = 0; c < 2 && !chroma.empty(); ++c)
                                sides[o][size_t(c + 1)] += chroma[size_t(p.y()) * size_t(w) + size_t(p.x())][size_t(c)] / 3.0;
                        }
                    }
                    const double limits[3] = {tolerance, plainChromaSpread, plainChromaSpread};
                    for (size_t c = 0; c < 3; ++c) {
                        const double difference = sides[1][c] - sides[0][c];
                        if (std::abs(difference) > limits[c])
                            ++steps[l][c][difference > 0];
                    }
                }
            }
            for (int l = 0; l < 2; ++l) {
                for (int c = 0; c < 3; ++c) {
                    if (3 * std::max(steps[l][c][0], steps[l][c][1]) < 2 * looked)
                        continue;
                    if (l == 0) {
                        if (!outsideBeside.seen || alike(outsideBeside, patchOf(outsidePast), false))
                            return "the side goes on past a corner";
                        break;
                    }
                    ++edgeGoesOn;
                    break;
                }
            }
        }
        if (edgeGoesOn == 2)
            return edgesGoOnPastBoth;
        return edgeGoesOn > 0 ? "the card's edge goes on past a corner" : nullptr;
    };
    // A card printed with a picture, a gradient or bands out to its sides shows no ground of its own between
    // the last character and a side close to it, only more print, and its side is not found as the end of
    // its ground. A cover comes from outside the card and crosses its outline: where the world the card is
    // seen on, plain as it is beside the text past the end, borders the card along a straight side from
    // corner to corner and along straight top and bottom edges out past the line's other end, nothing lies
    // over that end, and what lies between the last character and the side is the card's own print.
    auto outlinedAt = [&](int e) {
        // The card's print runs on past the last character's rim as in the gap beside it, or carried on from
        // the gap before: a cover lying on the card over the end is one surface of neither colour. Freeing an
        // end the card's ground does not close, the print must go on so on more than half the last
        // character's rows, not only on the third a held end is let off with: a palm lying over the card out
        // to its side is as plain beside the text as a printed strip, and meets the character on half its rows.
        const auto [others, inked] = againstNoCard(e);
        if (others > 0 && 2 * others >= inked)
            return false;
        // The world beside the text at the cut's far end, a character's width and more past the line's end.
        const int outerFrom = e == 0 ? 0 : w - 1 - 2 * reachOut;
        std::vector<QPoint> points;
        int onCard = 0;
        for (int y = bandTop; y <= bandBottom; ++y) {
            for (int x = outerFrom; x <= outerFrom + 2 * reachOut; ++x) {
                points.emplace_back(x, y);
                onCard += groundAt(x, y);
            }
        }
        const Patch world = patchOf(points);
        // A world as busy as print tells no border, and one that is the card's ground is the card's wide margin.
        const bool busy = world.spread[0] > tolerance ||
            (!chroma.empty() && std::max(world.spread[1], world.spread[2]) > plainChromaSpread);
        if (!world.seen || busy || 2 * onCard > int(points.size()))
            return false;
        return cardOpenAt(e, &world) == nullptr;
    };

    // Where the ground seen past an end turns to one other surface, that surface is the world the card is
    // seen on only where it borders the card's whole outline: a palm or a pole lying on the card leaves the
    // card beyond its rim, above or below the text, or crosses the card's edges.
    for (int e = 0; e < 2; ++e) {
        if (turnsTo[e].empty())
            continue;
        const Patch cover = patchOf(turnsTo[e]);
        if (const char *open = cardOpenAt(e, &cover))
            return held(QByteArray("(") + (e ? "right" : "left") + " end: the ground turns to another surface; " +
                        open + ")");
    }
    // Ground seen past an end, then stopped by something other than the card's ground with the photo's
    // border less than a character's pitch further on: what stops the ground may be what is left of a
    // character the border cuts, such as the top of a 7 or the bowl of a 6, too little of it inside the
    // photo to be found as a character.
    {
        const int count = std::max(line.characters, line.mostCharacters);
        const double pitch = count >= 2 ? double(ends[1].last - ends[0].last + 1) / count : 0.0;
        for (int e = 0; e < 2 && pitch > 0; ++e) {
            const End &end = ends[e];
            if (!shown[e] || end.stopAt < 0 || (end.stop != Column::other && end.stop != Column::ink))
                continue;
            const int step = e == 0 ? -1 : 1;
            for (int k = 0; k <= int(pitch); ++k) {
                const int x = end.stopAt + k * step;
                if (x < 0 || x >= w)
                    break;
                // Beyond the photo itself, not only past the cut's own reach.
                const double u = cut.left + (x + 0.5) / cut.scale;
                int outside = 0;
                for (int y = bandTop; y <= bandBottom; ++y) {
                    const double v = cut.top + (y + 0.5) / cut.scale;
                    const QPointF at = line.origin + QPointF(u * std::cos(line.angle) - v * std::sin(line.angle),
                                                             u * std::sin(line.angle) + v * std::cos(line.angle));
                    outside += value(x, y) < 0 && !QRectF(gray.rect()).adjusted(1, 1, -1, -1).contains(at);
                }
                if (2 * outside > bandBottom - bandTop + 1)
                    return held(QByteArray("(") + (e ? "right" : "left") + " end: ground " +
                                QByteArray::number(end.gap, 'f', 2) + ", then " + columnNames[int(end.stop)] +
                                ", then the photo's border within a character's pitch)");
            }
        }
    }
    // Both ends pressed against edges that run from corner to corner with the same thing beyond them:
    // the two sides of a card printed to its edges, bordering the shirt or the ground it is seen on. A
    // character's stroke past one of them beside the text is more of the number, under whatever lies
    // against the last character there, not the world the card is seen on. A line of one blob pressed
    // against both is that blob: a strip of the card between two printed bands, or a shadow's band with
    // the characters in it, whose ends are its own and not those of the characters in it.
    const bool tight = line.characters > 1 && ends[0].gap < pressedAgainstSide && ends[1].gap < pressedAgainstSide &&
        sides[0].corners == 2 && sides[1].corners == 2 && !sides[0].strokeBeside && !sides[1].strokeBeside &&
        alike(sides[0].beyond, sides[1].beyond);
    bool closed[2] = {false, false}; // ends freed by the card's outline
    for (int e = 0; e < 2; ++e) {
        // Light characters are often printed in an outline of another colour, as wide as a stroke, and their
        // number in it stands against the card with no ground between: the outline's outer rim then passes
        // for a side, with the card's own ground past its corners, as does the rim of a cover over the last
        // character. A side pressed against light text frees its end only where the card's edges close it.
        const bool againstLightText = line.lightText && ends[e].gap <= 0;
        if (shown[e] || (sides[e].reached && sides[e].seen && !againstLightText) || tight)
            continue;
        const char *open = cardOpenAt(e);
        // A colour printed on the card may turn at a straight line across it from its top edge to its
        // bottom edge: past it beside the text lies more card, not the world seen past the corners, and
        // the card's top and bottom edges go on past the line, straight, with the world beyond them. A
        // cover's rim ends those edges or crosses them.
        if (open == edgesGoOnPastBoth && sides[e].besideOther)
            continue;
        if (open && !outlinedAt(e))
            return held(QByteArray("(") + (e ? "right" : "left") + " end: ground " +
                        QByteArray::number(ends[e].gap, 'f', 2) + " of " + QByteArray::number(needed, 'f', 2) +
                        ", then " + columnNames[int(ends[e].stop)] + ", " + (sides[e].reached ? "an" : "no") +
                        " edge from corner to corner, " + QByteArray::number(sides[e].corners) +
                        " corners in sight, not seen as the card's side; " + open + ")");
        closed[e] = true;
    }
    // A number is printed in the middle of its card, its margins alike at both ends: one whose outer
    // character runs into an edge as dark as ink, with no ground between, while the card's ground shows past
    // its other end is no such number, but what is left of one beside a hand, an arm or a pole over its
    // outer characters, whose shaded rim the card's edges run up to as they would to its side. A picture's
    // print that stops the ground beside an outer digit is no edge the digit is pressed against.
    for (int e = 0; e < 2; ++e) {
        if (closed[e] && ends[e].gap < pressedAgainstSide && ends[e].stop == Column::ink && shown[1 - e])
            return held(QByteArray("(") + (e ? "right" : "left") + " end: pressed against a side, with ground " +
                        QByteArray::number(ends[1 - e].gap, 'f', 2) + " past the other end)");
    }
    // An end freed by the card's outline asks for the whole outline: the other end's side too must be
    // the card's, closed by its top and bottom edges, unless the card's ground is seen beyond it. A hand
    // whose rim passes for a side at one end crosses the card's edges there.
    for (int e = 0; (closed[0] || closed[1]) && e < 2; ++e) {
        if (shown[e] || tight || closed[e])
            continue;
        const char *open = cardOpenAt(e);
        if (open && !outlinedAt(e))
            return held(QByteArray("(") + (e ? "right" : "left") + " end: its side not closed by the card's edges; " +
                        open + ")");
    }
    return false;
}

// A line's ends are judged by the card's ground as its whole band shows it and, where that holds the line,
// again with the ground between the characters, which follows a gradient printed along the text past its
// far end. Each judgement must see both ends whole on its own: the band's colours, spread by the print,
// take a hand of a colour among them for card, so a line freed at one end by the gaps and at the other by
// the band alone would be freed at a covered end.
//
// Where the band frees the line, the gaps may still see a cover against the last character: the band's
// colours, spread by a gradient or a picture printed across it, or its shade, take a plain hand or arm of a
// colour among them for card. Such a line is held as the gaps' judgement holds it.
bool endMayBeCut(const QImage &gray, const QImage &colour, TextLine &line)
{
    if (!endMayBeCutJudged(gray, colour, line, false)) {
        TextLine judged = line;
        bool pressedCover = false;
        if (!endMayBeCutJudged(gray, colour, judged, true, &pressedCover) || !pressedCover)
            return false;
        line.mayBeCutWhy = "(a plain cover against the last character) " + judged.mayBeCutWhy;
        return true;
    }
    const QByteArray why = line.mayBeCutWhy;
    if (endMayBeCutJudged(gray, colour, line, true)) {
        line.mayBeCutWhy = why;
        return true;
    }
    line.mayBeCutWhy.clear();
    return false;
}

// What the light does inside a line. `uneven`: it changes across the characters more than the cut
// can follow, so what is read there may have lost a stroke to the shade or gained one from it.
// `characters`: where part of the line lies in shade, the characters its evened-out cut shows; a
// shadow's band joins the characters it crosses into one blob when the line is found, so the finder
// counts fewer than the line holds. `charactersAsRead`: the same in the line evened out as the cut read
// is, which under light text evens a light character in a band no wider than itself: where the first
// still joins two digits in the band, the reader reads them apart from that cut.
struct LineLight
{
    bool uneven = false;
    int characters = 0;
    int charactersAsRead = 0;
};

LineLight lightIn(const QImage &gray, const QImage &colour, const TextLine &line)
{
    const double margin = 0.3 * line.textHeight;
    const UprightGray cut = uprightGray(gray, line, margin, margin);
    if (cut.gray.isNull())
        return {};
    const int edge = int(std::lround(margin * cut.scale));
    double shaded = 0;
    const std::vector<std::array<int, 2>> chroma = uprightChroma(colour, line, cut);
    CardGround ground;
    QImage even = evenlyLit(cut, chroma, line.lightText, &shaded, false, true, &ground);
    LineLight light;
    light.uneven = unevenShareOnCard(even, ground, cut, chroma, line.lightText, {edge, cut.gray.height() - 1 - edge},
                                     {edge, cut.gray.width() - 1 - edge}) > unevenLightShare;
    if (shaded < minimumShadedShare)
        return light;
    auto charactersOf = [&](QImage &evened) {
        binarise(evened, cut.inside);
        clearCrossingStrokes(evened);
        clearEdges(evened);
        int characters = 0;
        for (const Region &r : regionsOf(evened))
            characters += isCharacter(r);
        return characters;
    };
    light.characters = charactersOf(even);
    QImage asRead = evenlyLit(cut, chroma, line.lightText, nullptr, true);
    light.charactersAsRead = charactersOf(asRead);
    return light;
}

} // namespace

QImage grayOf(const QImage &image)
{
    if (image.format() == QImage::Format_Grayscale8)
        return image;
    if (image.format() != QImage::Format_RGB888 || image.colorSpace().isValid())
        return image.convertToFormat(QImage::Format_Grayscale8);
    QImage gray(image.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y)
        grayOfRow(image.constScanLine(y), gray.scanLine(y), image.width());
    return gray;
}

double searchScale(QSize size)
{
    const int longSide = std::max(size.width(), size.height());
    return 1.0 / std::max(1, (longSide + finestLongSide - 1) / finestLongSide);
}

QList<TextLine> find(const QImage &image, const QImage &colour)
{
    if (image.isNull())
        return {};
    const QImage gray = grayOf(image);
    QImage rgb;
    if (!colour.isNull() && colour.size() == gray.size())
        rgb = colour.format() == QImage::Format_RGB888 ? colour : colour.convertToFormat(QImage::Format_RGB888);
    const int factor = int(std::lround(1.0 / searchScale(gray.size())));
    std::vector<Level> levels{
        {shrunk(gray, factor), 1.0 / factor, rgb.isNull() ? QImage() : shrunkColourfulness(rgb, factor)}};
    while (std::max(levels.back().gray.width(), levels.back().gray.height()) / 2 >= smallestLongSide) {
        const Level &finer = levels.back();
        levels.push_back({shrunk(finer.gray, 2), finer.scale / 2,
                          finer.colourfulness.isNull() ? QImage() : shrunk(finer.colourfulness, 2)});
    }

    std::vector<FoundLine> lines;
    for (size_t l = 0; l < levels.size(); ++l) {
        const Level &level = levels[l];
        std::vector<Blob> blobs[2];
        Grounds grounds = groundsOf(level.gray);
        if (!level.colourfulness.isNull())
            grounds.colourfulness = extremeFilter<true>(level.colourfulness, strokeRadius, strokeRadius);
        findBlobs(level.gray, grounds, blobs[0], blobs[1]);
        // Coarser levels look only for what the finer ones could not hold.
        const int minimumHeight = l == 0 ? minimumBlobHeight : maximumBlobHeight / 3;
        const size_t foundInShade = characterBlobsInShade(level.gray, grounds, level.colourfulness, minimumHeight,
                                                          blobs[0]);
        for (int p = 0; p < 2; ++p) {
            const std::vector<Blob> dashes = dashesAmong(blobs[p], minimumHeight);
            std::erase_if(blobs[p], [&](const Blob &b) { return !looksLikeCharacter(b, minimumHeight); });
            const size_t firstFound = p == 0 ? blobs[p].size() - foundInShade : blobs[p].size();
            for (const std::vector<int> &group : chain(blobs[p], dashes, level.gray, p == 1)) {
                TextLine line = p == 0 ? lineWithCharactersInShade(blobs[p], group, firstFound, level.scale)
                                       : lineFrom(blobs[p], group, level.scale, true);
                if (line.contrast < minimumLineContrast)
                    continue;
                FoundLine found{line, {}};
                for (int i : group) {
                    const Blob &b = blobs[p][size_t(i)];
                    found.blobs.push_back(QRectF(b.x0 / level.scale, b.y0 / level.scale, b.width() / level.scale,
                                                 b.height() / level.scale));
                }
                lines.push_back(std::move(found));
            }
        }
    }
    QList<TextLine> kept = withoutRepeats(std::move(lines));
    std::stable_sort(kept.begin(), kept.end(), [](const TextLine &a, const TextLine &b) {
        return a.contrast * std::min(a.characters, 6) > b.contrast * std::min(b.characters, 6);
    });
    if (kept.size() > maximumLines)
        kept.resize(maximumLines);
    for (TextLine &line : kept) {
        const bool prefixHidden = reachToCardEdges(gray, rgb, line);
        // A line of one blob as wide as a number is tested too: its cut may stand the characters apart.
        line.mayBeCut =
            prefixHidden || ((line.characters > 1 || line.mostCharacters >= 3) && endMayBeCut(gray, rgb, line));
        const LineLight light = lightIn(gray, rgb, line);
        line.unevenLight = light.uneven;
        // A band's edge across a light character splits it in two blobs when the line is found. The
        // reading may hold as many characters as either evened cut shows.
        line.charactersInShade = std::max(light.characters, light.charactersAsRead);
        if (line.lightText && light.characters >= 2 && light.characters == line.characters - 1)
            line.characters = light.characters;
    }
    return kept;
}

// A region too small for any stroke of a text `textHeight` high.
bool isDot(const Region &r, double textHeight)
{
    return r.x1 - r.x0 + 1 < 0.15 * textHeight && r.y1 - r.y0 + 1 < 0.15 * textHeight;
}

// Marks much shorter than the text and off its middle rows (what is left of a card's side at its
// corner, a speck of dirt), and dots too small for any stroke wherever they sit, are no character of
// a bib, but the reader takes them for a comma, a dot or a hyphen and doubts its reading. A hyphen
// sits on the middle rows, is wider than a dot, and stays.
void clearSpecks(QImage &binary, double textTop, double textBottom)
{
    const double height = textBottom - textTop;
    for (const Region &r : regionsOf(binary)) {
        const double middle = (r.y0 + r.y1) / 2.0;
        if (!isDot(r, height) &&
            (r.y1 - r.y0 + 1 >= 0.6 * height || std::abs(middle - (textTop + textBottom) / 2) < 0.25 * height))
            continue;
        for (int y = r.y0; y <= r.y1; ++y) {
            uchar *row = binary.scanLine(y);
            for (int x = r.x0; x <= r.x1; ++x)
                row[x] = 255;
        }
    }
}

// Whether the ink `wiped` keeps beyond what `plain` keeps forms only characters, no more of them than
// `counted`: a digit freed from the card's side, not a remnant of the ground beyond it. A dot too small
// for any stroke is what the wipe left of the side's ragged border; it goes with the specks.
bool keepsOnlyCharacters(const QImage &wiped, const QImage &plain, int counted, double textHeight)
{
    int characters = 0;
    for (const Region &r : regionsOf(wiped)) {
        if (isCharacter(r)) {
            ++characters;
            continue;
        }
        if (isDot(r, textHeight))
            continue;
        for (int y = r.y0; y <= r.y1; ++y) {
            const uchar *now = wiped.constScanLine(y);
            const uchar *was = plain.constScanLine(y);
            for (int x = r.x0; x <= r.x1; ++x) {
                if (now[x] == 0 && was[x] != 0)
                    return false;
            }
        }
    }
    const std::vector<Region> before = regionsOf(plain);
    return characters <= std::max<int>(counted, int(std::count_if(before.cbegin(), before.cend(), isCharacter)));
}

// Clears what touches the edges of a line's evened cut `binary`, keeping a digit pressed against its
// card's side: evened out, the ground beyond a side shows in patches rather than as one stroke across
// the cut, and the digit went with the ground beyond it. The sides are found in the light as it falls
// and wiped with all beyond them, in the margins beyond the line's ends only, where no character of the
// line lies. That cut is kept unless the wipe cut off a remnant of the ground beyond from the edge, or
// freed more characters than the finder counted.
void clearEdgesKeepingSides(const UprightGray &upright, const TextLine &line, double margin, QImage &binary)
{
    UprightCut plain = cutOut(upright, line, false);
    QImage wiped = binary.copy();
    clearEdges(binary);
    if (plain.binary.size() != wiped.size())
        return;
    const QImage before = plain.binary.copy();
    if (clearCrossingStrokes(plain.binary).empty())
        return;
    const int w = wiped.width();
    const int start = int(margin * plain.scale);
    for (int y = 0; y < wiped.height(); ++y) {
        const uchar *was = before.constScanLine(y);
        const uchar *now = plain.binary.constScanLine(y);
        auto cleared = [&](int x) { return was[x] == 0 && now[x] != 0; };
        uchar *row = wiped.scanLine(y);
        int first = std::min(start, w) - 1; // the side nearest the line's start
        while (first >= 0 && !cleared(first))
            --first;
        std::fill(row, row + first + 1, uchar(255));
        int last = std::max(w - start, first + 1); // and its end
        while (last < w && !cleared(last))
            ++last;
        std::fill(row + last, row + w, uchar(255));
    }
    clearEdges(wiped);
    if (keepsOnlyCharacters(wiped, binary, line.characters, (line.bottom - line.top) * plain.scale))
        binary = std::move(wiped);
}

// Keeps a character that touches a band printed right above or below the line: a sponsor's band a
// tenth of the text's height or so away, joined to a digit by blur, reaches the cut's edge and took the
// digit with it when what touches the edges was cleared (`binary`, cleared so). Where that left fewer
// characters than the finder counted, the rows beyond the text's (`textTop` cut rows from either edge,
// and a little more) are cleared in the cut as it was before (`uncleared`) first; that cut is kept if
// what it keeps beyond `binary` forms only characters, and no more of them than the finder counted.
void keepCharactersOffBands(const QImage &uncleared, const TextLine &line, double textTop, QImage &binary)
{
    if (uncleared.size() != binary.size())
        return;
    const std::vector<Region> kept = regionsOf(binary);
    if (std::count_if(kept.cbegin(), kept.cend(), isCharacter) >= line.characters)
        return;
    const int h = binary.height();
    const double textHeight = h - 2 * textTop;
    const int beyond = std::max(1, int(std::lround(0.04 * textHeight)));
    QImage apart = uncleared.copy();
    for (int y = 0; y < h; ++y) {
        if (y < textTop - beyond || y > h - 1 - textTop + beyond)
            std::fill_n(apart.scanLine(y), apart.width(), uchar(255));
    }
    clearEdges(apart);
    // Each piece freed is one character, no wider than tall: a slab of ground between two bands is none.
    int characters = 0;
    for (const Region &r : regionsOf(apart)) {
        bool freed = false;
        for (int y = r.y0; y <= r.y1 && !freed; ++y) {
            const uchar *now = apart.constScanLine(y);
            const uchar *was = binary.constScanLine(y);
            for (int x = r.x0; x <= r.x1 && !freed; ++x)
                freed = now[x] == 0 && was[x] != 0;
        }
        const bool character = isCharacter(r) && r.x1 - r.x0 <= r.y1 - r.y0;
        if (freed && !character && !isDot(r, textHeight))
            return;
        characters += character;
    }
    if (characters <= line.characters)
        binary = std::move(apart);
}

QImage normalized(const QImage &image, const TextLine &line, const QImage &colour, bool thin)
{
    if (image.isNull() || line.textHeight <= 0)
        return {};
    const QImage gray = grayOf(image);
    const double margin = 0.3 * line.textHeight;
    QImage rgb;
    if (!colour.isNull() && colour.size() == gray.size())
        rgb = colour.format() == QImage::Format_RGB888 ? colour : colour.convertToFormat(QImage::Format_RGB888);
    // One upright cut serves both the evened cut read and the plain one the card's sides are found in.
    const UprightGray upright = uprightGray(gray, line, margin, margin);
    UprightCut cut = cutOut(upright, line, true, rgb, nullptr, thin);
    if (cut.binary.isNull())
        return {};
    clearCrossingStrokes(cut.binary);
    const QImage uncleared = cut.binary.copy();
    clearEdgesKeepingSides(upright, line, margin, cut.binary);
    keepCharactersOffBands(uncleared, line, margin * cut.scale, cut.binary);
    clearSpecks(cut.binary, margin * cut.scale, cut.binary.height() - margin * cut.scale);

    const int pad = readingTextHeight / 3;
    const int outW = cut.binary.width();
    const int outH = cut.binary.height();
    QImage padded(outW + 2 * pad, outH + 2 * pad, QImage::Format_Grayscale8);
    padded.fill(255);
    for (int oy = 0; oy < outH; ++oy)
        std::copy_n(cut.binary.constScanLine(oy), outW, padded.scanLine(oy + pad) + pad);
    return padded;
}

} // namespace trovara::BIBTextLineFinder
