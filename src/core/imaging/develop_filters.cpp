#include "core/imaging/develop_filters.h"

#include "core/imaging/parallel_for.h"
#include "core/imaging/trovara_image_io.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstdint>
#include <cstring>

namespace trovara {

namespace {

using namespace develop;

constexpr float kLumaR = 0.2126f;
constexpr float kLumaG = 0.7152f;
constexpr float kLumaB = 0.0722f;

inline float luma(const float *p)
{
    return kLumaR * p[0] + kLumaG * p[1] + kLumaB * p[2];
}

// ---- Pixel layouts we read and write directly.

struct Layout
{
    int bytesPerPixel = 3;
    int r = 0, g = 1, b = 2;
};

std::optional<Layout> layoutOf(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB888:
        return Layout{3, 0, 1, 2};
    case QImage::Format_BGR888:
        return Layout{3, 2, 1, 0};
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
        return Layout{4, 0, 1, 2};
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            return Layout{4, 2, 1, 0};
        else
            return Layout{4, 1, 2, 3};
    default:
        return std::nullopt;
    }
}

// Premultiplied and other formats are brought to one we handle; alpha stays straight.
QImage normalized(QImage image)
{
    if (layoutOf(image.format()))
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
}

void loadRow(const uchar *src, const Layout &layout, int width, float *rgb)
{
    constexpr float scale = 1.0f / 255.0f;
    const int bpp = layout.bytesPerPixel;
    if (bpp == 3 && layout.r == 0) {
        for (int i = 0; i < width * 3; ++i)
            rgb[i] = float(src[i]) * scale;
        return;
    }
    for (int x = 0; x < width; ++x, src += bpp, rgb += 3) {
        rgb[0] = float(src[layout.r]) * scale;
        rgb[1] = float(src[layout.g]) * scale;
        rgb[2] = float(src[layout.b]) * scale;
    }
}

inline uchar toByte(float v)
{
    float x = v * 255.0f + 0.5f;
    // Written so that NaN ends up as 0.
    x = x > 0.0f ? (x < 255.0f ? x : 255.0f) : 0.0f;
    return uchar(x);
}

// toByte over `count` values, sixteen at a time where SSE2 is there; the same bytes either way.
void toBytes(const float *in, uchar *out, int count)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(),
                 top = _mm_set1_ps(255.0f);
    // max(x, 0) gives 0 for NaN, as toByte does.
    auto word = [&](const float *p) {
        const __m128 x = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p), scale), half);
        return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(x, zero), top));
    };
    for (; i + 16 <= count; i += 16) {
        const __m128i low = _mm_packs_epi32(word(in + i), word(in + i + 4));
        const __m128i high = _mm_packs_epi32(word(in + i + 8), word(in + i + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < count; ++i)
        out[i] = toByte(in[i]);
}

// Writes the colour channels; the other bytes of a 4-byte pixel (alpha or padding) come from `src`.
void storeRow(const float *rgb, const Layout &layout, int width, const uchar *src, uchar *dst)
{
    const int bpp = layout.bytesPerPixel;
    if (bpp == 3 && layout.r == 0) {
        toBytes(rgb, dst, width * 3);
        return;
    }
    if (bpp == 4 && dst != src)
        std::memcpy(dst, src, size_t(width) * 4);
    for (int x = 0; x < width; ++x, dst += bpp, rgb += 3) {
        dst[layout.r] = toByte(rgb[0]);
        dst[layout.g] = toByte(rgb[1]);
        dst[layout.b] = toByte(rgb[2]);
    }
}

// ---- sRGB transfer functions, tabulated for the working range and exact outside it.

constexpr int kTransferSize = 4096;

double srgbToLinear(double v)
{
    if (v <= 0.04045)
        return v / 12.92;
    return std::pow((v + 0.055) / 1.055, 2.4);
}

double linearToSrgb(double v)
{
    if (v <= 0.0031308)
        return v * 12.92;
    return 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

struct TransferTables
{
    std::array<float, kTransferSize + 2> decode{};
    std::array<float, kTransferSize + 2> encode{};
};

const TransferTables &transferTables()
{
    static const TransferTables tables = [] {
        TransferTables t;
        for (int i = 0; i <= kTransferSize + 1; ++i) {
            const double x = std::min(1.0, double(i) / kTransferSize);
            t.decode[i] = float(srgbToLinear(x));
            t.encode[i] = float(linearToSrgb(x));
        }
        return t;
    }();
    return tables;
}

inline float tabulated(const float *table, float v, double (*exact)(double))
{
    if (!(v >= 0.0f && v <= 1.0f))
        return float(exact(double(v)));
    const float f = v * kTransferSize;
    const int i = int(f);
    const float t = f - float(i);
    return table[i] + (table[i + 1] - table[i]) * t;
}

// ---- Prepared point operations: one visit per row per operation, tight loops inside.

struct AffineOp
{
    float scale = 1;
    float offset = 0;
};

struct SaturationOp
{
    float amount = 1;
};

struct HighlightShadowOp
{
    float lift = 0;     // 0.6 × shadow amount
    float compress = 0; // 0.6 × (1 − highlight amount)
};

constexpr int kCurveSize = 4096;

struct CurveOp
{
    std::shared_ptr<const std::vector<float>> table; // kCurveSize + 2 samples over 0...1
    float lowSlope = 1;
    float highSlope = 1;
};

struct MatrixOp
{
    std::array<float, 9> m{};
};

// The table holds four floats per lattice point (red, green, blue, unused), so that one point is
// one vector load.
struct CubeOp
{
    int n = 0;
    std::shared_ptr<const std::vector<float>> table;
};

std::shared_ptr<const std::vector<float>> quadsFromTriples(const std::vector<float> &triples)
{
    auto quads = std::make_shared<std::vector<float>>(triples.size() / 3 * 4 + 4);
    for (size_t i = 0, j = 0; i + 2 < triples.size(); i += 3, j += 4) {
        (*quads)[j] = triples[i];
        (*quads)[j + 1] = triples[i + 1];
        (*quads)[j + 2] = triples[i + 2];
    }
    return quads;
}

struct VibranceOp
{
    float amount = 0;
};

// Where each 8-bit level falls in a lattice of `dim` points.
struct ByteLattice
{
    std::array<int, 256> index{};
    std::array<float, 256> fraction{};

    explicit ByteLattice(int dim = 2)
    {
        for (int b = 0; b < 256; ++b) {
            const float f = float(b) / 255.0f * float(dim - 1);
            const int k = std::min(int(f), dim - 2);
            index[b] = k;
            fraction[b] = f - float(k);
        }
    }
};

// Rounding to 8 bits and reading back, as a stored image is read.
struct RoundOp
{
};

// A cube looked up from the 8-bit values of the row, as a pass over a stored image looks it up.
struct ByteCubeOp
{
    CubeOp cube;
    std::shared_ptr<const ByteLattice> lattice;
};

// Saturation and vibrance steps that follow each other, run on each block of pixels in turn while
// it is in registers.
struct MixChainOp
{
    std::vector<std::variant<SaturationOp, VibranceOp>> steps;
};

using PointOp = std::variant<AffineOp, SaturationOp, HighlightShadowOp, CurveOp, MatrixOp, CubeOp, VibranceOp, RoundOp,
                             ByteCubeOp, MixChainOp>;

void run(const AffineOp &op, float *rgb, int n)
{
    const float s = op.scale, o = op.offset;
    for (int i = 0; i < n * 3; ++i)
        rgb[i] = rgb[i] * s + o;
}

// ---- Four interleaved RGB pixels as three planes, so that per-pixel arithmetic runs four wide.
#if defined(__SSE2__)
struct Planes
{
    __m128 r, g, b;
};

inline Planes loadPixels(const float *p)
{
    // a = r0 g0 b0 r1, b = g1 b1 r2 g2, c = b2 r3 g3 b3
    const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4), c = _mm_loadu_ps(p + 8);
    const __m128 r = _mm_shuffle_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 0)),
                                    _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 1, 0));
    const __m128 g = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 0, 1)),
                                    _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 bl = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)),
                                     _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
    return {r, g, bl};
}

