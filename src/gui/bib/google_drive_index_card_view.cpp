/*
 * Lets the user pick a Google Drive folder and start a sync of it for the current event. The
 * chosen folder's id and name are kept in the user defaults and the search text in the card; the
 * picker dialog reads them back through the card on each reload. Clicks end in methods of the
 * card, which change the defaults or call the drive service or the sync coordinator. The changed
 * signals of those two run refresh, which works out the texts and enabled states anew. Messages go
 * through the coordinator's status, so without a coordinator the status line stays empty.
 */
#include "gui/bib/google_drive_index_card_view.h"

#include "core/bib/bib_analyzer_store.h"
#include "core/bib/google_drive_index_sync_coordinator.h"
#include "core/common/user_defaults.h"
#include "core/drive/google_drive_service.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;

namespace {

// A button drawn as a pop-up field: folder symbol, the chosen name cut in the middle (or the
// prompt), and a chevron.
class BIBPopUpField : public QAbstractButton
{
public:
    explicit BIBPopUpField(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(36);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    // The prompt shows only while the button's text is empty, so clearing the text is what brings
    // it back.
    void setPrompt(const QString &prompt) { m_prompt = prompt; update(); }
    QSize sizeHint() const override { return {260, 36}; }
    QSize minimumSizeHint() const override { return {120, 36}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = TrovaraStyle::continuousRoundedRect(frame, 9);
        p.fillPath(shape, withAlpha(primaryText(this), isDown() ? 0.09 : 0.05));
        p.setPen(QPen(quaternary(this), 1));
        p.drawPath(shape);
        // A disabled field is drawn at 45% opacity. This covers symbols and text only, since the
        // background and outline are already painted.
        const qreal dim = isEnabled() ? 1.0 : 0.45;
        const qreal dpr = devicePixelRatioF();
        const int side = 16;
        const int y = (height() - side) / 2;
        p.setOpacity(dim);
        p.drawPixmap(QPointF(11, y), TrovaraStyle::symbol(QStringLiteral("folder"), secondaryText(this), side, dpr));
        p.drawPixmap(QPointF(width() - 11 - 12, (height() - 12) / 2.0),
                     TrovaraStyle::symbol(QStringLiteral("chevron.down"), secondaryText(this), 12, dpr));
        const QFont font = TrovaraStyle::body();
        p.setFont(font);
        // The text starts at 35 (margin 11, symbol 16, gap 8) and leaves 30 at the right. The
        // chevron takes up the pixels from 23 to 11 before the right edge, so 7 stay free between
        // them. At a width of 260 the text gets 195.
        const QRect textRect(11 + side + 8, 0, width() - (11 + side + 8) - 30, height());
        const bool chosen = !text().isEmpty();
        p.setPen(chosen ? primaryText(this) : secondaryText(this));
        const QString shown = QFontMetrics(font).elidedText(chosen ? text() : m_prompt, Qt::ElideMiddle, textRect.width());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
        // Full opacity returns before the focus ring, which would otherwise come out dimmed too.
        p.setOpacity(1);
        if (hasFocus())
            BIBLook::paintFocusRing(p, this, QRectF(rect()), 9);
    }

private:
    QString m_prompt;
};

// One folder of the picker: symbol, name on one line, and a tick for the chosen folder.
QWidget *folderRow(const GoogleDriveFolder &folder, bool chosen, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(8);
    layout->addWidget(new TrovaraSymbolView(QStringLiteral("folder.fill"), 16, systemBlue, row));
    auto *name = new BIBLabel(folder.name, TrovaraStyle::body(), {}, row);
    // With the width hint ignored, a long folder name cannot make the row wider than the list; the
    // name just takes the space left over.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(name, 1);
    if (chosen)
        layout->addWidget(new TrovaraSymbolView(QStringLiteral("checkmark.circle.fill"), 16, systemBlue, row));
    return row;
}

} // namespace

// ---------------------------------------------------------------- the folder picker

GoogleDriveIndexFolderPicker::GoogleDriveIndexFolderPicker(GoogleDriveIndexCardView *card)
    : QDialog(card)
    , m_card(card)
{
    setWindowTitle(QStringLiteral("Pilih Folder Google Drive"));
    setMinimumSize(460, 520);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto *top = new QHBoxLayout;
    top->addWidget(new BIBLabel(QStringLiteral("Pilih Folder Google Drive"), TrovaraStyle::headline(), {}, this), 1);
    auto *close = new TrovaraButton(QStringLiteral("Tutup"), QString(), TrovaraButton::Kind::Bordered, this);
    top->addWidget(close);
    column->addLayout(top);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Cari folder Google Drive"));
    m_search->setClearButtonEnabled(true);
    column->addWidget(m_search);

    m_pages = new QStackedWidget(this);
    m_list = new QListWidget(m_pages);
    m_list->setUniformItemSizes(true);
    // The order of the pages matters: the list is page 0 and the empty notice page 1, and reload
    // and the two text getters use these numbers.
    m_pages->addWidget(m_list);
    auto *empty = new QWidget(m_pages);
    empty->setMinimumHeight(150);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    emptyColumn->addWidget(new TrovaraSymbolView(QStringLiteral("folder"), 28, secondaryText, empty), 0, Qt::AlignHCenter);
    m_emptyTitle = new BIBLabel(QString(), TrovaraStyle::headline(), {}, empty);
    m_emptySubtitle = new BIBLabel(QString(), TrovaraStyle::subheadline(), BIBLook::secondary, empty);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptySubtitle->setAlignment(Qt::AlignCenter);
    m_emptySubtitle->setWordWrap(true);
    emptyColumn->addWidget(m_emptyTitle);
    emptyColumn->addWidget(m_emptySubtitle);
    emptyColumn->addStretch();
    m_pages->addWidget(empty);
    column->addWidget(m_pages, 1);

    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    // The dialog does not filter anything itself. The typed text goes to the card, which stores it
    // and calls reload on the picker.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { m_card->setFolderSearchText(text); });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        // The id is copied out of the item first. Choosing a folder refreshes the card, which
        // reloads this picker and clears the list, deleting the item, so it must not be used after
        // chooseFolder.
        const QString id = item->data(Qt::UserRole).toString();
        for (const GoogleDriveFolder &folder : m_card->folders()) {
            if (folder.id == id) {
                m_card->chooseFolder(folder);
                break;
            }
        }
    });
    // Passes a single click on as an activation, so one click is enough to choose, on platforms
    // that activate only on a double click too.
    connect(m_list, &QListWidget::itemClicked, m_list, &QListWidget::itemActivated);
    reload();
}

