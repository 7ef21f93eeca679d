/*
 * Builds the Google Drive page and keeps it in step with the Drive service and the camera. A
 * change signal from either one leads to a new snapshot, which redraws all cards and is compared
 * with the previous snapshot to catch a finished sign-in or a new destination. User actions go the
 * other way, from the queue card's signals to calls on the service. Sign-in and reading the
 * sharing settings run as coroutines that hold guarded pointers, because the page or the service
 * may be gone before they resume.
 */
#include "gui/drive/google_drive_view.h"

#include "core/camera/camera_transport_manager.h"
#include "core/drive/google_drive_service.h"
#include "gui/design/file_chooser.h"
#include "gui/design/trovara_icon_tile.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_section_card.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"
#include "gui/drive/google_drive_queue_card.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

// Stays outside the namespace because Q_INIT_RESOURCE declares an external function and would not
// link from inside one. The static local makes it run once, however many pages are built.
static void initDriveResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(trovara_drive_symbols);
        return true;
    }();
    (void)done;
}

namespace trovara {

using namespace TrovaraColors;

namespace {

// The file dialogs the page starts with; setPanels can replace them.
GoogleDriveView::Panels systemPanels()
{
    // Adapts a callback for one path to a chooser that answers with a list. An empty list becomes
    // an empty string. The callback is captured by value, so it outlives this call and can be used
    // when the dialog answers later.
    const auto firstOf = [](const GoogleDriveView::Panels::Answer &done) {
        return [done](const QStringList &chosen) { done(chosen.isEmpty() ? QString() : chosen.constFirst()); };
    };
    GoogleDriveView::Panels panels;
    panels.chooseSourceFolder = [firstOf](QWidget *parent, GoogleDriveView::Panels::Answer done) {
        FileChooser::Request request{FileChooser::Pick::folder, QStringLiteral("Pilih Folder Sumber Google Drive")};
        request.note = QStringLiteral("Trovara akan memantau foto dan video baru di folder ini lalu mengunggahnya ke Google Drive.");
        FileChooser::open(parent, request, firstOf(done));
    };
    panels.chooseFiles = [](QWidget *parent, std::function<void(const QStringList &)> done) {
        QStringList patterns;
        // Both spellings are listed for file dialogs that match case: jpg gives *.jpg and *.JPG.
        for (const QString &extension : GoogleDriveFiles::supportedMediaExtensions())
            patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
        FileChooser::open(parent,
                          {FileChooser::Pick::files, QStringLiteral("Tambah File Foto/Video untuk Google Drive"),
                           QStringLiteral("Foto dan video (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')},
                          std::move(done));
    };
    panels.chooseQRCodeFile = [firstOf](QWidget *parent, GoogleDriveView::Panels::Answer done) {
        FileChooser::open(parent,
                          {FileChooser::Pick::saveFile, QStringLiteral("Simpan Barcode Google Drive"),
                           QStringLiteral("PNG (*.png)"), QString(),
                           QStringLiteral("Trovara-Barcode-Folder-Tujuan.png"), QStringLiteral("png")},
                          firstOf(done));
    };
    return panels;
}

} // namespace

GoogleDriveView::GoogleDriveView(GoogleDriveService *drive, CameraTransportManager *camera, QWidget *parent)
    : QWidget(parent)
    , m_drive(drive ? drive : GoogleDriveService::shared())
    , m_camera(camera ? camera : &CameraTransportManager::shared())
    , m_panels(systemPanels())
{
    // Registers the symbols before the first widget that may draw one is built.
    initDriveResources();
    auto *page = new QWidget;
    m_column = new QVBoxLayout(page);
    m_column->setSpacing(16);
    m_column->addWidget(buildHeader());
    m_column->addWidget(sectionCard(buildAccountCard()));
    m_column->addWidget(sectionCard(buildSourceFolderCard()));
    m_column->addWidget(sectionCard(buildDestinationCard()));
    m_column->addWidget(sectionCard(buildAutomaticUploadCard()));
    m_column->addWidget(sectionCard(buildPhotoCompressionCard()));
    // The card must exist before updateMetrics and apply run at the end of the constructor, since
    // both use it.
    m_queueCard = new GoogleDriveQueueCard;
    m_column->addWidget(sectionCard(m_queueCard));
    m_column->addWidget(buildSecurityNote());
    m_column->addStretch(1);
    page->setAutoFillBackground(false);

    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the content width constant when the page grows taller, so
    // wrapped texts do not reflow.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The scroll area takes ownership of the page widget.
    m_scroll->setWidget(page);
    m_scroll->viewport()->setAutoFillBackground(false);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new TrovaraPageBackground(m_scroll));

    // Built once and reused for each sign-in. Closing the sheet by hand also goes through
    // setShowGoogleLoginPopup, so the flag stays in step with the window.
    m_loginSheet = makeSheet(buildLoginPopup(), QSize(440, 330), [this] { setShowGoogleLoginPopup(false); });

    // Passing this as the context ends the connection together with the page.
    QObject::connect(m_queueCard, &GoogleDriveQueueCard::startRequested, this, [this] {
        if (m_drive)
            m_drive->startQueueUpload();
    });
    QObject::connect(m_queueCard, &GoogleDriveQueueCard::clearRequested, this, [this] {
        if (m_drive)
            m_drive->clearQueue();
    });
    QObject::connect(m_queueCard, &GoogleDriveQueueCard::retryFailedRequested, this, [this] {
        if (m_drive)
            m_drive->retryFailedUploads();
    });
    QObject::connect(m_queueCard, &GoogleDriveQueueCard::retryRequested, this, [this](const QUuid &id) {
        if (m_drive)
            m_drive->retryUpload(id);
    });

    if (m_drive)
        QObject::connect(m_drive, &GoogleDriveService::changed, this, &GoogleDriveView::onServiceChanged);
    if (m_camera)
        QObject::connect(m_camera, &CameraTransportManager::changed, this, &GoogleDriveView::onServiceChanged);
    updateMetrics();
    // Calls apply and not onServiceChanged, so the first snapshot is not taken for a change. A
    // destination that is already selected gets its sharing read in showEvent.
    apply(GoogleDriveScreenState::of(m_drive, m_camera));
}

GoogleDriveView::~GoogleDriveView() = default;

void GoogleDriveView::setPanels(Panels panels)
{
    // Replaces the whole set, so a chooser left empty here is not filled from the system panels.
    m_panels = std::move(panels);
}

QWidget *GoogleDriveView::sectionCard(QWidget *content)
{
    return new TrovaraSectionCard(content);
}

QWidget *GoogleDriveView::buildHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(new TrovaraIconTile(QStringLiteral("externaldrive.fill.badge.icloud"), systemBlue(this), 58, 16, 28,
                                       TrovaraIconTile::Fill::Gradient),
                   0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = makeTrovaraLabel(QStringLiteral("Upload Google Drive"), TrovaraStyle::title2(), header);
    auto *subtitle = makeTrovaraLabel(QStringLiteral("Login Google sederhana dan unggah foto/video otomatis ke Drive Anda."),
                                      TrovaraStyle::subheadline(), header, true);
    subtitle->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    return header;
}

QWidget *GoogleDriveView::buildSecurityNote()
{
    auto *note = new QWidget;
    auto *row = new QHBoxLayout(note);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(8);
    row->addWidget(new TrovaraSymbolView(QStringLiteral("lock.shield.fill"), 14, &secondaryText), 0, Qt::AlignTop);
    auto *text = makeTrovaraLabel(
        QStringLiteral("Keamanan: kata sandi Google tidak diterima atau disimpan oleh Trovara. Token OAuth disimpan di "
                       "keyring sistem. File foto/video dikirim langsung dari komputer ke Google Drive; Trovara hanya "
                       "menyimpan hash berkas kecil untuk mencegah upload duplikat, bukan salinan media atau log upload "
                       "di disk."),
        TrovaraStyle::caption(), note, true);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    return note;
}

QDialog *GoogleDriveView::makeSheet(QWidget *content, QSize size, const std::function<void()> &onDismiss)
{
    // The page is the parent and frees the sheet; the layout makes the content a child of the
    // sheet.
    auto *sheet = new QDialog(this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedSize(size);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    if (onDismiss)
        QObject::connect(sheet, &QDialog::finished, this, onDismiss);
    return sheet;
}

void GoogleDriveView::openSheet(QDialog *sheet)
{
    // A sheet is a window of its own and would not take the page's day or night palette by itself.
    sheet->setPalette(palette());
    // open() does not wait for the sheet to close, so the caller goes on while it is shown.
    sheet->open();
}

// Runs each time the page is shown, not just the first time, so the saved automation and the
// sharing settings are tried again on every return to the page.
void GoogleDriveView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_drive)
        return;
    m_drive->startSavedAutomationIfPossible();
    if (m_drive->isConnected() && !m_drive->selectedFolderID().isEmpty())
        startSharingRead(m_drive->selectedFolderID(), false);
}

void GoogleDriveView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMetrics();
}

