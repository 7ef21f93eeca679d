/*
 * Works out where a watermark falls on a canvas and paints it over a photo or a placeholder. The
 * static functions are plain geometry without widget state; paintEvent() and watermarkRect() both
 * chain margin(), contentSize() and placement(), so the area tested for a press follows the same
 * arithmetic as the drawing. The settings live in the manager and are read afresh on each paint. A
 * drag keeps its press point and starting percentages, writes a new position to the manager on
 * each move, and asks it to persist on release.
 */
#include "gui/imaging/watermark_canvas.h"

#include "core/imaging/trovara_watermark_settings.h"
#include "core/imaging/watermark_manager.h"
#include "gui/design/trovara_style.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace trovara {

WatermarkPreviewCanvas::WatermarkPreviewCanvas(WatermarkManager *manager, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumSize(160, 90);
    // The manager may be null, and the guarded pointer also turns null if it is destroyed, so each
    // use is preceded by a check.
    if (m_manager)
        connect(m_manager, &WatermarkManager::changed, this, qOverload<>(&QWidget::update));
}

void WatermarkPreviewCanvas::setPhoto(const std::optional<QImage> &photo)
{
    m_photo = photo;
    // A new photo can change the aspect ratio and with it heightForWidth(), so the parent layout
    // has to ask again. A new PNG thumbnail changes only the painting.
    updateGeometry();
    update();
}

void WatermarkPreviewCanvas::setPNGThumbnail(const std::optional<QImage> &thumbnail)
{
    m_pngThumbnail = thumbnail;
    update();
}

double WatermarkPreviewCanvas::aspect(const std::optional<QSize> &photo)
{
    if (!photo || photo->height() <= 0 || photo->width() <= 0)
        return 1.5;
    // Extreme photos are held between 0.55 and 2.0: 3000 x 1000 has a ratio of 3.0 and gets 2.0.
    // paintEvent() then letterboxes the photo inside the canvas.
    return std::max(std::min(double(photo->width()) / photo->height(), 2.0), 0.55);
}

double WatermarkPreviewCanvas::margin(QSizeF size, double marginPercent)
{
    // The percentage is taken from the shorter side and held between 8 and 80 pixels: on 420 x
    // 280, 5 % gives 14, while 1 % gives 2.8 and becomes 8.
    return std::max(std::min(std::min(size.width(), size.height()) * marginPercent / 100, 80.0), 8.0);
}

double WatermarkPreviewCanvas::fontSize(double textSize)
{
    // A stored size of 100 previews at 55 points. Sizes below about 22 all show at 12, and those
    // above about 131 all show at 72.
    return std::max(std::min(textSize * 0.55, 72.0), 12.0);
}

QSizeF WatermarkPreviewCanvas::pngBox(QSizeF content, double pngWidthPercent)
{
    // The lower bound is applied last, so the box is at least 20 wide even when the content area
    // is narrower. For a content area of 400 x 280 and 20 % the box is 80 x 98.
    return {std::max(std::min(content.width(), content.width() * pngWidthPercent / 100), 20.0), content.height() * 0.35};
}

// Takes the whole movement since the press, not the step since the last event. From 50 %, 42
// pixels to the right on a canvas 420 wide gives 60 %. The divisor is at least 1, so a canvas
// without size does not divide by zero, and the result stays within 0 to 100.
QPointF WatermarkPreviewCanvas::dragTo(QPointF start, QPointF translation, QSizeF size)
{
    const double x = start.x() + translation.x() / std::max(size.width(), 1.0) * 100;
    const double y = start.y() + translation.y() / std::max(size.height(), 1.0) * 100;
    return {std::max(std::min(x, 100.0), 0.0), std::max(std::min(y, 100.0), 0.0)};
}