QString GoogleDriveIndexFolderPicker::emptyTitle() const
{
    // Gives the text only while the empty page is showing. The labels keep their last text when
    // the list comes back, so reading them directly could return an outdated notice.
    return m_pages->currentIndex() == 1 ? m_emptyTitle->text() : QString();
}

QString GoogleDriveIndexFolderPicker::emptySubtitle() const
{
    return m_pages->currentIndex() == 1 ? m_emptySubtitle->text() : QString();
}

// Rebuilds the whole list from the card's current state. It runs on each search change and each
// card refresh, so the picker keeps up with folders that arrive while it is open.
void GoogleDriveIndexFolderPicker::reload()
{
    // Setting the text emits textChanged, which calls the card's setFolderSearchText. The card
    // already holds this text and returns at once, so no nested reload follows. Skipping equal
    // text also leaves the cursor alone while the user types.
    if (m_search->text() != m_card->folderSearchText())
        m_search->setText(m_card->folderSearchText());
    const QList<GoogleDriveFolder> folders = m_card->filteredFolders();
    m_list->clear();
    const QString chosen = m_card->driveIndexFolderID();
    for (const GoogleDriveFolder &folder : folders) {
        auto *item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, folder.id);
        // The visible name sits in the row widget and the item has no text of its own, so screen
        // readers get the name through this role.
        item->setData(Qt::AccessibleTextRole, folder.name);
        item->setSizeHint(QSize(0, 32));
        m_list->setItemWidget(item, folderRow(folder, folder.id == chosen, m_list));
    }
    if (!folders.isEmpty()) {
        m_pages->setCurrentIndex(0);
        return;
    }
    // The unfiltered list tells the two empty cases apart: no folders at all asks the user to load
    // them, while folders without a match suggest another search word.
    const bool nothingLoaded = m_card->folders().isEmpty();
    m_emptyTitle->setText(nothingLoaded ? QStringLiteral("Folder belum dimuat") : QStringLiteral("Folder tidak ditemukan"));
    m_emptySubtitle->setText(nothingLoaded ? QStringLiteral("Tekan Muat Folder setelah Google Drive terhubung.")
                                           : QStringLiteral("Coba kata pencarian lain."));
    m_pages->setCurrentIndex(1);
}

