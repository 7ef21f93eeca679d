// The media-kind and folder cards of the upload screen: choosing a folder or files, starting the
// store's folder scan, and releasing the folder.
#include "gui/upload/upload_view.h"

#include "core/upload/folder_auto_detect_manager.h"
#include "core/upload/queue_order.h"
#include "core/upload/upload_store.h"
#include "gui/design/file_chooser.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_style.h"
#include "gui/design/rounded_panel.h"
#include "gui/design/segmented_picker.h"
#include "gui/design/symbol_button.h"
#include "gui/design/symbol_label.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;

namespace {

// Compares the standardized paths of both URLs, so two spellings of one folder can count as equal.
// With no folder selected the result is false, which makes a first choice count as a change.
bool sameFolder(const std::optional<QUrl> &a, const QUrl &b)
{
    return a && QueueOrder::standardizedPath(*a) == QueueOrder::standardizedPath(b);
}

// The folder the choosers last returned, for as long as the program runs (screens come and go).
QString &lastChosenFolder()
{
    // One string is shared by all instances of the screen. It is handed out by reference, so the
    // chooser callbacks assign straight into it.
    static QString folder;
    return folder;
}

} // namespace

QWidget *UploadView::buildMediaKindCard()
{
    // Created without a parent: whoever places the returned card in a layout takes it over. The
    // colours are passed as functions, not as fixed values.
    m_mediaKindCard = new RoundedPanel(18, &regularMaterial, &quaternary);
    auto *row = new QHBoxLayout(m_mediaKindCard);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    row->addWidget(makeTrovaraLabel(QStringLiteral("Jenis Upload"), TrovaraStyle::systemFont(14, QFont::Bold), m_mediaKindCard, false));
    // The order of the two entries is a contract with the handler below: index 0 means photo, any
    // other index means video.
    m_mediaKindPicker = new SegmentedPicker({{title(QJMediaKind::photo), icon(QJMediaKind::photo)},
                                             {title(QJMediaKind::video), icon(QJMediaKind::video)}},
                                            m_mediaKindCard);
    m_mediaKindPicker->setFixedWidth(220);
    connect(m_mediaKindPicker, &SegmentedPicker::activated, this,
            [this](int index) { setMediaKind(index == 0 ? QJMediaKind::photo : QJMediaKind::video); });
    row->addWidget(m_mediaKindPicker);
    row->addStretch(1);
    return m_mediaKindCard;
}

QWidget *UploadView::buildFolderCard()
{
    // Header, path and the two button texts start empty here, so the card shows nothing useful
    // until a refresh has filled them.
    m_folderCard = new QWidget;
    auto *column = new QVBoxLayout(m_folderCard);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_folderHeader = new SymbolLabel(QStringLiteral("photo"), QString(), TrovaraStyle::headline(), {}, m_folderCard);
    column->addWidget(m_folderHeader);
    auto *panel = new RoundedPanel(18, &regularMaterial, &quaternary, m_folderCard);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(12);
    auto *folderSymbol = new SymbolLabel(QStringLiteral("folder.fill"), QString(), TrovaraStyle::body(), &systemBlue, panel);
    row->addWidget(folderSymbol);
    m_folderPathLabel = makeTrovaraLabel(QString(), TrovaraStyle::body(), panel, false);
    
    // An ignored width hint keeps a long path from widening the whole card. The label takes what
    // the buttons leave over, through its stretch of 1.
    m_folderPathLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_folderPathLabel, 1);
    auto *release = new SymbolButton(QStringLiteral("xmark.circle.fill"), 16, &secondaryText, panel);
    release->setToolTip(QStringLiteral("Lepas folder dan hapus file dari antrean"));
    // The button may be pressed at any time: clearFolderAndQueue itself checks whether an upload
    // or file discovery is under way and then does nothing.
    connect(release, &QAbstractButton::clicked, this, &UploadView::clearFolderAndQueue);
    m_releaseFolderButton = release;
    row->addWidget(release);
    m_chooseFolderButton = new TrovaraButton(QString(), QString(), TrovaraButton::Kind::Bordered, panel);
    connect(m_chooseFolderButton, &QAbstractButton::clicked, this, &UploadView::chooseFolder);
    row->addWidget(m_chooseFolderButton);
    m_addFilesButton = new TrovaraButton(QString(), QString(), TrovaraButton::Kind::Bordered, panel);
    connect(m_addFilesButton, &QAbstractButton::clicked, this, &UploadView::chooseFiles);
    row->addWidget(m_addFilesButton);
    column->addWidget(panel);
    return m_folderCard;
}

