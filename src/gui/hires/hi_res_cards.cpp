// The hi-res screen's monitor, queue and originals folder cards.
#include "gui/hires/hi_res_cards.h"

#include "core/drive/google_drive_service.h"
#include "core/hires/hi_res_monitor_store.h"
#include "gui/design/divider.h"
#include "gui/design/rounded_panel.h"
#include "gui/design/symbol_button.h"
#include "gui/design/symbol_label.h"
#include "gui/design/toggle_switch.h"
#include "gui/design/trovara_activity_indicator.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"
#include "gui/hires/hi_res_view.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include <QCoroTask>

namespace trovara {

using namespace TrovaraColors;

namespace {

// The font is taken by value, so the caller's font keeps its weight.
QFont withWeight(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

QFont title3()
{
    return TrovaraStyle::systemFont(20, QFont::Normal);
}

// The Minimum height policy makes the size hint the least height, so a layout may give the wrapped
// text more room but may not squeeze lines away.
QLabel *wrappingLabel(const QString &text, const QFont &font, QWidget *parent, bool secondary)
{
    QLabel *label = makeTrovaraLabel(text, font, parent, secondary);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

// The monitor's icon: the hi-res symbol on a blue-to-cyan tile.
class MonitorIconTile : public QWidget
{
public:
    explicit MonitorIconTile(QWidget *parent)
        : QWidget(parent)
    {
        // The size belongs with the drawing below: a symbol of 28 pixels at offset 15 leaves 15 on
        // the far side, as 15 + 28 + 15 = 58. Changing one number means changing the others.
        setFixedSize(58, 58);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The gradient runs from the top left corner to the bottom right, so blue and cyan meet
        // along the diagonal.
        QLinearGradient wash(0, 0, width(), height());
        wash.setColorAt(0, systemBlue(this));
        wash.setColorAt(1, systemCyan(this));
        p.fillPath(TrovaraStyle::continuousRoundedRect(QRectF(rect()), 15), wash);
        p.drawPixmap(QPointF(15, 15), TrovaraStyle::symbol(QStringLiteral("arrow.up.right.circle.fill"), Qt::white, 28,
                                                           devicePixelRatioF()));
    }
};

// A search field with its leading symbol and a clear button that shows while it holds text.
QLineEdit *searchRow(QVBoxLayout *column, QWidget *parent, const QString &symbol, const QString &placeholder,
                     const QString &accessibleName, const QString &clearHelp, SymbolButton **clear)
{
    // The field is the return value and the button goes out through clear, because the card's
    // refresh has to show and hide that button itself.
    auto *row = makeRow(8);
    row->addWidget(new TrovaraSymbolView(symbol, 14, &secondaryText, parent));
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(accessibleName);
    // The row brings its own clear button, so the one built into the field stays off; otherwise
    // two would show.
    field->setClearButtonEnabled(false);
    row->addWidget(field, 1);
    *clear = new SymbolButton(QStringLiteral("xmark.circle.fill"), 14, &secondaryText, parent);
    (*clear)->setToolTip(clearHelp);
    (*clear)->setAccessibleName(clearHelp);
    row->addWidget(*clear);
    // Clearing a field that holds text emits textChanged, so the card's search handler runs as if
    // the user had deleted the text by hand.
    QObject::connect(*clear, &QAbstractButton::clicked, field, &QLineEdit::clear);
    column->addLayout(row);
    return field;
}

} // namespace

// ---- monitor card

const QList<std::pair<QString, qint64>> &HiResMonitorCard::intervals()
{
    // Each label is paired with its length in seconds, for instance 15 minutes as 15 * 60 = 900.
    // The list is static, so the returned reference stays valid.
    static const QList<std::pair<QString, qint64>> choices = {
        {QStringLiteral("10 detik"), 10}, {QStringLiteral("30 detik"), 30}, {QStringLiteral("1 menit"), 60},
        {QStringLiteral("5 menit"), 300}, {QStringLiteral("15 menit"), 900}};
    return choices;
}

// The constructor builds and connects the widgets but does not read the store. Subtitle, status
// and switch get their values from refresh, and the handlers fetch the monitor from the view when
// they run.
HiResMonitorCard::HiResMonitorCard(HiResView *view)
    : m_view(view)
{
    auto *column = makeColumn(16, this);

    auto *header = makeRow(12);
    header->addWidget(new MonitorIconTile(this));
    auto *titles = makeColumn(3);
    titles->addWidget(makeTrovaraLabel(QStringLiteral("Hi-Res Otomatis"), withWeight(title3(), QFont::Bold), this));
    m_subtitle = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), this, true);
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    header->addSpacing(8);
    m_switch = new ToggleSwitch(QString(), QString(), this);
    m_switch->setAccessibleName(QStringLiteral("Monitor otomatis"));
    header->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_mark = new TrovaraSymbolView(QStringLiteral("circle"), 20, &secondaryText, this);
    header->addWidget(m_mark, 0, Qt::AlignVCenter);
    column->addLayout(header);

