/*
 * Builds the folder and preview cards of LUTView and runs the preview behind them, from choosing a
 * folder to showing a photo with or without a LUT. A chosen or restored folder is listed into
 * m_samplePhotoURLs, one entry becomes m_samplePhotoURL, and renders of it fill m_originalPreview
 * and m_lutPreview, which refreshPreview turns into one canvas state. Renders answer
 * asynchronously, so each carries a request id and applyPreview drops an answer whose id is no
 * longer m_previewRequestID. A full rebuild clears the old pictures first, while edits to custom
 * settings are debounced and leave them up until the new result arrives. Both cards must be built
 * before refreshFolder or refreshPreview runs.
 */
#include "gui/imaging/lut_view.h"

#include "core/common/user_defaults.h"
#include "core/imaging/lut_manager.h"
#include "core/imaging/trovara_image_io.h"
#include "gui/design/adaptive_row.h"
#include "gui/design/file_chooser.h"
#include "gui/design/segmented_picker.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_style.h"
#include "gui/imaging/lut_canvas.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QRandomGenerator>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace trovara {

namespace {

// Decides by the text after the last dot, ignoring case, and never opens the file. "IMG.1.JPG"
// gives "JPG" and passes; a name without a dot fails, and so does "photo.", whose suffix is empty.
bool isPhotoName(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QStringView suffix = name.mid(dot + 1);
    static const QLatin1StringView suffixes[] = {QLatin1StringView("jpg"), QLatin1StringView("jpeg"),
                                                 QLatin1StringView("png"), QLatin1StringView("heic"),
                                                 QLatin1StringView("heif"), QLatin1StringView("tif"),
                                                 QLatin1StringView("tiff")};
    return std::any_of(std::begin(suffixes), std::end(suffixes),
                       [&](QLatin1StringView s) { return suffix.compare(s, Qt::CaseInsensitive) == 0; });
}

// A folder on the way that is hidden or bundle-like (its name carries an extension such as ".app"
// or ".photoslibrary"); `relative` is the file's path below the sample folder.
bool insideSkippedFolder(QStringView relative)
{
    static const QLatin1StringView packages[] = {QLatin1StringView(".app"), QLatin1StringView(".photoslibrary"),
                                                 QLatin1StringView(".bundle"), QLatin1StringView(".framework")};
    qsizetype from = 0;
    // Checks each folder between the root and the file, but not the file name, because the loop
    // ends when no slash follows. For "a/b.app/c.jpg" the parts are "a" and then "b.app", which
    // matches; "c.jpg" would never be looked at.
    for (qsizetype slash = relative.indexOf(QLatin1Char('/')); slash >= 0;
         from = slash + 1, slash = relative.indexOf(QLatin1Char('/'), from)) {
        const QStringView part = relative.mid(from, slash - from);
        if (part.startsWith(QLatin1Char('.')))
            return true;
        if (std::any_of(std::begin(packages), std::end(packages),
                        [&](QLatin1StringView p) { return part.endsWith(p, Qt::CaseInsensitive); }))
            return true;
    }
    return false;
}

} // namespace

// Lists the photos below the folder, subfolders included, as local file URLs in natural order.
// Symbolic links to files are left out. The walk runs on the calling thread, so the time it takes
// grows with the size of the tree.
QList<QUrl> LUTView::samplePhotos(const QString &folder)
{
    // A large folder is listed while the screen waits, so names are filtered before anything is
    // asked of the file system, and the order is sorted by precomputed collation keys.
    const QString root = QDir::cleanPath(folder);
    QStringList paths;
    QDirIterator it(root, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Both views point into `path`, so they are only valid within this pass of the loop. The
        // extra 1 skips the slash after the root: with root "/p" and path "/p/x/a.jpg" this gives
        // "x/a.jpg", and `name` becomes "a.jpg".
        const QStringView relative = QStringView(path).mid(root.size() + 1);
        const QStringView name = relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1);
        if (name.startsWith(QLatin1Char('.')) || !isPhotoName(name) || insideSkippedFolder(relative))
            continue;
        paths.append(path);
    }
    QCollator collator(QLocale(QLocale::Indonesian, QLocale::Indonesia));
    // Numeric mode compares runs of digits by value, so "foto2.jpg" comes before "foto10.jpg".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Each key is paired with the index of its path, so the sort moves small pairs and the strings
    // stay put. `paths` must not change between here and the final loop, or the indices would
    // point at other files.
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(size_t(paths.size()));
    for (qsizetype i = 0; i < paths.size(); ++i)
        keys.emplace_back(collator.sortKey(paths.at(i)), i);
    std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
    QList<QUrl> urls;
    urls.reserve(paths.size());
    for (const auto &key : keys)
        urls.append(QUrl::fromLocalFile(paths.at(key.second)));
    return urls;
}

