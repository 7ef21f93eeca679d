#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace trovara {

class TrovaraSymbolView;

// The colour of a part of the bib screens, asked of the widget's palette each time it is applied,
// so day and night mode both read right.
using BIBColor = std::function<QColor(const QWidget *)>;

// A card of the bib screens: continuous corners, the regular material (or another fill) and a
// one-pixel quaternary outline.
class BIBCardPanel : public QFrame
{
    Q_OBJECT
public:
    explicit BIBCardPanel(qreal radius = 16, QWidget *parent = nullptr);
    void setFill(BIBColor fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    BIBColor m_fill;
};

// A text label whose colour follows the palette (the primary text colour when none is given).
class BIBLabel : public QLabel
{
    Q_OBJECT
public:
    BIBLabel(const QString &text, const QFont &font, BIBColor color = {}, QWidget *parent = nullptr);
    void setColor(BIBColor color);
    // Wraps over as many lines as the width needs.
    BIBLabel *wrapping();
    // A wrapping label asks for one line at least: its height follows the width it is given, not
    // the narrow width a minimum would assume.
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColor();
    BIBColor m_color;
};

// A symbol beside a text in one colour.
class BIBSymbolLabel : public QWidget
{
    Q_OBJECT
public:
    BIBSymbolLabel(const QString &symbol, const QString &text, const QFont &font, BIBColor color = {},
                   QWidget *parent = nullptr);
    BIBLabel *label() const { return m_label; }
    TrovaraSymbolView *symbolView() const { return m_symbol; }
    QString text() const;
    void setText(const QString &text);
    void setSymbol(const QString &symbol);
    void setColor(BIBColor color);

private:
    TrovaraSymbolView *m_symbol;
    BIBLabel *m_label;
};

// A capsule behind a symbol and a text, both in the capsule's colour; the fill is that colour faint.
class BIBCapsule : public BIBSymbolLabel
{
    Q_OBJECT
public:
    BIBCapsule(const QString &symbol, const QString &text, const QFont &font, BIBColor color, qreal fillOpacity,
               QWidget *parent = nullptr);
    void setCapsuleColor(BIBColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BIBColor m_capsuleColor;
    qreal m_fillOpacity;
};

// A small spinning indicator, turning only while shown.
class BIBSpinner : public QWidget
{
    Q_OBJECT
public:
    explicit BIBSpinner(int side = 14, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_side;
    int m_timer = 0;
    int m_step = 0;
};

// One choice of the screen's search mode switch: the label with its symbol, blue on faint blue with
// a blue outline when chosen, the primary colour on faint grey otherwise.
class BIBModeButton : public QAbstractButton
{
    Q_OBJECT
public:
    BIBModeButton(const QString &text, const QString &symbol, QWidget *parent = nullptr);
    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    bool m_chosen = false;
};

// Colours and fonts of the bib screens.
namespace BIBLook {
QColor secondary(const QWidget *widget);
QColor tertiary(const QWidget *widget);
QColor orangeOrSecondary(const QWidget *widget, bool orange);
// A bold rounded face at a pixel size (the system's own where it has no rounded one).
QFont rounded(qreal pixelSize, QFont::Weight weight);
QFont smallestCaption();
QFont weighted(QFont font, QFont::Weight weight);
// A focus ring around a control reached by the keyboard.
void paintFocusRing(QPainter &painter, const QWidget *widget, const QRectF &rect, qreal radius);
} // namespace BIBLook

} // namespace trovara
