/*
 * Lets the user choose, clear or create the destination folder and set who may open it. The
 * builders create the card, its sharing section and the picker and QR sheets; `refreshDestination`
 * then redraws them all from `m_state` and the page's own fields. The setters store a value and
 * redraw, while requests that wait for Drive run in coroutines. These test the page and the
 * service again after a wait before using them. Picker choices and the typed name stay local until
 * a button sends them.
 */
#include "gui/drive/google_drive_view.h"

#include "core/drive/google_drive_service.h"
#include "gui/design/divider.h"
#include "gui/design/symbol_button.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_style.h"
#include "gui/drive/destination_folder_picker.h"
#include "gui/drive/destination_qr_sheet.h"
#include "gui/drive/google_drive_destination_widgets.h"
#include "gui/drive/google_drive_view_parts.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;

// Creates everything `refreshDestination` touches, including the contents of both sheets, so the
// card must be complete before the first redraw.
QWidget *GoogleDriveView::buildDestinationCard()
{
    auto *card = new QWidget;
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SymbolLabel(QStringLiteral("folder.badge.gearshape"), QStringLiteral("Folder Tujuan Google Drive"),
                                      TrovaraStyle::headline()));
    column->addWidget(wrapping(makeTrovaraLabel(
        QStringLiteral("Folder tujuan dipilih dari daftar Google Drive milik akun yang terhubung."),
        TrovaraStyle::subheadline(), card, true)));
    column->addWidget(makeTrovaraLabel(QStringLiteral("Folder tujuan"), TrovaraStyle::systemFont(12, QFont::Medium), card,
                                       true));

    // The destination field with its clear button laid over the trailing end.
    auto *fieldBox = new QWidget;
    auto *fieldGrid = new QGridLayout(fieldBox);
    fieldGrid->setContentsMargins(0, 0, 0, 0);
    m_destinationField = new DestinationFieldButton;
    m_destinationField->setAccessibleName(QStringLiteral("Folder tujuan"));
    fieldGrid->addWidget(m_destinationField, 0, 0);
    m_destinationClear = new SymbolButton(QStringLiteral("xmark"), 11, &secondaryText);
    m_destinationClear->setFixedSize(34, 38);
    m_destinationClear->setToolTip(QStringLiteral("Hapus pilihan folder tujuan"));
    m_destinationClear->setAccessibleName(QStringLiteral("Hapus pilihan folder tujuan"));
    // Shares cell 0,0 with the field. The alignment keeps the button at its own size on the right,
    // where without it the grid would centre it or stretch its cell over the field.
    fieldGrid->addWidget(m_destinationClear, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    // Overlapping siblings are stacked in order, so the button is raised to be drawn above the
    // field and to receive the clicks at that spot.
    m_destinationClear->raise();

    m_loadFolders = new TrovaraButton(QStringLiteral("Muat Folder"), QStringLiteral("arrow.clockwise"));
    m_loadFolders->setFillsWidth(true);
    m_newFolderField = new QLineEdit;
    m_newFolderField->setPlaceholderText(QStringLiteral("Nama folder baru"));
    m_newFolderField->setFixedHeight(38);
    m_createButton = new TrovaraButton(QStringLiteral("Buat Folder/Subfolder"), QStringLiteral("folder.badge.plus"),
                                       TrovaraButton::Kind::Prominent);
    m_createButton->setFillsWidth(true);
    m_createMenu = new QMenu(this);
    // The symbol is rendered once for the current screen scale and text colour. The subfolder
    // action below reuses the same icon.
    m_createTopLevel = m_createMenu->addAction(QIcon(TrovaraStyle::symbol(QStringLiteral("folder.badge.plus"),
                                                                         primaryText(this), 16, devicePixelRatioF())),
                                               QStringLiteral("Buat Folder di Drive Saya"));
    m_createSubfolder = m_createMenu->addAction(m_createTopLevel->icon(), QStringLiteral("Buat Subfolder di Folder Terpilih"));
    // The same 38 pixels as the name field and the clear button, so the controls line up when they
    // stand side by side.
    for (QWidget *w : {static_cast<QWidget *>(m_loadFolders), static_cast<QWidget *>(m_createButton)})
        w->setFixedHeight(38);
    column->addWidget(new DestinationControlBlock(fieldBox, m_loadFolders, m_newFolderField, m_createButton));
    column->addWidget(wrapping(makeTrovaraLabel(
        QStringLiteral("Buat folder di Drive Saya atau subfolder di dalam folder yang sedang dipilih. Folder baru otomatis "
                       "dipilih sebagai tujuan upload."),
        TrovaraStyle::footnote(), card, true)));
    column->addWidget(buildSharingSection());

    // Sheets of the card: the folder picker and the QR code.
    m_picker = new DestinationFolderPicker;
    // The frame only adds a margin of 14 pixels around the picker; the QR content goes into its
    // sheet directly.
    auto *pickerFrame = new QWidget;
    auto *pickerLayout = new QVBoxLayout(pickerFrame);
    pickerLayout->setContentsMargins(14, 14, 14, 14);
    pickerLayout->addWidget(m_picker);
    // Dismissal goes through the setter so that the flag turns false as well. With the flag left
    // true, the next request to open would count as no change and return early.
    m_pickerSheet = makeSheet(pickerFrame, QSize(460, 470), [this] { setShowingDestinationFolderPicker(false); });
    m_qrContent = new DestinationQRCodeSheet;
    m_qrSheet = makeSheet(m_qrContent, QSize(430, 540), [this] { setShowingDestinationQRCode(false); });

    QObject::connect(m_destinationField, &QAbstractButton::clicked, this, &GoogleDriveView::openDestinationPicker);
    QObject::connect(m_destinationClear, &QAbstractButton::clicked, this, &GoogleDriveView::clearDestination);
    QObject::connect(m_loadFolders, &QAbstractButton::clicked, this, [this] {
        refreshFoldersTask(QPointer(this), QStringLiteral("Gagal memuat folder: "));
    });
    // `textEdited` reports only edits by the user. The `setText` in `refreshDestination` does not
    // emit it, so a redraw cannot call back into the setter.
    QObject::connect(m_newFolderField, &QLineEdit::textEdited, this, &GoogleDriveView::setNewFolderName);
    // Enter acts as a click on the create button. It opens the menu with the two places to create
    // in and does not create a folder by itself.
    QObject::connect(m_newFolderField, &QLineEdit::returnPressed, this, [this] {
        if (m_createButton->isEnabled())
            m_createButton->click();
    });
    QObject::connect(m_createButton, &QAbstractButton::clicked, this, [this] {
        // A menu is a window of its own and does not inherit the page's palette, so the current
        // one is copied at each opening.
        m_createMenu->setPalette(palette());
        // `popup` returns at once, where `exec` would run an event loop inside the click handler.
        // The point is the button's lower left corner: 38 pixels below its top at the height set
        // above.
        m_createMenu->popup(m_createButton->mapToGlobal(QPoint(0, m_createButton->height())));
    });
    QObject::connect(m_createTopLevel, &QAction::triggered, this, [this] { createDriveFolder(std::nullopt); });
    QObject::connect(m_createSubfolder, &QAction::triggered, this, [this] {
        // Asks the service, not the snapshot, for the folder at this moment. The test also keeps
        // an empty id from being passed as a parent, which is not the same as passing no parent.
        if (m_drive && !m_drive->selectedFolderID().isEmpty())
            createDriveFolder(m_drive->selectedFolderID());
    });

    QObject::connect(m_picker, &DestinationFolderPicker::closeRequested, this,
                     [this] { setShowingDestinationFolderPicker(false); });
    QObject::connect(m_picker, &DestinationFolderPicker::folderChosen, this, &GoogleDriveView::selectDestinationFolder);
    // Runs the same reload as the card's button and differs only in the text put before an error.
    QObject::connect(m_picker, &DestinationFolderPicker::reloadRequested, this, [this] {
        refreshFoldersTask(QPointer(this), QStringLiteral("Gagal memuat folder Google Drive: "));
    });
    QObject::connect(m_qrContent, &DestinationQRCodeSheet::closeRequested, this,
                     [this] { setShowingDestinationQRCode(false); });
    QObject::connect(m_qrContent, &DestinationQRCodeSheet::saveRequested, this, &GoogleDriveView::saveDestinationQRCode);
    QObject::connect(m_qrContent, &DestinationQRCodeSheet::copyRequested, this, &GoogleDriveView::copyQRCodeLink);
    return card;
}