// Width divided by height for the canvas, held between 0.45 and 2.2 so that extreme photos can't
// stretch the layout. 6000 x 4000 gives 1.5, 4000 x 1000 gives 4.0 and is cut to 2.2, and 1000 x
// 4000 gives 0.25 and is raised to 0.45. The fallback of 1.55 applies while there is no photo or
// its size is unknown, and the size check also keeps a zero height out of the division.
double LUTView::canvasAspect(bool hasPhoto, const std::optional<QSize> &original)
{
    if (!hasPhoto || !original || original->width() <= 0 || original->height() <= 0)
        return 1.55;
    return std::clamp(double(original->width()) / original->height(), 0.45, 2.2);
}

// Creates the folder card with empty title and detail labels; refreshFolder fills them in and also
// sets the button text and enabled states.
QWidget *LUTView::buildFolderCard()
{
    auto *content = new QWidget;
    auto *column = makeColumn(10, content);
    auto *top = makeRow(10);
    top->addWidget(new SymbolLabel(QStringLiteral("folder"), QStringLiteral("Preview Folder"), TrovaraStyle::headline(),
                                   {}, content));
    top->addStretch(1);
    m_folderButton = new TrovaraButton(QStringLiteral("Pilih Folder"), QStringLiteral("folder.badge.plus"),
                                       TrovaraButton::Kind::Prominent, content);
    top->addWidget(m_folderButton);
    m_clearFolderButton = new TrovaraButton(QStringLiteral("Hapus Folder"), QStringLiteral("folder.badge.minus"),
                                            TrovaraButton::Kind::Bordered, content);
    top->addWidget(m_clearFolderButton);
    column->addLayout(top);
    auto *bottom = makeRow(7);
    auto *stack = new QLabel(content);
    stack->setPixmap(TrovaraStyle::symbol(QStringLiteral("photo.stack"), TrovaraColors::systemBlue(this), 18));
    bottom->addWidget(stack);
    auto *lines = makeColumn(2);
    QFont medium = TrovaraStyle::body();
    medium.setWeight(QFont::Medium);
    m_folderTitle = makeTrovaraLabel(QString(), medium, content);
    m_folderDetail = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), content, true);
    m_folderDetail->setWordWrap(true);
    lines->addWidget(m_folderTitle);
    lines->addWidget(m_folderDetail);
    bottom->addLayout(lines, 1);
    column->addLayout(bottom);
    // The chooser can outlive this view, so its callback holds a QPointer and does nothing once
    // the view is gone. An empty list leaves the present folder as it is.
    connect(m_folderButton, &QAbstractButton::clicked, this, [this] {
        FileChooser::open(this,
                          {FileChooser::Pick::folder, QStringLiteral("Pilih Folder Foto Preview LUT"), QString(),
                           m_sampleFolder.value_or(QString())},
                          [self = QPointer(this)](const QStringList &folders) {
                              if (self && !folders.isEmpty())
                                  self->chooseSampleFolder(folders.constFirst());
                          });
    });
    connect(m_clearFolderButton, &QAbstractButton::clicked, this, &LUTView::clearSampleFolder);
    return content;
}

