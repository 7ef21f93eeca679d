/*
 * Paints the LUT preview panel in its various states, and a separate graph of a curve. The panel
 * draws only from what the last state change stored, with the retry button as a child widget on
 * top. The graph stores no points: it asks its callback for them at each paint, passing its
 * current size, so a changed curve shows up only after a repaint.
 */
#include "gui/imaging/lut_canvas.h"

#include "gui/design/trovara_button.h"
#include "gui/design/trovara_style.h"

#include <QPainter>
#include <QPainterPath>

namespace trovara {

LUTPreviewCanvas::LUTPreviewCanvas(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumSize(120, 80);
    auto *retry = new TrovaraButton(QStringLiteral("Coba Preview Lagi"), QString(), TrovaraButton::Kind::Prominent, this);
    connect(retry, &QAbstractButton::clicked, this, &LUTPreviewCanvas::retryRequested);
    m_retry = retry;
    m_retry->hide();
}

void LUTPreviewCanvas::show(State state, const std::optional<QImage> &image, const QString &text, double aspect)
{
    // Compared before m_aspect is overwritten, so that the layout is asked for new geometry only
    // when the shape really changes.
    const bool reshape = !qFuzzyCompare(aspect, m_aspect);
    m_state = state;
    m_image = image;
    m_text = text;
    m_aspect = aspect;
    m_retry->setVisible(state == State::Failed || state == State::ImageMissing);
    if (auto *button = qobject_cast<TrovaraButton *>(m_retry))
        button->setKind(state == State::Failed ? TrovaraButton::Kind::Prominent : TrovaraButton::Kind::Bordered);
    // Placed after the kind is set, because a different button style can have a different size
    // hint.
    placeRetry();
    if (reshape)
        updateGeometry();
    update();
}

int LUTPreviewCanvas::heightForWidth(int width) const
{
    // The ratio is width over height and has to be above zero. At 1.5, a width of 360 gives 240,
    // while a width of 90 gives 60 and is raised to 80.
    return qMax(80, int(width / m_aspect));
}

QSize LUTPreviewCanvas::sizeHint() const
{
    return {360, heightForWidth(360)};
}

void LUTPreviewCanvas::resizeEvent(QResizeEvent *)
{
    placeRetry();
}

// The button is in no layout, so it is positioned by hand on each resize and state change. In a
// 300 by 200 panel, a 120 by 28 button lands at x 90, y 134.
void LUTPreviewCanvas::placeRetry()
{
    const QSize hint = m_retry->sizeHint();
    m_retry->setGeometry((width() - hint.width()) / 2, height() / 2 + 34, hint.width(), hint.height());
}

void LUTPreviewCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    painter.fillPath(TrovaraStyle::continuousRoundedRect(bounds, 14),
                     TrovaraColors::withAlpha(TrovaraColors::secondaryText(this), 0.08));
    const QColor secondary = TrovaraColors::secondaryText(this);

    auto drawImage = [&](const QImage &image) {
        const QRectF inner = bounds.adjusted(5, 5, -5, -5);
        // In a 360 by 240 panel the inner area is 350 by 230, so a 3000 by 2000 image is limited
        // by height and drawn at 345 by 230, centred.
        QSizeF size = QSizeF(image.size()).scaled(inner.size(), Qt::KeepAspectRatio);
        const QRectF target(inner.center() - QPointF(size.width() / 2, size.height() / 2), size);
        // Saving and restoring keeps the rounded clip from cutting off whatever is painted after
        // the image, such as the progress capsule.
        painter.save();
        painter.setClipPath(TrovaraStyle::continuousRoundedRect(target, 12));
        painter.drawImage(target, image);
        painter.restore();
    };
    auto drawCentred = [&](const QString &symbol, const QString &title, const QString &message, QColor symbolColor) {
        // Measured from the panel's middle, the symbol starts 46 above, the title 6 above and the
        // message 18 below. The retry button's offset of 34 is counted from the same middle, so
        // these change together.
        int y = int(bounds.center().y()) - 46;
        painter.drawPixmap(QPointF(bounds.center().x() - 15, y), TrovaraStyle::symbol(symbol, symbolColor, 30));
        y += 40;
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(TrovaraStyle::headline());
        painter.drawText(QRectF(24, y, width() - 48, 22), Qt::AlignCenter, title);
        y += 24;
        painter.setPen(secondary);
        painter.setFont(TrovaraStyle::footnote());
        painter.drawText(QRectF(24, y, width() - 48, 40), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, message);
    };