// ---------------------------------------------------------------- the card

GoogleDriveIndexCardView::GoogleDriveIndexCardView(BIBAnalyzerStore *bibStore, GoogleDriveService *drive,
                                                   GoogleDriveIndexSyncCoordinator *syncCoordinator,
                                                   UserDefaults &defaults, QWidget *parent)
    : BIBCardPanel(16, parent)
    , m_bibStore(bibStore)
    , m_drive(drive)
    , m_sync(syncCoordinator)
    , m_defaults(defaults)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(new BIBSymbolLabel(QStringLiteral("folder.badge.plus"), QStringLiteral("Sinkronisasi Folder Google Drive"),
                                         TrovaraStyle::headline(), {}, this));
    column->addWidget((new BIBLabel(QStringLiteral("Foto dari folder yang dipilih dan subfoldernya diproses untuk OCR BIB "
                                                   "serta indeks wajah. Lumora tidak ikut dipindai. Foto asli tetap di "
                                                   "Google Drive."),
                                    TrovaraStyle::caption(), BIBLook::secondary, this))
                          ->wrapping());
    m_eventLine = (new BIBLabel(QString(), BIBLook::smallestCaption(), BIBLook::secondary, this))->wrapping();
    column->addWidget(m_eventLine);

    auto *folderRowLayout = new QHBoxLayout;
    folderRowLayout->setSpacing(8);
    auto *field = new BIBPopUpField(this);
    field->setPrompt(QStringLiteral("Pilih folder Google Drive…"));
    m_folderField = field;
    folderRowLayout->addWidget(m_folderField, 1);
    m_clear = new TrovaraButton(QString(), QStringLiteral("xmark.circle.fill"), TrovaraButton::Kind::Plain, this);
    m_clear->setToolTip(QStringLiteral("Hapus pilihan folder dari Trovara saja. Folder dan foto asli tetap di Google Drive."));
    m_clear->setAccessibleName(QStringLiteral("Hapus pilihan folder; jangan hapus folder Google Drive"));
    m_clear->setFocusPolicy(Qt::StrongFocus);
    folderRowLayout->addWidget(m_clear);
    m_refresh = new TrovaraButton(QStringLiteral("Muat Folder"), QStringLiteral("arrow.clockwise"),
                                  TrovaraButton::Kind::Bordered, this);
    m_refresh->setFocusPolicy(Qt::StrongFocus);
    folderRowLayout->addWidget(m_refresh);
    column->addLayout(folderRowLayout);

    m_start = new TrovaraButton(QStringLiteral("Mulai Sinkronisasi Google Drive"), QStringLiteral("arrow.down.circle"),
                                TrovaraButton::Kind::Prominent, this);
    m_start->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(m_start, 0, Qt::AlignLeft);
    m_status = (new BIBLabel(QString(), TrovaraStyle::caption(), BIBLook::secondary, this))->wrapping();
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_status);

    connect(m_folderField, &QAbstractButton::clicked, this, &GoogleDriveIndexCardView::openFolderPicker);
    connect(m_clear, &QAbstractButton::clicked, this, &GoogleDriveIndexCardView::clearFolderChoice);
    connect(m_refresh, &QAbstractButton::clicked, this, &GoogleDriveIndexCardView::refreshFolders);
    connect(m_start, &QAbstractButton::clicked, this, &GoogleDriveIndexCardView::startSync);
    // The drive service and the coordinator may both be null. The card then still works, with the
    // controls that need them disabled or without effect.
    if (m_drive)
        connect(m_drive, &GoogleDriveService::changed, this, &GoogleDriveIndexCardView::refresh);
    if (m_sync)
        connect(m_sync, &GoogleDriveIndexSyncCoordinator::changed, this, &GoogleDriveIndexCardView::refresh);
    refresh();
}

