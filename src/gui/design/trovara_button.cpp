/*
 * Measures and paints a push button with an optional symbol, or a spinner in place of the symbol
 * or of the whole content; clicks come from QAbstractButton. The setters store a value and ask for
 * a repaint, and for a new layout where sizeHint() depends on it. Both spinner states share one
 * timer, which advances m_spinStep, and paintSpinner() turns that step into the fading of its
 * spokes. sizeHint() and paintEvent() add up the content separately and must stay in agreement.
 */
#include "gui/design/trovara_button.h"

#include "gui/design/return_key.h"
#include "gui/design/trovara_style.h"

#include <QPainter>
#include <QTimerEvent>

namespace trovara {

namespace {
constexpr int kSymbolGap = 6;
constexpr int kHorizontalPadding = 12;
} // namespace

TrovaraButton::TrovaraButton(const QString &text, const QString &symbol, Kind kind, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_kind(kind)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // With Maximum the size hint is also the largest width a layout gives; setFillsWidth() lifts
    // that.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void TrovaraButton::setKind(Kind kind)
{
    // The kind has no part in sizeHint(), so a repaint is enough.
    m_kind = kind;
    update();
}

void TrovaraButton::setControlSize(Size size)
{
    m_size = size;
    updateGeometry();
    update();
}

void TrovaraButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    updateGeometry();
    update();
}

void TrovaraButton::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

void TrovaraButton::setDestructive(bool destructive)
{
    m_destructive = destructive;
    update();
}

void TrovaraButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    updateSpinTimer();
    update();
}

void TrovaraButton::setSpinsSymbol(bool spins)
{
    if (m_spinsSymbol == spins)
        return;
    m_spinsSymbol = spins;
    updateSpinTimer();
    updateGeometry();
    update();
}

void TrovaraButton::updateSpinTimer()
{
    // The timer runs while either state holds, so ending one does not stop the other's spinner. An
    // id of 0 means no timer, and a running one is not started twice.
    const bool spinning = m_busy || m_spinsSymbol;
    if (spinning && !m_spinTimer)
        m_spinTimer = startTimer(80);
    else if (!spinning && m_spinTimer) {
        killTimer(m_spinTimer);
        m_spinTimer = 0;
    }
}

void TrovaraButton::paintSpinner(QPainter &p, QPointF c, qreal side, const QColor &color) const
{
    for (int i = 0; i < 12; ++i) {
        p.save();
        p.translate(c);
        p.rotate(i * 30.0);
        // Adding 12 keeps the remainder from going negative. At step 3 spoke 3 is faintest with
        // 0.25 and spoke 2 strongest with 1.0. Each step moves the pattern one spoke clockwise, a
        // round in 12 × 80 = 960 milliseconds.
        p.setPen(QPen(TrovaraColors::withAlpha(color, 0.25 + 0.75 * (((i - m_spinStep + 12) % 12) / 11.0)), 2,
                      Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, side * 0.25), QPointF(0, side * 0.5));
        p.restore();
    }
}

