#include "gui/dashboard/activity_list.h"

#include "gui/dashboard/dashboard_cards.h"
#include "gui/design/trovara_style.h"

#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <numeric>

namespace trovara {

namespace {

constexpr int kMaxHeight = 240;
constexpr int kRowSpacing = 8;
constexpr int kTrailingInset = 4;
constexpr int kGap = 9;
constexpr int kTimeColumn = 54;
constexpr int kDot = 8;

QFont badgeFont()
{
    return TrovaraStyle::systemFont(TrovaraStyle::footnote().pixelSize(), QFont::DemiBold);
}

int badgeWidth(const QString &word)
{
    return QFontMetrics(badgeFont()).horizontalAdvance(word) + 14;
}

int badgeHeight()
{
    return QFontMetrics(badgeFont()).height() + 8;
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
        line.setLineWidth(std::max(width, 1));
        if (lines.size() == 1) {
            lines.append(fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, std::max(width, 1)));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// The system's short time style, without seconds.
QString timeText(const QDateTime &time)
{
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

RowGeometry layoutRow(const UploadItem &item, const ActivityStatusLook &look, const QRect &area)
{
    RowGeometry g;
    const QFontMetrics fm(TrovaraStyle::footnote());
    const int width = area.width() - kTrailingInset;
    const int badgeW = badgeWidth(look.badge);
    const int textLeft = area.left() + kDot + kGap + kTimeColumn + kGap;
    const int textWidth = std::max(20, area.left() + width - badgeW - kGap - textLeft);
    g.lines = wrapTwoLines(lineText(item, look), TrovaraStyle::footnote(), textWidth);
    const int textHeight = int(g.lines.size()) * fm.lineSpacing();
    const int contentHeight = std::max({textHeight, badgeHeight(), fm.height()});
    g.dot = QRect(area.left(), area.top() + 5, kDot, kDot);
    g.time = QRect(area.left() + kDot + kGap, area.top(), kTimeColumn, fm.height());
    g.text = QRect(textLeft, area.top(), textWidth, textHeight);
    g.badge = QRect(area.left() + width - badgeW, area.top(), badgeW, badgeHeight());
    // The row, the spacing of the stack and the divider that follows it.
    g.height = contentHeight + kRowSpacing + 1 + kRowSpacing;
    return g;
}

} // namespace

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
    return {};
}

// ---- model

void ActivityListModel::setItems(QList<UploadItem> items)
{
    QList<qsizetype> positions(items.size());
    std::iota(positions.begin(), positions.end(), 0);
    setItems(std::move(items), std::move(positions));
}

void ActivityListModel::setItems(QList<UploadItem> all, QList<qsizetype> positions)
{
    const bool sameRows = positions.size() == m_rows.size()
                          && std::equal(positions.cbegin(), positions.cend(), m_rows.cbegin(), [&](qsizetype a, qsizetype b) {
                                 return all.at(a).id == m_all.at(b).id;
                             });
    if (!sameRows) {
        beginResetModel();
        m_all = std::move(all);
        m_rows = std::move(positions);
        endResetModel();
        return;
    }
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < positions.size(); ++i) {
        const UploadItem &a = all.at(positions.at(i));
        const UploadItem &b = m_all.at(m_rows.at(i));
        if (a.status != b.status || a.fileName != b.fileName || a.updatedAt != b.updatedAt) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    m_all = std::move(all);
    m_rows = std::move(positions);
    if (first >= 0)
        Q_EMIT dataChanged(index(int(first)), index(int(last)));
}

int ActivityListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ActivityListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const UploadItem &item = this->item(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return QString(ActivityStatusLook::of(item.status, nullptr).prefix + item.fileName);
    return {};
}

// ---- delegate

int ActivityRowDelegate::rowHeight(const UploadItem &item, int width, const QWidget *widget)
{
    return layoutRow(item, ActivityStatusLook::of(item.status, widget), QRect(0, 0, width, 0)).height;
}

int ActivityRowDelegate::cachedRowHeight(const UploadItem &item, int width, const QWidget *widget) const
{
    const auto known = m_heights.constFind(item.id);
    if (known != m_heights.cend() && known->status == item.status && known->width == width && known->fileName == item.fileName)
        return known->height;
    const int height = rowHeight(item, width, widget);
    m_heights.insert(item.id, Height{item.status, item.fileName, width, height});
    return height;
}

void ActivityRowDelegate::forgetHeightsBeyond(qsizetype count) const
{
    // Items leave the list for good after a day; the memory of them goes once it outgrows the list.
    if (m_heights.size() > 2 * count + 1000)
        m_heights.clear();
}

QSize ActivityRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ActivityListModel *>(index.model());
    if (!model || index.row() >= model->count())
        return {};
    const QWidget *view = option.widget;
    const int width = view ? static_cast<const QAbstractScrollArea *>(view)->viewport()->width() : option.rect.width();
    return {width, cachedRowHeight(model->item(index.row()), width, view)};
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

    const int dividerY = option.rect.top() + g.height - kRowSpacing - 1;
    p->fillRect(QRect(option.rect.left(), dividerY, option.rect.width() - kTrailingInset, 1), TrovaraColors::quaternary(w));
    p->restore();
}

// ---- view

ActivityListView::ActivityListView(ActivityListModel *model, QWidget *parent)
    : QListView(parent)
    , m_model(model)
    , m_delegate(new ActivityRowDelegate(this))
{
    setModel(model);
    setItemDelegate(m_delegate);
    // Rows are painted only where they are seen, and laid out in batches, the first of which
    // fills the view.
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    setUniformItemSizes(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A changed status can change a row's wrap, and so its height.
    connect(model, &QAbstractItemModel::modelReset, this, &ActivityListView::updateHeight);
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &first, const QModelIndex &last) {
        updateHeight();
        // Only a row whose height changed moves the rows below it.
        const int width = viewport()->width();
        for (int row = first.row(); row <= last.row(); ++row) {
            if (visualRect(m_model->index(row)).height() != m_delegate->cachedRowHeight(m_model->item(row), width, this)) {
                scheduleDelayedItemsLayout();
                break;
            }
        }
    });
}

void ActivityListView::updateHeight()
{
    // Only the rows up to the cap matter: a long list scrolls.
    const int width = viewport()->width() > 0 ? viewport()->width() : 600;
    m_delegate->forgetHeightsBeyond(m_model->count());
    int total = 0;
    for (int row = 0; row < m_model->count(); ++row) {
        total += m_delegate->cachedRowHeight(m_model->item(row), width, this);
        if (total >= kMaxHeight)
            break;
    }
    const int wanted = std::min(total, kMaxHeight);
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
    QListView::resizeEvent(event);
    updateHeight();
}

} // namespace trovara
