#include "gui/design/elided_label.h"

#include <QPainter>

namespace trovara {

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    updateToolTip();
    update();
}

void ElidedLabel::setElideAtWords(bool atWords)
{
    m_atWords = atWords;
    update();
}

QString ElidedLabel::shownText() const
{
    const QString whole = text();
    const QString cut = fontMetrics().elidedText(whole, m_mode, contentsRect().width());
    if (!m_atWords || m_mode != Qt::ElideRight || cut == whole || cut.isEmpty())
        return cut;
    // Back to the space before the word the cut fell into; a word that is itself too long is cut.
    const qsizetype kept = cut.size() - 1;
    const qsizetype space = whole.lastIndexOf(QLatin1Char(' '), kept);
    if (space <= 0)
        return cut;
    QString words = whole.left(space);
    while (!words.isEmpty() && QStringLiteral(" ,.;:").contains(words.back()))
        words.chop(1);
    return words.isEmpty() ? cut : words + QChar(0x2026);
}

bool ElidedLabel::isElided() const
{
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for a few letters and the ellipsis; the layout decides the rest.
    return {fontMetrics().horizontalAdvance(QStringLiteral("Mmm…")), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    const QRect box = contentsRect();
    // Also reached after QLabel::setText through a base pointer.
    updateToolTip();
    p.drawText(box, int(alignment()) | Qt::TextSingleLine, shownText());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::setText(const QString &text)
{
    QLabel::setText(text);
    updateToolTip();
}

void ElidedLabel::updateToolTip()
{
    const QString tip = isElided() ? text() : QString();
    if (toolTip() != tip)
        QLabel::setToolTip(tip);
}

} // namespace trovara
