#pragma once

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QSet>
#include <QStringList>
#include <QWidget>

// The controls under `root` that Tab never reaches: those without tab focus, and those missing from
// the window's focus chain. Scroll bars are left out; the page scrolls to the focused control.
inline QStringList controlsOutOfTabReach(QWidget *root)
{
    QSet<QWidget *> chain;
    for (QWidget *w = root->nextInFocusChain(); w && w != root && !chain.contains(w); w = w->nextInFocusChain())
        chain.insert(w);
    QStringList missing;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w)
                             || qobject_cast<QComboBox *>(w)
                             || (qobject_cast<QAbstractSlider *>(w) && !qobject_cast<QScrollBar *>(w))
                             || w->inherits("trovara::SegmentedPicker");
        if (!control || !w->isVisibleTo(root))
            continue;
        if (!(w->focusPolicy() & Qt::TabFocus) || !chain.contains(w)) {
            const auto *button = qobject_cast<QAbstractButton *>(w);
            missing.append(QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ')
                           + (button && !button->text().isEmpty() ? button->text() : w->accessibleName()));
        }
    }
    return missing;
}
