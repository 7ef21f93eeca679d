#pragma once

#include <QAbstractButton>
#include <QWidget>

namespace trovara {

// The destination field: a rounded box showing the chosen folder's name (shortened in the middle)
// and a chevron; the whole box opens the folder picker. A chosen destination fills the box with
// the text-background colour, the placeholder draws in the secondary colour.
class DestinationFieldButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit DestinationFieldButton(QWidget *parent = nullptr);

    void setDestination(const QString &name, bool chosen);
    bool isChosen() const { return m_chosen; }
    // Room kept at the trailing end for the clear button.
    void setTrailingInset(int inset);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_chosen = false;
    int m_trailingInset = 0;
};

// Two rows of a main and a side column, 38 points each with 12 between them. The side column takes
// 35 % of the width less the gap, kept between 100 and 140 points, and widens up to half the row
// when a side button's label needs more.
class DestinationControlBlock : public QWidget
{
    Q_OBJECT
public:
    DestinationControlBlock(QWidget *main1, QWidget *side1, QWidget *main2, QWidget *side2, QWidget *parent = nullptr);

    static int sideWidth(int width, int widestLabel = 0);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_main1;
    QWidget *m_side1;
    QWidget *m_main2;
    QWidget *m_side2;
};

} // namespace trovara
