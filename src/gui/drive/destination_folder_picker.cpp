/*
 * Lets the user walk a folder tree, search it and pick one folder as a destination. The picker
 * holds the folders, the search text and the opened path; a change to any of them ends in rebuild,
 * which works out the rows, selects one of four areas and refills the model. The delegate draws
 * the rows and turns clicks and keys into signals carrying a row number, which the picker maps
 * back to a folder through the model. Opening a folder changes the picker's own path, while
 * choosing, closing and reloading go out as signals for the owner to act on.
 */
#include "gui/drive/destination_folder_picker.h"

#include "gui/design/divider.h"
#include "gui/design/symbol_button.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_activity_indicator.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"
#include "gui/drive/destination_folder_listing.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;

// ---- model

void DestinationFolderListModel::set(const QList<GoogleDriveFolder> &folders, std::vector<int> rows,
                                     const QString &destinationID)
{
    // The rows are indexes into the folder list, so both are replaced within one reset; a view
    // never sees new rows paired with old folders.
    beginResetModel();
    m_folders = folders;
    m_rows = std::move(rows);
    m_destinationID = destinationID;
    endResetModel();
}

int DestinationFolderListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: an index that is itself a row has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DestinationFolderListModel::data(const QModelIndex &index, int role) const
{
    // folderAt does no range check of its own, so a stale or invalid index has to be stopped here.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const GoogleDriveFolder &folder = folderAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return folder.name;
    case FolderIDRole:
        return folder.id;
    case IsDestinationRole:
        // Without a destination no row is marked, not even a folder whose own ID is empty.
        return !m_destinationID.isEmpty() && folder.id == m_destinationID;
    default:
        return {};
    }
}

// ---- delegate

namespace {

const QString kPick = QStringLiteral("Pilih");
const QString kPicked = QStringLiteral("Terpilih");

QFont rowNameFont()
{
    return TrovaraStyle::systemFont(13, QFont::Medium);
}

} // namespace

// Painting, clicks and tooltips all take the button's place from here, so what is drawn and what
// reacts stay the same. Callers pass the row already inset by 2 pixels. With a right edge at 299
// and a "Pilih" 30 pixels wide, the button is 54 wide and starts at 299 - 5 - 54 = 240. "Terpilih"
// gets 16 pixels more to make room for its checkmark.
QRect DestinationFolderDelegate::chooseButtonRect(const QRect &row, bool isDestination)
{
    const QFontMetrics metrics(TrovaraStyle::footnote());
    const int width = metrics.horizontalAdvance(isDestination ? kPicked : kPick) + (isDestination ? 40 : 24);
    const int height = 24;
    return QRect(row.right() - 5 - width, row.center().y() - height / 2, width, height);
}

QSize DestinationFolderDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(200, rowHeight);
}

void DestinationFolderDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QWidget *w = option.widget;
    const bool isDestination = index.data(DestinationFolderListModel::IsDestinationRole).toBool();
    // Taking 2 pixels off the top and bottom turns the 48-pixel row into a 44-pixel band and
    // leaves 4 pixels between neighbouring highlights. editorEvent and helpEvent must use the same
    // inset, or the button would react beside where it is drawn.
    const QRect row = option.rect.adjusted(0, 2, 0, -2);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (isDestination) {
        p->setPen(Qt::NoPen);
        p->setBrush(withAlpha(systemBlue(w), 0.08));
        p->drawRoundedRect(QRectF(row), 7, 7);
    }
    // The list has selection turned off, so this outline is what shows a keyboard user which row
    // Enter or Space will act on.
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(withAlpha(systemBlue(w), 0.8), 1.5));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(row).adjusted(1, 1, -1, -1), 7, 7);
    }
    const QRect button = chooseButtonRect(row, isDestination);
    int x = row.left() + 5;
    p->drawPixmap(x, row.center().y() - 9, TrovaraStyle::symbol(QStringLiteral("folder"), systemBlue(w), 18, p->device()->devicePixelRatioF()));
    x += 26;
    const int chevronRight = button.left() - 8;
    // With the row starting at 0 and the button at 240, the text starts at 31 and chevronRight is
    // 232, which leaves 232 - 12 - 4 - 31 = 185 pixels. The text then ends at 216, 6 pixels before
    // the chevron. The lower bound of 0 covers rows too narrow for any text.
    const int textWidth = std::max(0, chevronRight - 12 - 4 - x);
    p->setFont(rowNameFont());
    p->setPen(primaryText(w));
    // These metrics must come from the font set above, because they decide both where the name is
    // cut and where the caption line below it starts.
    const QFontMetrics nameMetrics(rowNameFont());
    p->drawText(QRect(x, row.top() + 6, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                nameMetrics.elidedText(index.data().toString(), Qt::ElideMiddle, textWidth));
    p->setFont(TrovaraStyle::caption());
    p->setPen(secondaryText(w));
    p->drawText(QRect(x, row.top() + 6 + nameMetrics.height(), textWidth, QFontMetrics(TrovaraStyle::caption()).height()),
                Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Folder Google Drive"));
    p->drawPixmap(chevronRight - 10, row.center().y() - 5,
                  TrovaraStyle::symbol(QStringLiteral("chevron.right"), withAlpha(secondaryText(w), 0.6), 10,
                                       p->device()->devicePixelRatioF()));

    // The bordered choose button.
    p->setPen(QPen(quaternary(w), 1));
    p->setBrush(withAlpha(systemGray(w), 0.12));
    // The half-pixel inset centres the 1-pixel border on whole pixels, which keeps it crisp and
    // inside the button's rectangle.
    p->drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p->setFont(TrovaraStyle::footnote());
    p->setPen(primaryText(w));
    if (isDestination) {
        p->drawPixmap(button.left() + 8, button.center().y() - 6,
                      TrovaraStyle::symbol(QStringLiteral("checkmark.circle.fill"), systemGreen(w), 13,
                                           p->device()->devicePixelRatioF()));
        p->drawText(button.adjusted(26, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, kPicked);
    } else {
        p->drawText(button, Qt::AlignCenter, kPick);
    }
    p->restore();
}

// No editor is ever opened; the hook serves to turn input on a row into a signal. Returning true
// marks the event as handled, and false leaves other buttons and keys to the view's usual
// handling.
bool DestinationFolderDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                            const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const bool isDestination = index.data(DestinationFolderListModel::IsDestinationRole).toBool();
        const QRect row = option.rect.adjusted(0, 2, 0, -2);
        // Whatever lies outside the button opens the folder, including the icon, the chevron and
        // the thin gap between rows.
        if (chooseButtonRect(row, isDestination).contains(mouse->position().toPoint()))
            Q_EMIT chooseRequested(index.row());
        else
            Q_EMIT openRequested(index.row());
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The keyboard mirrors the two click targets: Enter opens the folder, Space chooses it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Q_EMIT openRequested(index.row());
            return true;
        }
        if (key == Qt::Key_Space) {
            Q_EMIT chooseRequested(index.row());
            return true;
        }
    }
    return false;
}

bool DestinationFolderDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                          const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const bool isDestination = index.data(DestinationFolderListModel::IsDestinationRole).toBool();
    // The hint describes opening, so it is taken away over the button, where a click chooses
    // instead. Without this, a hint shown for the open area could linger there.
    if (chooseButtonRect(option.rect.adjusted(0, 2, 0, -2), isDestination).contains(event->pos()))
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), QStringLiteral("Buka isi folder dan lihat subfolder"), view);
    return true;
}

// ---- picker

namespace {

// The returned widget has no parent yet; adding it to the stacked widget gives it an owner. The
// layout comes back through the pointer so that the caller can fill it.
QWidget *paddedColumn(int vertical, QVBoxLayout **layout)
{
    auto *area = new QWidget;
    *layout = new QVBoxLayout(area);
    (*layout)->setContentsMargins(0, vertical, 0, vertical);
    (*layout)->setSpacing(6);
    return area;
}

} // namespace