// Builds the link buttons, the access and role pickers and the permission buttons under one
// parent. The pickers hold the page's choice; only the apply button sends it.
QWidget *GoogleDriveView::buildSharingSection()
{
    m_sharingSection = new QWidget;
    auto *column = new QVBoxLayout(m_sharingSection);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);

    auto *linkRow = makeRow(8);
    m_copyLink = new TrovaraButton(QStringLiteral("Copy Link"), QStringLiteral("link"));
    m_copyLink->setToolTip(QStringLiteral("Salin link folder Google Drive tujuan"));
    m_generateQR = new TrovaraButton(QStringLiteral("Generate Barcode Link"), QStringLiteral("qrcode"),
                                     TrovaraButton::Kind::Prominent);
    m_generateQR->setToolTip(QStringLiteral("Buat QR/barcode yang membuka link folder tujuan"));
    linkRow->addWidget(m_copyLink);
    linkRow->addWidget(m_generateQR);
    linkRow->addStretch(1);
    column->addLayout(linkRow);
    column->addSpacing(3);
    column->addWidget(new Divider);
    column->addSpacing(3);
    column->addWidget(new SymbolLabel(QStringLiteral("person.2.badge.key.fill"), QStringLiteral("Pengaturan Izin Berbagi"),
                                      TrovaraStyle::systemFont(12, QFont::DemiBold)));

    auto *pickers = makeRow(12);
    // Captures the locals by reference, which holds because it is called only inside this method.
    // The stretch lets a box grow up to its maximum width.
    auto addPicker = [&](const QString &title, QComboBox *box, int maximumWidth) {
        auto *cell = makeRow(6);
        cell->addWidget(makeTrovaraLabel(title, TrovaraStyle::subheadline(), m_sharingSection));
        box->setMaximumWidth(maximumWidth);
        // The whole choice shows: both pickers at their full width still fit the page of the
        // smallest window.
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        box->setAccessibleName(title);
        cell->addWidget(box, 1);
        pickers->addLayout(cell, 1);
    };
    m_accessPicker = new QComboBox;
    // Each entry pairs a visible text with the value used by the page and the service. The texts
    // may be reworded freely; the values must stay equal to what `findData` looks up during a
    // redraw.
    m_accessPicker->addItem(QStringLiteral("Terbatas"), QStringLiteral("restricted"));
    m_accessPicker->addItem(QStringLiteral("Siapa saja dengan link"), QStringLiteral("anyone"));
    m_rolePicker = new QComboBox;
    m_rolePicker->addItem(QStringLiteral("Penonton"), QStringLiteral("reader"));
    m_rolePicker->addItem(QStringLiteral("Pemberi komentar"), QStringLiteral("commenter"));
    m_rolePicker->addItem(QStringLiteral("Editor"), QStringLiteral("writer"));
    addPicker(QStringLiteral("Akses link"), m_accessPicker, 240);
    addPicker(QStringLiteral("Peran"), m_rolePicker, 190);
    pickers->addStretch(1);
    column->addLayout(pickers);

    auto *buttons = makeRow(8);
    m_loadSharing = new TrovaraButton(QStringLiteral("Muat Status Izin"), QStringLiteral("arrow.clockwise"));
    m_applySharing = new TrovaraButton(QStringLiteral("Terapkan Izin Berbagi"), QStringLiteral("checkmark.shield"),
                                       TrovaraButton::Kind::Prominent);
    buttons->addWidget(m_loadSharing);
    buttons->addWidget(m_applySharing);
    buttons->addStretch(1);
    column->addLayout(buttons);
    m_sharingMessage = wrapping(makeTrovaraLabel(QString(), TrovaraStyle::footnote(), m_sharingSection, true));
    m_sharingMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_sharingMessage);
    column->addWidget(wrapping(makeTrovaraLabel(
        QStringLiteral("Perhatian: 'Siapa saja dengan link' dapat membuka folder di luar akun Anda. Izin folder dapat "
                       "diterapkan juga ke item turunannya. Pilihan 'Terbatas' menghapus akses link umum, tetapi tidak "
                       "menghapus izin pengguna/domain yang ditambahkan langsung."),
        TrovaraStyle::footnote(), m_sharingSection, true)));

    QObject::connect(m_copyLink, &QAbstractButton::clicked, this, &GoogleDriveView::copyDestinationLink);
    QObject::connect(m_generateQR, &QAbstractButton::clicked, this, &GoogleDriveView::generateDestinationQRCode);
    // `activated` fires only when the user picks an entry. The `setCurrentIndex` calls of a redraw
    // do not emit it, so there is no loop between the box and the field.
    QObject::connect(m_accessPicker, &QComboBox::activated, this,
                     [this](int index) { setSelectedShareAccess(m_accessPicker->itemData(index).toString()); });
    QObject::connect(m_rolePicker, &QComboBox::activated, this,
                     [this](int index) { setSelectedShareRole(m_rolePicker->itemData(index).toString()); });
    QObject::connect(m_loadSharing, &QAbstractButton::clicked, this, [this] {
        if (m_drive)
            startSharingRead(m_drive->selectedFolderID(), false);
    });
    // The access and role are copied into the task at the click, so moving the pickers afterwards
    // does not alter the request under way.
    QObject::connect(m_applySharing, &QAbstractButton::clicked, this,
                     [this] { applySharingTask(QPointer(this), m_selectedShareAccess, m_selectedShareRole); });
    return m_sharingSection;
}

