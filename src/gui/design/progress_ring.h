#pragma once

#include <QWidget>

class QLabel;

namespace trovara {

// The queue's progress ring: a grey track and an arc in blue, cyan and teal from the top,
// clockwise, with the percentage and the number of finished files in its hole. The texts are
// sized to keep clear of the track, whatever the font's widths.
class ProgressRing : public QWidget
{
    Q_OBJECT
public:
    static constexpr int side = 118;
    static constexpr int lineWidth = 11;

    explicit ProgressRing(QWidget *parent = nullptr);

    void set(double progress, int percent, int completed);
    QLabel *percentLabel() const { return m_percent; }
    QLabel *doneLabel() const { return m_done; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void arrange();

    QLabel *m_percent;
    QLabel *m_done;
    double m_progress = -1;
    int m_percentValue = -1;
    int m_completed = -1;
};

} // namespace trovara