DestinationFolderPicker::DestinationFolderPicker(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *title = makeRow(8);
    title->addWidget(makeTrovaraLabel(QStringLiteral("Pilih Folder Tujuan"), TrovaraStyle::headline(), this));
    title->addStretch(1);
    auto *close = new SymbolButton(QStringLiteral("xmark"), 11, &secondaryText);
    close->setFixedSize(24, 24);
    close->setToolTip(QStringLiteral("Tutup daftar folder"));
    close->setAccessibleName(QStringLiteral("Tutup daftar folder"));
    title->addWidget(close);
    column->addLayout(title);

    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("Ketik nama folder untuk mencari…"));
    m_search->setAccessibleName(QStringLiteral("Cari folder tujuan Google Drive"));
    m_search->setClearButtonEnabled(true);
    column->addWidget(m_search);
    m_searchHint = makeTrovaraLabel(QStringLiteral("Hasil pencarian di seluruh folder. Klik nama untuk membuka, atau Pilih "
                                                   "untuk langsung menggunakannya."),
                                    TrovaraStyle::footnote(), this, true);
    m_searchHint->setWordWrap(true);
    column->addWidget(m_searchHint);

    m_breadcrumb = new QWidget;
    m_breadcrumbLayout = makeRow(6);
    m_breadcrumb->setLayout(m_breadcrumbLayout);
    column->addWidget(m_breadcrumb);

    m_activeRow = new QWidget;
    auto *activeRow = makeRow(8);
    m_activeRow->setLayout(activeRow);
    m_activeLabel = new SymbolLabel(QStringLiteral("folder.fill"), QString(), TrovaraStyle::footnote(), &secondaryText);
    // An explicit minimum lets the layout narrow the label to 40 pixels, so a long folder name
    // does not force the row to its full text width.
    m_activeLabel->label()->setMinimumWidth(40);
    activeRow->addWidget(m_activeLabel, 1);
    m_useActive = new TrovaraButton(QStringLiteral("Gunakan Folder Ini"), QString(), TrovaraButton::Kind::Prominent);
    activeRow->addWidget(m_useActive);
    column->addWidget(m_activeRow);
    column->addWidget(new Divider);

    m_areas = new QStackedWidget;
    // This one pointer is reused: after each paddedColumn call it refers to the new area's layout,
    // so an area has to be filled before the next one is made.
    QVBoxLayout *layout = nullptr;
    m_loading = paddedColumn(12, &layout);
    auto *loadingRow = makeRow(8);
    loadingRow->addWidget(new TrovaraActivityIndicator);
    loadingRow->addWidget(makeTrovaraLabel(QStringLiteral("Memuat daftar folder Google Drive…"), TrovaraStyle::body(),
                                           m_loading, true));
    loadingRow->addStretch(1);
    layout->addLayout(loadingRow);
    layout->addStretch(1);
    m_areas->addWidget(m_loading);

    m_empty = paddedColumn(8, &layout);
    layout->addWidget(makeTrovaraLabel(QStringLiteral("Daftar folder Google Drive belum tersedia."),
                                       TrovaraStyle::systemFont(13, QFont::Medium), m_empty));
    layout->addWidget(makeTrovaraLabel(QStringLiteral("Pastikan akun Google Drive terhubung, lalu tekan Muat Folder."),
                                       TrovaraStyle::footnote(), m_empty, true));
    m_reload = new TrovaraButton(QStringLiteral("Muat Folder"), QStringLiteral("arrow.clockwise"));
    layout->addWidget(m_reload, 0, Qt::AlignLeft);
    layout->addStretch(1);
    m_areas->addWidget(m_empty);

    m_list = new QListView;
    // The view may measure one row and use that size for all, which holds because the delegate's
    // sizeHint ignores the index.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // A scroll bar that is always there keeps the row width, and with it the choose buttons, in
    // place when a search shortens the list.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_model = new DestinationFolderListModel(this);
    m_list->setModel(m_model);
    // A view does not take ownership of its delegate, so the list is made its parent.
    auto *delegate = new DestinationFolderDelegate(m_list);
    m_list->setItemDelegate(delegate);
    m_areas->addWidget(m_list);

    m_noMatch = paddedColumn(12, &layout);
    m_noMatchTitle = makeTrovaraLabel(QString(), TrovaraStyle::systemFont(13, QFont::Medium), m_noMatch);
    layout->addWidget(m_noMatchTitle);
    m_currentFolderLabel = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), m_noMatch, true);
    layout->addWidget(m_currentFolderLabel);
    m_useCurrent = new TrovaraButton(QStringLiteral("Gunakan Folder Ini"), QString(), TrovaraButton::Kind::Prominent);
    layout->addWidget(m_useCurrent, 0, Qt::AlignLeft);
    layout->addStretch(1);
    m_areas->addWidget(m_noMatch);
    column->addWidget(m_areas, 1);

    QObject::connect(close, &QAbstractButton::clicked, this, &DestinationFolderPicker::closeRequested);
    // textEdited reports the user's edits but not setText, so rebuild can write to the field
    // without coming back here.
    QObject::connect(m_search, &QLineEdit::textEdited, this, &DestinationFolderPicker::setSearchText);
    QObject::connect(m_reload, &QAbstractButton::clicked, this, &DestinationFolderPicker::reloadRequested);
    // Shared by the active-folder row and the nothing-listed area. At the top level there is no
    // current folder, and nothing is sent.
    auto chooseCurrent = [this] {
        if (const auto current = currentDestinationFolder())
            Q_EMIT folderChosen(*current);
    };
    QObject::connect(m_useActive, &QAbstractButton::clicked, this, chooseCurrent);
    QObject::connect(m_useCurrent, &QAbstractButton::clicked, this, chooseCurrent);
    QObject::connect(delegate, &DestinationFolderDelegate::openRequested, this,
                     [this](int row) { openFolder(m_model->folderAt(row)); });
    QObject::connect(delegate, &DestinationFolderDelegate::chooseRequested, this,
                     [this](int row) { Q_EMIT folderChosen(m_model->folderAt(row)); });
    // This must stay last, as rebuild touches the widgets and the model created above.
    rebuild();
}