// Can be called at any time after the card is built and as often as needed: it only copies values
// to widgets and asks nothing of Drive. The setters and tasks call it after changing a page field.
void GoogleDriveView::refreshDestination()
{
    using namespace GoogleDriveControlRules;
    const GoogleDriveScreenState &s = m_state;
    m_destinationField->setDestination(displayedDestinationName(s), s.hasDestination());
    m_destinationField->setEnabled(destinationFieldEnabled(s));
    m_destinationClear->setVisible(s.hasDestination());
    // Reserves 30 pixels at the end of the field while the clear button is visible, so a long
    // folder name does not run under it.
    m_destinationField->setTrailingInset(s.hasDestination() ? 30 : 0);
    m_loadFolders->setText(s.isRefreshingFolders ? QStringLiteral("Memuat…") : QStringLiteral("Muat Folder"));
    m_loadFolders->setEnabled(loadFoldersEnabled(s));
    // `setText` moves the cursor to the end, so it is called only when the texts differ. During
    // typing they are equal and the cursor stays put; after a creation the member is empty and the
    // field is cleared.
    if (m_newFolderField->text() != m_newFolderName)
        m_newFolderField->setText(m_newFolderName);
    m_newFolderField->setEnabled(newFolderNameEnabled(s, m_isCreatingFolder));
    m_createButton->setText(m_isCreatingFolder ? QStringLiteral("Membuat…") : QStringLiteral("Buat Folder/Subfolder"));
    m_createButton->setEnabled(createMenuEnabled(s, m_isCreatingFolder, m_newFolderName));
    m_createSubfolder->setEnabled(createSubfolderEnabled(s));

    m_sharingSection->setVisible(showsSharingSection(s));
    m_copyLink->setEnabled(shareLinkEnabled(s));
    m_generateQR->setEnabled(shareLinkEnabled(s));
    // `findData` gives -1 for a value that no entry holds, which would leave the box blank; `max`
    // turns that into 0, the first entry. For the role, "writer" gives 2 and selects the editor
    // entry.
    m_accessPicker->setCurrentIndex(std::max(0, m_accessPicker->findData(m_selectedShareAccess)));
    m_rolePicker->setCurrentIndex(std::max(0, m_rolePicker->findData(m_selectedShareRole)));
    m_accessPicker->setEnabled(accessPickerEnabled(s));
    // The chosen access is part of the rule, so changing it has to redraw this picker too, as
    // `setSelectedShareAccess` does.
    m_rolePicker->setEnabled(rolePickerEnabled(s, m_selectedShareAccess));
    m_loadSharing->setText(s.isLoadingDestinationSharing ? QStringLiteral("Memuat izin…")
                                                          : QStringLiteral("Muat Status Izin"));
    m_applySharing->setText(s.isApplyingDestinationSharing ? QStringLiteral("Menerapkan…")
                                                            : QStringLiteral("Terapkan Izin Berbagi"));
    m_loadSharing->setEnabled(sharingButtonsEnabled(s));
    m_applySharing->setEnabled(sharingButtonsEnabled(s));
    m_sharingMessage->setText(s.destinationSharingMessage);

    // The picker gets the same snapshot as the card, and the QR sheet is refreshed too, whether or
    // not either is open.
    m_picker->apply(s);
    m_qrContent->present(s.selectedFolderName, m_destinationQRCodeImage, m_destinationQRCodeLink);
}

