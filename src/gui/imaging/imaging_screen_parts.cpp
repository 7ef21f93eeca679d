/*
 * Builds the widgets the imaging screens are put together from and turns a finished page into
 * scrolling content. The card and switch builders return widgets without a parent, so the caller
 * has to place them. The page installer searches the page's children once, so it has to run after
 * the sliders and combo boxes are in; later ones get no wheel filter.
 */
#include "gui/imaging/imaging_screen_parts.h"

#include "gui/design/adaptive_row.h"
#include "gui/design/rounded_panel.h"
#include "gui/design/toggle_switch.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_page_background.h"

#include <QAbstractSlider>
#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace trovara::ImagingScreenParts {

QWidget *card(QWidget *content, int padding, qreal radius)
{
    // In the dark scheme the window colour is the page's own, so a faint edge keeps the card apart.
    auto *panel = new RoundedPanel(
        radius, [](const QWidget *w) { return TrovaraColors::withAlpha(TrovaraColors::windowBackground(w), 0.72); },
        [](const QWidget *w) {
            return TrovaraColors::isDark(w) ? TrovaraColors::withAlpha(Qt::white, 0.1) : QColor(Qt::transparent);
        });
    auto *column = makeColumn(0, panel);
    column->setContentsMargins(padding, padding, padding, padding);
    column->addWidget(content);
    return panel;
}

QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

QWidget *switchControl(ToggleSwitch *toggle, const QString &note)
{
    auto *box = new QWidget;
    auto *column = makeColumn(6, box);
    column->addWidget(toggle);
    auto *label = makeTrovaraLabel(note, TrovaraStyle::footnote(), box, true);
    label->setWordWrap(true);
    column->addWidget(label);
    return box;
}

AdaptiveRow *switchPair(QWidget *first, QWidget *second, QWidget *parent)
{
    auto *row = new AdaptiveRow(18, 14, parent);
    row->addWidget(first, 1);
    auto *rule = new QWidget;
    rule->setFixedSize(1, 72);
    rule->setAutoFillBackground(true);
    rule->setBackgroundRole(QPalette::Mid);
    row->addWidget(rule);
    row->addWidget(second, 1);
    // The line only makes sense between neighbours, so it hides while the pair is stacked. With
    // the rule as context, the connection ends when the rule is destroyed.
    QObject::connect(row, &AdaptiveRow::arrangementChanged, rule, [rule](bool isRow) { rule->setVisible(isRow); });
    return row;
}

namespace {

// Hands the wheel over an unfocused value control to the page, so that scrolling past a slider or
// pop-up never changes a setting on the way.
class WheelToPage : public QObject
{
public:
    WheelToPage(QScrollArea *scroll)
        : QObject(scroll)
        , m_scroll(scroll)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The cast is unchecked, so this filter may only be installed on widgets.
        if (event->type() != QEvent::Wheel || static_cast<QWidget *>(watched)->hasFocus())
            return false;
        // A scroll area takes wheel events through its viewport, so that is the receiver;
        // returning true then keeps the event from the control.
        QCoreApplication::sendEvent(m_scroll->viewport(), event);
        return true;
    }

private:
    QScrollArea *m_scroll;
};

} // namespace

void installScrollingPage(QWidget *screen, QWidget *page)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Cards wrap to the window; should one still be wider, it scrolls rather than being cut.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A permanent bar keeps the viewport width independent of the page height, so content does not
    // rewrap as a bar comes and goes.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    auto *wheel = new WheelToPage(scroll);
    for (QWidget *control : page->findChildren<QWidget *>()) {
        // Scroll bars are QAbstractSliders too, but keep their own wheel handling.
        const bool valueControl = (qobject_cast<QAbstractSlider *>(control) && !qobject_cast<QScrollBar *>(control))
                                  || qobject_cast<QComboBox *>(control);
        if (valueControl) {
            // Strong focus excludes focus by wheel. Otherwise the wheel could focus a control
            // before the filter runs, and the filter would then let the value change.
            control->setFocusPolicy(Qt::StrongFocus);
            control->installEventFilter(wheel);
        }
    }
    auto *outer = makeColumn(0, screen);
    outer->addWidget(new TrovaraPageBackground(scroll));
}

} // namespace trovara::ImagingScreenParts