void GoogleDriveIndexCardView::setEvent(const QString &runnerEventSlug, const QString &eventName)
{
    // Repeated calls with the same event cost nothing; a change of the slug or the name alone is
    // enough for a refresh.
    if (runnerEventSlug == m_runnerEventSlug && eventName == m_eventName)
        return;
    m_runnerEventSlug = runnerEventSlug;
    m_eventName = eventName;
    refresh();
}

QString GoogleDriveIndexCardView::driveIndexFolderID() const
{
    // Read from the defaults on each call, with no copy in the card. An empty string means that no
    // folder is chosen.
    return m_defaults.stringValue(folderIDKey).value_or(QString());
}

QString GoogleDriveIndexCardView::savedDriveIndexFolderName() const
{
    return m_defaults.stringValue(folderNameKey).value_or(QString());
}

QList<GoogleDriveFolder> GoogleDriveIndexCardView::folders() const
{
    return m_drive ? m_drive->folders() : QList<GoogleDriveFolder>();
}

QString GoogleDriveIndexCardView::selectedFolderName() const
{
    // The name in the loaded list wins over the saved one. The saved name serves while the list is
    // not loaded yet or no longer contains the folder, so the field can show a name before Drive
    // is connected.
    const QString id = driveIndexFolderID();
    for (const GoogleDriveFolder &folder : folders()) {
        if (folder.id == id)
            return folder.name;
    }
    return savedDriveIndexFolderName();
}

QList<GoogleDriveFolder> GoogleDriveIndexCardView::filterFolders(const QList<GoogleDriveFolder> &folders,
                                                                 const QString &text)
{
    // Spaces around the query are dropped and case is ignored: " lari " finds "Foto Lari Pagi". A
    // query of spaces alone counts as empty and returns the full list in its order.
    const QString query = text.trimmed();
    if (query.isEmpty())
        return folders;
    QList<GoogleDriveFolder> matching;
    for (const GoogleDriveFolder &folder : folders) {
        if (folder.name.contains(query, Qt::CaseInsensitive))
            matching.append(folder);
    }
    return matching;
}

QList<GoogleDriveFolder> GoogleDriveIndexCardView::filteredFolders() const
{
    return filterFolders(folders(), m_folderSearchText);
}

void GoogleDriveIndexCardView::setFolderSearchText(const QString &text)
{
    // This also ends the round trip from the search field: text that reload writes there comes
    // back here unchanged and stops.
    if (text == m_folderSearchText)
        return;
    m_folderSearchText = text;
    if (m_picker)
        m_picker->reload();
}

