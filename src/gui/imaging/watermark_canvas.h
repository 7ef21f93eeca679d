#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace trovara {

class WatermarkManager;
struct TrovaraWatermarkSettings;

// The live watermark preview: the chosen photo (or a placeholder) with the watermark laid over it
// from the current settings. With the custom position the watermark can be dragged; every move
// writes the position to the settings. Keeps the photo's aspect ratio.
class WatermarkPreviewCanvas : public QWidget
{
    Q_OBJECT
public:
    explicit WatermarkPreviewCanvas(WatermarkManager *manager, QWidget *parent = nullptr);

    void setPhoto(const std::optional<QImage> &photo);
    void setPNGThumbnail(const std::optional<QImage> &thumbnail);

    // Width over height for a photo of `size` (1.5 without one).
    static double aspect(const std::optional<QSize> &photo);
    // The watermark's distance from the edges on a canvas of `size`.
    static double margin(QSizeF size, double marginPercent);
    // The text's point size in the preview for a stored text size.
    static double fontSize(double textSize);
    // The box a PNG watermark is fitted into, inside a content box of `content`.
    static QSizeF pngBox(QSizeF content, double pngWidthPercent);
    // The custom position (percent) after dragging by `translation` from `start` on a canvas of `size`.
    static QPointF dragTo(QPointF start, QPointF translation, QSizeF size);
    // Where the watermark content of `contentSize` lies on a canvas of `size`.
    static QRectF placement(const TrovaraWatermarkSettings &settings, QSizeF size, QSizeF contentSize);

    // The watermark's rectangle on the canvas as last painted.
    QRectF watermarkRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QSizeF contentSize(const TrovaraWatermarkSettings &settings, QSizeF box, QFont *font) const;

    QPointer<WatermarkManager> m_manager;
    std::optional<QImage> m_photo;
    std::optional<QImage> m_pngThumbnail;
    std::optional<QPointF> m_dragStart;
    QPointF m_pressPoint;
};

} // namespace trovara