// Called from the constructor and on each resize. A page of 800 by 600 gets side margins of 16 and
// a list height of 252.
void GoogleDriveView::updateMetrics()
{
    m_horizontalMargin = GoogleDrivePageMetrics::horizontalMargin(width());
    m_queueListHeight = GoogleDrivePageMetrics::queueListHeight(height());
    m_column->setContentsMargins(m_horizontalMargin, 24, m_horizontalMargin, 24);
    m_queueCard->setListHeight(m_queueListHeight);
}

void GoogleDriveView::onServiceChanged()
{
    // The copy must be taken before apply, which overwrites m_state. Without it neither change
    // below could be seen.
    const GoogleDriveScreenState previous = m_state;
    apply(GoogleDriveScreenState::of(m_drive, m_camera));
    // A finished sign-in closes the login popup.
    if (m_state.isConnected && !previous.isConnected)
        setShowGoogleLoginPopup(false);
    // Comparing IDs matters because other changes of the service or the camera also arrive here;
    // each of them would otherwise start another sharing read.
    if (m_state.selectedFolderID != previous.selectedFolderID && !m_state.selectedFolderID.isEmpty()) {
        // Once a destination exists the new-folder field gives up the keyboard.
        if (m_newFolderField->hasFocus())
            m_newFolderField->clearFocus();
        if (m_state.isConnected)
            startSharingRead(m_state.selectedFolderID, true);
    }
}