    column->addWidget(new Divider(this));

    auto *status = makeRow(12);
    m_endpoint = new TrovaraSymbolView(QStringLiteral("clock"), 20, &systemOrange, this);
    status->addWidget(m_endpoint, 0, Qt::AlignTop);
    auto *texts = makeColumn(4);
    // The label wraps because the store's message can be of any length. Its object name lets other
    // code find it through findChild.
    m_status = wrappingLabel(QString(), withWeight(TrovaraStyle::body(), QFont::DemiBold), this, false);
    m_status->setObjectName(QStringLiteral("hiResStatusMessage"));
    texts->addWidget(m_status);
    texts->addWidget(wrappingLabel(QStringLiteral("Trovara membaca permintaan dari Lumora, mencocokkan nama file original, "
                                                  "lalu mengirim ulang berkas asli yang sesuai."),
                                   TrovaraStyle::footnote(), this, true));
    status->addLayout(texts, 1);
    column->addLayout(status);

    auto *intervalRow = makeRow(14);
    intervalRow->addWidget(new SymbolLabel(QStringLiteral("clock"), QStringLiteral("Interval"),
                                           withWeight(TrovaraStyle::footnote(), QFont::DemiBold), {}, this));
    m_interval = new QComboBox(this);
    m_interval->setFixedWidth(150);
    m_interval->setAccessibleName(QStringLiteral("Interval"));
    // The seconds travel as item data. The handler below reads them from there, and refresh finds
    // the matching entry by them, so the order of the entries is free to change.
    for (const auto &[label, seconds] : intervals())
        m_interval->addItem(label, seconds);
    intervalRow->addWidget(m_interval);
    intervalRow->addStretch(1);
    column->addLayout(intervalRow);

    // toggled is emitted for changes made from code as well as for clicks. Comparing with the
    // store first stops a state it already holds from being sent again.
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != m_view->monitor()->isEnabled())
            m_view->monitor()->setEnabled(on);
    });
    // activated is emitted when the user picks an entry, even the one already shown, and not when
    // refresh sets the index. The comparison filters out a repeated choice.
    connect(m_interval, &QComboBox::activated, this, [this](int index) {
        const qint64 seconds = m_interval->itemData(index).toLongLong();
        if (seconds != m_view->monitor()->pollingIntervalSeconds())
            m_view->monitor()->setPollingIntervalSeconds(seconds);
    });
}

