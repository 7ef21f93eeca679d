#pragma once

#include <QLayout>
#include <QList>

namespace trovara {

// Lays its items out in rows and starts the next row where the width runs out, so a card's chips,
// figures or buttons stay whole in a narrow window. Items keep their own widths, or, given a least
// column width, stand in as many equal columns as fit, filled row by row (never narrower than the
// widest item, so none is cut).
class FlowLayout : public QLayout
{
public:
    FlowLayout(int horizontalSpacing, int verticalSpacing, Qt::Alignment rowAlignment = Qt::AlignLeft,
               QWidget *parent = nullptr);
    ~FlowLayout() override;

    // 0 (the default) keeps the items' own widths.
    void setLeastColumnWidth(int width);
    // How many equal columns a width holds; 1 without a least column width.
    int columnsFor(int width) const;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int columnWidthFloor() const;
    int arrangeRows(const QRect &area, bool apply) const;
    int arrangeColumns(const QRect &area, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_hSpacing;
    int m_vSpacing;
    Qt::Alignment m_rowAlignment;
    int m_leastColumnWidth = 0;
};

} // namespace trovara
