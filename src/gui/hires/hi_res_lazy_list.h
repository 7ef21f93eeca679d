#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>

namespace trovara {

// A list of rows in a scroll view of bounded height that builds only the rows in view, plus a
// margin, and hands built rows on to other items as the list scrolls: hundreds of requests cost a
// screenful of rows, and only rows in view load their previews. Heights of rows seen are kept per
// item; items not seen yet count with the mean height of those that were. As tall as its rows up
// to the maximum; beyond that it scrolls.
class HiResLazyList : public QAbstractScrollArea
{
public:
    // Makes an empty row; fills a row with the item at an index of the current keys.
    using MakeRow = std::function<QWidget *(QWidget *parent)>;
    using BindRow = std::function<void(QWidget *row, int index)>;

    HiResLazyList(int maximumHeight, int spacing, MakeRow make, BindRow bind, QWidget *parent = nullptr);

    // Room left free after every row, on the side of the scroll bar.
    static constexpr int kTrailingInset = 4;

    // The items in order, one unique key each. The rows in view are filled again: their item may
    // have changed.
    void setKeys(const QStringList &keys);
    const QStringList &keys() const { return m_keys; }
    // The row showing `key`, or none while that item is out of view.
    QWidget *row(const QString &key) const { return m_bound.value(key); }
    // The built rows in list order.
    QList<QWidget *> rows() const;
    // Tab moves from this widget into the rows, in list order.
    void setTabPredecessor(QWidget *widget) { m_tabPredecessor = widget; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void layoutRows();
    // Places the rows of the current range; false when a measured height changed the offsets.
    bool placeRange(int width, int scroll);
    void recomputeOffsets();
    int estimatedHeight(int index) const;
    int measure(QWidget *row, int width) const;
    void release(const QString &key);
    void orderTabs();
    void revealFocus(QWidget *focused);

    int m_maximumHeight;
    int m_spacing;
    MakeRow m_make;
    BindRow m_bind;
    QStringList m_keys;
    // Measured heights at `m_measuredWidth`, by key.
    QHash<QString, int> m_heights;
    int m_measuredWidth = -1;
    qint64 m_measuredSum = 0;
    int m_measuredCount = 0;
    // Top of every row and the whole height, with measured or estimated heights.
    QList<int> m_tops;
    int m_total = 0;
    // What an item counts for while no row has been measured at this width.
    int m_estimate = 120;
    QHash<QString, QWidget *> m_bound;
    QList<QWidget *> m_spare;
    // Items whose row shows an older version of them.
    QSet<QString> m_stale;
    QStringList m_tabOrder;
    QPointer<QWidget> m_tabPredecessor;
    bool m_laying = false;
    int m_lastReportedHeight = -1;
};

} // namespace trovara
