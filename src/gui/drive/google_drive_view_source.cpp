/*
 * Builds the source folder, automatic upload and compression cards of the Drive page and keeps
 * them in step with the service. The build methods create the widgets, keep those that change in
 * members and connect clicks to m_drive. The refresh methods then fill these members from m_state,
 * so a card has to be built before it is refreshed. Clicks ask the service for a change and mostly
 * leave the widgets alone; the upload switch is the exception, as it reads the service back at
 * once.
 */
#include "gui/drive/google_drive_view.h"

#include "core/drive/google_drive_service.h"
#include "gui/design/divider.h"
#include "gui/design/elided_label.h"
#include "gui/design/segmented_picker.h"
#include "gui/design/status_dot.h"
#include "gui/design/symbol_button.h"
#include "gui/design/symbol_label.h"
#include "gui/design/toggle_switch.h"
#include "gui/design/trovara_activity_indicator.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"
#include "gui/drive/google_drive_view_parts.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;
using SymbolColor = TrovaraSymbolView::ColorFunction;

// The card is returned without a parent, so the caller has to place it. Labels that depend on
// state start with empty text and show nothing useful until refreshSource has run.
QWidget *GoogleDriveView::buildSourceFolderCard()
{
    auto *card = new QWidget;
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new SymbolLabel(QStringLiteral("folder.badge.plus"), QStringLiteral("Folder Sumber File"),
                                      TrovaraStyle::headline()));
    column->addWidget(wrapping(makeTrovaraLabel(
        QStringLiteral("Pilih folder sumber di komputer untuk memantau foto dan video, termasuk di dalam subfolder, atau "
                       "deteksi kamera USB untuk foto dari kamera."),
        TrovaraStyle::subheadline(), card, true)));

    // Folder row.
    auto *folderRow = makeRow(10);
    // The row has no parent at this point. Its widgets become children of the card when addLayout
    // hangs the row into the column further down, so that call also settles who deletes them.
    folderRow->addWidget(new TrovaraSymbolView(QStringLiteral("folder.fill"), 22, &systemBlue), 0, Qt::AlignTop);
    auto *folderTexts = new QVBoxLayout;
    folderTexts->setSpacing(2);
    auto *nameRow = makeRow(6);
    auto *name = new ElidedLabel(card);
    name->setElideMode(Qt::ElideMiddle);
    name->setFont(TrovaraStyle::systemFont(13, QFont::DemiBold));
    // refreshSource casts this member back to ElidedLabel with a static_cast, which checks nothing
    // at run time. The object stored here must therefore stay an ElidedLabel.
    m_sourceName = name;
    nameRow->addWidget(m_sourceName, 0);
    m_sourceClear = new SymbolButton(QStringLiteral("xmark.circle.fill"), 15, &systemRed);
    m_sourceClear->setToolTip(QStringLiteral("Hapus pilihan folder dari Trovara saja"));
    m_sourceClear->setAccessibleName(QStringLiteral("Hapus pilihan folder sumber"));
    nameRow->addWidget(m_sourceClear, 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    folderTexts->addLayout(nameRow);
    m_sourcePath = wrapping(makeTrovaraLabel(QString(), TrovaraStyle::footnote(), card, true));
    m_sourcePath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Caps the path at two lines: with a line spacing of 15 pixels the limit is 15 * 2 + 2 = 32. A
    // very deep folder then cannot stretch the card.
    m_sourcePath->setMaximumHeight(QFontMetrics(TrovaraStyle::footnote()).lineSpacing() * 2 + 2);
    folderTexts->addWidget(m_sourcePath);
    folderRow->addLayout(folderTexts, 1);
    column->addLayout(folderRow);

    // Count row.
    auto *countRow = makeRow(8);
    auto *count = new SymbolLabel(QStringLiteral("photo.stack"), QString(), TrovaraStyle::systemFont(13, QFont::DemiBold));
    m_sourceCountLabel = count->label();
    // On a narrow page the count and the reading note wrap rather than widen the page.
    m_sourceCountLabel->setWordWrap(true);
    countRow->addWidget(count, 1);
    // The indicator and its note sit in one widget, so refreshSource shows or hides both with a
    // single call.
    m_sourceReading = new QWidget(card);
    auto *readingRow = makeRow(6);
    m_sourceReading->setLayout(readingRow);
    readingRow->addWidget(new TrovaraActivityIndicator(m_sourceReading));
    readingRow->addWidget(wrapping(
        makeTrovaraLabel(QStringLiteral("Membaca file di latar belakang…"), TrovaraStyle::footnote(), m_sourceReading, true)));
    countRow->addWidget(m_sourceReading);
    // This hint and the reading note share the end of the row. refreshSource shows at most one of
    // them.
    m_sourceHint = makeTrovaraLabel(QStringLiteral("Belum ada foto/video"), TrovaraStyle::footnote(), card, true);
    countRow->addWidget(m_sourceHint);
    column->addLayout(countRow);

    // Buttons of equal width.
    auto *buttons = makeRow(10);
    m_chooseFolder = new TrovaraButton(QStringLiteral("Pilih Folder"), QStringLiteral("folder"), TrovaraButton::Kind::Prominent);
    m_addFiles = new TrovaraButton(QStringLiteral("Tambah File ke Antrean"), QStringLiteral("doc.badge.plus"),
                                   TrovaraButton::Kind::Prominent);
    for (TrovaraButton *button : {m_chooseFolder, m_addFiles}) {
        button->setFillsWidth(true);
        // With the width policy Ignored, the length of the captions no longer counts, and the
        // equal stretch of 1 splits the row evenly. A row of 410 pixels with its gap of 10 gives
        // each button 200.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        buttons->addWidget(button, 1);
    }
    column->addLayout(buttons);
    column->addWidget(wrapping(makeTrovaraLabel(
        QStringLiteral("Pilih file foto atau video dari komputer untuk dimasukkan ke antrean. Tekan Mulai Upload pada "
                       "kartu Antrean Google Drive untuk mengirim secara paralel adaptif sesuai kecepatan jaringan."),
        TrovaraStyle::footnote(), card, true)));
    column->addWidget(new Divider);

    // Camera row.
    auto *cameraRow = makeRow(10);
    m_cameraSymbol = new TrovaraSymbolView(QStringLiteral("camera"), 22, &secondaryText);
    // The fixed width keeps the texts beside the symbol in place when refreshSource swaps one
    // camera symbol for another.
    m_cameraSymbol->setFixedWidth(34);
    cameraRow->addWidget(m_cameraSymbol, 0, Qt::AlignVCenter);
    auto *cameraTexts = new QVBoxLayout;
    cameraTexts->setSpacing(2);
    m_cameraTitle = makeTrovaraLabel(QString(), TrovaraStyle::systemFont(13, QFont::DemiBold), card);
    m_cameraDetail = wrapping(makeTrovaraLabel(QString(), TrovaraStyle::footnote(), card, true));
    // Three lines here, since the standby and explanation texts are longer than a path: a line
    // spacing of 15 gives 15 * 3 + 2 = 47 pixels.
    m_cameraDetail->setMaximumHeight(QFontMetrics(TrovaraStyle::footnote()).lineSpacing() * 3 + 2);
    cameraTexts->addWidget(m_cameraTitle);
    cameraTexts->addWidget(m_cameraDetail);
    cameraRow->addLayout(cameraTexts, 1);
    cameraRow->addSpacing(8);
    m_cameraButton = new TrovaraButton(QStringLiteral("Deteksi Kamera"), QStringLiteral("camera.aperture"),
                                       TrovaraButton::Kind::Prominent);
    cameraRow->addWidget(m_cameraButton, 0, Qt::AlignVCenter);
    column->addLayout(cameraRow);

    // The service pointer is tested at each click and not when the card is built, so the card can
    // exist without a service and the button then does nothing.
    QObject::connect(m_sourceClear, &QAbstractButton::clicked, this, [this] {
        if (m_drive)
            m_drive->clearSourceFolderSelection();
    });
    QObject::connect(m_chooseFolder, &QAbstractButton::clicked, this, &GoogleDriveView::chooseSourceFolder);
    QObject::connect(m_addFiles, &QAbstractButton::clicked, this, &GoogleDriveView::chooseFiles);
    QObject::connect(m_cameraButton, &QAbstractButton::clicked, this, [this] {
        if (m_drive)
            m_drive->startCameraDetection();
    });
    return card;
}

