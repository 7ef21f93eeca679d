#pragma once

#include <QLayout>
#include <QList>

namespace trovara {

// Lays its items in a row and wraps onto the next line when the width runs out, so a card's
// figures and buttons stay whole in a narrow console.
class RunnerAdminFlowLayout : public QLayout
{
public:
    RunnerAdminFlowLayout(int horizontalSpacing, int verticalSpacing, Qt::Alignment rowAlignment = Qt::AlignLeft);
    ~RunnerAdminFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_hSpacing;
    int m_vSpacing;
    Qt::Alignment m_rowAlignment;
};

} // namespace trovara
