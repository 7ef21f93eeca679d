#pragma once

#include <QAbstractButton>
#include <QKeyEvent>

namespace trovara {

// Return and Enter press a focused button as Space does: a keyboard user reaches for either, and
// Qt's plain buttons answer only to Space. True when the key was taken.
inline bool pressOnReturn(QAbstractButton *button, QKeyEvent *event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!returnKey || (event->modifiers() & ~Qt::KeypadModifier) || event->isAutoRepeat() || !button->isEnabled())
        return false;
    event->accept();
    button->click();
    return true;
}

} // namespace trovara