// Creates the canvas, the before/after picker, the shuffle button and the photo line. Their texts
// and visibility are left to refreshPreview, apart from the shuffle button, whose enabled state
// follows the photo list in refreshFolder.
QWidget *LUTView::buildPreviewCard()
{
    auto *content = new QWidget;
    auto *column = makeColumn(10, content);
    // In a narrow column the caption goes under the title rather than cutting it.
    auto *header = new AdaptiveRow(8, 4, content);
    header->addWidget(new SymbolLabel(QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("Hasil Preview Foto"),
                                      TrovaraStyle::headline(), {}, content));
    header->addStretch(1);
    QFont medium = TrovaraStyle::footnote();
    medium.setWeight(QFont::Medium);
    m_previewCaption = makeTrovaraLabel(QString(), medium, content);
    header->addWidget(m_previewCaption);
    column->addWidget(header);
    m_canvas = new LUTPreviewCanvas(content);
    column->addWidget(m_canvas, 1);
    auto *controls = makeRow(10);
    // The order of the segments matters: index 0 is After and index 1 is Before, both in the
    // `activated` handler below and in refreshPreview.
    m_beforeAfter = new SegmentedPicker({{QStringLiteral("After"), QString()}, {QStringLiteral("Before"), QString()}}, content);
    m_beforeAfter->setAccessibleName(QStringLiteral("Preview"));
    m_beforeAfter->setMaximumWidth(220);
    controls->addWidget(m_beforeAfter, 1);
    controls->addStretch(0);
    m_shuffle = new TrovaraButton(QStringLiteral("Acak"), QStringLiteral("shuffle"), TrovaraButton::Kind::Bordered, content);
    controls->addWidget(m_shuffle);
    column->addLayout(controls);
    m_photoInfo = new QWidget(content);
    auto *info = makeRow(6, m_photoInfo);
    auto *photoSymbol = new QLabel(m_photoInfo);
    photoSymbol->setPixmap(TrovaraStyle::symbol(QStringLiteral("photo"), TrovaraColors::secondaryText(this), 13));
    info->addWidget(photoSymbol);
    m_photoName = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), m_photoInfo, true);
    // With an ignored width hint, a long file name can't widen the card; the label just takes the
    // space the row has left.
    m_photoName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    info->addWidget(m_photoName, 1);
    m_photoCount = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), m_photoInfo, true);
    info->addWidget(m_photoCount);
    column->addWidget(m_photoInfo);
    connect(m_beforeAfter, &SegmentedPicker::activated, this, [this](int index) { setShowingBefore(index == 1); });
    connect(m_shuffle, &QAbstractButton::clicked, this, &LUTView::chooseRandomSamplePhoto);
    connect(m_canvas, &LUTPreviewCanvas::retryRequested, this, &LUTView::rebuildCurrentPreview);
    return content;
}

QAbstractButton *LUTView::shuffleButton() const
{
    return m_shuffle;
}

// Switches between two pictures already held in memory, so no render is started.
void LUTView::setShowingBefore(bool before)
{
    m_showingBefore = before;
    refreshPreview();
}

// Brings the folder texts and buttons in line with m_sampleFolder and m_samplePhotoURLs. Call it
// after either of them changes; nothing here lists the folder again.
void LUTView::refreshFolder()
{
    m_folderButton->setText(m_sampleFolder ? QStringLiteral("Ganti Folder") : QStringLiteral("Pilih Folder"));
    m_clearFolderButton->setEnabled(m_sampleFolder.has_value());
    if (!m_sampleFolder) {
        m_folderTitle->setText(QStringLiteral("Belum ada folder dipilih"));
        m_folderDetail->setText(QStringLiteral("Pilih folder untuk membandingkan beberapa foto secara acak."));
    } else {
        m_folderTitle->setText(QFileInfo(*m_sampleFolder).fileName());
        m_folderTitle->setToolTip(*m_sampleFolder);
        m_folderDetail->setText(m_samplePhotoURLs.isEmpty()
                                    ? QStringLiteral("Belum ada foto yang kompatibel")
                                    : QString::number(m_samplePhotoURLs.size()) + QStringLiteral(" foto tersedia untuk preview acak"));
    }
    m_shuffle->setEnabled(!m_samplePhotoURLs.isEmpty());
}

// Redraws the preview card entirely from the members, so callers change state first and then call
// this. It starts no render, which makes it cheap to call repeatedly.
void LUTView::refreshPreview()
{
    m_previewCaption->setText(m_showingBefore ? QStringLiteral("Before • Foto Asli") : QStringLiteral("After • Hasil LUT"));
    setLabelColor(m_previewCaption, m_showingBefore ? TrovaraColors::secondaryText(this) : TrovaraColors::systemGreen(this));
    m_beforeAfter->setCurrentIndex(m_showingBefore ? 1 : 0);
    // The save button is the one widget here that may not exist, hence the null check.
    if (m_saveButton)
        m_saveButton->setEnabled(m_samplePhotoURL.has_value());
    m_photoInfo->setVisible(m_samplePhotoURL.has_value());
    if (m_samplePhotoURL) {
        m_photoName->setText(QFileInfo(m_samplePhotoURL->toLocalFile()).fileName());
        m_photoCount->setText(m_samplePhotoURLs.isEmpty() ? QString()
                                                          : QString::number(m_samplePhotoURLs.size()) + QStringLiteral(" foto"));
    }
    const bool hasPhoto = m_samplePhotoURL.has_value();
    const double aspect =
        canvasAspect(hasPhoto, m_originalPreview ? std::optional<QSize>(m_originalPreview->size()) : std::nullopt);
    using State = LUTPreviewCanvas::State;
    // The order of the cases sets their priority. A missing photo wins over everything, so
    // leftover build or error state can't show. While building, the original is shown as soon as
    // there is one. An error comes before the pictures because an edit that fails can leave older
    // ones in place.
    if (!hasPhoto)
        m_canvas->show(State::NoPhoto, std::nullopt, QString(), aspect);
    else if (m_isBuildingPreview && m_originalPreview)
        m_canvas->show(State::BuildingOverPhoto, m_originalPreview, QString(), aspect);
    else if (m_isBuildingPreview)
        m_canvas->show(State::Building, std::nullopt, QString(), aspect);
    else if (m_previewError)
        m_canvas->show(State::Failed, std::nullopt, *m_previewError, aspect);
    else if (const auto &image = m_showingBefore ? m_originalPreview : m_lutPreview)
        m_canvas->show(State::Image, image, QString(), aspect);
    else
        m_canvas->show(State::ImageMissing, std::nullopt,
                       m_showingBefore ? QStringLiteral("Foto asli belum siap") : QStringLiteral("Hasil LUT belum siap"),
                       aspect);
}

