/*
 * Draws a watermark, either a PNG or a line of white text with a soft shadow, onto a photo and
 * returns the marked bitmap. The settings are first brought into range by small helpers, which
 * also give NaN a defined result. The mark's box is then placed inside the photo less its margins,
 * in coordinates whose y grows upward, and flipped to the painter's downward y just before
 * drawing. Text sizes rely on the bitmap and the shadow layer both being set to 72 dots per inch
 * before any font is measured or drawn.
 */
#include "core/imaging/trovara_watermark_renderer.h"

#include "core/imaging/trovara_image_io.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace trovara::TrovaraWatermarkRenderer {

namespace {

// 72 dots per inch, so a font's point size is its size in pixels of the photo.
constexpr int kDotsPerMeter72 = 2835;

constexpr double kShadowOffset = 1.5;
constexpr double kShadowSigma = 1.5; // a blur radius of 3
constexpr double kShadowAlpha = 0.65;

// Replaces `layer`'s alpha (black text on transparent) by its Gaussian blur, scaled to `alpha`.
void blurIntoShadow(QImage &layer, double sigma, double alpha)
{
    const int w = layer.width(), h = layer.height();
    // Three sigmas hold nearly all of the Gaussian's weight. A sigma of 1.5 gives r = 5, so 11
    // weights.
    const int r = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> weights(size_t(2 * r + 1));
    float sum = 0;
    for (int k = -r; k <= r; ++k)
        sum += weights[size_t(k + r)] = float(std::exp(-double(k * k) / (2 * sigma * sigma)));
    // With a sum of 1, the blur keeps the alpha of evenly covered areas unchanged.
    for (float &weight : weights)
        weight /= sum;

    // A Gaussian can be split into a horizontal and a vertical pass, 11 + 11 samples a pixel
    // instead of 121. The separate buffers keep each pass from reading values it has already
    // blurred.
    std::vector<float> a(size_t(w) * h), tmp(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[size_t(y) * w + x] = float(qAlpha(line[x]));
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            for (int k = -r; k <= r; ++k)
                acc += weights[size_t(k + r)] * a[size_t(y) * w + std::clamp(x + k, 0, w - 1)];
            tmp[size_t(y) * w + x] = acc;
        }
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(layer.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float acc = 0;
            for (int k = -r; k <= r; ++k)
                acc += weights[size_t(k + r)] * tmp[size_t(std::clamp(y + k, 0, h - 1)) * w + x];
            // Black has zero colour channels at any alpha, so the value is valid premultiplied as
            // it stands. Fully covered text gives 255 * 0.65 = 165.75, stored as 166.
            line[x] = qRgba(0, 0, 0, std::clamp(int(std::lround(acc * alpha)), 0, 255));
        }
    }
}

// The rectangle in painter coordinates (origin top-left, y downward).
QRectF toPainter(const QRectF &box, double height)
{
    // The box's upper edge, y + height when y grows upward, becomes the painter's top. In a photo
    // 100 high, a box at y 10 with height 20 starts at 100 - 30 = 70.
    return QRectF(box.x(), height - (box.y() + box.height()), box.width(), box.height());
}

QFont watermarkFont(double pixelSize)
{
    QFont font(fontFamily());
    font.setWeight(QFont::Bold);
    font.setPointSizeF(pixelSize);
    // Without hinting, glyph shapes and advances are not snapped to the pixel grid, so they scale
    // evenly with the size.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// The baseline is in painter coordinates. The painter's opacity applies to the shadow and to the
// text as each is drawn.
void drawText(QPainter &painter, const QString &text, const QFont &font, const QPointF &baseline)
{
    const QFontMetricsF metrics(font, painter.device());
    // The shadow: the text drawn black into a layer, blurred, 1.5 px right and down.
    const int pad = int(std::ceil(3 * kShadowSigma + kShadowOffset)) + 2;
    const QPointF shadowBaseline = baseline + QPointF(kShadowOffset, kShadowOffset);
    // The layer sits on whole pixels, so drawing it needs no resampling that would blur it again.
    // The fraction of the baseline is kept inside the layer instead, through shadowBaseline -
    // origin. The padding of 8 leaves room for the blur's reach of 5.
    const QPoint origin(int(std::floor(shadowBaseline.x())) - pad,
                        int(std::floor(shadowBaseline.y() - metrics.ascent())) - pad);
    const QRectF bounds = metrics.tightBoundingRect(text);
    // The last glyph may reach past its advance, so the larger of the two widths counts.
    const int layerWidth = int(std::ceil(std::max(metrics.horizontalAdvance(text), bounds.right()))) + 2 * pad + 2;
    const int layerHeight = int(std::ceil(metrics.ascent() + metrics.descent())) + 2 * pad + 2;
    QImage layer(layerWidth, layerHeight, QImage::Format_ARGB32_Premultiplied);
    if (!layer.isNull()) {
        // The same density as the photo's bitmap, otherwise the shadow's letters would differ in
        // size from the text above them and from the metrics used to size the layer.
        layer.setDotsPerMeterX(kDotsPerMeter72);
        layer.setDotsPerMeterY(kDotsPerMeter72);
        layer.fill(Qt::transparent);
        {
            QPainter layerPainter(&layer);
            layerPainter.setRenderHint(QPainter::TextAntialiasing);
            layerPainter.setFont(font);
            layerPainter.setPen(Qt::black);
            layerPainter.drawText(shadowBaseline - QPointF(origin), text);
        }
        // The inner painter has ended with its scope, so the pixels can be changed directly here.
        blurIntoShadow(layer, kShadowSigma, kShadowAlpha);
        painter.drawImage(origin, layer);
    }
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(baseline, text);
}

} // namespace

