#pragma once

#include <QAbstractButton>
#include <QColor>

namespace trovara {

// A push button in the program's look: bordered (a light fill, text in the tint or the primary
// colour) or prominent (filled with the tint, white text), with an optional leading symbol.
class TrovaraButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Kind { Bordered, Prominent, Plain };
    enum class Size { Regular, Large };

    TrovaraButton(const QString &text, const QString &symbol = QString(), Kind kind = Kind::Bordered,
                  QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    void setControlSize(Size size);
    const QString &symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    // Invalid means the accent colour (prominent) or the primary text colour (bordered).
    void setTint(const QColor &tint);
    // The destructive role: red text and symbol on a bordered button.
    void setDestructive(bool destructive);
    // A small spinning indicator in place of the label.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // A small spinning indicator in front of the label, where the symbol would be.
    void setSpinsSymbol(bool spins);
    bool spinsSymbol() const { return m_spinsSymbol; }
    // The label spans the whole width instead of hugging its content.
    void setFillsWidth(bool fills);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void updateSpinTimer();
    void paintSpinner(QPainter &painter, QPointF centre, qreal side, const QColor &color) const;
    QColor accent() const;
    QColor labelColor() const;
    int controlHeight() const;
    QFont labelFont() const;

    QString m_symbol;
    Kind m_kind;
    Size m_size = Size::Regular;
    QColor m_tint;
    bool m_destructive = false;
    bool m_busy = false;
    bool m_spinsSymbol = false;
    bool m_fillsWidth = false;
    int m_spinTimer = 0;
    int m_spinStep = 0;
};

} // namespace trovara