// Stores the cleaned path and then lists before drawing, since the draw works on the new list. The
// closing refreshFolder is needed for a folder without photos, where chooseRandomSamplePhoto
// returns before its own refresh.
void LUTView::chooseSampleFolder(const QString &path)
{
    if (path.isEmpty())
        return;
    m_sampleFolder = QDir::cleanPath(path);
    m_defaults.set(sampleFolderKey, *m_sampleFolder);
    refreshSamplePhotos(*m_sampleFolder);
    chooseRandomSamplePhoto();
    refreshFolder();
}

// Replaces the list and leaves the choice of photo to the caller. If the path is not a directory,
// both the list and the chosen photo are dropped.
void LUTView::refreshSamplePhotos(const QString &folder)
{
    if (!QFileInfo(folder).isDir()) {
        m_samplePhotoURLs.clear();
        m_samplePhotoURL.reset();
        return;
    }
    m_samplePhotoURLs = samplePhotos(folder);
}

void LUTView::chooseRandomSamplePhoto()
{
    if (m_samplePhotoURLs.isEmpty())
        return;
    // Uniform over the listed photos other than the one on screen. Drawing again on a hit keeps a
    // large folder from being copied and compared whole on every press.
    const qsizetype count = m_samplePhotoURLs.size();
    // The current photo is only excluded when there are at least two to choose from. With a single
    // photo `current` stays empty, so that photo can be drawn again and its preview rebuilt. Paths
    // are normalized on both sides so that two spellings of one location count as equal.
    const std::optional<QUrl> current =
        count >= 2 && m_samplePhotoURL ? std::optional(m_samplePhotoURL->adjusted(QUrl::NormalizePathSegments))
                                       : std::nullopt;
    auto isCurrent = [&](const QUrl &url) { return current && url.adjusted(QUrl::NormalizePathSegments) == *current; };
    std::optional<QUrl> drawn;
    // With two photos each draw hits the current one half the time, so all 32 attempts fail with a
    // chance of 1 in 2^32. The more photos there are, the rarer that gets.
    for (int attempt = 0; attempt < 32 && !drawn; ++attempt) {
        const QUrl &url = m_samplePhotoURLs.at(QRandomGenerator::system()->bounded(count));
        if (!isCurrent(url))
            drawn = url;
    }
    // After 32 hits the list is filtered once and drawn from directly, which bounds the work.
    // Nothing is left only if every entry equals the current photo, and then the preview stays
    // unchanged.
    if (!drawn) {
        QList<QUrl> candidates = m_samplePhotoURLs;
        candidates.removeIf(isCurrent);
        if (candidates.isEmpty())
            return;
        drawn = candidates.at(QRandomGenerator::system()->bounded(candidates.size()));
    }
    m_samplePhotoURL = *drawn;
    m_defaults.set(samplePhotoKey, drawn->toLocalFile());
    m_showingBefore = false;
    // The thumbnail comes back through a queued call, so it lands after rebuildCurrentPreview has
    // cleared m_originalPreview and can fill the canvas while the full render runs.
    loadFastOriginalPreview(*drawn);
    rebuildCurrentPreview();
    refreshFolder();
}

