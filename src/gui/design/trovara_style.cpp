/*
 * Supplies the colours, fonts, outlines, shadows and symbols that widgets paint with. Colours
 * depend on the given widget's palette, or the application's when it is null, and are worked out
 * afresh on each call. Shadows and symbols are costly to render, so each kind goes through its own
 * static cache, keyed by the values that shape the image. Neither cache has a lock, so painting
 * has to stay on the GUI thread. Symbols come from SVG resources, which are registered before the
 * first lookup.
 */
#include "gui/design/trovara_style.h"

#include <QApplication>
#include <QCache>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>
#include <QWidget>

#include <array>
#include <cmath>

// Stays outside the namespace because Q_INIT_RESOURCE declares a global function and does not work
// inside one. The static initialiser makes the registration run once, however often it is called.
static void initDesignResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(trovara_design);
        return true;
    }();
    (void)done;
}

namespace trovara {

namespace TrovaraColors {

bool isDark(const QWidget *widget)
{
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    // The scheme is read from the window colour, not from a setting: palette(true) has a window of
    // lightness 31 and palette(false) one of 247, well to either side of 128.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor systemBlue(const QWidget *w) { return isDark(w) ? QColor(10, 132, 255) : QColor(0, 122, 255); }
QColor systemCyan(const QWidget *w) { return isDark(w) ? QColor(100, 210, 255) : QColor(50, 173, 230); }
QColor systemGreen(const QWidget *w) { return isDark(w) ? QColor(48, 209, 88) : QColor(52, 199, 89); }
QColor systemOrange(const QWidget *w) { return isDark(w) ? QColor(255, 159, 10) : QColor(255, 149, 0); }
QColor systemRed(const QWidget *w) { return isDark(w) ? QColor(255, 69, 58) : QColor(255, 59, 48); }
QColor systemGray(const QWidget *w) { return isDark(w) ? QColor(152, 152, 157) : QColor(142, 142, 147); }

QColor windowBackground(const QWidget *w)
{
    return (w ? w->palette() : QApplication::palette()).color(QPalette::Window);
}

QColor primaryText(const QWidget *w)
{
    return (w ? w->palette() : QApplication::palette()).color(QPalette::WindowText);
}

QColor secondaryText(const QWidget *w)
{
    return withAlpha(primaryText(w), isDark(w) ? 0.55 : 0.5);
}

QColor quaternary(const QWidget *w)
{
    return withAlpha(primaryText(w), isDark(w) ? 0.16 : 0.1);
}

QColor regularMaterial(const QWidget *w)
{
    // Both fills are translucent, about 84 % opaque in the dark scheme and 77 % in the light one,
    // so what was painted below still shows through.
    return isDark(w) ? QColor(44, 44, 48, 214) : QColor(255, 255, 255, 196);
}

QColor withAlpha(QColor color, qreal alpha)
{
    // Scales the alpha the colour already has instead of replacing it: 0.5 on a colour with alpha
    // 196 gives 98. The factor should lie between 0 and 1.
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

} // namespace TrovaraColors

namespace TrovaraStyle {

QPalette palette(bool dark)
{
    // Roles not set below keep QPalette's defaults. setColor() without a group writes the active,
    // inactive and disabled groups alike, so disabled text gets no paler colour from here.
    QPalette p;
    if (dark) {
        p.setColor(QPalette::Window, QColor(30, 30, 32));
        p.setColor(QPalette::WindowText, QColor(242, 242, 247));
        p.setColor(QPalette::Base, QColor(38, 38, 41));
        p.setColor(QPalette::AlternateBase, QColor(46, 46, 50));
        p.setColor(QPalette::Text, QColor(242, 242, 247));
        p.setColor(QPalette::Button, QColor(52, 52, 56));
        p.setColor(QPalette::ButtonText, QColor(242, 242, 247));
        p.setColor(QPalette::Highlight, QColor(10, 132, 255));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::PlaceholderText, QColor(142, 142, 147));
        p.setColor(QPalette::ToolTipBase, QColor(52, 52, 56));
        p.setColor(QPalette::ToolTipText, QColor(242, 242, 247));
        p.setColor(QPalette::Mid, QColor(72, 72, 76));
        p.setColor(QPalette::Light, QColor(80, 80, 84));
        p.setColor(QPalette::Dark, QColor(20, 20, 22));
    } else {
        p.setColor(QPalette::Window, QColor(246, 246, 248));
        p.setColor(QPalette::WindowText, QColor(29, 29, 31));
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::AlternateBase, QColor(244, 245, 247));
        p.setColor(QPalette::Text, QColor(29, 29, 31));
        p.setColor(QPalette::Button, QColor(250, 250, 252));
        p.setColor(QPalette::ButtonText, QColor(29, 29, 31));
        p.setColor(QPalette::Highlight, QColor(0, 122, 255));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::PlaceholderText, QColor(142, 142, 147));
        p.setColor(QPalette::ToolTipBase, Qt::white);
        p.setColor(QPalette::ToolTipText, QColor(29, 29, 31));
        p.setColor(QPalette::Mid, QColor(200, 200, 204));
        p.setColor(QPalette::Light, Qt::white);
        p.setColor(QPalette::Dark, QColor(160, 160, 164));
    }
    return p;
}

QFont systemFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // Qt rejects pixel sizes of zero or less, hence the floor of 1.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setWeight(weight);
    return font;
}