QString fontFamily()
{
    // Worked out on the first call and kept, so the font file is registered once per process.
    // Initialisation of a local static is thread-safe.
    static const QString family = [] {
        const QString candidates[] = {
            QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"),
        };
        for (const QString &path : candidates) {
            if (!QFile::exists(path))
                continue;
            const int id = QFontDatabase::addApplicationFont(path);
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            // A font that fails to load yields no families, and the next path is tried.
            if (!families.isEmpty())
                return families.first();
        }
        return QStringLiteral("Liberation Sans");
    }();
    return family;
}

// NaN counts as fully opaque, and the lower limit keeps the mark from vanishing: 0 becomes 0.05.
double opacity(double value)
{
    if (std::isnan(value))
        return 1;
    return std::clamp(value, 0.05, 1.0);
}

// The margin in pixels, the same on each side and measured from the shorter side. For 5 percent on
// a 4000 x 3000 photo it is 3000 * 0.05 = 150.
double margin(double marginPercent, double width, double height)
{
    double fraction;
    if (marginPercent >= 0 && marginPercent < 10)
        fraction = marginPercent / 100;
    else if (marginPercent < 0)
        fraction = 0;
    else
        fraction = 0.1; // 10 or more, or NaN
    return std::min(width, height) * fraction;
}

// The area left for the mark: 3700 x 2700 at (150, 150) in that example. The floor of 1 matters
// for tiny photos, where a width of 1 with a margin of 0.1 would leave 0.8.
QRectF contentArea(double width, double height, double marginPercent)
{
    const double m = margin(marginPercent, width, height);
    return QRectF(m, m, std::max(width - 2 * m, 1.0), std::max(height - 2 * m, 1.0));
}

// NaN gives the largest size, 180.
double textPixelSize(double textSize)
{
    if (std::isnan(textSize))
        return 180;
    return std::clamp(textSize, 12.0, 180.0);
}

// The PNG's width as a share of the content width, from 0.05 to 0.6. NaN fails the comparison and
// so gets 0.6, as do 60 and above.
double pngWidthShare(double pngWidthPercent)
{
    if (pngWidthPercent < 60)
        return std::max(pngWidthPercent, 5.0) / 100;
    return 0.6;
}

// Returns the mark's box with y growing upward, so the top positions use maxY and the bottom ones
// minY. Width and height are capped separately to the content area, which keeps the box inside it
// at each position.
QRectF place(const QRectF &c, const QSizeF &size, const TrovaraWatermarkSettings &settings)
{
    const double w = std::min(size.width(), c.width());
    const double h = std::min(size.height(), c.height());
    const double minX = c.x(), minY = c.y(), maxX = c.x() + c.width(), maxY = c.y() + c.height();
    const double midX = minX + c.width() / 2, midY = minY + c.height() / 2;
    double x = minX, y = minY;
    switch (settings.position) {
    case TrovaraWatermarkPosition::topLeft:
        x = minX, y = maxY - h;
        break;
    case TrovaraWatermarkPosition::topCenter:
        x = midX - w / 2, y = maxY - h;
        break;
    case TrovaraWatermarkPosition::topRight:
        x = maxX - w, y = maxY - h;
        break;
    case TrovaraWatermarkPosition::centerLeft:
        x = minX, y = midY - h / 2;
        break;
    case TrovaraWatermarkPosition::center:
        x = midX - w / 2, y = midY - h / 2;
        break;
    case TrovaraWatermarkPosition::centerRight:
        x = maxX - w, y = midY - h / 2;
        break;
    case TrovaraWatermarkPosition::bottomLeft:
        x = minX, y = minY;
        break;
    case TrovaraWatermarkPosition::bottomCenter:
        x = midX - w / 2, y = minY;
        break;
    case TrovaraWatermarkPosition::bottomRight:
        x = maxX - w, y = minY;
        break;
    // The percentages locate the mark's centre, with y counted down from the top. NaN counts as
    // 100.
    case TrovaraWatermarkPosition::custom: {
        auto percent = [](double v) { return std::isnan(v) ? 100.0 : std::clamp(v, 0.0, 100.0); };
        x = minX + c.width() * percent(settings.customXPercent) / 100 - w / 2;
        y = maxY - c.height() * percent(settings.customYPercent) / 100 - h / 2;
        // Pulls the box back inside. With content from x = 100 to 900 and a mark 200 wide, 100
        // percent gives 900 - 100 = 800, which is limited to 700.
        x = std::max(std::min(x, maxX - w), minX);
        y = std::max(std::min(y, maxY - h), minY);
        break;
    }
    }
    return QRectF(x, y, w, h);
}

