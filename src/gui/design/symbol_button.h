#pragma once

#include "gui/design/trovara_style.h"

#include <QAbstractButton>

namespace trovara {

// A borderless button that shows only a symbol of `size` pixels (on a square 6 larger), dimmed while
// pressed and faded when disabled, with a focus ring when reached by the keyboard. Give it a
// tooltip and an accessible name: it has no text of its own.
class SymbolButton : public QAbstractButton
{
    Q_OBJECT
public:
    SymbolButton(const QString &symbol, int size, PaletteColor color, QWidget *parent = nullptr);

    const QString &symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_symbol;
    int m_size;
    PaletteColor m_color;
};

} // namespace trovara