// Copies the store's state into the widgets and changes nothing in the store.
void HiResMonitorCard::refresh()
{
    const HiResMonitorStore *store = m_view->monitor();
    const bool on = store->isEnabled();
    m_subtitle->setText(on ? QStringLiteral("Monitor otomatis aktif") : QStringLiteral("Monitor sedang nonaktif"));
    {
        // The blocker keeps setChecked from emitting toggled and so from running the handler
        // above. Its own scope ends the blocking before the rest of the card is updated.
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(on);
    }
    m_mark->setName(on ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
    m_mark->setColor(on ? TrovaraSymbolView::ColorFunction(&systemGreen) : TrovaraSymbolView::ColorFunction(&secondaryText));
    m_mark->setAccessibleName(on ? QStringLiteral("Hi-Res aktif") : QStringLiteral("Hi-Res nonaktif"));
    m_status->setText(store->statusMessage());
    const bool configured = store->endpointConfigured();
    // A hold outranks the configured state: with a configured endpoint and a held send, the
    // warning triangle shows and not the green check mark.
    if (store->statusReportsHold()) {
        // A held send is no success: the line says so in the warning colour.
        m_endpoint->setName(QStringLiteral("exclamationmark.triangle"));
        m_endpoint->setColor(&systemOrange);
    } else {
        m_endpoint->setName(configured ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("clock"));
        m_endpoint->setColor(configured ? TrovaraSymbolView::ColorFunction(&systemGreen)
                                        : TrovaraSymbolView::ColorFunction(&systemOrange));
    }
    // findData gives -1 for an interval outside the list, such as 45 seconds. The box then shows
    // no choice, and the store keeps its value.
    const int index = m_interval->findData(store->pollingIntervalSeconds());
    const QSignalBlocker block(m_interval);
    m_interval->setCurrentIndex(index);
}

// ---- queue card

namespace {

// The colour is a function that takes a widget, so one entry can colour both the symbol and the
// number of its tile.
struct QueueTile
{
    QString title;
    QString symbol;
    PaletteColor color;
};

// The panel is returned, while the number label goes out through value. The label starts empty,
// and the card writes the counts into it on refresh.
QWidget *makeQueueTile(const QueueTile &tile, QLabel **value, QWidget *parent)
{
    auto *panel = new RoundedPanel(12, [](const QWidget *w) { return withAlpha(secondaryText(w), 0.07); }, {}, parent);
    // The minimum width of 145 is also the figure used in arrangeTiles, minimumSizeHint and the
    // constructor of the queue card, so the four have to change together.
    panel->setMinimumSize(145, 66);
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = makeRow(10, panel);
    row->setContentsMargins(12, 12, 12, 12);
    auto *symbol = new TrovaraSymbolView(tile.symbol, 20, tile.color, panel);
    symbol->setFixedWidth(26);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    auto *texts = makeColumn(2);
    QLabel *title = makeTrovaraLabel(tile.title, withWeight(TrovaraStyle::footnote(), QFont::Medium), panel, true);
    texts->addWidget(title);
    *value = makeTrovaraLabel(QString(), withWeight(TrovaraStyle::title2(), QFont::Bold), panel);
    setLabelColor(*value, tile.color(panel));
    texts->addWidget(*value);
    row->addLayout(texts);
    row->addStretch(1);
    return panel;
}

} // namespace

HiResQueueCard::HiResQueueCard(HiResView *view)
    : m_view(view)
{
    auto *column = makeColumn(14, this);
    column->addWidget(makeTrovaraLabel(QStringLiteral("Antrean Hi-Res"), TrovaraStyle::headline(), this));
    // The order here is requests, pending, failed, completed. refresh fills the numbers by
    // position, so its list of counts must keep the same order.
    const QList<QueueTile> tiles = {
        {QStringLiteral("Permintaan"), QStringLiteral("tray.full.fill"), &primaryText},
        {QStringLiteral("Pending"), QStringLiteral("clock"), &systemOrange},
        {QStringLiteral("Gagal"), QStringLiteral("exclamationmark.triangle"), &systemRed},
        {QStringLiteral("Terkirim"), QStringLiteral("checkmark.circle.fill"), &systemGreen},
    };
    m_grid = new QGridLayout;
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(10);
    m_grid->setVerticalSpacing(10);
    // m_tiles and m_values grow side by side, so index i means the same tile in both.
    for (const QueueTile &tile : tiles) {
        QLabel *value = nullptr;
        m_tiles.append(makeQueueTile(tile, &value, this));
        m_values.append(value);
    }
    column->addLayout(m_grid);
    // 4 * 145 + 30 = 610 is exactly the width at which a single row fits, so the tiles start in
    // one row. The first resize then arranges them for the real width.
    arrangeTiles(4 * 145 + 30);
    m_lastCheck = wrappingLabel(QString(), TrovaraStyle::footnote(), this, true);
    m_lastCheck->setObjectName(QStringLiteral("hiResLastCheck"));
    column->addWidget(m_lastCheck);
}

// Puts the tiles in one row when four of them and three gaps fit, and otherwise in two rows of
// two. The limit is 4 * 145 + 3 * 10 = 610, so 610 gives one row and 609 gives two.
void HiResQueueCard::arrangeTiles(int width)
{
    const bool oneRow = width >= 4 * 145 + 3 * 10;
    // Most resizes do not cross the limit and stop here. The count test lets the first call
    // through: the grid is still empty then, even if m_oneRow already holds the wanted value.
    if (oneRow == m_oneRow && m_grid->count() == m_tiles.size())
        return;
    m_oneRow = oneRow;
    // removeWidget takes a tile out of the grid without deleting it. The tiles stay children of
    // the card and are placed afresh below.
    for (QWidget *tile : std::as_const(m_tiles))
        m_grid->removeWidget(tile);
    // In two columns, i / 2 is the row and i % 2 the column: tile 2 goes to row 1, column 0 and
    // tile 3 to row 1, column 1.
    for (int i = 0; i < m_tiles.size(); ++i)
        m_grid->addWidget(m_tiles[i], oneRow ? 0 : i / 2, oneRow ? i : i % 2);
}

// The width allows two tiles and one gap, 2 * 145 + 10 = 300, which is the narrower of the two
// arrangements.
QSize HiResQueueCard::minimumSizeHint() const
{
    // The row's own minimum would otherwise keep the card from ever getting narrow enough to switch.
    return {2 * 145 + 10, QWidget::minimumSizeHint().height()};
}

void HiResQueueCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrangeTiles(width());
}