QRectF WatermarkPreviewCanvas::placement(const TrovaraWatermarkSettings &settings, QSizeF size, QSizeF contentSize)
{
    const double w = size.width();
    const double h = size.height();
    if (settings.position == TrovaraWatermarkPosition::custom) {
        // Custom percentages locate the centre of the content, and the margin plays no part.
        // Stored values outside 0 to 100 are clamped here.
        const double cx = w * std::clamp(settings.customXPercent, 0.0, 100.0) / 100;
        const double cy = h * std::clamp(settings.customYPercent, 0.0, 100.0) / 100;
        return {cx - contentSize.width() / 2, cy - contentSize.height() / 2, contentSize.width(), contentSize.height()};
    }
    const double m = margin(size, settings.marginPercent);
    const QRectF frame(m, m, std::max(w - 2 * m, 0.0), std::max(h - 2 * m, 0.0));
    // Both coordinates start centred. The first switch moves only x and the second only y, so a
    // position missing from one of them stays centred on that axis. For 420 x 280, a margin of 14
    // and content of 100 x 20, the bottom right corner gives x = 406 - 100 = 306 and y = 266 - 20
    // = 246.
    double x = frame.center().x() - contentSize.width() / 2;
    double y = frame.center().y() - contentSize.height() / 2;
    switch (settings.position) {
    case TrovaraWatermarkPosition::topLeft:
    case TrovaraWatermarkPosition::centerLeft:
    case TrovaraWatermarkPosition::bottomLeft:
        x = frame.left();
        break;
    case TrovaraWatermarkPosition::topRight:
    case TrovaraWatermarkPosition::centerRight:
    case TrovaraWatermarkPosition::bottomRight:
        x = frame.right() - contentSize.width();
        break;
    default:
        break;
    }
    switch (settings.position) {
    case TrovaraWatermarkPosition::topLeft:
    case TrovaraWatermarkPosition::topCenter:
    case TrovaraWatermarkPosition::topRight:
        y = frame.top();
        break;
    case TrovaraWatermarkPosition::bottomLeft:
    case TrovaraWatermarkPosition::bottomCenter:
    case TrovaraWatermarkPosition::bottomRight:
        y = frame.bottom() - contentSize.height();
        break;
    default:
        break;
    }
    return {x, y, contentSize.width(), contentSize.height()};
}

int WatermarkPreviewCanvas::heightForWidth(int width) const
{
    // The fraction is cut off; without a photo the ratio is 1.5, so a width of 420 gives a height
    // of 280.
    return int(width / aspect(m_photo ? std::optional<QSize>(m_photo->size()) : std::nullopt));
}

QSize WatermarkPreviewCanvas::sizeHint() const
{
    return {420, heightForWidth(420)};
}

namespace {

QString watermarkText(const TrovaraWatermarkSettings &settings)
{
    // An empty text is previewed with a sample. Measuring and painting both go through here, so
    // they work on the same string.
    return settings.text.isEmpty() ? QStringLiteral("Teks Watermark") : settings.text;
}

// The text in at most two lines of `width`, shrinking the font down to 35 % before eliding.
QStringList fitText(const QString &text, QFont &font, double width, double height)
{
    // The font is both input and output: on return it carries the size that was chosen. It must be
    // set in points, since Qt reports -1 for a font sized in pixels.
    const double base = font.pointSizeF();
    for (double scale = 1.0; scale >= 0.35; scale -= 0.05) {
        font.setPointSizeF(base * scale);
        QTextLayout layout(text, font);
        layout.beginLayout();
        QStringList lines;
        bool fits = true;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
            // Wrapping happens between words, so a single word wider than the line shows up as an
            // overlong natural width and calls for a smaller scale. The half pixel absorbs
            // rounding.
            if (line.naturalTextWidth() > width + 0.5)
                fits = false;
        }
        layout.endLayout();
        const double lineHeight = QFontMetricsF(font).height();
        if (fits && lines.size() <= 2 && lines.size() * lineHeight <= height + 0.5)
            return lines;
    }
    // No scale fitted, so the smallest size is used and the text is cut to one line with an
    // ellipsis.
    font.setPointSizeF(base * 0.35);
    const QFontMetricsF metrics(font);
    return {metrics.elidedText(text, Qt::ElideRight, width)};
}

} // namespace

