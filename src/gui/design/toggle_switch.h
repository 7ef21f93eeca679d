#pragma once

#include <QAbstractButton>

class QPainter;

namespace trovara {

// An on/off switch with its label (and an optional leading symbol) in front of it, the track at
// the trailing edge. It is a checkable button: toggled() reports changes, Space flips it when it
// has keyboard focus, and a label too long for the width wraps onto a second line.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(const QString &text, const QString &symbol = QString(), QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The track (38 × 22 at `topLeft`) and its knob, as the switch draws them; for switches whose
    // label lies elsewhere.
    static void paintTrack(QPainter &painter, QPointF topLeft, bool checked, const QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int textWidth(int width) const;
    int symbolWidth() const;

    QString m_symbol;
};

} // namespace trovara