Result<QImage, WatermarkError> apply(const TrovaraWatermarkSettings &settings, QImage image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return Err{WatermarkError::invalidImage};
    // Opaque photos are drawn in their own format, which saves a full conversion on the upload path;
    // anything with alpha gets a premultiplied RGBA bitmap.
    QImage bitmap;
    // An opaque image that nobody else shares is moved and drawn on in place. A shared one is
    // copied first, so the caller's pixels stay as they were.
    if (image.hasAlphaChannel())
        bitmap = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    else if (image.format() == QImage::Format_RGB888 || image.format() == QImage::Format_RGB32
             || image.format() == QImage::Format_RGBX8888)
        bitmap = image.isDetached() ? std::move(image) : image.copy();
    else
        bitmap = image.convertToFormat(QImage::Format_RGB888);
    if (bitmap.isNull())
        return Err{WatermarkError::invalidImage};
    // Must come before the painter and the font metrics, which take their resolution from the
    // bitmap.
    bitmap.setDotsPerMeterX(kDotsPerMeter72);
    bitmap.setDotsPerMeterY(kDotsPerMeter72);
    const double width = bitmap.width(), height = bitmap.height();

    QPainter painter(&bitmap);
    if (!painter.isActive())
        return Err{WatermarkError::invalidImage};
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity(settings.opacity));
    const QRectF content = contentArea(width, height, settings.marginPercent);

    if (settings.kind == TrovaraWatermarkKind::png) {
        // A missing path and a PNG that can't be decoded end in the same error as a bad photo.
        const auto mark = settings.pngPath ? TrovaraImageIO::decode(*settings.pngPath) : std::nullopt;
        if (!mark)
            return Err{WatermarkError::invalidImage};
        // The height follows the PNG's proportions: 20 percent of a 3700 wide area is 740, and a
        // 1000 x 500 mark becomes 370 high.
        const double targetWidth = content.width() * pngWidthShare(settings.pngWidthPercent);
        const double targetHeight = targetWidth * (double(mark->height()) / std::max(mark->width(), 1));
        const QRectF box = toPainter(place(content, QSizeF(targetWidth, targetHeight), settings), height);
        // Rounded up to whole pixels and at least 1, since the box may have a fractional or very
        // small size.
        const int scaledWidth = std::max(1, int(std::ceil(box.width())));
        const int scaledHeight = std::max(1, int(std::ceil(box.height())));
        // Scaled once with area averaging; drawing then only places it.
        const QImage scaled = mark->scaled(scaledWidth, scaledHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(box, scaled);
    } else {
        // Blank text is not an error: the photo is returned without a mark.
        const QString text = settings.text.trimmed();
        if (!text.isEmpty()) {
            const double size = textPixelSize(settings.textSize);
            const QFont font = watermarkFont(size);
            const QFontMetricsF metrics(font, &bitmap);
            const double lineWidth = metrics.horizontalAdvance(text);
            const double lineHeight = metrics.ascent() + metrics.descent();
            // The box is a quarter of the text size wider than the line, half of that on each
            // side. At size 100 the text starts 12.5 in, and the box is at least 115 high.
            const QRectF box = place(content, QSizeF(lineWidth + 0.25 * size, std::max(lineHeight, 1.15 * size)),
                                     settings);
            // The baseline sits on the box's lower edge.
            drawText(painter, text, font, QPointF(box.x() + 0.125 * size, height - box.y()));
        }
    }
    // The painter must let go of the bitmap before the return statement moves it into the result,
    // which happens before local objects are destroyed.
    painter.end();
    return bitmap;
}

} // namespace trovara::TrovaraWatermarkRenderer