void TrovaraButton::setFillsWidth(bool fills)
{
    m_fillsWidth = fills;
    setSizePolicy(fills ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
}

int TrovaraButton::controlHeight() const
{
    return m_size == Size::Large ? 34 : 28;
}

QFont TrovaraButton::labelFont() const
{
    // A font set on the button itself wins over the one for its control size.
    if (testAttribute(Qt::WA_SetFont))
        return font();
    return TrovaraStyle::systemFont(m_size == Size::Large ? 15 : 13, QFont::Medium);
}

QSize TrovaraButton::sizeHint() const
{
    const QFontMetrics fm(labelFont());
    int width = fm.horizontalAdvance(text());
    const int symbolSide = fm.height();
    // The symbol's square is as high as the font, and the gap is counted only when a text follows.
    // Text 50 wide, a font 16 high and a symbol give 50 + 16 + 6 + 24 = 96.
    if (!m_symbol.isEmpty() || m_spinsSymbol)
        width += symbolSide + (text().isEmpty() ? 0 : kSymbolGap);
    return {width + 2 * kHorizontalPadding, std::max(controlHeight(), fm.height() + 8)};
}

QSize TrovaraButton::minimumSizeHint() const
{
    // Keeps a layout from squeezing the button below its content.
    return sizeHint();
}

QColor TrovaraButton::accent() const
{
    return m_tint.isValid() ? m_tint : TrovaraColors::systemBlue(this);
}

QColor TrovaraButton::labelColor() const
{
    // The order decides: a prominent button keeps a white label even when destructive, and
    // destructive red goes before a tint.
    if (m_kind == Kind::Prominent)
        return Qt::white;
    if (m_destructive)
        return TrovaraColors::systemRed(this);
    if (m_tint.isValid())
        return m_tint;
    return TrovaraColors::primaryText(this);
}

void TrovaraButton::timerEvent(QTimerEvent *event)
{
    // Other timers of the base class must still reach it.
    if (event->timerId() == m_spinTimer) {
        m_spinStep = (m_spinStep + 1) % 12;
        update();
        return;
    }
    QAbstractButton::timerEvent(event);
}

void TrovaraButton::paintEvent(QPaintEvent *)
{
    using namespace TrovaraColors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);

    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = TrovaraStyle::continuousRoundedRect(frame, m_size == Size::Large ? 8 : 6);
    if (m_kind == Kind::Prominent) {
        QColor fill = accent();
        if (isDown())
            fill = fill.darker(115);
        p.fillPath(shape, fill);
    } else if (m_kind == Kind::Bordered) {
        QColor fill = m_tint.isValid() ? withAlpha(m_tint, 0.12) : withAlpha(primaryText(this), isDark(this) ? 0.14 : 0.07);
        if (isDown())
            fill = withAlpha(fill, 1.8);
        p.fillPath(shape, fill);
    } else if (isDown()) {
        p.fillPath(shape, withAlpha(primaryText(this), 0.06));
    }
    if (hasFocus())
        TrovaraStyle::paintFocusRing(p, QRectF(rect()), m_size == Size::Large ? 8 : 6, this, m_kind == Kind::Prominent);

    const QColor color = labelColor();
    // The spinner replaces symbol and text, but sizeHint() ignores the busy state, so the button
    // keeps its size. At heights 28 and 34 the spinner is 16 across; it shrinks only below a
    // height of 26.
    if (m_busy) {
        paintSpinner(p, QRectF(rect()).center(), std::min(height() - 10, 16), color);
        return;
    }

    const QFont f = labelFont();
    p.setFont(f);
    const QFontMetrics fm(f);
    const int symbolSide = fm.height();
    const int textWidth = fm.horizontalAdvance(text());
    const bool leading = !m_symbol.isEmpty() || m_spinsSymbol;
    // The same sum as in sizeHint(), without the padding. For the hinted width of 96 the content
    // is 72, so it starts at 12, which is the padding.
    const int contentWidth = textWidth + (leading ? symbolSide + (text().isEmpty() ? 0 : kSymbolGap) : 0);
    qreal x = (width() - contentWidth) / 2.0;
    // The spinner takes the symbol's place and the same room, so a symbol that is set is not drawn
    // meanwhile.
    if (m_spinsSymbol) {
        paintSpinner(p, QPointF(x + symbolSide / 2.0, height() / 2.0), symbolSide, color);
        x += symbolSide + kSymbolGap;
    } else if (!m_symbol.isEmpty()) {
        const QPixmap pixmap = TrovaraStyle::symbol(m_symbol, color, symbolSide, devicePixelRatioF());
        p.drawPixmap(QPointF(x, (height() - symbolSide) / 2.0), pixmap);
        x += symbolSide + kSymbolGap;
    }
    p.setPen(color);
    p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void TrovaraButton::keyPressEvent(QKeyEvent *event)
{
    // The base class sees the key only when pressOnReturn() has not taken it.
    if (!pressOnReturn(this, event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace trovara
