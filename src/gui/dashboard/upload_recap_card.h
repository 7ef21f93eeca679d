#pragma once

#include "core/dashboard/dashboard_home_model.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QScrollArea;

namespace trovara {

// The finished upload runs as a table of six columns, at least 720 wide. The Canopy column, whose
// names are cut to one line anyway, gives up width first so the table fits its card; in a card
// narrower still the table scrolls sideways with every column whole.
class UploadRecapTable : public QWidget
{
    Q_OBJECT
public:
    explicit UploadRecapTable(QWidget *parent = nullptr);
    void setEntries(QList<UploadHistoryEntry> entries);
    // Narrows the Canopy column (not below its title) so the table fits a card `width` wide, or
    // leaves it whole where the table cannot fit.
    void fitTo(int width);
    // Where each column's text may go, in the table's coordinates.
    QList<QRect> columnBoxes() const;
    const QList<UploadHistoryEntry> &entries() const { return m_entries; }
    // The six texts of a row as shown (before any cut).
    static QStringList cells(const UploadHistoryEntry &entry);
    static const QStringList &titles();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int columnWidth(int column) const;
    int tableWidth() const;

    QList<UploadHistoryEntry> m_entries;
    int m_treeWidth;
};

// The upload recap: its period picker, an explanation of the period, and the table of the
// period's runs (or a line saying there are none).
class UploadRecapCard : public QWidget
{
    Q_OBJECT
public:
    explicit UploadRecapCard(QWidget *parent = nullptr);
    void showRuns(UploadHistoryRange range, const QList<UploadHistoryEntry> &runs);

    QComboBox *periodPicker() const { return m_picker; }
    QString explanation() const;
    // The line shown instead of the table, or empty while the table shows.
    QString emptyText() const;
    UploadRecapTable *table() const { return m_table; }
    QScrollArea *tableScroller() const { return m_scroller; }

    static QString explanationFor(UploadHistoryRange range);
    static QString emptyTextFor(UploadHistoryRange range);

Q_SIGNALS:
    void rangeChosen(UploadHistoryRange range);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitTable();

    QComboBox *m_picker;
    QLabel *m_explanation;
    QLabel *m_empty;
    QScrollArea *m_scroller;
    UploadRecapTable *m_table;
};

} // namespace trovara
