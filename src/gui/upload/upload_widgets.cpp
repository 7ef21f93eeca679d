/*
 * Builds small upload and queue controls, some composed from child widgets in layouts and others
 * painted by hand from the current widget size. Colours are mostly kept as functions of a widget
 * and called while painting, so a palette switch needs no stored colour to be refreshed. The text
 * in SymbolLabel is the exception: a QLabel needs a concrete colour in its palette, so it is
 * rewritten on change events. Setters on the painted widgets store a value and call update(),
 * leaving the geometry to paintEvent. The button classes take press, click and checked state from
 * QAbstractButton and supply only size and drawing.
 */
#include "gui/upload/upload_widgets.h"

#include "gui/design/trovara_label.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace trovara {


using namespace TrovaraColors;

// Has the signature of PaletteColor, so its address can be passed wherever a colour function is
// expected.
QColor secondaryColor(const QWidget *widget)
{
    return secondaryText(widget);
}

// The row has no parent yet. The caller must add it to a layout or install it on a widget, which
// then takes ownership.
QHBoxLayout *makeRow(int spacing)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// ---- SymbolLabel

SymbolLabel::SymbolLabel(const QString &symbol, const QString &text, const QFont &font, PaletteColor color,
                         QWidget *parent)
    : QWidget(parent)
    , m_color(color ? std::move(color) : PaletteColor(&primaryText))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The icon scales with the font: an ascent of 12 gives a 14 by 14 symbol.
    const int side = QFontMetrics(font).ascent() + 2;
    m_symbol = new TrovaraSymbolView(symbol, side, m_color, this);
    m_symbol->setFixedSize(side, side);
    m_label = new QLabel(text, this);
    m_label->setFont(font);
    // Keeps Qt from detecting rich text, so a string containing tags is shown literally.
    m_label->setTextFormat(Qt::PlainText);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1);
    // m_color is already set, but the label's palette is not; this call brings both children in
    // line with it.
    setColor(m_color);
}

QString SymbolLabel::symbol() const
{
    return m_symbol->name();
}

void SymbolLabel::setText(const QString &text)
{
    m_label->setText(text);
}

void SymbolLabel::setSymbol(const QString &symbol)
{
    m_symbol->setName(symbol);
}

// The function must be callable, because applyColor() invokes it at once. Only the constructor
// replaces an empty one with primaryText.
void SymbolLabel::setColor(PaletteColor color)
{
    m_color = std::move(color);
    m_symbol->setColor(m_color);
    applyColor();
}

// Resolves the colour function to a fixed colour for the current palette, so it has to run again
// whenever that palette changes.
void SymbolLabel::applyColor()
{
    QPalette p = m_label->palette();
    p.setColor(QPalette::WindowText, m_color(this));
    m_label->setPalette(p);
}

// Writing the label's palette from here notifies the label, not this widget, so the handler does
// not trigger itself.
void SymbolLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colour may follow the window's night palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColor();
}

// ---- RoundedPanel

RoundedPanel::RoundedPanel(qreal radius, PaletteColor fill, PaletteColor stroke, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_fill(std::move(fill))
    , m_stroke(std::move(stroke))
{
}

// An empty function is allowed and leaves the area unfilled, since paintEvent tests it before
// calling.
void RoundedPanel::setFill(PaletteColor fill)
{
    m_fill = std::move(fill);
    update();
}

// An empty function removes the outline. Omitting the width resets it to 1 rather than keeping the
// previous one.
void RoundedPanel::setStroke(PaletteColor stroke, qreal width)
{
    m_stroke = std::move(stroke);
    m_strokeWidth = width;
    update();
}

// An opacity of 0 turns the shadow off and lets the panel use its full size again; otherwise
// paintEvent shrinks the panel to make room.
void RoundedPanel::setShadow(qreal opacity, qreal radius, qreal dy)
{
    m_shadowOpacity = opacity;
    m_shadowRadius = radius;
    m_shadowDy = dy;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel on each side centres a 1-wide outline on the pixel row, so it is neither
    // blurred nor cut at the widget's edge.
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_shadowOpacity > 0) {
        // The shadow must fit inside the widget, so the box gives up space, most of it below. With
        // radius 12 and dy 4 the inset is 6: the box loses 6 left and right, 3 at the top and 10
        // at the bottom.
        const qreal inset = std::ceil(m_shadowRadius * 0.5);
        box = box.adjusted(inset, inset / 2, -inset, -inset - m_shadowDy);
        TrovaraStyle::paintSoftShadow(p, box, m_radius, withAlpha(Qt::black, m_shadowOpacity), m_shadowRadius,
                                      QPointF(0, m_shadowDy));
    }
    // Fill and outline share one path so their edges coincide; the outline comes second so the
    // fill does not cover its inner half.
    const QPainterPath shape = TrovaraStyle::continuousRoundedRect(box, m_radius);
    if (m_fill)
        p.fillPath(shape, m_fill(this));
    if (m_stroke) {
        p.setPen(QPen(m_stroke(this), m_strokeWidth));
        p.drawPath(shape);
    }
}