// Changing the kind drops the folder and the whole queue, so photos and videos do not mix.
// Choosing the current kind again returns at once and keeps both.
void UploadView::setMediaKind(QJMediaKind kind)
{
    if (kind == m_mediaKind)
        return;
    // Set before the calls below, because clearSelectedFolder and the refreshes read the new kind
    // from here.
    m_mediaKind = kind;
    // Files of the other kind must not reach the emptied queue: a scan still under way stops too.
    if (m_uploadStore)
        m_uploadStore->stopFolderScan();
    // Writes its own "released" status message, which the mode message below then replaces.
    // Swapping the two would leave the wrong text on screen.
    clearSelectedFolder();
    if (m_uploadStore) {
        m_uploadStore->clearAll();
        m_uploadStore->setStatusMessage(kind == QJMediaKind::video ? QStringLiteral("Mode Video dipilih")
                                                                   : QStringLiteral("Mode Foto dipilih"));
    }
    refreshSettings();
    refresh();
}

// The only path from a changed URL to onFolderChanged. An equal URL returns without a scan, so a
// caller that wants the same folder read again must call scanFolder itself.
void UploadView::setSelectedFolderURL(const std::optional<QUrl> &url)
{
    if (url == m_selectedFolderURL)
        return;
    m_selectedFolderURL = url;
    onFolderChanged();
    refresh();
}

void UploadView::onFolderChanged()
{
    if (!m_selectedFolderURL)
        return;
    m_folderPath = m_selectedFolderURL->toLocalFile();
    // While watching is on in photo mode, the folder is left to the auto-detect manager and no
    // store scan starts. In video mode the switch has no say and the store scans at once.
    if (m_folderAutoDetect && m_folderAutoDetect->isEnabled() && m_mediaKind == QJMediaKind::photo)
        return;
    scanFolder(*m_selectedFolderURL);
}