    switch (m_state) {
    case State::NoPhoto:
        drawCentred(QStringLiteral("folder"), QStringLiteral("Pilih folder foto"),
                    QStringLiteral("Trovara akan memilih foto secara acak dari folder untuk membandingkan Before/After."),
                    secondary);
        break;
    case State::BuildingOverPhoto: {
        // Without an image, the capsule is drawn on the bare panel.
        if (m_image)
            drawImage(*m_image);
        const QString label = QStringLiteral("Memproses LUT…");
        painter.setFont(TrovaraStyle::footnote());
        // 24 is the 12 of padding at both ends, and 16 is the dot's 10 plus a gap of 6. A label
        // 100 wide makes a capsule of 140, with its text starting at 28.
        const int w = painter.fontMetrics().horizontalAdvance(label) + 24 + 16;
        const QRectF capsule(bounds.center().x() - w / 2.0, bounds.bottom() - 12 - 30, w, 30);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TrovaraColors::regularMaterial(this));
        painter.drawRoundedRect(capsule, 15, 15);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(capsule.adjusted(12 + 16, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
        // Uses the pen and brush still set from above: an outline in the text colour, filled with
        // the capsule's material.
        painter.drawEllipse(QRectF(capsule.left() + 12, capsule.center().y() - 5, 10, 10));
        break;
    }
    case State::Building:
        painter.setPen(secondary);
        painter.setFont(TrovaraStyle::body());
        painter.drawText(bounds, Qt::AlignCenter, QStringLiteral("Memproses preview…"));
        break;
    case State::Failed:
        drawCentred(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Preview tidak dapat dibuat"), m_text,
                    TrovaraColors::systemOrange(this));
        break;
    case State::Image:
        if (m_image)
            drawImage(*m_image);
        break;
    case State::ImageMissing:
        // Here the stored text serves as the title and the message stays empty.
        drawCentred(QStringLiteral("photo"), m_text, QString(), secondary);
        break;
    }
}

LUTCurveGraph::LUTCurveGraph(std::function<QList<QPointF>(QSizeF)> points, QWidget *parent)
    : QWidget(parent)
    , m_points(std::move(points))
{
    setFixedHeight(145);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LUTCurveGraph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = TrovaraColors::secondaryText(this);
    const QSizeF size = this->size();
    painter.setPen(QPen(TrovaraColors::withAlpha(secondary, 0.25), 1));
    // The half-pixel inset keeps the whole 1-wide stroke inside the widget.
    painter.drawPath(TrovaraStyle::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8));
    QPen dashed(TrovaraColors::withAlpha(secondary, 0.35), 1);
    dashed.setDashPattern({4, 4});
    painter.setPen(dashed);
    // As y grows downwards, this runs from bottom left to top right, the line on which output
    // equals input.
    painter.drawLine(QPointF(0, size.height()), QPointF(size.width(), 0));
    const QList<QPointF> points = m_points(size);
    // With no points, the frame and diagonal remain; first() below needs a non-empty list. A
    // single point gives just its dot.
    if (points.isEmpty())
        return;
    const QColor accent = TrovaraColors::systemBlue(this);
    QPainterPath path(points.first());
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    painter.setPen(QPen(accent, 2.5));
    // Drawn before the brush is set, since a brush would fill the area under the open path.
    painter.drawPath(path);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    for (const QPointF &point : points)
        painter.drawEllipse(point, 4, 4);
}

} // namespace trovara
