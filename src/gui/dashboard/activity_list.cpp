/*
 * Draws the recent uploads as rows of status dot, time, file name and badge, in a list that grows
 * with its content up to a cap and then scrolls. The model holds light rows that point either into
 * the upload queue, read through a function at the moment of use, or into its own archived copies.
 * The delegate measures a row and paints it with the same helpers, so the height given to the view
 * matches what is drawn. Each change to the rows ends in one model signal, and the view answers it
 * by fitting its own height again.
 */
#include "gui/dashboard/activity_list.h"

#include "gui/dashboard/dashboard_cards.h"
#include "gui/design/trovara_style.h"

#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>

namespace trovara {

namespace {

constexpr int kMaxHeight = 240;
constexpr int kRowSpacing = 8;
constexpr int kTrailingInset = 4;
// One gap serves three places: between dot and time, time and text, and text and badge.
constexpr int kGap = 9;
constexpr int kTimeColumn = 54;
constexpr int kDot = 8;

QFont badgeFont()
{
    return TrovaraStyle::systemFont(TrovaraStyle::footnote().pixelSize(), QFont::DemiBold);
}

// The fonts never change while the program runs: their measures are taken once.
struct RowMeasures
{
    int lineSpacing;
    int textHeight;
    int widestCharacter;
    int badgeHeight;
};

// Font metrics need the application object, so the first call has to come after it is created.
const RowMeasures &measures()
{
    static const RowMeasures m = [] {
        const QFontMetrics text(TrovaraStyle::footnote());
        return RowMeasures{text.lineSpacing(), text.height(), text.maxWidth(), QFontMetrics(badgeFont()).height() + 8};
    }();
    return m;
}

int badgeWidth(const QString &word)
{
    // The word is drawn centred, so the 14 extra pixels leave 7 on each side.
    return QFontMetrics(badgeFont()).horizontalAdvance(word) + 14;
}

int badgeHeight()
{
    return measures().badgeHeight;
}

QString lineText(const UploadItem &item, const ActivityStatusLook &look)
{
    return look.prefix + item.fileName;
}

// The line text wrapped into at most two lines at `width`, the second cut with an ellipsis.
QStringList wrapTwoLines(const QString &text, const QFont &font, int width)
{
    const QFontMetrics fm(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less is raised to 1, so the layout has a usable line width.
        line.setLineWidth(std::max(width, 1));
        if (lines.size() == 1) {
            // The second line takes all the remaining text, not just its own wrapped part;
            // otherwise there would be nothing left over to cut and no ellipsis.
            lines.append(fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, std::max(width, 1)));
            break;
        }
        // The space at which the line was broken is dropped.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// The system's short time style, without seconds.
QString timeText(const QDateTime &time)
{
    // Removes the seconds together with their separator: "HH:mm:ss" becomes "HH:mm", and "h:mm:ss
    // AP" becomes "h:mm AP". The pattern is worked out once, so a later change of the system's
    // time format is not picked up.
    static const QString format = [] {
        QString f = QLocale::system().timeFormat(QLocale::ShortFormat);
        f.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
        return f;
    }();
    return QLocale::system().toString(time.toLocalTime().time(), format);
}

struct RowGeometry
{
    QRect dot;
    QRect time;
    QRect text;
    QRect badge;
    QStringList lines;
    int height = 0;
};

// Width left for the text between the time column and the badge. With an area 400 wide and a badge
// of 70, the text starts at 8 + 9 + 54 + 9 = 80 and gets 396 - 70 - 9 - 80 = 237. Narrow rows
// still get 20.
int textWidthIn(const QRect &area, int badgeW)
{
    const int width = area.width() - kTrailingInset;
    const int textLeft = area.left() + kDot + kGap + kTimeColumn + kGap;
    return std::max(20, area.left() + width - badgeW - kGap - textLeft);
}

// The row, the spacing of the stack and the divider that follows it, for text of `lines` lines.
int heightFor(int lines)
{
    const RowMeasures &m = measures();
    // The tallest of text and badge decides. With a line spacing of 16 and a badge of 24, one line
    // gives 24 + 17 = 41 and two lines give 32 + 17 = 49.
    return std::max({lines * m.lineSpacing, m.badgeHeight, m.textHeight}) + kRowSpacing + 1 + kRowSpacing;
}

// One line or two. A plain text that would fit even if each character were the font's widest
// needs no layout: a day's list of 100,000 names is measured without shaping each.
int lineCount(const QString &text, int width)
{
    // The shortcut is limited to ASCII because other characters may come from a fallback font, to
    // which this font's widest character is no bound. For a widest character of 20 and a width of
    // 237, 11 characters (220) pass at once and 12 (240) are laid out.
    const bool plain = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (plain && text.size() * measures().widestCharacter <= width)
        return 1;
    return int(wrapTwoLines(text, TrovaraStyle::footnote(), width).size());
}

// Places the parts of a row for painting. It must keep using textWidthIn and heightFor as
// rowHeight does: if the two disagreed, rows would overlap or leave holes.
RowGeometry layoutRow(const UploadItem &item, const ActivityStatusLook &look, const QRect &area)
{
    RowGeometry g;
    const QFontMetrics fm(TrovaraStyle::footnote());
    const int width = area.width() - kTrailingInset;
    const int badgeW = badgeWidth(look.badge);
    const int textLeft = area.left() + kDot + kGap + kTimeColumn + kGap;
    const int textWidth = textWidthIn(area, badgeW);
    g.lines = wrapTwoLines(lineText(item, look), TrovaraStyle::footnote(), textWidth);
    const int textHeight = int(g.lines.size()) * fm.lineSpacing();
    g.dot = QRect(area.left(), area.top() + 5, kDot, kDot);
    g.time = QRect(area.left() + kDot + kGap, area.top(), kTimeColumn, fm.height());
    g.text = QRect(textLeft, area.top(), textWidth, textHeight);
    g.badge = QRect(area.left() + width - badgeW, area.top(), badgeW, badgeHeight());
    g.height = heightFor(int(g.lines.size()));
    return g;
}

} // namespace

// The widget is used for the colours alone; the prefix and badge depend just on the status. The
// prefix ends in a space because the file name is appended to it directly.
ActivityStatusLook ActivityStatusLook::of(UploadStatus status, const QWidget *w)
{
    switch (status) {
    case UploadStatus::pending:
        return {TrovaraColors::systemOrange(w), QStringLiteral("Menunggu "), QStringLiteral("Menunggu")};
    case UploadStatus::preparing:
        return {DashboardColors::teal(w), QStringLiteral("Menyiapkan "), QStringLiteral("Menyiapkan")};
    case UploadStatus::uploading:
        return {TrovaraColors::systemBlue(w), QStringLiteral("Mengupload "), QStringLiteral("Mengupload")};
    case UploadStatus::completed:
        return {TrovaraColors::systemGreen(w), QStringLiteral("Berhasil upload "), QStringLiteral("Berhasil")};
    case UploadStatus::failed:
        return {TrovaraColors::systemRed(w), QStringLiteral("Gagal upload "), QStringLiteral("Gagal")};
    case UploadStatus::duplicate:
        return {DashboardColors::purple(w), QStringLiteral("Media duplikat "), QStringLiteral("Duplikat")};
    }
    // Reached by a value outside the listed states, which gets an empty look.
    return {};
}

// ---- model

ActivityListModel::ActivityListModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_queue(&UploadQueue::empty)
{
}

void ActivityListModel::setItems(QList<UploadItem> items)
{
    std::vector<Row> rows;
    rows.reserve(size_t(items.size()));
    // A queue index of -1 marks an archived row. The stamp holds the hash of the identifier above
    // its low 8 bits and the status in them: hash 5 with status value 2 gives 5 * 256 + 2 = 1282.
    // A new status therefore makes the row unequal, and identity() gets the hash back by shifting.
    for (qsizetype i = 0; i < items.size(); ++i)
        rows.push_back(Row{-1, int(i), quint64(qHash(items.at(i).id)) << 8 | quint64(items.at(i).status)});
    setRows(std::move(items), std::move(rows));
}

// Chooses the mildest signal that fits: a reset when the number of rows differs, a layout change
// when the number is the same but rows differ, and a data change when all are equal. The swap
// leaves the former rows in the parameter, which is what gets returned.
std::vector<ActivityListModel::Row> ActivityListModel::setRows(QList<UploadItem> archived, std::vector<Row> rows)
{
    if (rows.size() != m_rows.size()) {
        beginResetModel();
        m_archived = std::move(archived);
        std::swap(m_rows, rows);
        endResetModel();
        return rows;
    }
    // Compared before the swap, while both sets of rows are still at hand.
    const bool sameRows = rows == m_rows;
    if (!sameRows)
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The archive is replaced even when the rows are equal, since an item may have new contents
    // under the same stamp. Rows and archive change together because the slots index into it.
    m_archived = std::move(archived);
    std::swap(m_rows, rows);
    if (!sameRows) {
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        return rows;
    }
    // The same rows, each possibly further on (a new time or state): repainted, not laid out.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(count() - 1));
    return rows;
}

// The row must be below count(), as it is not checked here. The reference points into the queue,
// the archive or a shared blank item, so use it at once and do not keep it across a change of
// either.
const UploadItem &ActivityListModel::item(int row) const
{
    static const UploadItem none;
    const Row &r = m_rows[size_t(row)];
    if (r.queueIndex >= 0) {
        // Rows are chosen anew after the queue changes; until then a row past its end shows nothing.
        const UploadQueue &queue = m_queue();
        return r.queueIndex < queue.size() ? queue.at(r.queueIndex) : none;
    }
    return r.archiveSlot < m_archived.size() ? m_archived.at(r.archiveSlot) : none;
}

LazyListView::RowIdentity ActivityListModel::identity(int row) const
{
    // Archived copies move down a place each time an item finishes: their key comes from the
    // item's identifier (carried in the stamp), not from their place.
    constexpr quint64 kArchiveKeys = 16384;
    const Row &r = m_rows[size_t(row)];
    // Queue rows get odd keys and archived rows even ones, so the two kinds cannot collide: queue
    // index 3 gives 7, and an archived hash of 20000 gives 2 * (20000 % 16384) = 7232. Two
    // archived items may still share a key; the stamp passed beside it tells them apart unless
    // their stamps match too.
    return {r.queueIndex >= 0 ? 2 * r.queueIndex + 1 : int(2 * ((r.stamp >> 8) % kArchiveKeys)), r.stamp};
}

int ActivityListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant ActivityListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const UploadItem &item = this->item(index.row());
    // No widget is at hand here, and none is needed, because just the look's prefix is used.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return QString(ActivityStatusLook::of(item.status, nullptr).prefix + item.fileName);
    return {};
}

// ---- delegate

int ActivityRowDelegate::rowHeight(const UploadItem &item, int width, const QWidget *widget)
{
    const ActivityStatusLook look = ActivityStatusLook::of(item.status, widget);
    // Badge widths are measured once for each word, as this runs for many rows while there are few
    // words.
    static QHash<QString, int> badges;
    auto badge = badges.constFind(look.badge);
    if (badge == badges.cend())
        badge = badges.insert(look.badge, badgeWidth(look.badge));
    // Position does not matter for the text width, so a rectangle at 0 with the row's width is
    // enough.
    return heightFor(lineCount(lineText(item, look), textWidthIn(QRect(0, 0, width, 0), *badge)));
}

QSize ActivityRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ActivityListModel *>(index.model());
    if (!model || index.row() >= model->count())
        return {};
    const QWidget *view = option.widget;
    // Falls back to the viewport's width when the option carries no rectangle. The cast relies on
    // the delegate being used by a scroll area, as its list view is.
    const int width = option.rect.width() > 0
        ? option.rect.width()
        : (view ? static_cast<const QAbstractScrollArea *>(view)->viewport()->width() : 0);
    return {width, rowHeight(model->item(index.row()), width, view)};
}

void ActivityRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ActivityListModel *>(index.model());
    if (!model || index.row() >= model->count())
        return;
    const UploadItem &item = model->item(index.row());
    const QWidget *w = option.widget;
    const ActivityStatusLook look = ActivityStatusLook::of(item.status, w);
    const RowGeometry g = layoutRow(item, look, option.rect);
    // The painter is shared with the other rows, so pen, brush, font and hints are put back at the
    // end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(look.color);
    p->drawEllipse(g.dot);

    p->setFont(TrovaraStyle::footnote());
    p->setPen(TrovaraColors::secondaryText(w));
    p->drawText(g.time, Qt::AlignLeft | Qt::AlignTop, timeText(item.updatedAt));

    p->setFont(TrovaraStyle::footnote());
    p->setPen(TrovaraColors::primaryText(w));
    const int lineSpacing = QFontMetrics(TrovaraStyle::footnote()).lineSpacing();
    for (int i = 0; i < g.lines.size(); ++i)
        p->drawText(QRect(g.text.left(), g.text.top() + i * lineSpacing, g.text.width(), lineSpacing),
                    Qt::AlignLeft | Qt::AlignTop, g.lines.at(i));

    const QPainterPath capsule = TrovaraStyle::continuousRoundedRect(g.badge, g.badge.height() / 2.0);
    p->fillPath(capsule, TrovaraColors::withAlpha(look.color, 0.1));
    p->setFont(badgeFont());
    p->setPen(look.color);
    p->drawText(g.badge, Qt::AlignCenter, look.badge);

    // Counted back from the row's end: with content of 24 the height is 41 and the divider lies at
    // 41 - 8 - 1 = 32, 8 below the content and with 8 after it.
    const int dividerY = option.rect.top() + g.height - kRowSpacing - 1;
    p->fillRect(QRect(option.rect.left(), dividerY, option.rect.width() - kTrailingInset, 1), TrovaraColors::quaternary(w));
    p->restore();
}

