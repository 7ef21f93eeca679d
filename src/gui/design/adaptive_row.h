#pragma once

#include <QBoxLayout>
#include <QWidget>

namespace trovara {

// A row of widgets that becomes a column when its width cannot hold them side by side at their
// natural widths, so a narrow window wraps a card's controls instead of cutting them off. In a
// column a widget added with a stretch takes the whole width; the others stand at the leading edge.
class AdaptiveRow : public QWidget
{
    Q_OBJECT
public:
    AdaptiveRow(int rowSpacing, int columnSpacing, QWidget *parent = nullptr);

    void addWidget(QWidget *widget, int stretch = 0, Qt::Alignment rowAlignment = {});
    // Space that only the row arrangement has (a flexible gap between two groups).
    void addStretch(int stretch = 1);

    bool isRow() const { return m_layout->direction() == QBoxLayout::LeftToRight; }
    // The narrowest width at which the widgets still lie side by side.
    int rowWidth() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // After switching between the row and the column.
    void arrangementChanged(bool row);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void arrange(int width);

    // The widgets lie on a body of their own: a layout on the row itself would answer the
    // parent's height-for-width questions in its place.
    QWidget *m_body;
    QBoxLayout *m_layout;
    int m_rowSpacing;
    int m_columnSpacing;
    QList<QWidget *> m_widgets;
    QList<Qt::Alignment> m_alignments;
    QList<int> m_stretches;
};

} // namespace trovara
