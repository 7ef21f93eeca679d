#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace trovara {

class TrovaraSymbolView;

// Small controls of the upload and queue screens. Colours are functions of the widget so they
// follow the light or dark palette on every paint.
using PaletteColor = std::function<QColor(const QWidget *)>;

// A symbol and a text side by side, as a label with an icon.
class SymbolLabel : public QWidget
{
    Q_OBJECT
public:
    SymbolLabel(const QString &symbol, const QString &text, const QFont &font, PaletteColor color = {},
                QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }
    QString text() const { return m_label->text(); }
    QString symbol() const;
    void setText(const QString &text);
    void setSymbol(const QString &symbol);
    void setColor(PaletteColor color);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColor();

    TrovaraSymbolView *m_symbol;
    QLabel *m_label;
    PaletteColor m_color;
};

// A rounded area with a fill and an optional hairline, behind the widgets laid out on it.
class RoundedPanel : public QWidget
{
    Q_OBJECT
public:
    RoundedPanel(qreal radius, PaletteColor fill, PaletteColor stroke = {}, QWidget *parent = nullptr);

    void setFill(PaletteColor fill);
    void setStroke(PaletteColor stroke, qreal width = 1);
    void setShadow(qreal opacity, qreal radius, qreal dy);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    PaletteColor m_fill;
    PaletteColor m_stroke;
    qreal m_strokeWidth = 1;
    qreal m_shadowOpacity = 0;
    qreal m_shadowRadius = 0;
    qreal m_shadowDy = 0;
};

// A segmented control: one segment per entry, each a text with an optional symbol.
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

private:
    QRectF segmentRect(int index) const;

    QList<Segment> m_segments;
    int m_current = 0;
};

// An on/off switch with its label (and optional symbol) in front of it.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(const QString &text, const QString &symbol = QString(), QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};

// A thin rounded progress bar.
class LinearProgress : public QWidget
{
    Q_OBJECT
public:
    explicit LinearProgress(QWidget *parent = nullptr);

    double value() const { return m_value; }
    void setValue(double fraction);
    void setTint(PaletteColor tint);

    // Paints the bar in `rect`; used by list delegates too.
    static void paint(QPainter &painter, const QRectF &rect, double fraction, const QColor &track, const QColor &fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value = 0;
    PaletteColor m_tint;
};

// A filled circle.
class StatusDot : public QWidget
{
    Q_OBJECT
public:
    StatusDot(int diameter, PaletteColor color, QWidget *parent = nullptr);
    void setColor(PaletteColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaletteColor m_color;
};

// A one-pixel line, optionally indented at the leading edge.
class Divider : public QWidget
{
    Q_OBJECT
public:
    explicit Divider(int leadingIndent = 0, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_indent;
};

// A borderless button that shows only a symbol.
class SymbolButton : public QAbstractButton
{
    Q_OBJECT
public:
    SymbolButton(const QString &symbol, int size, PaletteColor color, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_size;
    PaletteColor m_color;
};

// A text button drawn as a link.
class LinkButton : public QAbstractButton
{
    Q_OBJECT
public:
    LinkButton(const QString &text, const QString &symbol = QString(), const QFont &font = QFont(),
               QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};

// The upload screen's placeholder for an empty list.
class UploadEmptyStateView : public QWidget
{
    Q_OBJECT
public:
    UploadEmptyStateView(const QString &title, const QString &systemImage, const QString &message,
                         QWidget *parent = nullptr);

    QString title() const { return m_title->text(); }
    QString message() const { return m_message->text(); }

private:
    QLabel *m_title;
    QLabel *m_message;
};

// The queue screen's placeholder: a symbol on a tile, a title and a message.
class QueueEmptyStateView : public QWidget
{
    Q_OBJECT
public:
    explicit QueueEmptyStateView(QWidget *parent = nullptr);

    void set(const QString &title, const QString &systemImage, const QString &message);
    QString title() const { return m_title->text(); }
    QString systemImage() const;
    QString message() const { return m_message->text(); }

private:
    TrovaraSymbolView *m_symbol;
    QLabel *m_title;
    QLabel *m_message;
};

// Layout helpers.
QHBoxLayout *makeRow(int spacing);
// The secondary text colour as a palette function.
QColor secondaryColor(const QWidget *widget);

} // namespace trovara