// ---- view

ActivityListView::ActivityListView(ActivityListModel *model, QWidget *parent)
    : LazyListView(parent)
    , m_model(model)
{
    setModel(model);
    setItemDelegate(new ActivityRowDelegate(this));
    // Rows wrap their text to the width; each keeps its height until its item or the width changes.
    setHeightsFollowWidth(true);
    // Captures the plain model pointer, so the function must not be called once the model is gone.
    setRowIdentity([model](int row) { return model->identity(row); });
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The height is fixed by updateHeight, so a surrounding layout may stretch the list in width
    // alone.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // These three signals match the three outcomes of setRows; dropping one would leave the height
    // stale for that kind of change.
    connect(model, &QAbstractItemModel::modelReset, this, &ActivityListView::updateHeight);
    connect(model, &QAbstractItemModel::layoutChanged, this, &ActivityListView::updateHeight);
    // A changed status can change a row's wrap, and so its height.
    connect(model, &QAbstractItemModel::dataChanged, this, &ActivityListView::updateHeight);
}

void ActivityListView::updateHeight()
{
    // Only the height up to the cap matters: a long list scrolls.
    const int wanted = std::min(contentHeight(), kMaxHeight);
    // setFixedHeight can cause a resize, which calls this method again. The unchanged value then
    // ends the round. Content of 123 is taken as it is, while 410 is cut to 240.
    if (wanted != m_wantedHeight) {
        m_wantedHeight = wanted;
        setFixedHeight(wanted);
        updateGeometry();
    }
}

QSize ActivityListView::sizeHint() const
{
    return {400, m_wantedHeight};
}

QSize ActivityListView::minimumSizeHint() const
{
    return {200, m_wantedHeight};
}

void ActivityListView::resizeEvent(QResizeEvent *event)
{
    // The base class handles the new size first; then the height is fitted again, since a new
    // width can wrap the text differently.
    LazyListView::resizeEvent(event);
    updateHeight();
}

} // namespace trovara
