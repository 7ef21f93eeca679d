/*
 * Supplies the dashboard's capsule, switch, start button and counter grid, which lay out or paint
 * themselves by hand. Colours are asked for while painting, so they follow the palette of the
 * widget at that moment. The start button and the grid derive their height from their width, and
 * the layout relies on that answer matching what is later painted or arranged. For this reason
 * measuring and drawing repeat the same arithmetic and must be changed together.
 */
#include "gui/dashboard/dashboard_controls.h"

#include "gui/design/toggle_switch.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace trovara {

namespace {

constexpr int kCellMin = 190;
constexpr int kCellMax = 290;
constexpr int kCellGap = 14;

} // namespace

// ---- capsule

DashboardCapsule::DashboardCapsule(int vertical, PaletteColor fill, PaletteColor outline, QWidget *parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
    , m_outline(std::move(outline))
{
    // Callers add their content through layout() and one casts it to QHBoxLayout, so the kind of
    // layout installed here is part of what they depend on.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, vertical, 12, vertical);
    row->setSpacing(7);
    // The capsule never grows past its content's width, even when the row around it has space to
    // spare.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void DashboardCapsule::setFill(PaletteColor fill)
{
    m_fill = std::move(fill);
    update();
}

void DashboardCapsule::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height turns both ends into full rounds at any height.
    const QPainterPath path = TrovaraStyle::continuousRoundedRect(shape, shape.height() / 2);
    // Fill and outline may each be an empty function, which paints nothing; calling one unchecked
    // would throw. They get this widget as argument, so the colour matches its current palette.
    if (m_fill)
        p.fillPath(path, m_fill(this));
    if (m_outline) {
        p.setPen(QPen(m_outline(this), 1));
        p.drawPath(path);
    }
}

// ---- switch track

SwitchTrack::SwitchTrack(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize SwitchTrack::sizeHint() const
{
    return {44, 26};
}

void SwitchTrack::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The track is 38 wide and starts at 3, which leaves room at the sides for the focus ring:
    // widened by 2.5 it spans 0.5 to 43.5 of the 44 pixels in sizeHint(). The ring's radius of
    // 13.5 is the track's half height, 11, plus the same 2.5.
    const QRectF track(3, (height() - 22) / 2.0, 38, 22);
    ToggleSwitch::paintTrack(p, track.topLeft(), isChecked(), this);
    if (hasFocus())
        TrovaraStyle::paintFocusRing(p, track.adjusted(-2.5, -2.5, 2.5, 2.5), 13.5, this);
}

// ---- start button

StartUploadButton::StartUploadButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void StartUploadButton::setTexts(const QString &title, const QString &subtitle)
{
    // The page sets the texts again at each refresh, so equal ones must not cause a new layout.
    // When they differ, the geometry is announced as well, because a longer subtitle may wrap to
    // more lines and need a taller button.
    if (title == m_title && subtitle == m_subtitle)
        return;
    m_title = title;
    m_subtitle = subtitle;
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    updateGeometry();
    update();
}

int StartUploadButton::textWidth(int width) const
{
    // Insets, the symbol and its gap, the chevron and its gap.
    return std::max(80, width - 36 - 26 - 10 - 14 - 10);
}

int StartUploadButton::heightForWidth(int width) const
{
    const QFontMetrics title(TrovaraStyle::headline());
    const QFontMetrics subtitle(TrovaraStyle::footnote());
    // Lets the subtitle wrap in a box far taller than needed and takes the height it really used.
    // paintEvent() measures with the same width, font and flag; otherwise the lines could break
    // differently and the text would no longer fit.
    const int subtitleHeight =
        subtitle.boundingRect(QRect(0, 0, textWidth(width), 1000), Qt::TextWordWrap, m_subtitle).height();
    // 26 is the inset of 13 above and below; the second 26 is the symbol's height, which sets the
    // minimum when the texts are lower.
    return 26 + std::max(26, title.height() + 2 + subtitleHeight);
}

QSize StartUploadButton::sizeHint() const
{
    return {480, heightForWidth(480)};
}

QSize StartUploadButton::minimumSizeHint() const
{
    return {240, heightForWidth(240)};
}

void StartUploadButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = TrovaraStyle::continuousRoundedRect(rect(), 14);
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, TrovaraColors::systemBlue(this));
    gradient.setColorAt(1, TrovaraColors::systemCyan(this));
    p.fillPath(shape, gradient);
    if (isDown())
        p.fillPath(shape, QColor(0, 0, 0, 40));
    const QRect inner = rect().adjusted(18, 13, -18, -13);
    const QPixmap symbol = TrovaraStyle::symbol(QStringLiteral("arrow.up.to.line.circle.fill"), Qt::white, 26, devicePixelRatioF());
    // QRect::center() rounds down and counts the last pixel as inside, hence the + 1. With a top
    // of 13 and a height of 26 the centre is 25, and 25 - 13 + 1 = 13 puts the symbol exactly at
    // the top edge.
    p.drawPixmap(QPointF(inner.left(), inner.center().y() - 13 + 1), symbol);
    const QPixmap chevron = TrovaraStyle::symbol(QStringLiteral("chevron.right"), Qt::white, 14, devicePixelRatioF());
    p.drawPixmap(QPointF(inner.right() - 14, inner.center().y() - 7 + 1), chevron);

    const int textLeft = inner.left() + 26 + 10;
    const int width = textWidth(this->width());
    const QFont titleFont = TrovaraStyle::headline();
    const QFont subtitleFont = TrovaraStyle::footnote();
    const QFontMetrics titleMetrics(titleFont);
    const QRect subtitleBox = QFontMetrics(subtitleFont).boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, m_subtitle);
    const int blockHeight = titleMetrics.height() + 2 + subtitleBox.height();
    int y = inner.top() + (inner.height() - blockHeight) / 2;
    p.setPen(Qt::white);
    p.setFont(titleFont);
    p.drawText(QRect(textLeft, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(m_title, Qt::ElideRight, width));
    y += titleMetrics.height() + 2;
    p.setFont(subtitleFont);
    // Opacity applies to whatever is painted afterwards, so it is set back to 1 before the focus
    // ring.
    p.setOpacity(0.9);
    p.drawText(QRect(textLeft, y, width, subtitleBox.height()), Qt::AlignLeft | Qt::TextWordWrap, m_subtitle);
    p.setOpacity(1);
    if (hasFocus())
        TrovaraStyle::paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 13, this, true);
}

