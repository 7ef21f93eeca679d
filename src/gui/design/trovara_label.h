#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace trovara {

// A plain-text label in `font`; a secondary one takes the palette's secondary text colour.
QLabel *makeTrovaraLabel(const QString &text, const QFont &font, QWidget *parent, bool secondary = false);
void setLabelColor(QLabel *label, const QColor &color);

} // namespace trovara
