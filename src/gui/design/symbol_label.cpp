/*
 * Lays out a symbol and a text in a row and keeps both in one colour. The symbol view is given the
 * colour function itself, but the text label takes a fixed colour through its palette, so
 * applyColor() works that out and changeEvent() repeats it when this widget's palette or parent
 * changes.
 */
#include "gui/design/symbol_label.h"

#include "gui/design/trovara_symbol_view.h"

#include <QEvent>
#include <QHBoxLayout>

namespace trovara {

using namespace TrovaraColors;

SymbolLabel::SymbolLabel(const QString &symbol, const QString &text, const QFont &font, PaletteColor color,
                         QWidget *parent)
    : QWidget(parent)
    , m_color(color ? std::move(color) : PaletteColor(&primaryText))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // An ascent of 12 gives a square of 14.
    const int side = QFontMetrics(font).ascent() + 2;
    m_symbol = new TrovaraSymbolView(symbol, side, m_color, this);
    m_symbol->setFixedSize(side, side);
    m_label = new QLabel(text, this);
    m_label->setFont(font);
    m_label->setTextFormat(Qt::PlainText);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1);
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

void SymbolLabel::setColor(PaletteColor color)
{
    m_color = std::move(color);
    m_symbol->setColor(m_color);
    applyColor();
}

void SymbolLabel::applyColor()
{
    // Starting from the label's own palette replaces the text colour alone. The change event goes
    // to the label, so changeEvent() here is not entered again.
    QPalette p = m_label->palette();
    p.setColor(QPalette::WindowText, m_color(this));
    m_label->setPalette(p);
}

void SymbolLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colour may follow the window's night palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColor();
}

} // namespace trovara