// ---- stats grid

StatsGrid::StatsGrid(QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void StatsGrid::addCell(QWidget *cell)
{
    // Takes ownership of the cell. setParent() also leaves it hidden until its parent is shown, so
    // cells are to be added before the grid appears.
    cell->setParent(this);
    m_cells.append(cell);
    arrange();
    updateGeometry();
}

int StatsGrid::columnsFor(int width) const
{
    // n cells have n - 1 gaps, so one gap is added to the width before dividing. At 802 that gives
    // 816 / 204 = 4 columns, at 801 it gives 3.
    const int fit = (width + kCellGap) / (kCellMin + kCellGap);
    // Never more columns than cells, and never fewer than 1: the callers divide by the result and
    // step their loops by it. The inner max keeps the upper bound valid for an empty grid.
    return std::clamp(fit, 1, std::max(1, int(m_cells.size())));
}

int StatsGrid::heightForWidth(int width) const
{
    const int columns = columnsFor(width);
    int height = 0;
    for (qsizetype start = 0; start < m_cells.size(); start += columns) {
        int rowHeight = 0;
        for (qsizetype i = start; i < std::min(m_cells.size(), start + columns); ++i)
            rowHeight = std::max(rowHeight, m_cells.at(i)->sizeHint().height());
        // The gap is counted from the second row on, so there is none after the last row. Four
        // cells in three columns make two rows and one gap.
        height += rowHeight + (start > 0 ? kCellGap : 0);
    }
    return height;
}

QSize StatsGrid::sizeHint() const
{
    // Wide enough for all cells side by side at their largest: four cells ask for 4 * 304 - 14 =
    // 1202.
    const int width = int(m_cells.size()) * (kCellMax + kCellGap) - kCellGap;
    return {width, heightForWidth(width)};
}

QSize StatsGrid::minimumSizeHint() const
{
    return {kCellMin, heightForWidth(kCellMin)};
}

void StatsGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void StatsGrid::arrange()
{
    const int columns = columnsFor(width());
    // Cells share the width evenly up to 290, and what is left over becomes equal margins. Four
    // cells at 1300 would get 314 each, are held to 290, use 1202 and start at 49. At 800 there
    // are three columns of 257.
    const int cell = std::min(kCellMax, (width() - (columns - 1) * kCellGap) / columns);
    const int used = columns * cell + (columns - 1) * kCellGap;
    const int left = (width() - used) / 2;
    int top = 0;
    for (qsizetype start = 0; start < m_cells.size(); start += columns) {
        int rowHeight = 0;
        for (qsizetype i = start; i < std::min(m_cells.size(), start + columns); ++i)
            rowHeight = std::max(rowHeight, m_cells.at(i)->sizeHint().height());
        // A second pass, because the row's height must be known before a lower cell can be centred
        // in it. An incomplete last row starts at the same left edge, so its cells stay in line
        // with the columns above.
        for (qsizetype i = start; i < std::min(m_cells.size(), start + columns); ++i) {
            const int column = int(i - start);
            const int height = m_cells.at(i)->sizeHint().height();
            m_cells.at(i)->setGeometry(left + column * (cell + kCellGap), top + (rowHeight - height) / 2, cell, height);
        }
        top += rowHeight + kCellGap;
    }
}

} // namespace trovara