// Without a service or a panel to open, the click ends silently. The chosen path goes to the
// service, and the card changes at the next refresh.
void GoogleDriveView::chooseSourceFolder()
{
    if (!m_drive || !m_panels.chooseSourceFolder)
        return;
    // The panel answers through a callback, and by then the view or the service may be gone, so
    // both are tested again. An empty path means no choice was made and keeps the present folder.
    m_panels.chooseSourceFolder(this, [self = QPointer(this)](const QString &path) {
        if (self && self->m_drive && !path.isEmpty())
            self->m_drive->chooseSourceFolder(path);
    });
}

// Checks run from the most basic need to the most specific: service, login, destination folder,
// panel. Someone who is logged out and has no folder is told about the login first. The two
// refusals the user can act on set a status; a missing service or panel returns without one.
void GoogleDriveView::chooseFiles()
{
    if (!m_drive)
        return;
    // The service's refusals come first, so no panel opens for files it would not take.
    if (!m_drive->isConnected()) {
        setStatus(QStringLiteral("Login ke Google Drive terlebih dahulu."));
        return;
    }
    if (m_drive->selectedFolderID().isEmpty()) {
        setStatus(QStringLiteral("Pilih folder tujuan Google Drive terlebih dahulu."));
        return;
    }
    if (!m_panels.chooseFiles)
        return;
    // The same two pointers are tested again when the answer arrives, and an empty list leaves the
    // queue untouched.
    m_panels.chooseFiles(this, [self = QPointer(this)](const QStringList &files) {
        if (self && self->m_drive && !files.isEmpty())
            self->m_drive->chooseFilesForManualUpload(files);
    });
}