// ---- SegmentedPicker

SegmentedPicker::SegmentedPicker(QList<Segment> segments, QWidget *parent)
    : QWidget(parent)
    , m_segments(std::move(segments))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Does no range check, unlike choose(). An index outside the list leaves no segment highlighted.
void SegmentedPicker::setCurrentIndex(int index)
{
    if (index == m_current)
        return;
    m_current = index;
    update();
}

// Emits even when the index is already current; the filter for that sits in mouseReleaseEvent. The
// index is stored before the signal, so a slot reading currentIndex() sees the new value.
void SegmentedPicker::choose(int index)
{
    if (index < 0 || index >= m_segments.size())
        return;
    setCurrentIndex(index);
    Q_EMIT activated(index);
}

// Segments share one width, so the widest title sets it for all. Three segments with a widest
// content of 60 give 3 * (60 + 28) + 4 = 268; the 4 covers the 2-pixel margins used by
// segmentRect().
QSize SegmentedPicker::sizeHint() const
{
    const QFontMetrics fm(TrovaraStyle::systemFont(13, QFont::Medium));
    int widest = 0;
    for (const Segment &s : m_segments)
        widest = std::max(widest, fm.horizontalAdvance(s.title) + (s.symbol.isEmpty() ? 0 : fm.height() + 6));
    return {int(m_segments.size()) * (widest + 28) + 4, 28};
}

// Ignores the titles: three segments may be squeezed to 180.
QSize SegmentedPicker::minimumSizeHint() const
{
    return {int(m_segments.size()) * 60, 28};
}

// Used for both painting and hit testing, so the two cannot drift apart. A width of 304 with three
// segments gives 100 each, starting at 2, 102 and 202. The lower bound of 1 avoids dividing by
// zero for an empty list.
QRectF SegmentedPicker::segmentRect(int index) const
{
    const qreal w = (width() - 4.0) / std::max<qsizetype>(1, m_segments.size());
    return {2 + index * w, 2, w, height() - 4.0};
}

void SegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillPath(TrovaraStyle::continuousRoundedRect(frame, 7), withAlpha(primaryText(this), isDark(this) ? 0.12 : 0.06));
    const QFont font = TrovaraStyle::systemFont(13, QFont::Medium);
    const QFontMetrics fm(font);
    p.setFont(font);
    for (int i = 0; i < m_segments.size(); ++i) {
        const QRectF r = segmentRect(i);
        // A separator sits on a segment's left edge and is skipped when either neighbour is
        // selected. With four segments and index 1 current, only the line before segment 3 is
        // drawn.
        if (i == m_current) {
            TrovaraStyle::paintSoftShadow(p, r, 6, withAlpha(Qt::black, 0.12), 3, QPointF(0, 1));
            p.fillPath(TrovaraStyle::continuousRoundedRect(r, 6), isDark(this) ? QColor(99, 99, 102) : QColor(Qt::white));
        } else if (i > 0 && i - 1 != m_current) {
            p.setPen(QPen(quaternary(this), 1));
            p.drawLine(QPointF(r.left(), r.top() + 5), QPointF(r.left(), r.bottom() - 5));
        }
        const Segment &s = m_segments.at(i);
        const int side = fm.height() - 2;
        const int textWidth = fm.horizontalAdvance(s.title);
        const int content = textWidth + (s.symbol.isEmpty() ? 0 : side + 6);
        // Centres symbol and text as one block: content 60 wide in a segment of 100 starts 20 from
        // its left edge.
        qreal x = r.left() + (r.width() - content) / 2;
        const QColor color = primaryText(this);
        if (!s.symbol.isEmpty()) {
            p.drawPixmap(QPointF(x, r.top() + (r.height() - side) / 2),
                         TrovaraStyle::symbol(s.symbol, color, side, devicePixelRatioF()));
            x += side + 6;
        }
        p.setPen(color);
        p.drawText(QRectF(x, r.top(), textWidth + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft, s.title);
    }
}

// The release position decides, wherever the press began. Releasing on the current segment or in
// the outer margin emits nothing.
void SegmentedPicker::mouseReleaseEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_segments.size(); ++i) {
        if (segmentRect(i).contains(event->position())) {
            if (i != m_current)
                choose(i);
            return;
        }
    }
}