// Writes the counts into the tiles by position. The line about the last check stays hidden until
// the store has a time for one.
void HiResQueueCard::refresh()
{
    HiResMonitorStore *store = m_view->monitor();
    const QLocale locale;
    const QList<qint64> counts = {store->requestCount(), store->pendingCount(), store->failedCount(), store->completedCount()};
    // The default locale groups the digits, so 1234 may read 1.234 or 1,234 depending on it.
    for (int i = 0; i < counts.size(); ++i)
        m_values[i]->setText(locale.toString(counts[i]));
    if (const auto &checked = store->lastCheckedAt()) {
        m_lastCheck->setText(QStringLiteral("Pemeriksaan terakhir: ") + HiResView::formattedDate(*checked)
                             + QStringLiteral(" • Ditemukan di Lumora: ") + QString::number(store->discoveredCount()));
        m_lastCheck->show();
    } else {
        m_lastCheck->hide();
    }
}

// Reads the labels and not the store, so the result is the formatted text of the last refresh, in
// tile order. Before the first refresh the entries are empty.
QStringList HiResQueueCard::tileValues() const
{
    QStringList out;
    for (const QLabel *value : m_values)
        out << value->text();
    return out;
}

// ---- originals folder card

HiResOriginalFolderCard::HiResOriginalFolderCard(HiResView *view)
    : m_view(view)
{
    // The card is laid out from the local folder through the Drive folder to the notes and the
    // local scan state. Which parts are visible, and what they say, is decided in refresh.
    auto *column = makeColumn(12, this);
    column->addWidget(makeTrovaraLabel(QStringLiteral("Folder Original Hi-Res"), TrovaraStyle::headline(), this));

    auto *localRow = makeRow(10);
    localRow->addWidget(new TrovaraSymbolView(QStringLiteral("folder.fill"), 16, &systemBlue, this));
    m_folderPath = makeTrovaraLabel(QString(), TrovaraStyle::body(), this);
    m_folderPath->setWordWrap(true);
    m_folderPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // With the width policy Ignored, a long path wraps inside the space the row leaves for it and
    // does not push the buttons out or widen the card.
    m_folderPath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    localRow->addWidget(m_folderPath, 1);
    localRow->addSpacing(8);
    m_choose = new TrovaraButton(QStringLiteral("Pilih Folder"), QString(), TrovaraButton::Kind::Bordered, this);
    m_choose->setToolTip(QStringLiteral("Pilih folder tempat file original disimpan."));
    localRow->addWidget(m_choose);
    m_clear = new TrovaraButton(QStringLiteral("Hapus"), QString(), TrovaraButton::Kind::Plain, this);
    m_clear->setToolTip(QStringLiteral("Lupakan folder original lokal."));
    localRow->addWidget(m_clear);
    column->addLayout(localRow);

    column->addWidget(new Divider(this));
    column->addWidget(makeTrovaraLabel(QStringLiteral("Folder Original Google Drive"),
                                       withWeight(TrovaraStyle::subheadline(), QFont::DemiBold), this));

    m_loginHint = wrappingLabel(QStringLiteral("Login Google Drive terlebih dahulu pada menu Upload Google Drive."),
                                TrovaraStyle::footnote(), this, true);
    column->addWidget(m_loginHint);

    // Everything that needs a Drive login lives in this one widget. refresh shows either it or the
    // login hint above, never both.
    m_driveSection = new QWidget(this);
    auto *drive = makeColumn(12, m_driveSection);
    m_folderSearch = searchRow(drive, m_driveSection, QStringLiteral("magnifyingglass"),
                               QStringLiteral("Cari folder atau subfolder Google Drive…"),
                               QStringLiteral("Cari folder Google Drive"), QStringLiteral("Hapus pencarian"),
                               &m_folderSearchClear);
    auto *pickerRow = makeRow(8);
    m_picker = new QComboBox(m_driveSection);
    m_picker->setMinimumWidth(220);
    m_picker->setAccessibleName(QStringLiteral("Folder Drive"));
    // The width follows the minimum length of 18 characters set below and not the longest folder
    // name, so loading folders with long names does not widen the card.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(18);
    pickerRow->addWidget(m_picker, 1);
    m_loadFolders = new TrovaraButton(QStringLiteral("Muat Folder"), QString(), TrovaraButton::Kind::Bordered, m_driveSection);
    m_loadFolders->setToolTip(QStringLiteral("Muat ulang daftar folder Google Drive."));
    pickerRow->addWidget(m_loadFolders);
    m_use = new TrovaraButton(QStringLiteral("Gunakan"), QString(), TrovaraButton::Kind::Bordered, m_driveSection);
    m_use->setToolTip(QStringLiteral("Gunakan folder Google Drive terpilih sebagai sumber original."));
    pickerRow->addWidget(m_use);
    drive->addLayout(pickerRow);
    m_count = wrappingLabel(QString(), TrovaraStyle::caption(), m_driveSection, true);
    drive->addWidget(m_count);
    m_photoSearch = searchRow(drive, m_driveSection, QStringLiteral("photo"), QStringLiteral("Cari berdasarkan nama file foto…"),
                              QStringLiteral("Cari nama file foto di Google Drive"), QStringLiteral("Hapus pencarian nama foto"),
                              &m_photoSearchClear);
    // The column made here is the layout that rebuildPhotoResults empties and casts to
    // QVBoxLayout. A different kind of layout would make that cast invalid.
    m_photoResults = new QWidget(m_driveSection);
    makeColumn(5, m_photoResults);
    drive->addWidget(m_photoResults);
    auto *chosenRow = makeRow(8);
    m_chosen = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), m_driveSection, true);
    m_chosen->setWordWrap(true);
    chosenRow->addWidget(m_chosen, 1);
    m_driveIndexing = new TrovaraActivityIndicator(m_driveSection);
    m_driveIndexing->hide();
    chosenRow->addWidget(m_driveIndexing);
    m_clearDrive = new TrovaraButton(QStringLiteral("Hapus Drive"), QString(), TrovaraButton::Kind::Plain, m_driveSection);
    m_clearDrive->setToolTip(QStringLiteral("Berhenti memakai folder Google Drive sebagai sumber original."));
    chosenRow->addWidget(m_clearDrive);
    drive->addLayout(chosenRow);
    column->addWidget(m_driveSection);

    column->addWidget(wrappingLabel(QStringLiteral("Google Drive hanya memindai metadata bertahap. Foto Original diunduh satu "
                                                   "per satu saat cocok dengan permintaan Hi-Res, lalu file sementara "
                                                   "dihapus setelah pengiriman."),
                                    TrovaraStyle::footnote(), this, true));
    // Indicator and text share one widget, so the whole row appears and disappears with the local
    // scan.
    m_localIndexingRow = new QWidget(this);
    auto *indexingRow = makeRow(8, m_localIndexingRow);
    m_localIndexing = new TrovaraActivityIndicator(m_localIndexingRow);
    indexingRow->addWidget(m_localIndexing);
    m_localStatus = makeTrovaraLabel(QStringLiteral("Memindai dan mencocokkan nama file di background…"),
                                     TrovaraStyle::footnote(), m_localIndexingRow, true);
    m_localStatus->setWordWrap(true);
    indexingRow->addWidget(m_localStatus, 1);
    column->addWidget(m_localIndexingRow);
    m_localReady = new SymbolLabel(QStringLiteral("checkmark.circle.fill"),
                                   QStringLiteral("Folder siap untuk pencocokan nama file persis dan pemeriksaan metadata."),
                                   TrovaraStyle::footnote(), &systemGreen, this);
    m_localReady->label()->setWordWrap(true);
    column->addWidget(m_localReady);
    column->addWidget(wrappingLabel(
        QStringLiteral("Trovara otomatis mencocokkan dan mengirim Hi-Res pada kedua urutan: folder original dipilih lebih "
                       "dahulu atau permintaan masuk lebih dahulu. Nama file penuh diprioritaskan; bila ekstensi berbeda, "
                       "basename yang sama juga dapat dicocokkan. Original yang sudah dipetakan ke ID konten Lumora juga "
                       "dapat digunakan. File pilihan manual tetap memerlukan tombol Kirim."),
        TrovaraStyle::footnote(), this, true));

    connect(m_choose, &QAbstractButton::clicked, this, [this] { m_view->openFilePicker(HiResFileImportPurpose::folder); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_view->monitor()->clearOriginalFolder(); });
    // The text is stored in the view first, because refresh reads it from there both for the clear
    // button and for the list.
    connect(m_folderSearch, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_view->hiResDriveFolderSearch = text;
        refresh();
    });
    connect(m_photoSearch, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_view->hiResDrivePhotoNameSearch = text;
        refresh();
    });
    // The first entry carries an empty ID, so picking it drops the selection and refresh then
    // disables the use button. Picking a folder here is not yet a decision; the store learns of it
    // when that button is pressed.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_view->selectedHiResDriveFolderID = m_picker->itemData(index).toString();
        refresh();
    });
    connect(m_loadFolders, &QAbstractButton::clicked, this, [this] {
        // The inner lambda is a coroutine and takes the service as a parameter instead of
        // capturing it. Parameters are copied into the coroutine's own frame, whereas captures
        // would be gone with the temporary lambda while the refresh is still waiting.
        if (GoogleDriveService *drive = m_view->drive()) {
            // A failed refresh is not shown here; the list simply stays as it was.
            [](QPointer<GoogleDriveService> service) -> QCoro::Task<> {
                if (service)
                    co_await service->refreshFolders();
            }(QPointer(drive));
        }
    });
    connect(m_use, &QAbstractButton::clicked, this, &HiResOriginalFolderCard::useSelectedDriveFolder);
    // The store forgets the folder and the view forgets the picked ID. Without the second step the
    // picker would go on showing the folder that was just removed.
    connect(m_clearDrive, &QAbstractButton::clicked, this, [this] {
        m_view->monitor()->clearDriveOriginalFolder();
        m_view->selectedHiResDriveFolderID.clear();
        refresh();
    });
}