// Everything shown comes from m_state, so calling this again with the same state gives the same
// card. It asks the service nothing.
void GoogleDriveView::refreshSource()
{
    const GoogleDriveScreenState &s = m_state;
    const bool hasFolder = !s.sourceFolderPath.isEmpty();
    // The heading is the last part of the path, so /data/Foto shows Foto, while the line beneath
    // it carries the whole path.
    static_cast<ElidedLabel *>(m_sourceName)
        ->setText(hasFolder ? QFileInfo(s.sourceFolderPath).fileName() : QStringLiteral("Folder belum dipilih"));
    m_sourceClear->setVisible(hasFolder);
    m_sourcePath->setText(hasFolder ? s.sourceFolderPath : QStringLiteral("Pilih folder terlebih dahulu"));
    m_sourceCountLabel->setText(QString::number(s.sourceFileCount) + QStringLiteral(" file foto/video di folder ini"));
    m_sourceReading->setVisible(s.isReadingSourceFiles);
    // While reading is under way a count of 0 may merely be unfinished, so the hint that there are
    // no photos or videos waits until reading has ended.
    m_sourceHint->setVisible(!s.isReadingSourceFiles && s.sourceFileCount == 0);
    m_chooseFolder->setEnabled(GoogleDriveControlRules::chooseSourceFolderEnabled(s));
    m_addFiles->setEnabled(GoogleDriveControlRules::addFilesEnabled(s));

    m_cameraSymbol->setName(s.cameraIsConnected ? QStringLiteral("camera.fill") : QStringLiteral("camera"));
    m_cameraSymbol->setColor(s.cameraIsConnected ? SymbolColor(&systemGreen) : SymbolColor(&secondaryText));
    m_cameraTitle->setText(s.isCameraDetectionEnabled ? QStringLiteral("Deteksi kamera aktif")
                                                      : QStringLiteral("Deteksi kamera USB"));
    // The device name and status appear during a one-shot scan with detection on. Detection on
    // without a scan explains the standby mode, and detection off explains when the USB connection
    // is opened. A scan flag without detection falls into the last case.
    if (s.isCameraDetectionEnabled && s.cameraIsOneShotScanning)
        m_cameraDetail->setText(s.cameraDeviceName + QStringLiteral(" · ") + s.cameraStatus);
    else if (s.isCameraDetectionEnabled)
        m_cameraDetail->setText(QStringLiteral("Mode standby aman · ambil foto dengan shutter fisik, lalu tekan Deteksi "
                                               "Ulang. Pilihan Folder Sumber tidak diubah."));
    else
        m_cameraDetail->setText(QStringLiteral("EOS R50: koneksi USB hanya dibuka saat Deteksi Ulang ditekan dan dilepas "
                                               "kembali setelah pemindaian."));
    // The caption changes but the action does not: both captions lead to startCameraDetection, so
    // pressing again starts another detection.
    m_cameraButton->setText(s.isCameraDetectionEnabled ? QStringLiteral("Deteksi Ulang") : QStringLiteral("Deteksi Kamera"));
    m_cameraButton->setEnabled(GoogleDriveControlRules::cameraDetectionEnabled(s));
}