QSizeF WatermarkPreviewCanvas::contentSize(const TrovaraWatermarkSettings &settings, QSizeF box, QFont *font) const
{
    // The PNG kind shows the PNG or nothing: the text would promise a watermark that never comes.
    if (settings.kind == TrovaraWatermarkKind::png) {
        if (!settings.pngPath || !m_pngThumbnail || m_pngThumbnail->isNull())
            return {};
        const QSizeF frame = pngBox(box, settings.pngWidthPercent);
        // Keeps the thumbnail's proportions inside the box: 192 x 96 in a box of 80 x 98 becomes
        // 80 x 40.
        return QSizeF(m_pngThumbnail->size()).scaled(frame, Qt::KeepAspectRatio);
    }
    QFont f = TrovaraStyle::systemFont(1, QFont::Bold);
    f.setPointSizeF(fontSize(settings.textSize));
    // Text may take up to 30 % of the box height. paintEvent() must pass the same limits, or its
    // lines would not match the size returned here.
    const QStringList lines = fitText(watermarkText(settings), f, box.width(), box.height() * 0.3);
    const QFontMetricsF metrics(f);
    double width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    // Callers that need only the size pass null; the PNG branch returns earlier and leaves the
    // font untouched.
    if (font)
        *font = f;
    return {std::min(width, box.width()), lines.size() * metrics.height()};
}

QRectF WatermarkPreviewCanvas::watermarkRect() const
{
    if (!m_manager)
        return {};
    const TrovaraWatermarkSettings &settings = m_manager->settings();
    const QSizeF size = this->size();
    const double m = margin(size, settings.marginPercent);
    // The box is at least 1 x 1, so a canvas smaller than its two margins still yields a positive
    // line width for the text layout.
    const QSizeF box(std::max(size.width() - 2 * m, 1.0), std::max(size.height() - 2 * m, 1.0));
    return placement(settings, size, contentSize(settings, box, nullptr));
}

void WatermarkPreviewCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    // The clip stays in force for the whole paint, so the photo and the watermark are both cut at
    // the rounded corners.
    painter.setClipPath(TrovaraStyle::continuousRoundedRect(bounds, 16));
    painter.fillRect(bounds, Qt::black);
    if (m_photo && !m_photo->isNull()) {
        const QSizeF fitted = QSizeF(m_photo->size()).scaled(bounds.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(bounds.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), *m_photo);
    } else {
        QLinearGradient wash(bounds.topLeft(), bounds.bottomRight());
        wash.setColorAt(0, QColor::fromRgbF(0.10f, 0.22f, 0.34f));
        wash.setColorAt(1, QColor::fromRgbF(0.70f, 0.48f, 0.28f));
        painter.fillRect(bounds, wash);
        painter.setPen(Qt::white);
        painter.setFont(TrovaraStyle::systemFont(28, QFont::Black));
        painter.drawText(QRectF(20, bounds.center().y() - 40, width() - 40, 36), Qt::AlignCenter, QStringLiteral("TROVARA"));
        QFont line = TrovaraStyle::systemFont(15, QFont::Medium);
        painter.setFont(line);
        painter.setOpacity(0.85);
        painter.drawText(QRectF(20, bounds.center().y() + 2, width() - 40, 44), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QStringLiteral("Pilih foto untuk preview sesuai foto asli"));
        // Without this reset, the missing PNG notice would be painted at 0.85 as well.
        painter.setOpacity(1);
    }
    if (!m_manager)
        return;
    const TrovaraWatermarkSettings &settings = m_manager->settings();
    const QSizeF size = this->size();
    const double m = margin(size, settings.marginPercent);
    const QSizeF box(std::max(size.width() - 2 * m, 1.0), std::max(size.height() - 2 * m, 1.0));
    if (settings.lacksPNG()) {
        // Uploads refuse a PNG watermark without its file; the preview says so where it would sit.
        const QString notice = QStringLiteral("PNG watermark belum dipilih");
        const QFont noticeFont = TrovaraStyle::systemFont(13, QFont::DemiBold);
        const QFontMetricsF metrics(noticeFont);
        // The pill has 12 pixels of padding on each side but does not grow past the margins; in a
        // narrow canvas the notice is elided instead.
        const QSizeF pill(std::min(metrics.horizontalAdvance(notice) + 24, size.width() - 2 * m), metrics.height() + 12);
        const QRectF where = placement(settings, size, pill);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TrovaraColors::withAlpha(TrovaraColors::systemOrange(this), 0.9));
        painter.drawRoundedRect(where, pill.height() / 2, pill.height() / 2);
        painter.setPen(QColor(28, 28, 30));
        painter.setFont(noticeFont);
        painter.drawText(where, Qt::AlignCenter, metrics.elidedText(notice, Qt::ElideRight, where.width() - 16));
        return;
    }
    QFont font;
    const QSizeF content = contentSize(settings, box, &font);
    const QRectF target = placement(settings, size, content);
    // Opacity applies to the painter, so it fades the PNG, or the text together with its shadow,
    // in the same way.
    painter.setOpacity(std::clamp(settings.opacity, 0.0, 1.0));
    if (settings.kind == TrovaraWatermarkKind::png) {
        // A non-empty size is returned only if the thumbnail exists, which makes the dereference
        // valid. While a chosen PNG is still being decoded, nothing is drawn.
        if (!content.isEmpty())
            painter.drawImage(target, *m_pngThumbnail);
        return;
    }
    // The font arrives at the size contentSize() settled on, so a text that fitted there fits
    // again at the first scale and breaks into the same lines.
    const QStringList lines = fitText(watermarkText(settings), font, box.width(), box.height() * 0.3);
    painter.setFont(font);
    const double lineHeight = QFontMetricsF(font).height();
    for (int i = 0; i < lines.size(); ++i) {
        const QRectF lineRect(target.left(), target.top() + i * lineHeight, target.width(), lineHeight);
        // The dark copy, shifted by 1.5 pixels and drawn first, keeps the white text legible on
        // bright photos.
        painter.setPen(QColor(0, 0, 0, int(0.7 * 255)));
        painter.drawText(lineRect.translated(1.5, 1.5), Qt::AlignHCenter | Qt::AlignVCenter, lines.at(i));
        painter.setPen(Qt::white);
        painter.drawText(lineRect, Qt::AlignHCenter | Qt::AlignVCenter, lines.at(i));
    }
}

void WatermarkPreviewCanvas::mousePressEvent(QMouseEvent *event)
{
    if (!m_manager || m_manager->settings().position != TrovaraWatermarkPosition::custom
        || !watermarkRect().contains(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Marks the origin for the movement. Clearing the drag start makes the first real move read
    // the current percentages from the settings.
    m_pressPoint = event->position();
    m_dragStart.reset();
}

void WatermarkPreviewCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_manager || !(event->buttons() & Qt::LeftButton) || m_manager->settings().position != TrovaraWatermarkPosition::custom)
        return;
    const QPointF translation = event->position() - m_pressPoint;
    if (!m_dragStart) {
        // A click without movement stops here, so it neither writes settings nor leads to
        // persisting on release.
        if (translation.manhattanLength() < 1)
            return;
        // The starting percentages are fixed for the whole drag. The settings change with each
        // move, so adding the total movement to them would count it repeatedly.
        m_dragStart = QPointF(m_manager->settings().customXPercent, m_manager->settings().customYPercent);
    }
    const QPointF moved = dragTo(*m_dragStart, translation, size());
    TrovaraWatermarkSettings settings = m_manager->settings();
    settings.customXPercent = moved.x();
    m_manager->setSettings(settings);
    // The settings are read again after the first write, so the second one builds on whatever the
    // manager now holds and not on the earlier copy.
    settings = m_manager->settings();
    settings.customYPercent = moved.y();
    m_manager->setSettings(settings);
    update();
}

void WatermarkPreviewCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    // The moves only hand settings to the manager; persistence is requested once, when a drag
    // ends.
    if (m_dragStart && m_manager)
        m_manager->persistNow();
    m_dragStart.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace trovara