// Restores the folder and photo from the stored paths. A stored folder that no longer exists is
// passed over, and the last photo's own folder is used and stored in its place.
void LUTView::restoreLUTPreviewFolder()
{
    // Paths stand in for the bookmark here: the folder first, then the folder of the last photo.
    if (const auto folder = m_defaults.stringValue(sampleFolderKey); folder && QFileInfo::exists(*folder)) {
        m_sampleFolder = *folder;
        refreshSamplePhotos(*folder);
        restoreSavedOrRandomPhoto();
        return;
    }
    if (const auto photo = m_defaults.stringValue(samplePhotoKey); photo && QFileInfo::exists(*photo)) {
        m_sampleFolder = QFileInfo(*photo).path();
        refreshSamplePhotos(*m_sampleFolder);
        m_samplePhotoURL = QUrl::fromLocalFile(*photo);
        m_defaults.set(sampleFolderKey, *m_sampleFolder);
    }
}

// Picks the stored photo if its path matches a listed one exactly, otherwise draws at random. A
// match only sets m_samplePhotoURL and starts no render, whereas the random draw starts its own,
// so a caller has to rebuild the preview after a match.
void LUTView::restoreSavedOrRandomPhoto()
{
    if (const auto saved = m_defaults.stringValue(samplePhotoKey)) {
        for (const QUrl &url : std::as_const(m_samplePhotoURLs)) {
            if (url.toLocalFile() == *saved) {
                m_samplePhotoURL = url;
                return;
            }
        }
    }
    if (!m_samplePhotoURLs.isEmpty())
        chooseRandomSamplePhoto();
}

void LUTView::clearSampleFolder()
{
    // Stopping the timer and dropping the waiting render keep new work from starting for the old
    // folder. A render already running can't be stopped, but applyPreview discards its answer
    // because m_samplePhotoURL is empty.
    m_debounce.stop();
    m_pendingRender.reset();
    m_sampleFolder.reset();
    m_samplePhotoURLs.clear();
    m_samplePhotoURL.reset();
    m_originalPreview.reset();
    m_lutPreview.reset();
    m_previewError.reset();
    // The photo key has to go along with the folder keys, since restoreLUTPreviewFolder would
    // otherwise find the folder again through the last photo.
    m_defaults.remove(sampleFolderBookmarkKey);
    m_defaults.remove(sampleFolderKey);
    m_defaults.remove(samplePhotoKey);
    refreshFolder();
    refreshPreview();
}

// Reads a small version of the photo on a pool thread to bridge the wait for the full render. A
// failed read is silent, because the render reports its own error.
void LUTView::loadFastOriginalPreview(const QUrl &url)
{
    QPointer<LUTView> self(this);
    const QString path = url.toLocalFile();
    // The size is copied before the worker starts, so the worker never reads the view. It only
    // passes `self` along; the pointer is tested and used in the call queued to qApp's thread,
    // where the view can be touched. qApp serves as the context because the view may be gone by
    // then.
    QThreadPool::globalInstance()->start([self, url, path, size = m_previewSize] {
        auto thumbnail = TrovaraImageIO::thumbnail(path, size);
        if (!thumbnail)
            return;
        QMetaObject::invokeMethod(
            qApp,
            [self, url, image = std::move(*thumbnail)] {
                // Only for the photo still chosen: another may have been drawn or the folder cleared
                // meanwhile. One that arrives after the full answer would only replace it with the same photo.
                if (self && self->m_samplePhotoURL == url && !self->m_lutPreview && !self->m_previewError) {
                    self->m_originalPreview = image;
                    self->refreshPreview();
                }
            },
            Qt::QueuedConnection);
    });
}

// Renders the chosen photo from scratch, for a new photo or a retry. The new id makes answers
// still on their way outdated, and a debounced edit still waiting finds its id replaced and does
// nothing.
void LUTView::rebuildCurrentPreview()
{
    if (!m_samplePhotoURL) {
        refreshPreview();
        return;
    }
    const QUuid request = QUuid::createUuid();
    m_previewRequestID = request;
    m_isBuildingPreview = true;
    m_previewError.reset();
    m_originalPreview.reset();
    m_lutPreview.reset();
    refreshPreview();
    const QUrl photo = *m_samplePhotoURL;
    // While a LUT is being edited, the unsaved m_customSettings are rendered instead of the stored
    // LUT; the same settings serve when no LUT is selected.
    if (m_editingLUTID || !m_lutManager)
        return renderCustom(request, m_customSettings, photo, Apply::Replace);
    const auto lut = selectedLUT();
    if (!lut)
        return renderCustom(request, m_customSettings, photo, Apply::Replace);
    QPointer<LUTView> self(this);
    auto completion = [self, request](std::optional<QImage> original, std::optional<QImage> graded,
                                      std::optional<QString> error) {
        if (self)
            self->applyPreview(request, Apply::Replace, std::move(original), std::move(graded), std::move(error));
    };
    ++m_startedRenders;
    // A LUT that carries its own settings is developed from those; the others go through
    // previewImages.
    if (lut->customSettings)
        m_lutManager->previewDevelop(*lut->customSettings, photo, m_previewSize, completion);
    else
        m_lutManager->previewImages(*lut, photo, m_previewSize, completion);
}

