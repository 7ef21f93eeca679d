/*
 * Draws and colours the building blocks of the bib screens: cards, labels, capsules, a spinner and
 * a mode button. Colours travel as functions instead of fixed values. The widgets that paint
 * themselves call them in paintEvent, while BIBLabel writes the answer into its own palette and
 * has to repeat that when its palette or parent changes. BIBSymbolLabel drives a symbol and a
 * BIBLabel with one colour, and BIBCapsule adds a painted background to it. BIBLook holds the
 * shared colours, fonts and focus ring.
 */
#include "gui/bib/bib_widgets.h"

#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace trovara {

using namespace TrovaraColors;

BIBCardPanel::BIBCardPanel(qreal radius, QWidget *parent)
    : QFrame(parent)
    , m_radius(radius)
    , m_fill(regularMaterial)
{
}

void BIBCardPanel::setFill(BIBColor fill)
{
    // The fill must hold a function: paintEvent calls it without a check and has no fallback
    // colour.
    m_fill = std::move(fill);
    update();
}

void BIBCardPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side keeps the one-pixel outline inside the widget: at a width of
    // 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = TrovaraStyle::continuousRoundedRect(shape, m_radius);
    p.fillPath(path, m_fill(this));
    p.setPen(QPen(quaternary(this), 1));
    p.drawPath(path);
}

BIBLabel::BIBLabel(const QString &text, const QFont &font, BIBColor color, QWidget *parent)
    : QLabel(text, parent)
    , m_color(std::move(color))
{
    setFont(font);
    // Plain text makes a name or message containing angle brackets show as written instead of
    // being read as markup.
    setTextFormat(Qt::PlainText);
    applyColor();
}

void BIBLabel::setColor(BIBColor color)
{
    m_color = std::move(color);
    applyColor();
}

BIBLabel *BIBLabel::wrapping()
{
    // Turns on height for width, so the layout asks for the height that fits the width it gives.
    // Returns the label itself, so the call can be chained onto its creation.
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    return this;
}

QSize BIBLabel::minimumSizeHint() const
{
    if (!wordWrap())
        return QLabel::minimumSizeHint();
    // The minimum width is capped at 80: a hint of 200 becomes 80, one of 45 stays 45. A layout
    // can therefore narrow the label and let it wrap.
    return {std::min(QLabel::minimumSizeHint().width(), 80), fontMetrics().height()};
}

void BIBLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // The colour is taken from the parent, so a new parent counts as much as a new palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColor();
}