// ---- ToggleSwitch

ToggleSwitch::ToggleSwitch(const QString &text, const QString &symbol, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setText(text);
    // Makes the base class flip the checked state on a click, so no mouse handling is needed here.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(TrovaraStyle::body());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The extra 60 holds the switch and its gaps. Text 100 wide without a symbol gives 160: the track
// starts at 120 and the text may use 112.
QSize ToggleSwitch::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + (m_symbol.isEmpty() ? 0 : fm.height() + 6) + 60, std::max(24, fm.height() + 6)};
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so text, symbol and switch fade together.
    if (!isEnabled())
        p.setOpacity(0.45);
    const QFontMetrics fm(font());
    qreal x = 0;
    if (!m_symbol.isEmpty()) {
        const int side = fm.ascent() + 2;
        p.drawPixmap(QPointF(0, (height() - side) / 2.0),
                     TrovaraStyle::symbol(m_symbol, primaryText(this), side, devicePixelRatioF()));
        x = side + 6;
    }
    p.setPen(primaryText(this));
    p.setFont(font());
    // Anchored to the right edge with 2 pixels spare: in a widget 200 wide the track runs from 160
    // to 198.
    const QRectF track(width() - 40, (height() - 22) / 2.0, 38, 22);
    p.drawText(QRectF(x, 0, track.left() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(text(), Qt::ElideRight, int(track.left() - x - 8)));
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? systemGreen(this) : withAlpha(primaryText(this), isDark(this) ? 0.25 : 0.14));
    p.drawRoundedRect(track, 11, 11);
    // Leaves a 2-pixel gap at either end for the 18-wide knob. On a track from 160 to 198 it
    // starts at 162 when off and at 178 when on.
    const qreal knobX = isChecked() ? track.right() - 20 : track.left() + 2;
    TrovaraStyle::paintSoftShadow(p, QRectF(knobX, track.top() + 2, 18, 18), 9, withAlpha(Qt::black, 0.25), 2,
                                  QPointF(0, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(knobX, track.top() + 2, 18, 18));
}

// ---- LinearProgress

LinearProgress::LinearProgress(QWidget *parent)
    : QWidget(parent)
    , m_tint(&systemBlue)
{
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Non-finite input is caught before the clamp, because NaN would pass through it and never compare
// equal, forcing a repaint on every call. So 1.7 becomes 1, but infinity becomes 0.
void LinearProgress::setValue(double fraction)
{
    if (!std::isfinite(fraction))
        fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == m_value)
        return;
    m_value = fraction;
    update();
}

// The function must be callable, since paintEvent invokes it without a test.
void LinearProgress::setTint(PaletteColor tint)
{
    m_tint = std::move(tint);
    update();
}

// Restores the painter before returning, so a delegate's pen, brush and render hints survive the
// call.
void LinearProgress::paint(QPainter &painter, const QRectF &rect, double fraction, const QColor &track,
                           const QColor &fill)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal r = rect.height() / 2;
    painter.setBrush(track);
    painter.drawRoundedRect(rect, r, r);
    // Repeats the check in setValue() because direct callers bypass it.
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    if (f > 0) {
        painter.setBrush(fill);
        // The filled part is never narrower than the bar's height, so its ends stay round. In a
        // bar of 200 by 6, a fraction of 0.01 would be 2 wide and is drawn 6 wide; 0 draws no
        // fill.
        painter.drawRoundedRect(QRectF(rect.left(), rect.top(), std::max(rect.height(), rect.width() * f), rect.height()),
                                r, r);
    }
    painter.restore();
}

void LinearProgress::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(rect()), m_value, withAlpha(primaryText(this), isDark(this) ? 0.18 : 0.1), m_tint(this));
}

// ---- StatusDot

StatusDot::StatusDot(int diameter, PaletteColor color, QWidget *parent)
    : QWidget(parent)
    , m_color(std::move(color))
{
    setFixedSize(diameter, diameter);
}

// Needs a callable function: paintEvent invokes it unconditionally.
void StatusDot::setColor(PaletteColor color)
{
    m_color = std::move(color);
    update();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color(this));
    p.drawEllipse(QRectF(rect()));
}

// ---- Divider

Divider::Divider(int leadingIndent, QWidget *parent)
    : QWidget(parent)
    , m_indent(leadingIndent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // An indent of 16 in a widget 300 wide draws 284 pixels starting at x = 16.
    p.fillRect(QRect(m_indent, 0, width() - m_indent, 1), quaternary(this));
}

// ---- SymbolButton