// Called after a change to m_customSettings. The pictures on screen stay until the new result
// arrives, and the new id already outdates the answer of any render in progress.
void LUTView::scheduleCustomPreview()
{
    if (!m_samplePhotoURL)
        return;
    // The first edit ties the session to the previewed LUT. From then on rebuildCurrentPreview
    // renders m_customSettings, so drawing another photo keeps the edits.
    if (!m_editingLUTID)
        m_editingLUTID = m_previewLUTID;
    const QUuid request = QUuid::createUuid();
    m_previewRequestID = request;
    m_previewError.reset();
    m_isBuildingPreview = false;
    m_debounce.stop();
    // Each call connects a lambda with its own copy of the request, settings and photo. Without
    // the disconnect, the earlier lambdas would pile up and all run at every timeout.
    m_debounce.disconnect();
    connect(&m_debounce, &QTimer::timeout, this,
            [this, request, settings = m_customSettings, photo = *m_samplePhotoURL] {
                if (request != m_previewRequestID)
                    return;
                // Renders are never interrupted: while one runs, only the latest change waits for it.
                if (m_customRenderInFlight)
                    m_pendingRender = PendingRender{request, settings, photo};
                else
                    renderCustom(request, settings, photo, Apply::Keep);
            });
    m_debounce.start();
    refreshPreview();
}

// Starts one render with the given settings. Keep marks edits, which run one at a time through
// m_customRenderInFlight; Replace marks full rebuilds, which neither set that flag nor wait for
// it.
void LUTView::renderCustom(const QUuid &request, const TrovaraCustomLUTSettings &settings, const QUrl &photo, Apply rule)
{
    if (!m_lutManager)
        return;
    QPointer<LUTView> self(this);
    ++m_startedRenders;
    if (rule == Apply::Keep)
        m_customRenderInFlight = true;
    m_lutManager->previewDevelop(settings, photo, m_previewSize,
                                 [self, request, rule](std::optional<QImage> original, std::optional<QImage> graded,
                                                       std::optional<QString> error) {
                                     if (!self)
                                         return;
                                     self->applyPreview(request, rule, std::move(original), std::move(graded),
                                                        std::move(error));
                                     // Runs even if applyPreview dropped the answer or it held an
                                     // error. Otherwise the in-flight flag would stay set and
                                     // later edits would only wait in m_pendingRender.
                                     if (rule == Apply::Keep)
                                         self->customRenderFinished();
                                 });
}

// Starts the edit that waited, if it is still the latest. With changes A, B and C, where B and C
// time out while A renders, C overwrites B in the single slot, so C is the only one rendered after
// A. A waiting edit outdated by a rebuild or a newer change is dropped. The flag is cleared first
// because renderCustom sets it again.
void LUTView::customRenderFinished()
{
    m_customRenderInFlight = false;
    auto pending = std::exchange(m_pendingRender, std::nullopt);
    if (pending && pending->request == m_previewRequestID)
        renderCustom(pending->request, pending->settings, pending->photo, Apply::Keep);
}

void LUTView::applyPreview(const QUuid &request, Apply rule, std::optional<QImage> original,
                           std::optional<QImage> graded, std::optional<QString> error)
{
    // Only the answer to the latest request reaches the screen, and nothing after the folder went.
    if (request != m_previewRequestID || !m_samplePhotoURL)
        return;
    // Under Replace a missing picture clears the old one; under Keep it leaves the old one
    // standing. The error is assigned under both rules, so an answer without one clears an earlier
    // failure.
    if (rule == Apply::Replace || original)
        m_originalPreview = std::move(original);
    if (rule == Apply::Replace || graded)
        m_lutPreview = std::move(graded);
    m_previewError = std::move(error);
    m_isBuildingPreview = false;
    ++m_appliedPreviews;
    refreshPreview();
}

} // namespace trovara