QFont caption() { return systemFont(11); }
QFont footnote() { return systemFont(12); }
QFont subheadline() { return systemFont(13); }
QFont body() { return systemFont(14); }
QFont headline() { return systemFont(14, QFont::DemiBold); }
QFont title2() { return systemFont(20); }

QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    // Limits the radius to half the shorter side so opposite corners can't overlap. A zero radius
    // or an empty rectangle ends in the plain rectangle below.
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // The curve starts earlier than a circular arc and bends more gently into the straight edge.
    const qreal s = std::min(r * 1.28, std::min(rect.width(), rect.height()) / 2);
    // Control points sit at this distance from the corner. For radius 22 on a 300 by 100 card, s
    // is 28.16 and c about 11.8; on a 40 by 40 square with radius 20, s is capped at 20 and the
    // curves meet halfway along each side.
    const qreal c = s * 0.42;
    const qreal l = rect.left(), t = rect.top(), rr = rect.right(), b = rect.bottom();
    path.moveTo(l + s, t);
    path.lineTo(rr - s, t);
    path.cubicTo(rr - c, t, rr, t + c, rr, t + s);
    path.lineTo(rr, b - s);
    path.cubicTo(rr, b - c, rr - c, b, rr - s, b);
    path.lineTo(l + s, b);
    path.cubicTo(l + c, b, l, b - c, l, b - s);
    path.lineTo(l, t + s);
    path.cubicTo(l, t + c, l + c, t, l + s, t);
    path.closeSubpath();
    return path;
}

namespace {

// Three box passes approximate a Gaussian; alpha only.
void blurAlpha(QImage &image, int radius)
{
    // A radius below 1 leaves the image as it is.
    if (radius < 1)
        return;
    const int w = image.width(), h = image.height();
    // Holds the unblurred values of the current row or column, because the window still needs
    // entries that the loop has already overwritten in the image.
    std::vector<int> line(size_t(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            uchar *row = image.scanLine(y);
            for (int x = 0; x < w; ++x)
                line[size_t(x)] = row[x];
            int sum = 0;
            // The first window is centred on pixel 0 and repeats the edge value outside the image:
            // radius 2 sums entry 0 three times, then entries 1 and 2.
            for (int x = -radius; x <= radius; ++x)
                sum += line[size_t(std::clamp(x, 0, w - 1))];
            for (int x = 0; x < w; ++x) {
                row[x] = uchar(sum / (2 * radius + 1));
                // Slides the window by one pixel, adding the entry that comes in and dropping the
                // one that leaves, so the cost per pixel doesn't grow with the radius. Both
                // indexes are clamped the same way as in the first sum, which keeps the sum exact.
                sum += line[size_t(std::min(x + radius + 1, w - 1))] - line[size_t(std::max(x - radius, 0))];
            }
        }
        // The same pass down the columns; a box blur splits into a horizontal and a vertical step.
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                line[size_t(y)] = image.scanLine(y)[x];
            int sum = 0;
            for (int y = -radius; y <= radius; ++y)
                sum += line[size_t(std::clamp(y, 0, h - 1))];
            for (int y = 0; y < h; ++y) {
                image.scanLine(y)[x] = uchar(sum / (2 * radius + 1));
                sum += line[size_t(std::min(y + radius + 1, h - 1))] - line[size_t(std::max(y - radius, 0))];
            }
        }
    }
}

// The shadows kept for repaints, costed in kilobytes. Each is at most a few tens of kilobytes (large
// shapes are drawn from a small one), so this holds every shape and colour a screen draws.
constexpr int kShadowCacheKB = 4096;

QCache<QString, QImage> &shadowCache()
{
    static QCache<QString, QImage> cache(kShadowCacheKB);
    return cache;
}

// One axis of a shadow drawn from the shadow of a shape cut short on that axis: the first `cut`
// pixels as they are, the next one stretched over what was cut out, then the far end.
struct Slice
{
    // source and sourceLength count pixels in the cached image, target and length in the shadow as
    // drawn. The two lengths differ only for the stretched middle slice.
    int source;
    int target;
    int length;
    int sourceLength;
};