SymbolButton::SymbolButton(const QString &symbol, int size, PaletteColor color, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_color(std::move(color))
{
    setCursor(Qt::PointingHandCursor);
    // Relies on m_size being set in the initialiser list. Inside a constructor the virtual call
    // resolves to this class's own sizeHint().
    setFixedSize(sizeHint());
}

// Leaves 3 pixels around the symbol, which enlarges the clickable area: size 18 gives a 24 by 24
// button.
QSize SymbolButton::sizeHint() const
{
    return {m_size + 6, m_size + 6};
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Disabled wins over pressed, so the two opacities are not combined.
    if (!isEnabled())
        p.setOpacity(0.35);
    else if (isDown())
        p.setOpacity(0.6);
    p.drawPixmap(QPointF((width() - m_size) / 2.0, (height() - m_size) / 2.0),
                 TrovaraStyle::symbol(m_symbol, m_color(this), m_size, devicePixelRatioF()));
}

// ---- LinkButton

LinkButton::LinkButton(const QString &text, const QString &symbol, const QFont &font, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setText(text);
    // A default-constructed font stands for "not given"; a font equal to the application default
    // is therefore replaced by the body font too.
    setFont(font == QFont() ? TrovaraStyle::body() : font);
    setCursor(Qt::PointingHandCursor);
    // Maximum makes the size hint the upper limit, so a layout cannot stretch the clickable area
    // past the text.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// The symbol's share, ascent plus 6, must match the offset used in paintEvent, which does not
// elide the text.
QSize LinkButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + (m_symbol.isEmpty() ? 0 : fm.ascent() + 6) + 2, fm.height() + 2};
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor color = isDown() ? systemBlue(this).darker(130) : systemBlue(this);
    const QFontMetrics fm(font());
    qreal x = 0;
    if (!m_symbol.isEmpty()) {
        const int side = fm.ascent();
        p.drawPixmap(QPointF(0, (height() - side) / 2.0), TrovaraStyle::symbol(m_symbol, color, side, devicePixelRatioF()));
        x = side + 6;
    }
    p.setFont(font());
    p.setPen(color);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- UploadEmptyStateView

namespace {

// A wrapped message at most 420 wide, centred by the row's stretches rather than by alignment: an
// aligned label is placed at its narrow size hint while the column reserves the height of one wide
// line, so its text gets clipped.
void addCentredMessage(QVBoxLayout *column, QLabel *message)
{
    message->setMaximumWidth(420);
    message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The large factor gives the message nearly all the width until it reaches its maximum; the
    // rest is then split evenly. At 1000 wide the message takes 420 and each side 290.
    row->addWidget(message, 1000);
    row->addStretch(1);
    column->addLayout(row);
}

} // namespace

// The texts are fixed at construction, as the class has no setters for them.
UploadEmptyStateView::UploadEmptyStateView(const QString &title, const QString &systemImage, const QString &message,
                                           QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(10);
    auto *symbol = new TrovaraSymbolView(systemImage, 34, &secondaryText, this);
    symbol->setFixedSize(40, 40);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    m_title = makeTrovaraLabel(title, TrovaraStyle::headline(), this, false);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_message = makeTrovaraLabel(message, TrovaraStyle::body(), this, true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    addCentredMessage(column, m_message);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// ---- QueueEmptyStateView

namespace {

// The tile behind the empty state's symbol.
class MaterialTile : public QWidget
{
public:
    // The fixed size keeps the tile square whatever the column's width.
    explicit MaterialTile(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(76, 76);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(TrovaraStyle::continuousRoundedRect(QRectF(rect()), 20), regularMaterial(this));
    }
};

} // namespace

QueueEmptyStateView::QueueEmptyStateView(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(12);
    // Paired with the stretch at the end, this centres the content vertically.
    column->addStretch(1);
    auto *tile = new MaterialTile(this);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    // A child of the tile, so Qt paints it over the tile's background. The margin-free layout
    // gives it the tile's whole area.
    m_symbol = new TrovaraSymbolView(QString(), 42, &secondaryText, tile);
    tileLayout->addWidget(m_symbol);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    QFont titleFont = TrovaraStyle::systemFont(20, QFont::DemiBold);
    m_title = makeTrovaraLabel(QString(), titleFont, this, false);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_message = makeTrovaraLabel(QString(), TrovaraStyle::subheadline(), this, true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    addCentredMessage(column, m_message);
    column->addStretch(1);
}

// The constructor leaves title, symbol and message blank, so call this before showing the view;
// later calls replace all three.
void QueueEmptyStateView::set(const QString &title, const QString &systemImage, const QString &message)
{
    m_title->setText(title);
    m_symbol->setName(systemImage);
    m_message->setText(message);
}

QString QueueEmptyStateView::systemImage() const
{
    return m_symbol->name();
}

} // namespace trovara
