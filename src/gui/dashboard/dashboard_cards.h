#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace trovara {

// The home dashboard's own colours where the platform set has none (purple, teal, indigo); each
// follows the light or dark palette of the widget it is asked for.
namespace DashboardColors {
QColor purple(const QWidget *widget);
QColor teal(const QWidget *widget);
QColor indigo(const QWidget *widget);
} // namespace DashboardColors

// A counter of today: an icon disc in the tint's gradient, then the title, the number (plain
// digits) and a caption. No background of its own: it lies on the page.
class TrovaraStatCard : public QWidget
{
    Q_OBJECT
public:
    TrovaraStatCard(const QString &title, qint64 value, const QString &icon, const QColor &tint, const QString &caption,
                    QWidget *parent = nullptr);
    void setValue(qint64 value);
    QString valueText() const;
    QString title() const;

private:
    QLabel *m_title;
    QLabel *m_value;
};

// The stat card for today's duplicates.
class TrovaraDuplicateCard : public TrovaraStatCard
{
    Q_OBJECT
public:
    explicit TrovaraDuplicateCard(qint64 count, QWidget *parent = nullptr);
};

// One found-by figure: symbol, number and a one-line title on a soft rounded tile that takes the
// width it is offered.
class LumoraFoundByMetric : public QWidget
{
    Q_OBJECT
public:
    LumoraFoundByMetric(const QString &title, qint64 value, const QString &icon, QWidget *parent = nullptr);
    void setValue(qint64 value);
    QString valueText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_icon;
    qint64 m_value;
};

// The frame of the recap and activity cards: content inset 16, a frosted rounded rectangle with a
// light outline. Its soft shadow reaches outside the card, so the page draws it (paintShadow).
class TrovaraDashboardCard : public QWidget
{
    Q_OBJECT
public:
    explicit TrovaraDashboardCard(QWidget *content, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }
    // Draws the shadow of a card lying at `rect` in the painter's coordinates.
    static void paintShadow(QPainter &painter, const QRectF &rect);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content;
};

} // namespace trovara