inline void storePixels(float *p, const Planes &x)
{
    const __m128 a = _mm_shuffle_ps(_mm_shuffle_ps(x.r, x.g, _MM_SHUFFLE(0, 0, 0, 0)),
                                    _mm_shuffle_ps(x.b, x.r, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 b = _mm_shuffle_ps(_mm_shuffle_ps(x.g, x.b, _MM_SHUFFLE(1, 1, 1, 1)),
                                    _mm_shuffle_ps(x.r, x.g, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 c = _mm_shuffle_ps(_mm_shuffle_ps(x.b, x.r, _MM_SHUFFLE(3, 3, 2, 2)),
                                    _mm_shuffle_ps(x.g, x.b, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    _mm_storeu_ps(p, a);
    _mm_storeu_ps(p + 4, b);
    _mm_storeu_ps(p + 8, c);
}

// The same sums, in the same order, as luma().
inline __m128 lumaOf(const Planes &x)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(kLumaR), x.r), _mm_mul_ps(_mm_set1_ps(kLumaG), x.g)),
                      _mm_mul_ps(_mm_set1_ps(kLumaB), x.b));
}

// grey + (c − grey) × factor on each plane.
inline void mixWithGrey(Planes &x, __m128 grey, __m128 factor)
{
    x.r = _mm_add_ps(grey, _mm_mul_ps(_mm_sub_ps(x.r, grey), factor));
    x.g = _mm_add_ps(grey, _mm_mul_ps(_mm_sub_ps(x.g, grey), factor));
    x.b = _mm_add_ps(grey, _mm_mul_ps(_mm_sub_ps(x.b, grey), factor));
}
#endif

// Runs `four` on blocks of four pixels where SSE2 is there and `one` on the rest; both compute the
// same numbers.
template<typename Four, typename One>
void forPixels(float *rgb, int n, const Four &four, const One &one)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        Planes x = loadPixels(rgb + 3 * i);
        four(x);
        storePixels(rgb + 3 * i, x);
    }
#else
    (void)four;
#endif
    for (; i < n; ++i)
        one(rgb + 3 * i);
}

#if defined(__SSE2__)
inline void mixFour(const SaturationOp &op, Planes &x)
{
    mixWithGrey(x, lumaOf(x), _mm_set1_ps(op.amount));
}

inline void mixFour(const VibranceOp &op, Planes &x)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 chroma = _mm_sub_ps(_mm_max_ps(_mm_max_ps(x.r, x.g), x.b), _mm_min_ps(_mm_min_ps(x.r, x.g), x.b));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(chroma, zero), one);
    const __m128 factor = _mm_max_ps(_mm_add_ps(one, _mm_mul_ps(_mm_set1_ps(op.amount), _mm_sub_ps(one, clamped))), zero);
    mixWithGrey(x, lumaOf(x), factor);
}
#endif

inline void mixOne(const SaturationOp &op, float *p)
{
    const float grey = luma(p);
    p[0] = grey + (p[0] - grey) * op.amount;
    p[1] = grey + (p[1] - grey) * op.amount;
    p[2] = grey + (p[2] - grey) * op.amount;
}

inline void mixOne(const VibranceOp &op, float *p)
{
    const float grey = luma(p);
    const float chroma = std::clamp(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}), 0.0f, 1.0f);
    const float factor = std::max(0.0f, 1.0f + op.amount * (1.0f - chroma));
    p[0] = grey + (p[0] - grey) * factor;
    p[1] = grey + (p[1] - grey) * factor;
    p[2] = grey + (p[2] - grey) * factor;
}

template<typename Op>
void runMix(const Op &op, float *rgb, int n)
{
    forPixels(
        rgb, n,
        [&op](auto &x) {
#if defined(__SSE2__)
            mixFour(op, x);
#endif
        },
        [&op](float *p) { mixOne(op, p); });
}

void run(const SaturationOp &op, float *rgb, int n)
{
    runMix(op, rgb, n);
}

void run(const MixChainOp &op, float *rgb, int n)
{
    forPixels(
        rgb, n,
        [&op](auto &x) {
#if defined(__SSE2__)
            for (const auto &step : op.steps)
                std::visit([&x](const auto &s) { mixFour(s, x); }, step);
#endif
        },
        [&op](float *p) {
            for (const auto &step : op.steps)
                std::visit([p](const auto &s) { mixOne(s, p); }, step);
        });
}

void run(const HighlightShadowOp &op, float *rgb, int n)
{
    // L' = L + lift·L(1−L)² − compress·L²(1−L): black and white stay put and the response stays
    // monotonic for every amount in range; the colour is scaled by L'/L to keep its hue.
    const float lift = op.lift, compress = op.compress;
    for (int i = 0; i < n; ++i, rgb += 3) {
        const float l = std::clamp(luma(rgb), 0.0f, 1.0f);
        const float dark = 1.0f - l;
        const float ratio = 1.0f + lift * dark * dark - compress * l * dark;
        rgb[0] *= ratio;
        rgb[1] *= ratio;
        rgb[2] *= ratio;
    }
}