// Looks the picked ID up in the service's whole folder list, not the searched one, because the
// store wants the name as well as the ID. A search that hides the folder therefore does not
// matter. If the service no longer lists the ID, the store keeps its present folder.
void HiResOriginalFolderCard::useSelectedDriveFolder()
{
    GoogleDriveService *drive = m_view->drive();
    if (!drive)
        return;
    for (const GoogleDriveFolder &folder : drive->folders()) {
        if (folder.id == m_view->selectedHiResDriveFolderID) {
            m_view->monitor()->setDriveOriginalFolder(folder.id, folder.name);
            return;
        }
    }
}

// Brings the whole card in line with the store, the service and the searches kept in the view. The
// search and picker handlers call it after each change, so the rebuild steps it uses skip their
// work when their content is the same.
void HiResOriginalFolderCard::refresh()
{
    HiResMonitorStore *store = m_view->monitor();
    const auto &folder = store->originalFolderURL();
    m_folderPath->setText(folder ? folder->toLocalFile() : QStringLiteral("Belum dipilih"));
    m_choose->setText(folder ? QStringLiteral("Ganti Folder") : QStringLiteral("Pilih Folder"));
    m_clear->setVisible(folder.has_value());

    GoogleDriveService *drive = m_view->drive();
    // connected is true only with a service present, so the block below may use drive without
    // testing it again. When it is false, the Drive widgets keep their old content out of sight.
    const bool connected = drive && drive->isConnected();
    m_loginHint->setVisible(!connected);
    m_driveSection->setVisible(connected);
    if (connected) {
        m_folderSearchClear->setVisible(!m_view->hiResDriveFolderSearch.isEmpty());
        m_photoSearchClear->setVisible(!m_view->hiResDrivePhotoNameSearch.isEmpty());
        rebuildPicker();
        m_loadFolders->setEnabled(!drive->isRefreshingFolders());
        // Using a folder needs a picked ID and no Drive scan under way, so a second folder cannot
        // be set from here while the first is being indexed.
        m_use->setEnabled(!m_view->selectedHiResDriveFolderID.isEmpty() && !store->isIndexingDriveOriginals());
        rebuildPhotoResults();
        m_chosen->setText(store->driveOriginalFolderName().isEmpty()
                              ? QStringLiteral("Belum memilih folder Drive")
                              : QStringLiteral("Drive: ") + store->driveOriginalFolderName());
        if (store->isIndexingDriveOriginals())
            m_driveIndexing->startAnimation();
        else
            m_driveIndexing->stopAnimation();
        m_clearDrive->setVisible(!store->driveOriginalFolderID().isEmpty());
    }

    // The local scan does not depend on the Drive login, so its state is shown outside the
    // connected block.
    const bool indexing = store->isIndexingOriginalFolder();
    m_localIndexingRow->setVisible(indexing);
    if (indexing)
        m_localIndexing->startAnimation();
    else
        m_localIndexing->stopAnimation();
    // With no folder neither line shows. During a scan the indicator row shows, and the ready line
    // takes its place once a chosen folder is no longer being scanned.
    m_localReady->setVisible(!indexing && folder.has_value());
}