void GoogleDriveView::setNewFolderName(const QString &name)
{
    m_newFolderName = name;
    refreshDestination();
}

void GoogleDriveView::setSelectedShareAccess(const QString &access)
{
    m_selectedShareAccess = access;
    refreshDestination();
}

void GoogleDriveView::setSelectedShareRole(const QString &role)
{
    m_selectedShareRole = role;
    refreshDestination();
}

// Assigns both fields before drawing. Two setter calls would redraw twice, the first time with the
// new access beside the old role.
void GoogleDriveView::applyShareFields(const QString &access, const QString &role)
{
    m_selectedShareAccess = access;
    m_selectedShareRole = role;
    refreshDestination();
}

void GoogleDriveView::openDestinationPicker()
{
    // Takes the keyboard focus away from the name field before the sheet opens and the search
    // field asks for it.
    m_newFolderField->clearFocus();
    setShowingDestinationFolderPicker(true);
}

void GoogleDriveView::setShowingDestinationFolderPicker(bool show)
{
    // Closing can reach this method more than once, from the close button, a choice or the
    // dismissal of the sheet. Only the first call does anything.
    if (show == m_showingDestinationFolderPicker)
        return;
    // Stored before the dialog is touched, so a dismissal reported during the hide finds the flag
    // already false and returns above.
    m_showingDestinationFolderPicker = show;
    if (show) {
        // Every opening starts at the top level with an empty search.
        m_pickerSheet->setPalette(palette());
        m_picker->reset();
        openSheet(m_pickerSheet);
        // Comes after the sheet is opened, so the focus goes to a field in a window that is
        // already on its way to the screen.
        m_picker->focusSearch();
    } else if (m_pickerSheet->isVisible()) {
        // Skipped when the sheet is already hidden, as when the user dismissed it and only the
        // flag has to follow.
        m_pickerSheet->hide();
    }
}