void run(const CurveOp &op, float *rgb, int n)
{
    const float *table = op.table->data();
    const float lowSlope = op.lowSlope, highSlope = op.highSlope;
    const float top = table[kCurveSize];
    for (int i = 0; i < n * 3; ++i) {
        const float v = rgb[i];
        if (v >= 0.0f && v < 1.0f) {
            const float f = v * kCurveSize;
            const int k = int(f);
            const float t = f - float(k);
            rgb[i] = table[k] + (table[k + 1] - table[k]) * t;
        } else if (v >= 1.0f) {
            rgb[i] = top + (v - 1.0f) * highSlope;
        } else if (v < 0.0f) {
            rgb[i] = table[0] + v * lowSlope;
        }
    }
}

void run(const MatrixOp &op, float *rgb, int n)
{
    const TransferTables &t = transferTables();
    const float *m = op.m.data();
    for (int i = 0; i < n; ++i, rgb += 3) {
        const float r = tabulated(t.decode.data(), rgb[0], srgbToLinear);
        const float g = tabulated(t.decode.data(), rgb[1], srgbToLinear);
        const float b = tabulated(t.decode.data(), rgb[2], srgbToLinear);
        rgb[0] = tabulated(t.encode.data(), m[0] * r + m[1] * g + m[2] * b, linearToSrgb);
        rgb[1] = tabulated(t.encode.data(), m[3] * r + m[4] * g + m[5] * b, linearToSrgb);
        rgb[2] = tabulated(t.encode.data(), m[6] * r + m[7] * g + m[8] * b, linearToSrgb);
    }
}

// ---- Cube lookups with trilinear interpolation. The table holds four floats per lattice point, so
// the two red neighbours of a cell are eight floats in a row: AVX2 interpolates both at once (the
// SSE2 build, for processors without it, one after the other). Multiplications and additions stay
// separate in both, so no rounding depends on fused operations.

struct CubeCell
{
    int offset = 0; // of the cell's first corner in the table
    float fr = 0, fg = 0, fb = 0;
};

// The cell of a float triple: inputs clamped to 0...1 (NaN as 0), the top cell taking 1 itself.
inline CubeCell cellOf(const float *rgb, int dim, int strideG, int strideB)
{
    const float scale = float(dim - 1);
    int idx[3];
    float frac[3];
#if defined(__SSE2__)
    const __m128 v = _mm_min_ps(_mm_max_ps(_mm_setr_ps(rgb[0], rgb[1], rgb[2], 0.0f), _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128 f = _mm_mul_ps(v, _mm_set1_ps(scale));
    const __m128i k = _mm_cvttps_epi32(_mm_min_ps(f, _mm_set1_ps(float(dim - 2))));
    alignas(16) int ks[4];
    alignas(16) float fs[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(ks), k);
    _mm_store_ps(fs, _mm_sub_ps(f, _mm_cvtepi32_ps(k)));
    for (int c = 0; c < 3; ++c) {
        idx[c] = ks[c];
        frac[c] = fs[c];
    }
#else
    for (int c = 0; c < 3; ++c) {
        const float v = rgb[c] > 0.0f ? (rgb[c] < 1.0f ? rgb[c] : 1.0f) : 0.0f;
        const float f = v * scale;
        int k = int(f);
        k = k < dim - 1 ? k : dim - 2;
        idx[c] = k;
        frac[c] = f - float(k);
    }
#endif
    return {idx[0] * 4 + idx[1] * strideG + idx[2] * strideB, frac[0], frac[1], frac[2]};
}

inline CubeCell cellOf(uchar r, uchar g, uchar b, const ByteLattice &lattice, int strideG, int strideB)
{
    return {lattice.index[r] * 4 + lattice.index[g] * strideG + lattice.index[b] * strideB, lattice.fraction[r],
            lattice.fraction[g], lattice.fraction[b]};
}

inline void interpolate(const float *table, int strideG, int strideB, const CubeCell &cell, float *rgb)
{
    const float *p000 = table + cell.offset;
    const float *p010 = p000 + strideG;
    const float *p001 = p000 + strideB;
    const float *p011 = p001 + strideG;
#if defined(__SSE2__)
    const __m128 fr = _mm_set1_ps(cell.fr), fg = _mm_set1_ps(cell.fg), fb = _mm_set1_ps(cell.fb);
    auto lerp = [](__m128 a, __m128 b, __m128 t) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t)); };
    const __m128 c00 = lerp(_mm_loadu_ps(p000), _mm_loadu_ps(p000 + 4), fr);
    const __m128 c10 = lerp(_mm_loadu_ps(p010), _mm_loadu_ps(p010 + 4), fr);
    const __m128 c01 = lerp(_mm_loadu_ps(p001), _mm_loadu_ps(p001 + 4), fr);
    const __m128 c11 = lerp(_mm_loadu_ps(p011), _mm_loadu_ps(p011 + 4), fr);
    alignas(16) float out[4];
    _mm_store_ps(out, lerp(lerp(c00, c10, fg), lerp(c01, c11, fg), fb));
    rgb[0] = out[0];
    rgb[1] = out[1];
    rgb[2] = out[2];
#else
    for (int c = 0; c < 3; ++c) {
        const float c00 = p000[c] + (p000[c + 4] - p000[c]) * cell.fr;
        const float c10 = p010[c] + (p010[c + 4] - p010[c]) * cell.fr;
        const float c01 = p001[c] + (p001[c + 4] - p001[c]) * cell.fr;
        const float c11 = p011[c] + (p011[c + 4] - p011[c]) * cell.fr;
        const float c0 = c00 + (c10 - c00) * cell.fg;
        const float c1 = c01 + (c11 - c01) * cell.fg;
        rgb[c] = c0 + (c1 - c0) * cell.fb;
    }
#endif
}

#if defined(__x86_64__)
#define TROVARA_AVX2 __attribute__((target("avx2")))

TROVARA_AVX2 inline void interpolateAvx2(const float *table, int strideG, int strideB, const CubeCell &cell, float *rgb)
{
    const float *p000 = table + cell.offset;
    // Each register holds a corner and its red neighbour.
    const __m256 a = _mm256_loadu_ps(p000);
    const __m256 b = _mm256_loadu_ps(p000 + strideG);
    const __m256 c = _mm256_loadu_ps(p000 + strideB);
    const __m256 d = _mm256_loadu_ps(p000 + strideB + strideG);
    const __m256 fg = _mm256_set1_ps(cell.fg);
    const __m256 ab = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fg));
    const __m256 cd = _mm256_add_ps(c, _mm256_mul_ps(_mm256_sub_ps(d, c), fg));
    const __m256 e = _mm256_add_ps(ab, _mm256_mul_ps(_mm256_sub_ps(cd, ab), _mm256_set1_ps(cell.fb)));
    const __m128 lo = _mm256_castps256_ps128(e), hi = _mm256_extractf128_ps(e, 1);
    alignas(16) float out[4];
    _mm_store_ps(out, _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), _mm_set1_ps(cell.fr))));
    rgb[0] = out[0];
    rgb[1] = out[1];
    rgb[2] = out[2];
}

