#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;
class QWidget;

namespace trovara {

// A colour asked of the widget on every paint, so it follows the light or dark palette.
using PaletteColor = std::function<QColor(const QWidget *)>;

// The platform colours the screens are drawn with. Each follows the light or dark palette of the
// widget it is asked for, so no component switches on the appearance itself.
namespace TrovaraColors {

bool isDark(const QWidget *widget);
QColor systemBlue(const QWidget *widget);
QColor systemCyan(const QWidget *widget);
QColor systemGreen(const QWidget *widget);
QColor systemOrange(const QWidget *widget);
QColor systemRed(const QWidget *widget);
QColor systemGray(const QWidget *widget);
QColor windowBackground(const QWidget *widget);
QColor primaryText(const QWidget *widget);
QColor secondaryText(const QWidget *widget);
// Hairlines between areas and around cards.
QColor quaternary(const QWidget *widget);
// The frosted fill that stands for the regular material.
QColor regularMaterial(const QWidget *widget);

QColor withAlpha(QColor color, qreal alpha);

} // namespace TrovaraColors

namespace TrovaraStyle {

// The light and dark palettes of the program's window.
QPalette palette(bool dark);

// The system font at a pixel size and weight.
QFont systemFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// Text styles of the screens.
QFont caption();
QFont footnote();
QFont subheadline();
QFont body();
QFont headline();
QFont title2();

// A rounded rectangle with smooth (curvature-continuous) corners.
QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius);

// A blurred shadow of a rounded rectangle, drawn before the shape itself.
void paintSoftShadow(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color, qreal blurRadius,
                     QPointF offset);
// The whole shadow of a shape of `size`, `blurRadius` wider on every side.
QImage softShadowImage(const QSizeF &size, qreal radius, const QColor &color, qreal blurRadius);
// What the shadows kept for repaints hold.
qint64 softShadowCacheBytes();

// The keyboard-focus ring of the custom controls: a blue outline just inside `rect`, or a white
// one further in on a control filled with the accent colour. Controls call it when they have
// focus, as Qt's own widgets draw theirs.
void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QWidget *widget, bool onAccent = false);

// One line of text in `box`, for fonts wider than the one a size was chosen for: a text that does
// not fit gets up to 3 pixels smaller first, and only then an ellipsis. Uses the painter's pen.
void drawFittedText(QPainter &painter, const QRect &box, int alignment, QFont font, const QString &text);

// A bundled symbol ("house.fill", "camera.fill", ...) tinted with `color`, `pixelSize` logical
// pixels square; an unknown name gives the "circle" symbol.
QPixmap symbol(const QString &name, const QColor &color, int pixelSize, qreal devicePixelRatio = 1.0);
bool hasSymbol(const QString &name);

// A bundled image in its own colours ("TrovaraMark").
QImage namedImage(const QString &name, int pixelSize, qreal devicePixelRatio = 1.0);

} // namespace TrovaraStyle
} // namespace trovara
