#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace trovara {

// A segmented control: one segment per entry, each a text with an optional symbol, the chosen one
// raised on a light tile. A click or, with keyboard focus, the left and right arrow keys choose a
// segment and emit activated(); setCurrentIndex() only redraws. Titles too long for their segment
// are shortened with an ellipsis and the full title shows as the tooltip.
class SegmentedPicker : public QWidget
{
    Q_OBJECT
public:
    struct Segment
    {
        QString title;
        QString symbol;
    };

    explicit SegmentedPicker(QList<Segment> segments, QWidget *parent = nullptr);

    int currentIndex() const { return m_current; }
    // Does not emit.
    void setCurrentIndex(int index);
    const QList<Segment> &segments() const { return m_segments; }
    // As a click on the segment would.
    void choose(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void activated(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QRectF segmentRect(int index) const;

    QList<Segment> m_segments;
    int m_current = 0;
};

} // namespace trovara