TROVARA_AVX2 void lookupFloatsAvx2(const CubeOp &op, float *rgb, int n)
{
    const int dim = op.n, strideG = dim * 4, strideB = dim * dim * 4;
    const float *table = op.table->data();
    for (int i = 0; i < n; ++i, rgb += 3)
        interpolateAvx2(table, strideG, strideB, cellOf(rgb, dim, strideG, strideB), rgb);
}

TROVARA_AVX2 void lookupBytesAvx2(const CubeOp &op, const ByteLattice &lattice, const uchar *src, int bpp,
                                  const Layout &layout, float *rgb, int n)
{
    const int dim = op.n, strideG = dim * 4, strideB = dim * dim * 4;
    const float *table = op.table->data();
    for (int x = 0; x < n; ++x, src += bpp, rgb += 3)
        interpolateAvx2(table, strideG, strideB, cellOf(src[layout.r], src[layout.g], src[layout.b], lattice, strideG, strideB),
                        rgb);
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#else
constexpr bool kHasAvx2 = false;
void lookupFloatsAvx2(const CubeOp &, float *, int) {}
void lookupBytesAvx2(const CubeOp &, const ByteLattice &, const uchar *, int, const Layout &, float *, int) {}
#endif

// Every float triple of the row through the cube.
void lookupFloats(const CubeOp &op, float *rgb, int n)
{
    if (kHasAvx2)
        return lookupFloatsAvx2(op, rgb, n);
    const int dim = op.n, strideG = dim * 4, strideB = dim * dim * 4;
    const float *table = op.table->data();
    for (int i = 0; i < n; ++i, rgb += 3)
        interpolate(table, strideG, strideB, cellOf(rgb, dim, strideG, strideB), rgb);
}

// Pixels of `bpp` bytes through the cube, straight from their 8-bit values.
void lookupBytes(const CubeOp &op, const ByteLattice &lattice, const uchar *src, int bpp, const Layout &layout,
                 float *rgb, int n)
{
    if (kHasAvx2)
        return lookupBytesAvx2(op, lattice, src, bpp, layout, rgb, n);
    const int dim = op.n, strideG = dim * 4, strideB = dim * dim * 4;
    const float *table = op.table->data();
    for (int x = 0; x < n; ++x, src += bpp, rgb += 3)
        interpolate(table, strideG, strideB, cellOf(src[layout.r], src[layout.g], src[layout.b], lattice, strideG, strideB),
                    rgb);
}

void run(const CubeOp &op, float *rgb, int n)
{
    lookupFloats(op, rgb, n);
}

// Loading a row straight through a cube, without the float step in between.
void loadRowThroughCube(const uchar *src, const Layout &layout, int width, const CubeOp &op, const ByteLattice &lattice,
                        float *rgb)
{
    lookupBytes(op, lattice, src, layout.bytesPerPixel, layout, rgb, width);
}

void run(const VibranceOp &op, float *rgb, int n)
{
    runMix(op, rgb, n);
}

constexpr float kByteScale = 1.0f / 255.0f;

void run(const RoundOp &, float *rgb, int n)
{
    for (int i = 0; i < n * 3; ++i)
        rgb[i] = float(toByte(rgb[i])) * kByteScale;
}

uchar *byteScratch(size_t count);

void run(const ByteCubeOp &op, float *rgb, int n)
{
    uchar *bytes = byteScratch(size_t(n) * 3);
    toBytes(rgb, bytes, n * 3);
    static const Layout packed{3, 0, 1, 2};
    lookupBytes(op.cube, *op.lattice, bytes, 3, packed, rgb, n);
}

void runOps(const std::vector<PointOp> &ops, float *rgb, int n)
{
    for (const PointOp &op : ops)
        std::visit([&](const auto &o) { run(o, rgb, n); }, op);
}

// ---- Preparing the steps.

// Monotone cubic (Fritsch–Carlson) through the points, sorted by input; repeated inputs keep their
// first output. Outside the points the curve continues along its end tangents.
CurveOp prepareCurve(const ToneCurve &curve)
{
    std::vector<Point> pts(curve.points.begin(), curve.points.end());
    std::stable_sort(pts.begin(), pts.end(), [](const Point &a, const Point &b) { return a.x < b.x; });
    std::vector<Point> unique;
    for (const Point &p : pts) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            continue;
        if (unique.empty() || p.x > unique.back().x)
            unique.push_back(p);
    }

    auto table = std::make_shared<std::vector<float>>(kCurveSize + 2);
    const size_t n = unique.size();
    std::vector<double> tangents(n, 0.0);
    if (n >= 2) {
        std::vector<double> d(n - 1);
        for (size_t k = 0; k + 1 < n; ++k)
            d[k] = (unique[k + 1].y - unique[k].y) / (unique[k + 1].x - unique[k].x);
        tangents[0] = d[0];
        tangents[n - 1] = d[n - 2];
        for (size_t k = 1; k + 1 < n; ++k)
            tangents[k] = d[k - 1] * d[k] <= 0 ? 0.0 : (d[k - 1] + d[k]) / 2;
        for (size_t k = 0; k + 1 < n; ++k) {
            if (d[k] == 0) {
                tangents[k] = tangents[k + 1] = 0;
                continue;
            }
            const double a = tangents[k] / d[k], b = tangents[k + 1] / d[k];
            const double h = a * a + b * b;
            if (h > 9) {
                const double t = 3 / std::sqrt(h);
                tangents[k] = t * a * d[k];
                tangents[k + 1] = t * b * d[k];
            }
        }
    }
    auto evaluate = [&](double x) -> double {
        if (n == 0)
            return x;
        if (n == 1)
            return unique[0].y;
        if (x <= unique[0].x)
            return unique[0].y + (x - unique[0].x) * tangents[0];
        if (x >= unique[n - 1].x)
            return unique[n - 1].y + (x - unique[n - 1].x) * tangents[n - 1];
        size_t k = 0;
        while (k + 2 < n && x > unique[k + 1].x)
            ++k;
        const double h = unique[k + 1].x - unique[k].x;
        const double t = (x - unique[k].x) / h;
        const double t2 = t * t, t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * unique[k].y + (t3 - 2 * t2 + t) * h * tangents[k]
               + (-2 * t3 + 3 * t2) * unique[k + 1].y + (t3 - t2) * h * tangents[k + 1];
    };
    for (int i = 0; i <= kCurveSize + 1; ++i)
        (*table)[i] = float(evaluate(double(std::min(i, kCurveSize)) / kCurveSize));

    CurveOp op;
    op.lowSlope = float(((*table)[1] - (*table)[0]) * kCurveSize);
    op.highSlope = float(((*table)[kCurveSize] - (*table)[kCurveSize - 1]) * kCurveSize);
    op.table = std::move(table);
    return op;
}