void BIBLabel::applyColor()
{
    // Asked of the parent: this label's own palette is the one being set.
    const QWidget *source = parentWidget() ? parentWidget() : this;
    const QColor color = m_color ? m_color(source) : primaryText(source);
    QPalette palette = this->palette();
    // Setting the palette raises another PaletteChange, which leads back here through changeEvent.
    // This comparison ends that loop on the second pass.
    if (palette.color(QPalette::WindowText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
}

BIBSymbolLabel::BIBSymbolLabel(const QString &symbol, const QString &text, const QFont &font, BIBColor color,
                               QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    // The symbol follows the height of the capitals, with 10 as the floor: a cap height of 9 gives
    // 13, one of 5 gives 10.
    const int side = std::max(10, QFontMetrics(font).capHeight() + 4);
    // The wrapper gives the symbol the same fallback as BIBLabel, so both take the primary text
    // colour when no colour function is passed.
    m_symbol = new TrovaraSymbolView(symbol, side, [color](const QWidget *w) { return color ? color(w) : primaryText(w); },
                                     this);
    m_label = new BIBLabel(text, font, color, this);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
}

QString BIBSymbolLabel::text() const
{
    return m_label->text();
}

void BIBSymbolLabel::setText(const QString &text)
{
    m_label->setText(text);
}

void BIBSymbolLabel::setSymbol(const QString &symbol)
{
    m_symbol->setName(symbol);
}

void BIBSymbolLabel::setColor(BIBColor color)
{
    // The lambda takes its copy first; the next line moves the function away, so the two calls
    // cannot trade places.
    m_symbol->setColor([color](const QWidget *w) { return color ? color(w) : primaryText(w); });
    m_label->setColor(std::move(color));
}

BIBCapsule::BIBCapsule(const QString &symbol, const QString &text, const QFont &font, BIBColor color,
                       qreal fillOpacity, QWidget *parent)
    : BIBSymbolLabel(symbol, text, font, color, parent)
    , m_capsuleColor(std::move(color))
    , m_fillOpacity(fillOpacity)
{
    // Replaces the zero margins set by the base constructor, leaving room for the rounded ends
    // around the symbol and text.
    layout()->setContentsMargins(9, 4, 10, 4);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void BIBCapsule::setCapsuleColor(BIBColor color)
{
    // Symbol and text take their colour through setColor, but the background reads m_capsuleColor,
    // so both have to be set together.
    m_capsuleColor = color;
    setColor(std::move(color));
    update();
}

void BIBCapsule::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(m_capsuleColor(this), m_fillOpacity));
    // A radius of half the height makes the ends full half circles: 11 at a height of 22.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

BIBSpinner::BIBSpinner(int side, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
{
    setFixedSize(side, side);
}

void BIBSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // At a side of 14 the spokes reach out to 6 and start at 45% of that, 2.7 from the centre.
    const qreal outer = m_side / 2.0 - 1;
    const QColor base = BIBLook::secondary(this);
    for (int i = 0; i < 8; ++i) {
        // The offset of 90 degrees puts spoke 0 at the top. As y grows downwards, rising angles
        // run clockwise.
        const qreal angle = qDegreesToRadians(45.0 * i - 90);
        // Age counts the steps since a spoke was the leading one. At step 3, spoke 3 has age 0 and
        // full opacity, spoke 2 age 1 and 0.89, spoke 4 age 7 and 0.23. Adding 8 keeps the
        // remainder from going negative.
        const int age = (m_step - i + 8) % 8;
        p.setPen(QPen(withAlpha(base, 1.0 - age * 0.11), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre + QPointF(std::cos(angle), std::sin(angle)) * outer * 0.45,
                   centre + QPointF(std::cos(angle), std::sin(angle)) * outer);
    }
}

void BIBSpinner::timerEvent(QTimerEvent *)
{
    m_step = (m_step + 1) % 8;
    update();
}

void BIBSpinner::showEvent(QShowEvent *)
{
    // Zero means no timer. The test keeps a second show from starting another timer and losing the
    // id of the first. At 100 ms a step, a turn takes 0.8 seconds.
    if (!m_timer)
        m_timer = startTimer(100);
}

void BIBSpinner::hideEvent(QHideEvent *)
{
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
}

BIBModeButton::BIBModeButton(const QString &text, const QString &symbol, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(TrovaraStyle::systemFont(14, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void BIBModeButton::setChosen(bool chosen)
{
    // This flag only affects painting; it is separate from the checked state of QAbstractButton.
    m_chosen = chosen;
    update();
}

QSize BIBModeButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // paintEvent needs the symbol (as wide as the font is high), a gap of 6 and the text, so the
    // 40 leaves 17 pixels free on either side.
    return {fm.horizontalAdvance(text()) + fm.height() + 40, fm.height() + 20};
}

QSize BIBModeButton::minimumSizeHint() const
{
    return sizeHint();
}

void BIBModeButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QPainterPath shape = TrovaraStyle::continuousRoundedRect(frame, 11);
    const QColor blue = systemBlue(this);
    p.fillPath(shape, m_chosen ? withAlpha(blue, isDown() ? 0.16 : 0.09)
                               : withAlpha(secondaryText(this), isDown() ? 0.18 : 0.1));
    if (m_chosen) {
        p.setPen(QPen(blue, 1.5));
        p.drawPath(shape);
    }
    const QColor ink = m_chosen ? blue : primaryText(this);
    const QFontMetrics fm(font());
    const int side = fm.height();
    // Symbol, gap and text are centred as one block, so x is where the symbol starts and the text
    // follows at side + 6.
    const int width = side + 6 + fm.horizontalAdvance(text());
    const qreal x = (this->width() - width) / 2.0;
    p.drawPixmap(QPointF(x, (height() - side) / 2.0), TrovaraStyle::symbol(m_symbol, ink, side, devicePixelRatioF()));
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(x + side + 6, 0, width, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus())
        BIBLook::paintFocusRing(p, this, QRectF(rect()).adjusted(-1, -1, 1, 1), 12);
}

namespace BIBLook {

QColor secondary(const QWidget *widget)
{
    return secondaryText(widget);
}

QColor tertiary(const QWidget *widget)
{
    return withAlpha(primaryText(widget), isDark(widget) ? 0.4 : 0.32);
}

QColor orangeOrSecondary(const QWidget *widget, bool orange)
{
    return orange ? systemOrange(widget) : secondaryText(widget);
}

QFont rounded(qreal pixelSize, QFont::Weight weight)
{
    QFont font = TrovaraStyle::systemFont(pixelSize, weight);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont smallestCaption()
{
    return TrovaraStyle::systemFont(10);
}

QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

void paintFocusRing(QPainter &painter, const QWidget *widget, const QRectF &rect, qreal radius)
{
    // Saving and restoring leaves the caller's pen and brush as they were.
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(systemBlue(widget), 0.7), 2));
    painter.drawPath(TrovaraStyle::continuousRoundedRect(rect.adjusted(1, 1, -1, -1), radius));
    painter.restore();
}

} // namespace BIBLook

} // namespace trovara