std::array<Slice, 3> slices(int length, int sourceLength, int cut)
{
    // Nothing was cut on this axis, so one slice covers it; the two empty ones have length 0 and
    // the caller skips them.
    if (length == sourceLength)
        return {Slice{0, 0, length, length}, Slice{}, Slice{}};
    // With length 330, sourceLength 137 and cut 68, end is 68. The slices copy 0 to 67 unchanged,
    // stretch pixel 68 over 194 pixels from 68, and place the last 68 pixels, from source 69, at
    // 262.
    const int end = sourceLength - cut - 1;
    return {Slice{0, 0, cut, cut}, Slice{cut, cut, length - cut - end, 1}, Slice{cut + 1, length - end, end, end}};
}

} // namespace

// Adds up the pixel data of the cached shadows. object() also marks each entry as recently used,
// but nothing is inserted here, so no entry can be evicted during the loop.
qint64 softShadowCacheBytes()
{
    qint64 bytes = 0;
    for (const QString &key : shadowCache().keys())
        bytes += shadowCache().object(key)->sizeInBytes();
    return bytes;
}

QImage softShadowImage(const QSizeF &size, qreal radius, const QColor &color, qreal blurRadius)
{
    const int pad = int(std::ceil(blurRadius));
    // The padding on each side gives the blur room to spread: a 107 by 107 shape with blur radius
    // 15 needs a 137 by 137 image.
    QImage mask(int(std::ceil(size.width())) + 2 * pad, int(std::ceil(size.height())) + 2 * pad, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The block ends this painter before blurAlpha() writes to the pixels directly.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(QRectF(pad, pad, size.width(), size.height()), radius), Qt::black);
    }
    // A blur radius reads as roughly two standard deviations; three box passes of r/2 match it.
    blurAlpha(mask, std::max(1, pad / 2));
    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.drawImage(0, 0, mask);
        // SourceIn keeps the mask's alpha and takes the colour from the fill, so the blurred shape
        // ends up in the shadow colour, with the two alphas multiplied.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), color);
    }
    return tinted;
}

void paintSoftShadow(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color, qreal blurRadius,
                     QPointF offset)
{
    if (rect.isEmpty() || color.alpha() == 0)
        return;
    // Away from the corners' curve and the blur's reach every row and every column of a shadow is
    // the same. A large shape is drawn from the shadow of a shape cut down to its corners and a
    // few pixels between them, stretched: cards that grow with their content would otherwise keep
    // one whole image (megabytes) per height they ever took.
    const int pad = int(std::ceil(blurRadius));
    // How far from an edge the shadow can still vary: the corner curve, three blur passes and two
    // spare pixels. Radius 22 and blur radius 15 give 29 + 21 + 2 = 52, so kept is 107.
    const int reach = int(std::ceil(std::max<qreal>(radius, 0) * 1.28)) + 3 * std::max(1, pad / 2) + 2;
    const int kept = 2 * reach + 3;
    // The fraction of a side survives the cut because it decides how the far edge is antialiased:
    // 300.4 becomes 107.4. Sides up to kept + 1 stay whole.
    const auto cutDown = [kept](qreal side) { return side > kept + 1 ? kept + (side - std::floor(side)) : side; };
    const QSizeF shape(cutDown(rect.width()), cutDown(rect.height()));
    // Holds every input of softShadowImage(). Lengths are rounded to one decimal, so shapes that
    // differ by less can share an image. The offset is left out because it only moves the result.
    const QString key = QStringLiteral("%1x%2:%3:%4:%5")
                            .arg(shape.width(), 0, 'f', 1)
                            .arg(shape.height(), 0, 'f', 1)
                            .arg(radius, 0, 'f', 1)
                            .arg(blurRadius, 0, 'f', 1)
                            .arg(color.rgba());
    QCache<QString, QImage> &cache = shadowCache();
    QImage shadow;
    if (const QImage *cached = cache.object(key)) {
        shadow = *cached;
    } else {
        shadow = softShadowImage(shape, radius, color, blurRadius);
        // The cache owns the copy and may drop it at once or later, so drawing uses the local
        // image, which shares the same pixels. The extra 1 keeps the cost above zero: 137 by 137
        // pixels at 4 bytes cost 74.
        cache.insert(key, new QImage(shadow), int(shadow.sizeInBytes() / 1024) + 1);
    }
    // The image begins pad pixels outside the shape. A card at (9, 2) with pad 15 and offset (0,
    // 7) puts it at (-6, -6).
    const QPointF origin(rect.left() - pad + offset.x(), rect.top() - pad + offset.y());
    const int width = int(std::ceil(rect.width())) + 2 * pad;
    const int height = int(std::ceil(rect.height())) + 2 * pad;
    if (width == shadow.width() && height == shadow.height()) {
        painter.drawImage(origin, shadow);
        return;
    }
    painter.save();
    // Smoothing would blend neighbouring source pixels into the stretched slices, and a fractional
    // origin would show seams between the pieces, so both are avoided here.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.translate(std::round(origin.x()), std::round(origin.y()));
    // Up to nine pieces: four corners as they are, four edges stretched along one axis and a
    // centre stretched along both. The cut lies just past the padding and the reach, where the
    // shadow no longer changes.
    for (const Slice &x : slices(width, shadow.width(), pad + reach + 1)) {
        for (const Slice &y : slices(height, shadow.height(), pad + reach + 1)) {
            if (x.length > 0 && y.length > 0)
                painter.drawImage(QRect(x.target, y.target, x.length, y.length), shadow,
                                  QRect(x.source, y.source, x.sourceLength, y.sourceLength));
        }
    }
    painter.restore();
}