using Matrix3 = std::array<double, 9>;

Matrix3 multiply(const Matrix3 &a, const Matrix3 &b)
{
    Matrix3 out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
    return out;
}

std::array<double, 3> multiply(const Matrix3 &m, const std::array<double, 3> &v)
{
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Matrix3 inverse(const Matrix3 &m)
{
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
            (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
            (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

std::optional<MatrixOp> prepareAdaptation(const TemperatureAndTint &step)
{
    static constexpr Matrix3 rgbToXyz{0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                      0.0721750, 0.0193339, 0.1191920, 0.9503041};
    static constexpr Matrix3 bradford{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    static const Matrix3 xyzToRgb = inverse(rgbToXyz);
    static const Matrix3 bradfordInverse = inverse(bradford);

    auto whiteXYZ = [](const Point &xy) -> std::optional<std::array<double, 3>> {
        if (!(xy.y > 0) || !std::isfinite(xy.x) || !std::isfinite(xy.y))
            return std::nullopt;
        return std::array<double, 3>{xy.x / xy.y, 1.0, (1.0 - xy.x - xy.y) / xy.y};
    };
    const auto source = whiteXYZ(step.neutral);
    const auto target = whiteXYZ(step.targetNeutral);
    if (!source || !target)
        return std::nullopt;
    const auto coneSource = multiply(bradford, *source);
    const auto coneTarget = multiply(bradford, *target);
    Matrix3 gain{};
    for (int i = 0; i < 3; ++i) {
        if (coneSource[i] == 0)
            return std::nullopt;
        gain[i * 4] = coneTarget[i] / coneSource[i];
    }
    const Matrix3 total = multiply(xyzToRgb, multiply(bradfordInverse, multiply(gain, multiply(bradford, rgbToXyz))));
    MatrixOp op;
    for (int i = 0; i < 9; ++i)
        op.m[i] = float(total[i]);
    return op;
}

struct SharpenOp
{
    int radius = 0;
    float amount = 0;
    std::vector<float> weights; // 2·radius + 1 taps
};

std::optional<SharpenOp> prepareSharpen(const SharpenLuminance &step)
{
    if (!(step.radius > 0.0f) || !(step.sharpness != 0.0f) || !std::isfinite(step.radius)
        || !std::isfinite(step.sharpness))
        return std::nullopt;
    const double sigma = std::min<double>(step.radius, 100.0);
    SharpenOp op;
    op.radius = std::max(1, int(std::ceil(3 * sigma)));
    op.amount = step.sharpness;
    op.weights.resize(size_t(2 * op.radius + 1));
    double sum = 0;
    for (int k = -op.radius; k <= op.radius; ++k) {
        const double w = std::exp(-double(k * k) / (2 * sigma * sigma));
        op.weights[size_t(k + op.radius)] = float(w);
        sum += w;
    }
    for (float &w : op.weights)
        w = float(w / sum);
    return op;
}

void appendAffine(std::vector<PointOp> &ops, float scale, float offset)
{
    if (scale == 1.0f && offset == 0.0f)
        return;
    if (!ops.empty()) {
        if (auto *last = std::get_if<AffineOp>(&ops.back())) {
            last->offset = last->offset * scale + offset;
            last->scale *= scale;
            return;
        }
    }
    ops.push_back(AffineOp{scale, offset});
}

// One pass: point operations, at most one neighbourhood operation, and point operations on its
// result, all while the rows are at hand.
struct Pass
{
    std::vector<PointOp> ops;
    std::optional<SharpenOp> sharpen;
    std::vector<PointOp> after;
};

// Runs of two or more saturation and vibrance steps become one chain.
void chainMixes(std::vector<PointOp> &ops)
{
    std::vector<PointOp> out;
    for (PointOp &op : ops) {
        const bool mix = std::holds_alternative<SaturationOp>(op) || std::holds_alternative<VibranceOp>(op);
        if (!mix) {
            out.push_back(std::move(op));
            continue;
        }
        std::variant<SaturationOp, VibranceOp> step;
        if (const auto *s = std::get_if<SaturationOp>(&op))
            step = *s;
        else
            step = std::get<VibranceOp>(op);
        if (!out.empty()) {
            if (auto *chain = std::get_if<MixChainOp>(&out.back())) {
                chain->steps.push_back(step);
                continue;
            }
            const bool previousMix = std::holds_alternative<SaturationOp>(out.back())
                                     || std::holds_alternative<VibranceOp>(out.back());
            if (previousMix) {
                MixChainOp chain;
                if (const auto *s = std::get_if<SaturationOp>(&out.back()))
                    chain.steps.push_back(*s);
                else
                    chain.steps.push_back(std::get<VibranceOp>(out.back()));
                chain.steps.push_back(step);
                out.back() = std::move(chain);
                continue;
            }
        }
        out.push_back(std::move(op));
    }
    ops = std::move(out);
}

std::vector<Pass> prepare(const std::vector<DevelopStep> &steps)
{
    std::vector<Pass> passes(1);
    for (const DevelopStep &step : steps) {
        Pass &pass = passes.back();
        std::vector<PointOp> &ops = pass.sharpen ? pass.after : pass.ops;
        if (const auto *s = std::get_if<ExposureAdjust>(&step)) {
            appendAffine(ops, std::exp2(s->ev), 0.0f);
        } else if (const auto *s = std::get_if<ColorControls>(&step)) {
            if (s->saturation != 1.0f)
                ops.push_back(SaturationOp{s->saturation});
            appendAffine(ops, s->contrast, (s->brightness - 0.5f) * s->contrast + 0.5f);
        } else if (const auto *s = std::get_if<HighlightShadowAdjust>(&step)) {
            const float lift = 0.6f * std::clamp(s->shadowAmount, 0.0f, 1.0f);
            const float compress = 0.6f * (1.0f - std::clamp(s->highlightAmount, 0.0f, 1.0f));
            if (lift != 0.0f || compress != 0.0f)
                ops.push_back(HighlightShadowOp{lift, compress});
        } else if (const auto *s = std::get_if<ToneCurve>(&step)) {
            ops.push_back(prepareCurve(*s));
        } else if (const auto *s = std::get_if<TemperatureAndTint>(&step)) {
            if (s->neutral != s->targetNeutral) {
                if (auto op = prepareAdaptation(*s))
                    ops.push_back(*op);
            }
        } else if (const auto *s = std::get_if<ColorCube>(&step)) {
            const size_t n = size_t(std::max(0, s->dimension));
            if (s->dimension >= 2 && s->data && s->data->size() == n * n * n * 3) {
                CubeOp cube{s->dimension, quadsFromTriples(*s->data)};
                // Right after rounding, the cube reads 8-bit values, as a pass over a stored image would.
                if (!ops.empty() && std::holds_alternative<RoundOp>(ops.back()))
                    ops.back() = ByteCubeOp{std::move(cube), std::make_shared<const ByteLattice>(s->dimension)};
                else
                    ops.push_back(std::move(cube));
            }
        } else if (const auto *s = std::get_if<Vibrance>(&step)) {
            if (s->amount != 0.0f)
                ops.push_back(VibranceOp{s->amount});
        } else if (std::holds_alternative<EightBitRounding>(step)) {
            ops.push_back(RoundOp{});
        } else if (const auto *s = std::get_if<SharpenLuminance>(&step)) {
            if (auto op = prepareSharpen(*s)) {
                if (pass.sharpen)
                    passes.emplace_back();
                passes.back().sharpen = std::move(*op);
            }
        }
    }
    for (Pass &pass : passes) {
        chainMixes(pass.ops);
        chainMixes(pass.after);
    }
    return passes;
}

// ---- Running one pass over the whole image.

// ---- Baking runs of filters into one table

// A run of filters that costs more per pixel than a cube lookup is evaluated once per lattice point
// of a 33-point cube (every 8 input levels) and then applied by trilinear interpolation. These
// filters are smooth between lattice points, so results move by a fraction of an 8-bit level.
// Cubes themselves (the colour channels, a look) stay separate lookups: resampling their sharp hue
// boundaries would blur them.
constexpr int kBakedPoints = 33;
constexpr int kBakeCost = 12;
constexpr qsizetype kMinPixelsToBake = qsizetype(kBakedPoints) * kBakedPoints * kBakedPoints * 16;

int relativeCost(const PointOp &op)
{
    static constexpr int costs[] = {1, 1, 2, 2, 8, 12, 2, 1, 12, 3}; // in PointOp order
    static_assert(std::size(costs) == std::variant_size_v<PointOp>);
    return costs[op.index()];
}

CubeOp bake(const std::vector<PointOp> &ops)
{
    const int n = kBakedPoints;
    std::vector<float> triples(size_t(n) * n * n * 3);
    parallelFor(n, [&](int b) {
        for (int g = 0; g < n; ++g) {
            float *row = triples.data() + (size_t(b) * n * n + size_t(g) * n) * 3;
            for (int r = 0; r < n; ++r) {
                row[3 * r] = float(r) / (n - 1);
                row[3 * r + 1] = float(g) / (n - 1);
                row[3 * r + 2] = float(b) / (n - 1);
            }
            runOps(ops, row, n);
        }
    });
    return CubeOp{n, quadsFromTriples(triples)};
}

std::vector<PointOp> bakedWhereWorthIt(const std::vector<PointOp> &ops, qsizetype pixels)
{
    if (pixels < kMinPixelsToBake)
        return ops;
    std::vector<PointOp> out;
    std::vector<PointOp> run;
    int cost = 0;
    // Only a run at the very start sees values in 0...1, which is all the table covers.
    bool atStart = true;
    auto flush = [&] {
        if (atStart && cost >= kBakeCost)
            out.push_back(bake(run));
        else
            out.insert(out.end(), run.begin(), run.end());
        run.clear();
        cost = 0;
        atStart = false;
    };
    for (const PointOp &op : ops) {
        // Cubes keep their own lookups; rounding is a step, not a smooth function.
        if (std::holds_alternative<CubeOp>(op) || std::holds_alternative<ByteCubeOp>(op)
            || std::holds_alternative<RoundOp>(op)) {
            flush();
            out.push_back(op);
            continue;
        }
        run.push_back(op);
        cost += relativeCost(op);
    }
    flush();
    return out;
}

// Turns source rows into float rows that went through the point operations. A leading cube is
// looked up straight from the 8-bit values.
class RowDeveloper
{
public:
    RowDeveloper(const Layout &layout, int width, std::vector<PointOp> ops)
        : m_layout(layout), m_width(width), m_ops(std::move(ops))
    {
        if (!m_ops.empty()) {
            if (const auto *cube = std::get_if<CubeOp>(&m_ops.front())) {
                m_cube = *cube;
                m_lattice.emplace(cube->n);
                m_ops.erase(m_ops.begin());
            }
        }
    }

    void operator()(const uchar *src, float *rgb) const
    {
        if (m_cube)
            loadRowThroughCube(src, m_layout, m_width, *m_cube, *m_lattice, rgb);
        else
            loadRow(src, m_layout, m_width, rgb);
        runOps(m_ops, rgb, m_width);
    }

private:
    Layout m_layout;
    int m_width;
    std::vector<PointOp> m_ops;
    std::optional<CubeOp> m_cube;
    std::optional<ByteLattice> m_lattice;
};

// Per-thread working rows, kept between bands and calls: allocating them afresh maps and faults in
// megabytes for every band, which costs more than the filters once several photos run at once.
enum ScratchSlot { RowSlot, CoreSlot, LumaSlot, PaddedSlot, BlurredSlot, ScratchSlots };

uchar *byteScratch(size_t count)
{
    thread_local std::vector<uchar> buffer;
    if (buffer.size() < count)
        buffer.resize(count);
    return buffer.data();
}

float *scratch(ScratchSlot slot, size_t count)
{
    thread_local std::array<std::vector<float>, ScratchSlots> buffers;
    std::vector<float> &buffer = buffers[slot];
    if (buffer.size() < count)
        buffer.resize(count);
    return buffer.data();
}

constexpr int kBandRows = 16;
constexpr int kSharpenBandRows = 128;

// The Gaussian of one row of luma: down the 2r + 1 rows `tapRows` into `padded` (r values of margin
// each side, the edge values repeated), then across into `blurred`. Every sum runs in tap order,
// so the AVX2 build gives the same numbers as the SSE2 one, only eight at a time.
#define TROVARA_BLUR_ROW_BODY                                                                                          \
    const int taps = 2 * r + 1;                                                                                        \
    float *vertical = padded + r;                                                                                      \
    for (int x = 0; x < width; ++x)                                                                                    \
        vertical[x] = weights[0] * tapRows[0][x];                                                                      \
    for (int k = 1; k < taps; ++k) {                                                                                   \
        const float wk = weights[k];                                                                                   \
        const float *src = tapRows[k];                                                                                 \
        for (int x = 0; x < width; ++x)                                                                                \
            vertical[x] += wk * src[x];                                                                                \
    }                                                                                                                  \
    for (int i = 0; i < r; ++i) {                                                                                      \
        padded[i] = vertical[0];                                                                                       \
        vertical[width + i] = vertical[width - 1];                                                                     \
    }                                                                                                                  \
    for (int x = 0; x < width; ++x)                                                                                    \
        blurred[x] = weights[0] * padded[x];                                                                           \
    for (int k = 1; k < taps; ++k) {                                                                                   \
        const float wk = weights[k];                                                                                   \
        const float *src = padded + k;                                                                                 \
        for (int x = 0; x < width; ++x)                                                                                \
            blurred[x] += wk * src[x];                                                                                 \
    }

#if defined(__x86_64__)
TROVARA_AVX2 void blurRowAvx2(const float *const *tapRows, const float *weights, int r, int width, float *padded,
                              float *blurred)
{
    TROVARA_BLUR_ROW_BODY
}
#endif

void blurRow(const float *const *tapRows, const float *weights, int r, int width, float *padded, float *blurred)
{
#if defined(__x86_64__)
    if (kHasAvx2)
        return blurRowAvx2(tapRows, weights, r, width, padded, blurred);
#endif
    TROVARA_BLUR_ROW_BODY
}

#undef TROVARA_BLUR_ROW_BODY

void lumaRow(const float *rgb, float *out, int n)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, lumaOf(loadPixels(rgb + 3 * i)));
#endif
    for (; i < n; ++i)
        out[i] = luma(rgb + 3 * i);
}

// The sharpening detail, amount × (luma − blurred luma), added to all three channels.
void addDetail(float *rgb, const float *l, const float *blurred, float amount, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 k = _mm_set1_ps(amount);
    for (; i + 4 <= n; i += 4) {
        Planes x = loadPixels(rgb + 3 * i);
        const __m128 detail = _mm_mul_ps(k, _mm_sub_ps(_mm_loadu_ps(l + i), _mm_loadu_ps(blurred + i)));
        x.r = _mm_add_ps(x.r, detail);
        x.g = _mm_add_ps(x.g, detail);
        x.b = _mm_add_ps(x.b, detail);
        storePixels(rgb + 3 * i, x);
    }
#endif
    for (; i < n; ++i) {
        const float detail = amount * (l[i] - blurred[i]);
        rgb[3 * i] += detail;
        rgb[3 * i + 1] += detail;
        rgb[3 * i + 2] += detail;
    }
}

// The rows a pass reads and the rows it writes: the same ones when it works in place.
struct Rows
{
    const uchar *in = nullptr;
    qsizetype inStride = 0;
    uchar *out = nullptr;
    qsizetype outStride = 0;
    int width = 0;
    int height = 0;

    const uchar *inRow(int y) const { return in + inStride * y; }
    uchar *outRow(int y) const { return out + outStride * y; }
};

// One pass over the image in bands of rows, which may run in any order and at once. Row addresses
// are taken before: scanLine() on a QImage is not for concurrent use.
class PassRunner
{
public:
    PassRunner(const Rows &rows, const Layout &layout, const Pass &pass)
        : m_rows(rows), m_layout(layout), m_pass(pass),
          m_develop(layout, rows.width, bakedWhereWorthIt(pass.ops, qsizetype(rows.width) * rows.height)),
          m_radius(pass.sharpen ? pass.sharpen->radius : 0),
          m_bandRows(pass.sharpen ? std::max(kSharpenBandRows, 6 * m_radius) : kBandRows),
          m_bands((rows.height + m_bandRows - 1) / m_bandRows)
    {
        // Sharpening in place: a band reads r rows of each neighbour, which that neighbour may
        // already have overwritten, so the rows around every band boundary are kept aside. The
        // buffer is kept between calls: a fresh one would fault in its pages on every photo.
        if (m_radius > 0 && rows.in == rows.out) {
            thread_local std::vector<uchar> kept;
            kept.resize(size_t(m_bands) * 2 * size_t(m_radius) * size_t(rowBytes()));
            // Bands see this thread's buffer through the pointer (thread_local names their own).
            m_kept = kept.data();
        }
    }

    int bands() const { return m_bands; }

    // How many rows from the top must be final before the band can run.
    int rowsNeeded(int band) const { return std::min(m_rows.height, (band + 1) * m_bandRows + m_radius); }

    // Keeps aside what neighbours read of rows y0 ... y1 − 1. Called for every row, before any band
    // that overwrites it runs.
    void keepAside(int y0, int y1) const
    {
        if (!m_kept)
            return;
        for (int y = y0; y < y1; ++y) {
            // The boundary nearest to the row, and whether the row lies within r of it.
            const int k = (y + m_bandRows / 2) / m_bandRows;
            if (k < 1 || k >= m_bands || y < k * m_bandRows - m_radius || y >= k * m_bandRows + m_radius)
                continue;
            std::memcpy(keptRow(k, y), m_rows.inRow(y), size_t(rowBytes()));
        }
    }

    void runBand(int band) const
    {
        if (m_pass.sharpen)
            sharpenBand(band);
        else
            pointBand(band);
    }

    void run() const
    {
        keepAside(0, m_rows.height);
        parallelFor(m_bands, [this](int band) { runBand(band); });
    }

private:
    qsizetype rowBytes() const { return qsizetype(m_rows.width) * m_layout.bytesPerPixel; }

    uchar *keptRow(int boundary, int y) const
    {
        return m_kept + (qsizetype(boundary) * 2 * m_radius + (y - (boundary * m_bandRows - m_radius))) * rowBytes();
    }

    void pointBand(int band) const
    {
        float *row = scratch(RowSlot, size_t(m_rows.width) * 3);
        const int y1 = std::min(m_rows.height, (band + 1) * m_bandRows);
        for (int y = band * m_bandRows; y < y1; ++y) {
            const uchar *src = m_rows.inRow(y);
            m_develop(src, row);
            storeRow(row, m_layout, m_rows.width, src, m_rows.outRow(y));
        }
    }

    void sharpenBand(int band) const
    {
        const SharpenOp &sharpen = *m_pass.sharpen;
        const int width = m_rows.width, height = m_rows.height, r = m_radius;
        const int taps = 2 * r + 1;
        const float *weights = sharpen.weights.data();
        const int y0 = band * m_bandRows;
        const int y1 = std::min(height, y0 + m_bandRows);
        const size_t w = size_t(width);
        auto sourceRow = [&](int y) -> const uchar * {
            if (!m_kept || (y >= y0 && y < y1))
                return m_rows.inRow(y);
            return keptRow(y < y0 ? y0 / m_bandRows : y1 / m_bandRows, y);
        };

        // Developed rows are kept in a ring of 2r + 1, just enough for the blur of one output row,
        // so what a row needs is still in the cache when it is needed.
        const int ring = taps;
        float *rgbRing = scratch(CoreSlot, w * 3 * size_t(ring));
        float *lumaRing = scratch(LumaSlot, w * size_t(ring));
        int next = std::max(0, y0 - r); // the next row to develop

        std::vector<const float *> rows(static_cast<size_t>(taps), nullptr);
        const float **tapRows = rows.data();
        float *padded = scratch(PaddedSlot, w + size_t(2 * r));
        float *blurred = scratch(BlurredSlot, w);
        for (int y = y0; y < y1; ++y) {
            for (const int last = std::min(y + r, height - 1); next <= last; ++next) {
                float *rgb = rgbRing + w * 3 * size_t(next % ring);
                m_develop(sourceRow(next), rgb);
                lumaRow(rgb, lumaRing + w * size_t(next % ring), width);
            }

            for (int k = 0; k < taps; ++k)
                tapRows[k] = lumaRing + w * size_t(std::clamp(y + k - r, 0, height - 1) % ring);
            blurRow(tapRows, weights, r, width, padded, blurred);

            float *rgb = rgbRing + w * 3 * size_t(y % ring);
            const float *l = lumaRing + w * size_t(y % ring);
            addDetail(rgb, l, blurred, sharpen.amount, width);
            runOps(m_pass.after, rgb, width);
            // Alpha or padding bytes of 4-byte pixels come from the row itself, which in place is
            // still the source row.
            storeRow(rgb, m_layout, width, m_rows.inRow(y), m_rows.outRow(y));
        }
    }

    Rows m_rows;
    Layout m_layout;
    const Pass &m_pass;
    RowDeveloper m_develop;
    int m_radius;
    int m_bandRows;
    int m_bands;
    uchar *m_kept = nullptr;
};

Rows rowsOf(const QImage &in, QImage &out)
{
    // bits() before constBits(): on a shared image it detaches, and `in` may be `out`.
    uchar *outBits = out.bits();
    return Rows{in.constBits(), in.bytesPerLine(), outBits, out.bytesPerLine(), in.width(), in.height()};
}

bool isEmpty(const Pass &pass)
{
    return pass.ops.empty() && !pass.sharpen;
}

// Runs the passes over `current`, which must be in a format we handle.
std::optional<QImage> runPasses(QImage current, const std::vector<Pass> &passes)
{
    const Layout layout = *layoutOf(current.format());
    for (const Pass &pass : passes) {
        if (isEmpty(pass))
            continue;
        // An image nobody else holds is reused: point operations only touch their own row, and the
        // sharpening pass keeps the rows it shares between bands aside.
        if (current.isDetached()) {
            PassRunner(rowsOf(current, current), layout, pass).run();
            continue;
        }
        QImage out(current.size(), current.format());
        if (out.isNull())
            return std::nullopt;
        out.setDotsPerMeterX(current.dotsPerMeterX());
        out.setDotsPerMeterY(current.dotsPerMeterY());
        PassRunner(rowsOf(current, out), layout, pass).run();
        current = std::move(out);
    }
    return current;
}

// How far a decoder filling an image from the top has come, for the bands waiting on it.
class RowFeed
{
public:
    // False when the filling failed: the rows will never come.
    bool waitFor(int rows)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ended || m_ready >= rows; });
        return m_ready >= rows && !m_failed;
    }

    int ready() const
    {
        std::lock_guard lock(m_mutex);
        return m_ready;
    }

    void publish(int rows)
    {
        {
            std::lock_guard lock(m_mutex);
            m_ready = std::max(m_ready, rows);
        }
        m_changed.notify_all();
    }

    void end(bool complete)
    {
        {
            std::lock_guard lock(m_mutex);
            m_ended = true;
            m_failed = !complete;
        }
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_ready = 0;
    bool m_ended = false;
    bool m_failed = false;
};

} // namespace