// Tries the last folder, then Pictures, then the home folder. A folder deleted since it was chosen
// fails isDir(), so the dialog opens at Pictures instead.
QString UploadView::dialogStartFolder(const QString &lastChosen)
{
    if (!lastChosen.isEmpty() && QFileInfo(lastChosen).isDir())
        return lastChosen;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

// The last choice made in any chooser wins over the selected folder. The selected one counts only
// while nothing has been chosen since the program started.
QString UploadView::chooserStartFolder() const
{
    QString last = lastChosenFolder();
    if (last.isEmpty() && m_selectedFolderURL)
        last = m_selectedFolderURL->toLocalFile();
    return dialogStartFolder(last);
}

void UploadView::chooseFolder()
{
    const QString caption =
        m_mediaKind == QJMediaKind::video ? QStringLiteral("Pilih Folder Video") : QStringLiteral("Pilih Folder Foto");
    // Opened, not run in a loop of its own: the screen may be replaced while it shows, and the
    // chooser then goes with it.
    FileChooser::open(this, {FileChooser::Pick::folder, caption, QString(), chooserStartFolder()},
                      [this](const QStringList &chosen) {
                          // An empty list or an empty first entry counts as no choice: the folder,
                          // the queue and the remembered start folder stay as they were.
                          if (chosen.isEmpty() || chosen.constFirst().isEmpty())
                              return;
                          lastChosenFolder() = chosen.constFirst();
                          takeChosenFolder(QUrl::fromLocalFile(chosen.constFirst()));
                      });
}

// Hands the folder to the store or the auto-detect manager first, then makes it the selection,
// which may start a scan. A scan is started here only where that step would not.
void UploadView::takeChosenFolder(const QUrl &folder)
{
    // Must be worked out before setSelectedFolderURL overwrites the old value; afterwards the
    // comparison would be true for each choice.
    const bool same = sameFolder(m_selectedFolderURL, folder);
    if (m_mediaKind == QJMediaKind::video) {
        if (m_uploadStore)
            m_uploadStore->setSelectedFolder(folder);
    } else if (m_folderAutoDetect) {
        // Passing the current enabled state back keeps the watch switch as it is; choosing a
        // folder does not turn watching on or off.
        m_folderAutoDetect->setFolder(folder, m_folderAutoDetect->isEnabled());
    }
    // Repeated here because onFolderChanged, which also sets the path, is not reached when the URL
    // is unchanged.
    m_folderPath = folder.toLocalFile();
    setSelectedFolderURL(folder);
    if (m_uploadStore)
        m_uploadStore->setStatusMessage(QStringLiteral("Membaca folder..."));
    // An unchanged folder raises no change of its own: it is read again here.
    const bool watched = m_folderAutoDetect && m_folderAutoDetect->isEnabled() && m_mediaKind == QJMediaKind::photo;
    // A new folder was already dealt with by onFolderChanged and a watched one belongs to the
    // manager. That leaves the same folder chosen again with watching off.
    if (same && !watched)
        scanFolder(folder);
    refresh();
}

// The dialog's filter is only a convenience: addPhotoURLs checks each returned file again against
// the kind in force when the callback runs.
void UploadView::chooseFiles()
{
    const bool video = m_mediaKind == QJMediaKind::video;
    const QString filter = video ? QStringLiteral("Video (*.mp4 *.mov *.m4v *.qt)")
                                 : QStringLiteral("Foto (*.jpg *.jpeg *.png *.heic *.tif *.tiff)");
    FileChooser::open(this, {FileChooser::Pick::files, video ? QStringLiteral("Pilih Video") : QStringLiteral("Pilih Foto"), filter,
                             chooserStartFolder()},
                      [this](const QStringList &files) {
                          if (files.isEmpty())
                              return;
                          // Only the first file's folder is remembered, so the next chooser, for
                          // files or for a folder, opens there.
                          lastChosenFolder() = QFileInfo(files.constFirst()).absolutePath();
                          QList<QUrl> urls;
                          for (const QString &file : files)
                              urls.append(QUrl::fromLocalFile(file));
                          addPhotoURLs(urls);
                      });
}

// Despite the name it takes videos too, depending on the current kind. Files that do not fit are
// dropped, and the status message gives only the number kept: three photos and two text files
// report 3.
void UploadView::addPhotoURLs(const QList<QUrl> &urls)
{
    const bool video = m_mediaKind == QJMediaKind::video;
    const QStringList &allowed = video ? videoTypes() : imageTypes();
    QList<QUrl> kept;
    const QMimeDatabase mimes;
    for (const QUrl &url : urls) {
        // Lower-cased to match the allowed list, so "IMG_1.JPG" is tested as "jpg". A file without
        // an extension gives an empty string.
        const QString extension = QFileInfo(url.toLocalFile()).suffix().toLower();
        if (allowed.contains(extension)) {
            kept.append(url);
            continue;
        }
        // Videos also pass when the type registry knows the extension as a movie type.
        if (video && !extension.isEmpty()) {
            // Matching by extension alone means the file's content is not read. An unknown
            // extension yields the registry's default type, which does not start with "video/".
            const QMimeType type = mimes.mimeTypeForFile(url.toLocalFile(), QMimeDatabase::MatchExtension);
            if (type.isValid() && type.name().startsWith(QLatin1String("video/")))
                kept.append(url);
        }
    }
    if (!m_uploadStore)
        return;
    m_uploadStore->addFiles(kept);
    if (!kept.isEmpty())
        m_uploadStore->setStatusMessage(QString::number(kept.size())
                                        + (video ? QStringLiteral(" video ditambahkan ke antrean")
                                                 : QStringLiteral(" foto ditambahkan ke antrean")));
    else
        m_uploadStore->setStatusMessage(video ? QStringLiteral("Tidak ada video ditemukan")
                                              : QStringLiteral("Tidak ada foto ditemukan"));
}

// Releases the folder but leaves the queue alone; callers that want it empty call clearAll
// themselves. The member is reset directly, not through setSelectedFolderURL, and refresh is
// called here instead.
void UploadView::clearSelectedFolder()
{
    if (m_folderAutoDetect)
        m_folderAutoDetect->stopAndClearFolder();
    m_selectedFolderURL.reset();
    m_folderPath = QStringLiteral("Belum ada folder dipilih");
    if (m_uploadStore)
        m_uploadStore->setStatusMessage(m_mediaKind == QJMediaKind::video ? QStringLiteral("Folder video dilepas")
                                                                          : QStringLiteral("Folder dilepas"));
    refresh();
}

// Refuses silently during an upload or while files are being discovered, so the queue is not
// emptied under running work.
void UploadView::clearFolderAndQueue()
{
    if (!m_uploadStore || m_uploadStore->isUploading() || m_uploadStore->isDiscoveringFiles())
        return;
    m_uploadStore->clearAll();
    clearSelectedFolder();
    // Comes last because clearSelectedFolder sets a message of its own, which would otherwise stay
    // on screen.
    m_uploadStore->setStatusMessage(QStringLiteral("Folder dan antrean dibersihkan"));
}

// ---- the folder scan: the store's, so leaving the screen does not stop it

bool UploadView::isScanningFolder() const
{
    return m_uploadStore && m_uploadStore->isScanningFolder();
}

// The extensions and the kind are both taken from the current mode, so m_mediaKind must be up to
// date before the call. Without a store nothing happens.
void UploadView::scanFolder(const QUrl &folder)
{
    if (!m_uploadStore)
        return;
    m_uploadStore->scanFolder(folder, m_mediaKind == QJMediaKind::video ? videoTypes() : imageTypes(), m_mediaKind);
}

} // namespace trovara