// The switch and the monitoring line are kept in members for refreshAutomation; the heading and
// explanation are fixed. Like the source card, it is returned without a parent.
QWidget *GoogleDriveView::buildAutomaticUploadCard()
{
    auto *card = new QWidget;
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *heading = makeRow(10);
    heading->addWidget(new TrovaraSymbolView(QStringLiteral("arrow.triangle.2.circlepath.icloud"), 22, &systemBlue), 0,
                       Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(makeTrovaraLabel(QStringLiteral("Upload File Otomatis"), TrovaraStyle::headline(), card));
    texts->addWidget(wrapping(makeTrovaraLabel(
        QStringLiteral("Foto dan video dari folder sumber masuk ke antrean di latar belakang. File dikirim setelah stabil "
                       "pada dua pemeriksaan. Untuk video besar, gunakan Wi-Fi stabil; transfer dapat dilanjutkan otomatis "
                       "jika koneksi terputus."),
        TrovaraStyle::subheadline(), card, true)));
    heading->addLayout(texts, 1);
    heading->addSpacing(10);
    m_autoSwitch = new ToggleSwitch(QString());
    m_autoSwitch->setAccessibleName(QStringLiteral("Aktif"));
    heading->addWidget(m_autoSwitch, 0, Qt::AlignVCenter);
    column->addLayout(heading);

    auto *monitoring = makeRow(8);
    m_monitoringDot = new StatusDot(8, &systemGray);
    monitoring->addWidget(m_monitoringDot, 0, Qt::AlignVCenter);
    m_monitoringLabel = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), card);
    monitoring->addWidget(m_monitoringLabel, 1);
    column->addLayout(monitoring);

    // The switch never holds a value of its own: it asks the service and shows what the service then holds.
    QObject::connect(m_autoSwitch, &QAbstractButton::clicked, this, [this](bool checked) {
        if (m_drive)
            m_drive->setAutoUploadEnabled(checked);
        // By the time clicked arrives, the button has already flipped itself. Setting it from the
        // service undoes that when the request was not accepted or there is no service. setChecked
        // does not emit clicked, so this cannot call the handler again.
        m_autoSwitch->setChecked(m_drive && m_drive->isAutoUploadEnabled());
    });
    return card;
}