// Refills the picker when the filtered folders have changed, then sets the selection and the count
// in either case.
void HiResOriginalFolderCard::rebuildPicker()
{
    const QList<GoogleDriveFolder> folders = m_view->hiResDriveFoldersFiltered();
    QStringList ids;
    // The name is part of the key, so a renamed folder counts as a change although its ID stays:
    // a1 with Foto and a1 with Arsip give different keys. The order of the folders counts too.
    for (const GoogleDriveFolder &folder : folders)
        ids << folder.id + QLatin1Char('\n') + folder.name;
    if (ids != m_pickerIDs) {
        m_pickerIDs = ids;
        // Clearing and filling moves the current index several times; the blocker keeps those
        // steps from being announced as changes.
        const QSignalBlocker block(m_picker);
        m_picker->clear();
        m_picker->addItem(QStringLiteral("Pilih folder Google Drive"), QString());
        for (const GoogleDriveFolder &folder : folders)
            m_picker->addItem(folder.name, folder.id);
    }
    const QSignalBlocker block(m_picker);
    // This runs even when the entries stayed the same, as the selection may have moved by itself.
    // A picked folder that the search has filtered out gives -1, so the box shows no choice, while
    // the view still holds the ID.
    m_picker->setCurrentIndex(m_picker->findData(m_view->selectedHiResDriveFolderID));
    // The count is taken from the folders and not from the picker, which holds one entry more for
    // its prompt: three folders make four entries and are reported as 3.
    m_count->setText(QString::number(folders.size())
                     + QStringLiteral(" folder ditampilkan. Daftar hanya berisi folder Google Drive, bukan file."));
}

