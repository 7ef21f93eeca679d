/*
 * Builds the figures and frames the dashboard page is made of, and picks accent colours by the
 * widget's light or dark palette. The counter cards leave their text to child labels in a layout,
 * while the metric tile measures and paints its own, so its size hint and its painting must agree
 * on fonts, gaps and padding. Numbers are turned into text by one shared formatter and can be read
 * back as shown. A frame paints within its own bounds, and its shadow is a static call for the
 * widget beneath it to make.
 */
#include "gui/dashboard/dashboard_cards.h"

#include "gui/design/trovara_icon_tile.h"
#include "gui/design/trovara_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace trovara {

namespace {

constexpr qreal kCardRadius = 18;
constexpr qreal kTileRadius = 10;
constexpr int kTilePadding = 10;

QFont roundedBold(qreal size)
{
    return TrovaraStyle::systemFont(size, QFont::Bold);
}

QString digits(qint64 value)
{
    // Plain decimal digits: no grouping, whatever the locale.
    return QString::number(value);
}

} // namespace

QColor DashboardColors::purple(const QWidget *w)
{
    return TrovaraColors::isDark(w) ? QColor(191, 90, 242) : QColor(175, 82, 222);
}

QColor DashboardColors::teal(const QWidget *w)
{
    return TrovaraColors::isDark(w) ? QColor(64, 203, 224) : QColor(48, 176, 199);
}

QColor DashboardColors::indigo(const QWidget *w)
{
    return TrovaraColors::isDark(w) ? QColor(94, 92, 230) : QColor(88, 86, 214);
}

// ---- stat card

TrovaraStatCard::TrovaraStatCard(const QString &title, qint64 value, const QString &icon, const QColor &tint,
                                 const QString &caption, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The icon has stretch 0 and the text column stretch 1, so spare width goes to the texts and
    // the wrapping labels follow the card's width.
    row->addWidget(new TrovaraIconTile(icon, tint, 45, 22.5, 19, TrovaraIconTile::Fill::Gradient, this), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_title = new QLabel(title, this);
    m_title->setFont(TrovaraStyle::systemFont(TrovaraStyle::footnote().pixelSize(), QFont::DemiBold));
    // A palette role instead of a fixed colour, so the label follows a switch between light and
    // dark without being told.
    m_title->setForegroundRole(QPalette::PlaceholderText);
    m_title->setWordWrap(true);
    m_value = new QLabel(digits(value), this);
    m_value->setFont(roundedBold(27));
    auto *captionLabel = new QLabel(caption, this);
    captionLabel->setFont(TrovaraStyle::footnote());
    captionLabel->setForegroundRole(QPalette::PlaceholderText);
    captionLabel->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_value);
    texts->addWidget(captionLabel);
    row->addLayout(texts, 1);
}

void TrovaraStatCard::setValue(qint64 value)
{
    m_value->setText(digits(value));
}

QString TrovaraStatCard::valueText() const
{
    return m_value->text();
}

QString TrovaraStatCard::title() const
{
    return m_title->text();
}

TrovaraDuplicateCard::TrovaraDuplicateCard(qint64 count, QWidget *parent)
    : TrovaraStatCard(QStringLiteral("Duplikat"), count, QStringLiteral("doc.on.doc.fill"), QColor(255, 149, 0),
                      QStringLiteral("Hari ini"), parent)
{
}

// ---- found-by metric

LumoraFoundByMetric::LumoraFoundByMetric(const QString &title, qint64 value, const QString &icon, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_icon(icon)
    , m_value(value)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
}

void LumoraFoundByMetric::setValue(qint64 value)
{
    // An unchanged value costs no repaint. A new one asks for a repaint but no new layout: the
    // height does not depend on the number, and paintEvent() elides a number that is too wide.
    if (value == m_value)
        return;
    m_value = value;
    update();
}

QString LumoraFoundByMetric::valueText() const
{
    return digits(m_value);
}

QSize LumoraFoundByMetric::sizeHint() const
{
    const QFontMetrics symbol(TrovaraStyle::footnote());
    const QFontMetrics number(roundedBold(19));
    const QFontMetrics title(TrovaraStyle::footnote());
    // Three lines with gaps of 5 between them, plus the padding above and below: line heights of
    // 16, 24 and 16 would give 16 + 5 + 24 + 5 + 16 + 20 = 86. paintEvent() walks down by the same
    // steps, so a change here has to be made there as well.
    const int height = symbol.height() + 5 + number.height() + 5 + title.height() + 2 * kTilePadding;
    return {std::max(title.horizontalAdvance(m_title), number.horizontalAdvance(valueText())) + 2 * kTilePadding, height};
}

QSize LumoraFoundByMetric::minimumSizeHint() const
{
    // Leaves 40 pixels for text at the narrowest; number and title are elided to whatever width
    // there is. The height cannot shrink, since the three lines are needed at any width.
    return {2 * kTilePadding + 40, sizeHint().height()};
}

void LumoraFoundByMetric::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(TrovaraStyle::continuousRoundedRect(rect(), kTileRadius),
               TrovaraColors::withAlpha(TrovaraColors::quaternary(this), 0.7));
    const QRect inner = rect().adjusted(kTilePadding, kTilePadding, -kTilePadding, -kTilePadding);
    const QFont footnote = TrovaraStyle::footnote();
    const QFontMetrics fm(footnote);
    const QPixmap symbol =
        TrovaraStyle::symbol(m_icon, TrovaraColors::systemBlue(this), fm.capHeight() + 4, devicePixelRatioF());
    // Centres the symbol in the first text line. The device-independent size is used because the
    // pixmap may hold more pixels than it covers on a high-density screen.
    p.drawPixmap(QPointF(inner.left(), inner.top() + (fm.height() - symbol.deviceIndependentSize().height()) / 2), symbol);
    int y = inner.top() + fm.height() + 5;
    const QFont numberFont = roundedBold(19);
    const QFontMetrics nm(numberFont);
    p.setFont(numberFont);
    p.setPen(TrovaraColors::primaryText(this));
    p.drawText(QRect(inner.left(), y, inner.width(), nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nm.elidedText(valueText(), Qt::ElideRight, inner.width()));
    y += nm.height() + 5;
    p.setFont(footnote);
    p.setPen(TrovaraColors::secondaryText(this));
    p.drawText(QRect(inner.left(), y, inner.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(m_title, Qt::ElideRight, inner.width()));
}

// ---- card frame

TrovaraDashboardCard::TrovaraDashboardCard(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    // The layout makes the content a child of this card, so the card deletes it and m_content is a
    // plain pointer to it.
    layout->addWidget(content);
}

void TrovaraDashboardCard::paintShadow(QPainter &painter, const QRectF &rect)
{
    // The alpha comes to int(255 * 0.055) = 14 of 255. The shadow is 5 pixels lower than the card.
    TrovaraStyle::paintSoftShadow(painter, rect, kCardRadius, QColor(0, 0, 0, int(255 * 0.055)), 13, QPointF(0, 5));
}

void TrovaraDashboardCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel because the pen of width 1 is centred on the path: on a card 300
    // wide the path runs from 0.5 to 299.5 and the stroke covers 0 to 300, so no edge is cut off.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = TrovaraStyle::continuousRoundedRect(shape, kCardRadius);
    p.fillPath(path, TrovaraColors::regularMaterial(this));
    QColor outline = Qt::white;
    outline.setAlphaF(TrovaraColors::isDark(this) ? 0.12f : 0.65f);
    p.setPen(QPen(outline, 1));
    p.drawPath(path);
}

} // namespace trovara