void GoogleDriveIndexCardView::openFolderPicker()
{
    // Each opening starts with an empty search. The text is cleared directly, so the reload below
    // is what carries the change into the field of a picker that is still open.
    m_folderSearchText.clear();
    if (!m_picker) {
        m_picker = new GoogleDriveIndexFolderPicker(this);
        // The dialog is deleted once closed and a new one is made at the next opening. The test
        // above relies on m_picker being null again by then.
        m_picker->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_picker->reload();
    m_picker->open();
}

void GoogleDriveIndexCardView::chooseFolder(const GoogleDriveFolder &folder)
{
    // The choice is stored before anything else, because refresh and the receivers of
    // folderChoiceChanged read it back from the defaults.
    m_defaults.set(folderIDKey, folder.id);
    m_defaults.set(folderNameKey, folder.name);
    if (m_picker)
        m_picker->accept();
    refresh();
    Q_EMIT folderChoiceChanged();
}

void GoogleDriveIndexCardView::clearFolderChoice()
{
    // Only the choice goes; nothing on Drive changes.
    m_defaults.remove(folderIDKey);
    m_defaults.remove(folderNameKey);
    refresh();
    Q_EMIT folderChoiceChanged();
}

void GoogleDriveIndexCardView::refreshFolders()
{
    // The task is not awaited here. The click handler returns while the refresh goes on, and the
    // guarded pointers let it notice when the card or the service is gone.
    runFolderRefresh(QPointer(this), m_drive);
}

QCoro::Task<> GoogleDriveIndexCardView::runFolderRefresh(QPointer<GoogleDriveIndexCardView> self,
                                                         QPointer<GoogleDriveService> drive)
{
    if (!drive)
        co_return;
    const DriveResult<void> result = co_await drive->refreshFolders();
    // The card may have been destroyed during the wait, so self is tested before any of its
    // members is read.
    if (!self || !self->m_sync)
        co_return;
    // The status line belongs to the sync while one is running. The messages of this method are
    // then held back, so they do not overwrite its progress.
    const bool running = self->m_sync->isRunning();
    if (!result) {
        if (!running)
            self->m_sync->setStatus(QStringLiteral("Gagal memuat folder: ") + result.error().description());
        co_return;
    }
    const QString id = self->driveIndexFolderID();
    // The saved name is updated only when the chosen folder is in the new list. If it is missing,
    // the id and the old name stay, so the choice survives. The service is tested again because it
    // too may have gone during the wait.
    if (!id.isEmpty() && drive) {
        for (const GoogleDriveFolder &folder : drive->folders()) {
            if (folder.id == id) {
                // A folder renamed on Drive shows its new name.
                self->m_defaults.set(folderNameKey, folder.name);
                break;
            }
        }
    }
    if (!running)
        self->m_sync->setStatus(QStringLiteral("Daftar folder Google Drive diperbarui."));
    // Writing the defaults does not update the card by itself; this call brings a new folder name
    // into the field.
    self->refresh();
}

void GoogleDriveIndexCardView::startSync()
{
    if (!m_sync)
        return;
    const bool running = m_sync->isRunning();
    const QString folderID = driveIndexFolderID();
    // The folder is checked before the event, so with both missing the user is told about the
    // folder first. Nothing starts until both are set.
    if (folderID.isEmpty()) {
        if (!running)
            m_sync->setStatus(QStringLiteral("Pilih folder terlebih dahulu."));
        return;
    }
    if (m_runnerEventSlug.isEmpty()) {
        if (!running)
            m_sync->setStatus(QStringLiteral("Pilih Slug Event Fotografer pada Koneksi Event terlebih dahulu."));
        return;
    }
    // The name goes along as selectedFolderName gives it, so the coordinator gets the current name
    // when the list is loaded and the saved one otherwise.
    m_sync->start(folderID, selectedFolderName(), m_runnerEventSlug, m_eventName, m_drive, m_bibStore);
}

// Safe to repeat at any time: it sets each control from the current state and keeps nothing from
// the last call.
void GoogleDriveIndexCardView::refresh()
{
    const bool connected = m_drive && m_drive->isConnected();
    const bool refreshing = m_drive && m_drive->isRefreshingFolders();
    const bool running = m_sync && m_sync->isRunning();
    const QString folderID = driveIndexFolderID();

    m_eventLine->setVisible(!m_runnerEventSlug.isEmpty());
    // The slug stands in when the event has no name. With neither, the line is hidden, as its
    // visibility depends on the slug alone.
    m_eventLine->setText(QStringLiteral("Event tujuan: ") + (m_eventName.isEmpty() ? m_runnerEventSlug : m_eventName));

    const QString name = selectedFolderName();
    m_folderField->setText(name);
    m_folderField->setToolTip(name);
    m_folderField->setAccessibleName(name.isEmpty() ? QStringLiteral("Pilih folder Google Drive…") : name);
    // The picker needs a loaded list, so the field stays disabled until Drive is connected and has
    // given at least one folder. A saved name still shows in it meanwhile.
    m_folderField->setEnabled(connected && !folders().isEmpty());
    // Clearing touches only the defaults, so the button is offered without a connection too.
    m_clear->setVisible(!folderID.isEmpty());

    m_refresh->setText(refreshing ? QStringLiteral("Memuat…") : QStringLiteral("Muat Folder"));
    m_refresh->setEnabled(connected && !refreshing);

    m_start->setSpinsSymbol(running);
    m_start->setText(running ? QStringLiteral("Sinkronisasi berjalan di background…")
                             : QStringLiteral("Mulai Sinkronisasi Google Drive"));
    // While a sync runs the button stays enabled whatever the connection or folder. Otherwise it
    // needs both. A missing event does not disable it: startSync answers that with a status
    // message saying what to choose.
    m_start->setEnabled(running || (connected && !folderID.isEmpty()));
    m_status->setText(m_sync ? m_sync->status() : QString());
    // An open picker shows the same folders and choice, so it is brought up to date with the card.
    if (m_picker)
        m_picker->reload();
}

} // namespace trovara