// Works in two steps: first it decides which lines to show, then it builds widgets for them if
// they differ from the last ones. The cases are tested in order, so a running scan outranks a
// missing folder, and both outrank an empty result.
void HiResOriginalFolderCard::rebuildPhotoResults()
{
    HiResMonitorStore *store = m_view->monitor();
    QStringList lines;
    // These two flags need no comparison of their own further down. Each case starts with a
    // different first line, so equal lines imply equal flags.
    bool box = false;
    bool spinner = false;
    // A search of nothing but spaces counts as no search: the lines stay empty and the area is
    // hidden.
    if (!m_view->hiResDrivePhotoNameSearch.trimmed().isEmpty()) {
        const QList<GoogleDriveIndexFile> photos = m_view->hiResDrivePhotosFiltered();
        if (store->isIndexingDriveOriginals()) {
            lines << QStringLiteral("Memuat indeks nama file foto…");
            spinner = true;
        } else if (store->driveOriginalFolderID().isEmpty()) {
            lines << QStringLiteral("Pilih dan gunakan folder Google Drive terlebih dahulu untuk mencari nama foto.");
        } else if (photos.isEmpty()) {
            lines << QStringLiteral("Tidak ada nama file foto yang cocok pada folder dan subfolder yang dipilih.");
        } else {
            box = true;
            lines << QStringLiteral("Hasil nama file foto (maksimal 30)");
            for (const GoogleDriveIndexFile &file : photos)
                lines << file.name;
        }
    }
    // refresh also runs for changes that have nothing to do with photos, and this return spares
    // the area from being torn down and rebuilt each time.
    if (lines == m_photoResultLines)
        return;
    m_photoResultLines = lines;
    // The area is small (at most 31 lines), so it is simply built again.
    QLayout *old = m_photoResults->layout();
    // takeAt returns null once the layout is empty, which ends the loop. Deleting a layout item
    // does not delete its widget, so the widget goes first and takes its own children with it.
    while (QLayoutItem *item = old->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto *layout = static_cast<QVBoxLayout *>(old);
    m_photoResults->setVisible(!lines.isEmpty());
    if (lines.isEmpty())
        return;
    // A message stands alone in a plain row, with an indicator in front of it while the index is
    // loading. Only real results get the panel below.
    if (!box) {
        auto *row = new QWidget(m_photoResults);
        auto *h = makeRow(6, row);
        if (spinner) {
            auto *indicator = new TrovaraActivityIndicator(row);
            indicator->startAnimation();
            h->addWidget(indicator);
        }
        QLabel *text = makeTrovaraLabel(lines.first(), TrovaraStyle::caption(), row, true);
        text->setWordWrap(true);
        h->addWidget(text, 1);
        layout->addWidget(row);
        return;
    }
    auto *panel = new RoundedPanel(9, [](const QWidget *w) { return withAlpha(quaternary(w), 0.35); }, {}, m_photoResults);
    auto *list = makeColumn(5, panel);
    list->setContentsMargins(9, 9, 9, 9);
    list->addWidget(makeTrovaraLabel(lines.first(), withWeight(TrovaraStyle::caption(), QFont::DemiBold), panel));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        auto *row = makeRow(8);
        row->addWidget(new TrovaraSymbolView(QStringLiteral("photo"), 12, &secondaryText, panel));
        QLabel *name = makeTrovaraLabel(QString(), TrovaraStyle::caption(), panel);
        // The label is created empty so that its own font can measure the name. Anything wider
        // than 420 pixels loses its middle, which keeps the start and the file extension readable,
        // and the tooltip holds the full name.
        name->setText(name->fontMetrics().elidedText(lines[i], Qt::ElideMiddle, 420));
        name->setToolTip(lines[i]);
        row->addWidget(name, 1);
        row->addSpacing(4);
        row->addWidget(new TrovaraSymbolView(QStringLiteral("checkmark.circle"), 12, &secondaryText, panel));
        list->addLayout(row);
    }
    layout->addWidget(panel);
}

// Gives the lines as decided, with full names and not the shortened ones on screen. The heading is
// included, so two hits give three entries, and a message gives one.
QStringList HiResOriginalFolderCard::photoResults() const
{
    return m_photoResultLines;
}

} // namespace trovara