namespace DevelopFilters {

std::optional<QImage> apply(QImage image, const std::vector<DevelopStep> &steps)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    QImage current = normalized(std::move(image));
    if (current.isNull())
        return std::nullopt;
    return runPasses(std::move(current), prepare(steps));
}

std::optional<QImage> developedThumbnail(const QString &path, int maxPixelSize, const std::vector<DevelopStep> &steps)
{
    std::vector<Pass> passes = prepare(steps);
    std::erase_if(passes, isEmpty);
    if (passes.empty())
        return TrovaraImageIO::thumbnail(path, maxPixelSize);

    // The first pass runs on bands of rows as soon as the decoder has written them, on the cores
    // it leaves idle (a JPEG decodes on one thread); the rest run once the image is whole.
    QImage image;
    RowFeed feed;
    std::optional<PassRunner> runner;
    std::thread bands;
    auto started = [&] {
        const auto layout = layoutOf(image.format());
        if (!layout || image.width() < 1 || image.height() < 1)
            return false;
        runner.emplace(rowsOf(image, image), *layout, passes.front());
        try {
            bands = std::thread([&feed, &runner] {
                parallelFor(runner->bands(), [&](int band) {
                    if (feed.waitFor(runner->rowsNeeded(band)))
                        runner->runBand(band);
                });
            });
        } catch (const std::system_error &) {
            return false;
        }
        return true;
    };
    auto rowsDone = [&](int rows) {
        runner->keepAside(feed.ready(), rows);
        feed.publish(rows);
    };
    bool filled = false;
    {
        // The bands stop and are joined however the decoding ends.
        const auto join = qScopeGuard([&] {
            feed.end(filled);
            if (bands.joinable())
                bands.join();
        });
        filled = TrovaraImageIO::thumbnailInRows(path, maxPixelSize, image, started, rowsDone);
    }
    if (!filled) {
        auto thumbnail = TrovaraImageIO::thumbnail(path, maxPixelSize);
        if (!thumbnail)
            return std::nullopt;
        return apply(std::move(*thumbnail), steps);
    }
    runner.reset();
    passes.erase(passes.begin());
    return runPasses(std::move(image), passes);
}

} // namespace DevelopFilters

} // namespace trovara