QWidget *GoogleDriveView::buildPhotoCompressionCard()
{
    auto *card = new QWidget;
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *heading = makeRow(10);
    heading->addWidget(new TrovaraSymbolView(QStringLiteral("photo.badge.arrow.down"), 22, &systemBlue), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(makeTrovaraLabel(QStringLiteral("Mode Upload Google Drive"), TrovaraStyle::headline(), card));
    texts->addWidget(wrapping(makeTrovaraLabel(
        QStringLiteral("Pilih apakah foto dikirim apa adanya atau dikompres jika ukuran file lebih dari 3 MB."),
        TrovaraStyle::subheadline(), card, true)));
    heading->addLayout(texts, 1);
    column->addLayout(heading);

    // The order of the segments carries meaning: 0 is original, 1 is compressed. The handler below
    // and refreshAutomation both rely on it, so a reordering has to change all three places.
    m_compressionPicker = new SegmentedPicker({{QStringLiteral("Upload Original"), QString()},
                                               {QStringLiteral("Kompres > 3 MB"), QString()}});
    m_compressionPicker->setAccessibleName(QStringLiteral("Mode Upload"));
    column->addWidget(m_compressionPicker);

    auto *explanation = makeRow(6);
    // This member is the info symbol alone. It is hidden in original mode, while the text beside
    // it stays visible in both modes.
    m_compressionDetail = new TrovaraSymbolView(QStringLiteral("info.circle"), 13, &secondaryText);
    explanation->addWidget(m_compressionDetail, 0, Qt::AlignTop);
    m_compressionText = wrapping(makeTrovaraLabel(QString(), TrovaraStyle::caption(), card, true));
    explanation->addWidget(m_compressionText, 1);
    column->addLayout(explanation);

    // Index 1 turns compression on and any other index turns it off. The picker is not corrected
    // here; it follows the service at the next refresh.
    QObject::connect(m_compressionPicker, &SegmentedPicker::activated, this, [this](int index) {
        if (m_drive)
            m_drive->setGoogleDriveCompressionEnabled(index == 1);
    });
    return card;
}

void GoogleDriveView::refreshAutomation()
{
    const GoogleDriveScreenState &s = m_state;
    // Setting the switch from code does not emit clicked, the signal its handler listens to, so a
    // refresh never sends a request back to the service.
    m_autoSwitch->setChecked(s.isAutoUploadEnabled);
    m_autoSwitch->setEnabled(GoogleDriveControlRules::autoUploadSwitchEnabled(s));
    m_monitoringDot->setColor(s.isAutoUploadEnabled ? PaletteColor(&systemGreen) : PaletteColor(&systemGray));
    m_monitoringLabel->setText(s.isAutoUploadEnabled ? QStringLiteral("Pemantauan aktif · pemeriksaan setiap 8 detik")
                                                     : QStringLiteral("Pemantauan nonaktif"));
    // The dot receives a colour function, whereas the label needs a finished colour, so the
    // function is called here with this view.
    setLabelColor(m_monitoringLabel, s.isAutoUploadEnabled ? systemGreen(this) : secondaryText(this));

    m_compressionPicker->setCurrentIndex(s.googleDriveCompressionEnabled ? 1 : 0);
    m_compressionDetail->setVisible(s.googleDriveCompressionEnabled);
    m_compressionText->setText(
        s.googleDriveCompressionEnabled
            ? QStringLiteral("Foto berukuran ≤ 3 MB langsung diunggah tanpa kompresi. Foto di atas 3 MB diproses sebelum "
                             "upload; dimensi dan resolusi piksel dipertahankan.\n\nKompresi JPEG dapat mengubah tingkat "
                             "kualitas gambar meskipun dimensi dan resolusi piksel tetap sama. File asli di komputer tidak "
                             "pernah ditimpa. Video tidak dikompres.")
            : QStringLiteral("Semua foto dan video dikirim sebagai file original tanpa proses kompresi."));
}

} // namespace trovara