void GoogleDriveView::apply(const GoogleDriveScreenState &state)
{
    // The state is stored first because the refresh methods read it from the member.
    m_state = state;
    refresh();
}

void GoogleDriveView::refresh()
{
    refreshAccount();
    refreshSource();
    refreshDestination();
    refreshAutomation();
    m_queueCard->apply(m_state);
}

void GoogleDriveView::setStatus(const QString &message)
{
    // The message goes to the service and not to a label, because the page takes its status text
    // from the snapshot.
    if (m_drive)
        m_drive->setStatusMessage(message);
}

void GoogleDriveView::setShowGoogleLoginPopup(bool show)
{
    // Makes a repeated call harmless. Opening a popup that is already open would otherwise start a
    // second sign-in.
    if (show == m_showGoogleLoginPopup)
        return;
    // Set before the sheet is hidden or opened, so that a nested call with the same value returns
    // at the test above.
    m_showGoogleLoginPopup = show;
    if (!show) {
        // When the user closed the sheet it is already hidden by now; only a close from code still
        // has to hide it.
        if (m_loginSheet->isVisible())
            m_loginSheet->hide();
        return;
    }
    openSheet(m_loginSheet);
    // With a session in place the sheet opens but no new sign-in starts.
    if (!m_drive || m_drive->isConnected())
        return;
    if (!m_drive->isOAuthConfigured()) {
        setStatus(QStringLiteral("Google Drive belum dikonfigurasi oleh admin Trovara."));
        return;
    }
    // The task is not awaited. Its outcome reaches the page through the service's changed signal,
    // where a new connection closes the popup.
    connectTask(m_drive);
}

// Uses only its own copy of the pointer and no member of the page, so the page may be destroyed
// while the sign-in is pending.
QCoro::Task<> GoogleDriveView::connectTask(QPointer<GoogleDriveService> drive)
{
    if (drive)
        co_await drive->connect();
}

void GoogleDriveView::startSharingRead(const QString &folderID, bool onlyIfStillSelected)
{
    // Counts reads that were started, not finished ones; it does not go down when a read ends or
    // is dropped.
    ++m_sharingReadsStarted;
    sharingReadTask(QPointer(this), folderID, onlyIfStillSelected);
}

// The arguments are taken by value because the coroutine outlives the call that started it;
// references to the caller's strings could dangle after the first suspension.
QCoro::Task<> GoogleDriveView::sharingReadTask(QPointer<GoogleDriveView> self, QString folderID, bool onlyIfStillSelected)
{
    if (!self)
        co_return;
    QPointer<GoogleDriveService> drive = self->m_drive;
    if (!drive)
        co_return;
    // A named local lives in the coroutine frame and so stays valid for the whole await.
    std::optional<QString> folder = folderID;
    co_await drive->loadDestinationSharingSettings(folder);
    // Either object may have been deleted during the await, so both pointers are tested again
    // before use.
    if (!self || !drive)
        co_return;
    // An answer for a destination that was replaced meanwhile is not copied.
    if (onlyIfStillSelected && drive->selectedFolderID() != folderID)
        co_return;
    self->takeSharingOfService();
}

// Reads the service directly and not m_state, which may be older than the answer that has just
// arrived.
void GoogleDriveView::takeSharingOfService()
{
    if (m_drive)
        applyShareFields(m_drive->destinationShareAccess(), m_drive->destinationShareRole());
}

} // namespace trovara