void DestinationFolderPicker::apply(const GoogleDriveScreenState &state)
{
    // Comparing the data pointer and size spares a comparison of all the records. It is reliable
    // because m_state shares the list's buffer: anyone who changes their copy detaches to a new
    // buffer, and the pointer differs. An equal list in another buffer merely costs one extra
    // rebuild.
    const bool changed = state.folders.constData() != m_state.folders.constData()
                         || state.folders.size() != m_state.folders.size()
                         || state.selectedFolderID != m_state.selectedFolderID
                         || state.isRefreshingFolders != m_state.isRefreshingFolders
                         || state.isConnected != m_state.isConnected;
    // Just the fields the picker reads are copied, and they are stored before rebuild because it
    // works from m_state.
    m_state.folders = state.folders;
    m_state.selectedFolderID = state.selectedFolderID;
    m_state.isRefreshingFolders = state.isRefreshingFolders;
    m_state.isConnected = state.isConnected;
    if (changed)
        rebuild();
}

void DestinationFolderPicker::reset()
{
    // The breadcrumb's colours are taken when its buttons are made: make them again for the sheet's palette.
    m_crumbIDs.clear();
    // The empty list makes rebuildBreadcrumb go past its early return. The old buttons are still
    // in the layout, and it deletes them from there.
    m_crumbs.clear();
    m_path.clear();
    m_searchText.clear();
    rebuild();
}

void DestinationFolderPicker::focusSearch()
{
    m_search->setFocus(Qt::OtherFocusReason);
}

void DestinationFolderPicker::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    // The path is left alone, so emptying the search brings back the folder that was open before
    // it.
    m_searchText = text;
    rebuild();
}

std::optional<GoogleDriveFolder> DestinationFolderPicker::currentDestinationFolder() const
{
    if (m_path.isEmpty())
        return std::nullopt;
    return m_path.last();
}

QList<GoogleDriveFolder> DestinationFolderPicker::filteredDestinationFolders() const
{
    QList<GoogleDriveFolder> listed;
    for (int row : DestinationFolderListing::filteredDestinationFolders(m_state.folders, m_searchText, m_path))
        listed.append(m_state.folders[row]);
    return listed;
}

void DestinationFolderPicker::openFolder(const GoogleDriveFolder &folder)
{
    // The folder may be a reference into the model's own list, which rebuild replaces, so it is
    // used up here, before that happens.
    m_path = DestinationFolderListing::navigationPathTo(folder, m_state.folders);
    // A search takes precedence over the path, so leaving the text in place would keep showing
    // results instead of the opened folder's contents.
    m_searchText.clear();
    rebuild();
}

void DestinationFolderPicker::truncatePath(int count)
{
    // Covers a click on the last breadcrumb, which asks for the full length. For a path A, B, C a
    // count of 3 changes nothing, 1 leaves A, and 0 or less goes to the top level.
    if (count >= m_path.size())
        return;
    m_path = m_path.mid(0, std::max(0, count));
    rebuild();
}

QWidget *DestinationFolderPicker::currentArea() const
{
    return m_areas->currentWidget();
}

