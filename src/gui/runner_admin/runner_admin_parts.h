#pragma once

#include "gui/design/trovara_button.h"
#include "gui/design/trovara_symbol_view.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QButtonGroup;
class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;

namespace trovara {

// The small pieces every admin console screen is built from.
namespace RunnerAdminParts {

using Tone = std::function<QColor(const QWidget *)>;

// Registers the console's own symbols beside the design set; every top-level admin widget calls it.
void ensureSymbols();

// A one-line text field in the body font, tall enough to read, following the palette.
QLineEdit *lineField(const QString &text, const QString &placeholder, QWidget *parent);

QFont title3();
QFont caption2();
QFont monospaced(QFont font);
QFont weighted(QFont font, QFont::Weight weight);

// Plain text (portal texts are never read as markup), wrapping unless told otherwise.
QLabel *text(const QString &text, const QFont &font, QWidget *parent, bool secondary = false, bool wraps = true);
// "/slug", whole: in a narrow column it wraps at the slug's hyphens, never right after the "/".
QLabel *slugText(const QString &slug, const QFont &font, QWidget *parent);
// A label in a colour that follows the palette (night mode), e.g. red for an error line.
QLabel *tonedText(const QString &text, const QFont &font, Tone tone, QWidget *parent);
void setTone(QLabel *label, Tone tone);

QVBoxLayout *column(int spacing, int margin = 0);
QHBoxLayout *row(int spacing, int margin = 0);
// Adds a wrapping paragraph centred in `into`, at most `maxWidth` wide and as tall as its lines.
void addCentredParagraph(QBoxLayout *into, QLabel *paragraph, int maxWidth);

// A labelled field: the label in semibold subheadline above the control.
QWidget *field(const QString &label, QWidget *control, QWidget *parent, int spacing = 5);

// "Judul" over "/slug" in a band on the thin material; shared by the event sheets.
QWidget *sheetHeader(const QString &title, const QString &subtitle, QWidget *parent);

// The centred box shown in place of an empty list.
QWidget *emptyState(const QString &message, const QString &icon, QWidget *parent);

// A bordered or prominent button; a tint of none keeps the button's own colours.
TrovaraButton *button(const QString &text, const QString &symbol, TrovaraButton::Kind kind, QWidget *parent,
                      const QColor &tint = QColor());

} // namespace RunnerAdminParts

// A rounded card on the regular material with a hairline outline, holding one layout.
class RunnerAdminMaterialCard : public QWidget
{
    Q_OBJECT
public:
    RunnerAdminMaterialCard(qreal radius, int padding, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
};

// A text on a capsule filled with its own colour at 12 %.
class RunnerAdminBadge : public QWidget
{
    Q_OBJECT
public:
    RunnerAdminBadge(const QString &text, const QFont &font, RunnerAdminParts::Tone tone, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QColor color() const { return m_tone(this); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    RunnerAdminParts::Tone m_tone;
};

// A row of exclusive segments, each with a value; reports the chosen value.
class RunnerAdminSegments : public QWidget
{
    Q_OBJECT
public:
    RunnerAdminSegments(const QList<QPair<QString, QString>> &labelsAndValues, QWidget *parent = nullptr);

    QString value() const { return m_value; }
    // A value outside the segments checks none.
    void setValue(const QString &value);
    QAbstractButton *segment(const QString &value) const;

Q_SIGNALS:
    void chosen(const QString &value);

private:
    QButtonGroup *m_group;
    QList<QString> m_values;
    QString m_value;
};

} // namespace trovara