void drawFittedText(QPainter &painter, const QRect &box, int alignment, QFont font, const QString &text)
{
    // Shrinks by at most 3 pixels before the text is elided: a 13 pixel font tries 12, 11 and 10.
    // The font must be sized in pixels, as systemFont() makes it, since pixelSize() is -1 for one
    // sized in points.
    const int smallest = font.pixelSize() - 3;
    while (font.pixelSize() > smallest && QFontMetrics(font).horizontalAdvance(text) > box.width())
        font.setPixelSize(font.pixelSize() - 1);
    // The painter keeps this font after the call; nothing restores the old one.
    painter.setFont(font);
    painter.drawText(box, alignment, painter.fontMetrics().elidedText(text, Qt::ElideRight, box.width()));
}

void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QWidget *widget, bool onAccent)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on the path, so an inset of 1 puts the ring's outer edge on
    // the rectangle. On an accent fill 2.5 leaves 1.5 of the fill visible around the white ring.
    const qreal inset = onAccent ? 2.5 : 1;
    const QColor color = onAccent ? TrovaraColors::withAlpha(Qt::white, 0.9)
                                  : TrovaraColors::withAlpha(TrovaraColors::systemBlue(widget), 0.75);
    painter.setPen(QPen(color, 2));
    // The radius shrinks with the inset so the ring follows the outer corner.
    painter.drawPath(continuousRoundedRect(rect.adjusted(inset, inset, -inset, -inset), std::max<qreal>(0, radius - inset)));
    painter.restore();
}

namespace {

QString symbolPath(const QString &name)
{
    // Lookups of named symbols pass through here, so the resources are registered before a path is
    // used.
    initDesignResources();
    return QStringLiteral(":/trovara/icons/") + name + QStringLiteral(".svg");
}

} // namespace

bool hasSymbol(const QString &name)
{
    return QFile::exists(symbolPath(name));
}

// Renders an SVG resource into a square image with its own colours. The result is null when the
// file is missing or not valid, and callers can test for that.
QImage namedImage(const QString &name, int pixelSize, qreal devicePixelRatio)
{
    QSvgRenderer renderer(symbolPath(name));
    if (!renderer.isValid())
        return {};
    // Size in device pixels: 24 at ratio 1.5 gives 36.
    const int side = std::max(1, int(std::lround(pixelSize * devicePixelRatio)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, side, side));
    p.end();
    // Set after painting, because a painter on an image with a ratio works in logical units and
    // the rectangle above is in device pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

// Returns a one-colour symbol from the cache or renders it. Each entry has the default cost of 1,
// so up to 256 combinations of name, colour, size and ratio are kept. An unknown name gets the
// circle, stored under the name that was asked for.
QPixmap symbol(const QString &name, const QColor &color, int pixelSize, qreal devicePixelRatio)
{
    static QCache<QString, QPixmap> cache(256);
    const QString key = name + QLatin1Char(':') + QString::number(color.rgba()) + QLatin1Char(':')
                        + QString::number(pixelSize) + QLatin1Char(':') + QString::number(devicePixelRatio);
    if (QPixmap *cached = cache.object(key))
        return *cached;
    QImage image = namedImage(hasSymbol(name) ? name : QStringLiteral("circle"), pixelSize, devicePixelRatio);
    {
        QPainter p(&image);
        // Only the alpha of the drawing survives; its own colours are replaced by the requested
        // one.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    auto *pixmap = new QPixmap(QPixmap::fromImage(image));
    pixmap->setDevicePixelRatio(devicePixelRatio);
    // The cache takes ownership. A cost of 1 fits the limit, so the new entry isn't evicted by its
    // own insertion and can still be copied below.
    cache.insert(key, pixmap);
    return *pixmap;
}

} // namespace TrovaraStyle
} // namespace trovara