// Brings all the widgets in line with the folders, search text and path. Code that changes one of
// these has to call it afterwards, since nothing else refreshes the areas or the model.
void DestinationFolderPicker::rebuild()
{
    // Text the user has just typed is already in the field; setting it again would move the cursor
    // to the end in the middle of an edit.
    if (m_search->text() != m_searchText)
        m_search->setText(m_searchText);
    const bool searching = DestinationFolderListing::isSearchActive(m_searchText);
    m_searchHint->setVisible(searching);
    m_breadcrumb->setVisible(!searching);
    const std::optional<GoogleDriveFolder> current = currentDestinationFolder();
    m_activeRow->setVisible(!searching && current.has_value());
    if (current)
        m_activeLabel->setText(QStringLiteral("Folder aktif: ") + current->name);
    rebuildBreadcrumb();

    std::vector<int> rows = DestinationFolderListing::filteredDestinationFolders(m_state.folders, m_searchText, m_path);
    // The order of these tests matters. A refresh shows the loading area even when folders are
    // already loaded, and an empty account list is told apart from a folder or search that merely
    // lists nothing.
    if (m_state.isRefreshingFolders) {
        m_areas->setCurrentWidget(m_loading);
    } else if (m_state.folders.isEmpty()) {
        m_reload->setEnabled(m_state.isConnected && !m_state.isRefreshingFolders);
        m_areas->setCurrentWidget(m_empty);
    } else if (!rows.empty()) {
        m_areas->setCurrentWidget(m_list);
    } else {
        // The raw text decides: a search of only spaces lists the level but reads as a search.
        m_noMatchTitle->setText(m_searchText.isEmpty() ? QStringLiteral("Tidak ada subfolder di dalam folder ini.")
                                                       : QStringLiteral("Folder dengan nama tersebut tidak ditemukan."));
        // At the top level there is no folder to use, so a search without results shows just its
        // message.
        m_currentFolderLabel->setVisible(current.has_value());
        m_useCurrent->setVisible(current.has_value());
        if (current)
            m_currentFolderLabel->setText(QStringLiteral("Folder saat ini: ") + current->name);
        m_areas->setCurrentWidget(m_noMatch);
    }
    // This comes after the area is chosen because the rows are moved away here. The model is
    // filled whichever area shows, so the hidden list never keeps old rows.
    m_model->set(m_state.folders, std::move(rows), m_state.selectedFolderID);
}

void DestinationFolderPicker::rebuildBreadcrumb()
{
    // Typing in the search leaves the path as it is; its buttons are made again only when it changes.
    QStringList ids;
    // The name is part of the key, so reopening the same path after a rename makes new buttons.
    for (const GoogleDriveFolder &folder : std::as_const(m_path))
        ids.append(folder.id + QLatin1Char('\n') + folder.name);
    // The check for existing buttons matters on the first call: path and key are both empty and
    // would match, yet "Drive Saya" has not been made.
    if (!m_crumbs.isEmpty() && ids == m_crumbIDs)
        return;
    m_crumbIDs = ids;
    // A click on one of these buttons can be what led here through truncatePath, so deletion waits
    // until its signal has been handled.
    for (TrovaraButton *crumb : std::as_const(m_crumbs))
        crumb->deleteLater();
    m_crumbs.clear();
    // This also clears the chevrons and the stretch, which m_crumbs does not hold. takeAt hands
    // over the layout item, so it is deleted here, and a stretch has no widget to remove. A second
    // deleteLater on a button has no further effect.
    while (QLayoutItem *item = m_breadcrumbLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const QFont font = TrovaraStyle::systemFont(12, QFont::Medium);
    auto *home = new TrovaraButton(QStringLiteral("Drive Saya"), QStringLiteral("house"), TrovaraButton::Kind::Plain);
    home->setFont(font);
    // The place the user is at is drawn as plain text and the steps above it in blue. With an
    // empty path that place is "Drive Saya" itself, which is then disabled too.
    home->setTint(m_path.isEmpty() ? primaryText(this) : systemBlue(this));
    home->setEnabled(!m_path.isEmpty());
    QObject::connect(home, &QAbstractButton::clicked, this, [this] { truncatePath(0); });
    m_breadcrumbLayout->addWidget(home);
    m_crumbs.append(home);
    for (int i = 0; i < m_path.size(); ++i) {
        // The chevron is given a function and follows a palette change by itself, unlike the
        // button tints, which are fixed when set.
        auto *chevron = new TrovaraSymbolView(QStringLiteral("chevron.right"), 9, [](const QWidget *w) {
            return withAlpha(secondaryText(w), 0.6);
        });
        m_breadcrumbLayout->addWidget(chevron);
        auto *crumb = new TrovaraButton(m_path[i].name, QString(), TrovaraButton::Kind::Plain);
        crumb->setFont(font);
        crumb->setTint(i == m_path.size() - 1 ? primaryText(this) : systemBlue(this));
        // The low minimum lets long names give way when the path outgrows the width.
        crumb->setMinimumWidth(30);
        crumb->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The index is captured by value, so each button keeps its own. In a path A, B, C,
        // clicking B has index 1 and keeps 2 folders, A and B.
        QObject::connect(crumb, &QAbstractButton::clicked, this, [this, i] { truncatePath(i + 1); });
        m_breadcrumbLayout->addWidget(crumb);
        m_crumbs.append(crumb);
    }
    // The stretch takes up the spare width, which keeps the breadcrumb at the left.
    m_breadcrumbLayout->addStretch(1);
}

} // namespace trovara
