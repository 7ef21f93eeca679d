#pragma once

#include "gui/design/trovara_style.h"

#include <QAbstractButton>
#include <QWidget>

namespace trovara {

// A capsule behind a row of content: inset 12 × `vertical`, filled and optionally outlined.
class DashboardCapsule : public QWidget
{
    Q_OBJECT
public:
    DashboardCapsule(int vertical, PaletteColor fill, PaletteColor outline = {}, QWidget *parent = nullptr);
    void setFill(PaletteColor fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaletteColor m_fill;
    PaletteColor m_outline;
};

// The night-mode switch's track and knob alone; its label lies beside it.
class SwitchTrack : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SwitchTrack(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The wide start button: a blue-to-cyan band with a symbol, a title over a subtitle and a chevron,
// all in white.
class StartUploadButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit StartUploadButton(QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &subtitle);
    const QString &title() const { return m_title; }
    const QString &subtitle() const { return m_subtitle; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int textWidth(int width) const;
    QString m_title;
    QString m_subtitle;
};

// Today's counters in as many columns as fit: cells 190 to 290 wide, 14 apart, centred.
class StatsGrid : public QWidget
{
    Q_OBJECT
public:
    explicit StatsGrid(QWidget *parent = nullptr);
    void addCell(QWidget *cell);
    int columnsFor(int width) const;
    int columns() const { return columnsFor(width()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();
    QList<QWidget *> m_cells;
};

} // namespace trovara