// Closes the picker first, so no list stays open over a choice that has just been removed. The
// field itself changes with the next snapshot.
void GoogleDriveView::clearDestination()
{
    setShowingDestinationFolderPicker(false);
    m_newFolderField->clearFocus();
    if (m_drive)
        m_drive->clearDestinationFolderSelection();
}

// The page keeps no copy of the choice. The service receives the id, and the name and clear button
// follow from the next snapshot; the picker is reset and closed even without a service.
void GoogleDriveView::selectDestinationFolder(const GoogleDriveFolder &folder)
{
    if (m_drive)
        m_drive->chooseDestinationFolder(folder.id);
    m_picker->reset();
    m_newFolderField->clearFocus();
    setShowingDestinationFolderPicker(false);
}

void GoogleDriveView::createDriveFolder(const std::optional<QString> &parentID)
{
    // The name goes as typed; the service trims and checks it.
    m_isCreatingFolder = true;
    // Drawn before the task starts, so the button already reads "Membuat…" while the request
    // waits.
    refreshDestination();
    createFolderTask(QPointer(this), m_newFolderName, parentID);
}

// Creates the folder, reports the outcome, then reloads the list. `self` is used untested at the
// top because the live page starts the task and nothing has been awaited yet; after a wait that no
// longer holds.
QCoro::Task<> GoogleDriveView::createFolderTask(QPointer<GoogleDriveView> self, QString name, std::optional<QString> parentID)
{
    QPointer<GoogleDriveService> drive = self->m_drive;
    if (!drive) {
        self->m_isCreatingFolder = false;
        self->refreshDestination();
        co_return;
    }
    const std::optional<QString> parent = parentID;
    const QString folderName = name;
    const DriveResult<void> created = co_await drive->createFolder(folderName, parent);
    // The event loop ran during the wait, so the page or the service may have been destroyed. Both
    // pointers are tested before either is used again.
    if (!self || !drive)
        co_return;
    if (!created) {
        self->setStatus(QStringLiteral("Gagal membuat folder/subfolder: ") + created.error().description());
        // Only the flag is reset after a failure. The typed name stays, so the user can correct it
        // and try again.
        self->m_isCreatingFolder = false;
        self->refreshDestination();
        co_return;
    }
    self->m_newFolderName.clear();
    // `parentID` selects the wording. For the name "Foto" with a parent the text begins "Subfolder
    // 'Foto'"; without one it begins "Folder 'Foto'" and names Drive Saya as the place.
    self->setStatus(parentID ? QStringLiteral("Subfolder '") + name
                                   + QStringLiteral("' berhasil dibuat di folder terpilih dan dipilih sebagai tujuan upload.")
                             : QStringLiteral("Folder '") + name
                                   + QStringLiteral("' berhasil dibuat di Drive Saya dan dipilih sebagai tujuan upload."));
    // Empties the name field now, while the creation flag is still true, so the button keeps its
    // waiting text through the reload.
    self->refreshDestination();
    // A failed reload keeps the creation message.
    co_await drive->refreshFolders();
    // Only the page is tested, because the service is not used after this point.
    if (!self)
        co_return;
    self->m_isCreatingFolder = false;
    self->refreshDestination();
}

