/*
 * Builds and recolours labels through their font and palette.
 */
#include "gui/design/trovara_label.h"

#include <QLabel>

namespace trovara {

QLabel *makeTrovaraLabel(const QString &text, const QFont &font, QWidget *parent, bool secondary)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    // Without this the label would guess the format and could render text that looks like markup
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

void setLabelColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace trovara
