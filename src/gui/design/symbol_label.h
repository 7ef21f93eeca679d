#pragma once

#include "gui/design/trovara_style.h"

#include <QLabel>
#include <QWidget>

namespace trovara {

class TrovaraSymbolView;

// A symbol and a text side by side, as a label with an icon. The symbol is as tall as the font's
// capitals and the text and symbol share one colour, asked of the palette on every paint (the
// primary text colour when none is given). The text is plain and one line unless the caller
// turns on word wrap through label().
class SymbolLabel : public QWidget
{
    Q_OBJECT
public:
    SymbolLabel(const QString &symbol, const QString &text, const QFont &font, PaletteColor color = {},
                QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }
    QString text() const { return m_label->text(); }
    QString symbol() const;
    void setText(const QString &text);
    void setSymbol(const QString &symbol);
    void setColor(PaletteColor color);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColor();

    TrovaraSymbolView *m_symbol;
    QLabel *m_label;
    PaletteColor m_color;
};

} // namespace trovara