// Speaks only on failure. A successful load needs no message, since the folder list reaches the
// page through the state snapshot.
QCoro::Task<> GoogleDriveView::refreshFoldersTask(QPointer<GoogleDriveView> self, QString failurePrefix)
{
    QPointer<GoogleDriveService> drive = self->m_drive;
    if (!drive)
        co_return;
    const DriveResult<void> loaded = co_await drive->refreshFolders();
    if (!self || !drive || loaded)
        co_return;
    self->setStatus(failurePrefix + loaded.error().description());
}

// Sends the given access and role for the service's destination folder and waits for the answer.
// It sets no busy flag of its own; the button texts follow the flags in the snapshot.
QCoro::Task<> GoogleDriveView::applySharingTask(QPointer<GoogleDriveView> self, QString access, QString role)
{
    QPointer<GoogleDriveService> drive = self->m_drive;
    if (!drive)
        co_return;
    const QString accessValue = access;
    const QString roleValue = role;
    const DriveResult<void> applied = co_await drive->applyDestinationSharing(accessValue, roleValue);
    if (!self || !drive)
        co_return;
    // On failure the pickers keep the user's choice and the message goes to the service, not to
    // the label: `refreshDestination` fills that label from the snapshot and would overwrite a
    // text set directly.
    if (applied)
        self->takeSharingOfService();
    else
        drive->setDestinationSharingMessage(QStringLiteral("Gagal mengubah izin berbagi: ") + applied.error().description());
}

} // namespace trovara
