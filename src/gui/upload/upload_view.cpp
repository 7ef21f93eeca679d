/*
 * Keeps the upload screen's state and turns it into upload runs handed to the upload store.
 * Choices live in the view's own fields and in the CanopySearchState, while signals from the
 * stores and managers lead to refresh slots that bring the widgets up to date. Waiting work runs
 * in static coroutines that hold the view through a QPointer and check it after each wait, because
 * the view may be gone by then. Tokens mark work that hiding the screen or a newer search has
 * replaced. Retries picked up by appearTask() go through startRealUpload(), whose checks on
 * Canopy, price, session and watermark come before the store is asked to run.
 */
#include "gui/upload/upload_view.h"

#include "core/camera/camera_tether_service.h"
#include "core/camera/camera_transport_manager.h"
#include "core/common/clock.h"
#include "core/common/notification_hub.h"
#include "core/imaging/lut_manager.h"
#include "core/imaging/watermark_manager.h"
#include "core/session/session_store.h"
#include "core/upload/folder_auto_detect_manager.h"
#include "core/upload/upload_settings.h"
#include "core/upload/upload_store.h"
#include "gui/design/trovara_page_background.h"
#include "gui/upload/active_look.h"
#include "gui/upload/canopy_picker_view.h"


#include <QLocale>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cmath>

namespace trovara {

// ---- constants and pure helpers

const QStringList &UploadView::imageTypes()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Entries are lower case without a dot; a caller has to bring an extension to
    // that form before comparing.
    static const QStringList types = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                      QStringLiteral("heic"), QStringLiteral("tif"), QStringLiteral("tiff"),
                                      QStringLiteral("webp")};
    return types;
}

const QStringList &UploadView::videoTypes()
{
    static const QStringList types = {
        QStringLiteral("mp4"),  QStringLiteral("mov"),  QStringLiteral("m4v"),  QStringLiteral("avi"),
        QStringLiteral("mkv"),  QStringLiteral("3gp"),  QStringLiteral("3g2"),  QStringLiteral("mts"),
        QStringLiteral("m2ts"), QStringLiteral("ts"),   QStringLiteral("mpeg"), QStringLiteral("mpg"),
        QStringLiteral("mpe"),  QStringLiteral("webm"), QStringLiteral("wmv"),  QStringLiteral("flv"),
        QStringLiteral("f4v"),  QStringLiteral("ogv"),  QStringLiteral("vob")};
    return types;
}

// Punctuation, letters and signs are dropped, not interpreted: "Rp 15.000" gives 15000, "12,50"
// gives 1250 and "-5" gives 5. "0" is a price, while a text without digits gives none, and callers
// rely on that difference.
std::optional<qint64> UploadView::parsePrice(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        // isNumber() also accepts numerals such as "½". Keeping them here lets the check below
        // refuse the text: "5½" gives no price instead of being read as 5.
        if (c.isNumber())
            digits.append(c);
    }
    if (digits.isEmpty())
        return std::nullopt;
    // Only 0 to 9 read as a number; other numerals and values past 64 bits give no price.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString UploadView::iconForFileName(const QString &fileName)
{
    // Only the part after the last dot counts, in lower case: "IMG.2024.JPG" gives "jpg". A name
    // without a dot gives an empty extension and so the "doc" symbol, which videos get too.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    static const QStringList photos = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                       QStringLiteral("heic"), QStringLiteral("tif"), QStringLiteral("tiff")};
    return photos.contains(extension) ? QStringLiteral("photo") : QStringLiteral("doc");
}

// Tries three readings in turn: a plain number, an internet date-time, then the fixed patterns. A
// reading that fails falls through to the next, so none is returned only after the last pattern
// has been tried.
std::optional<QDateTime> UploadView::parseEventDate(const QString &raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    double number = text.toDouble(&isNumber);
    if (isNumber && std::isfinite(number)) {
        // Tells milliseconds from seconds by size. As seconds, 1e10 lies in the year 2286, so
        // anything larger is taken as milliseconds: 1700000000000 becomes 1700000000, a moment in
        // November 2023, while 1700000000 is used as it is.
        if (number > 1e10)
            number /= 1000;
        // Multiplying before rounding keeps fractions: 1700000000.5 becomes 1700000000500 ms. Zero
        // and negative numbers fall through, match no pattern and end as none.
        if (number > 0)
            return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(number * 1000)), QTimeZone::utc());
    }
    // Internet date-time, with or without fractional seconds.
    static const QRegularExpression internet(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"),
        QRegularExpression::CaseInsensitiveOption);
    // The shape is checked first because a text without a zone belongs to the patterns below,
    // which place it in the system's zone. A text of the right shape but with an impossible date,
    // such as month 13, is not returned here either.
    if (internet.match(text).hasMatch()) {
        const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (date.isValid())
            return date;
    }
    // The patterns a date formatter tries, in order; the first that reads the whole text wins.
    struct Pattern
    {
        const char *regex;
        const char *format;
        // When set, group 1 of the regex holds the zone designator. The format leaves it out, so
        // it has to be cut off the text before parsing.
        bool zoned;
    };
    static const Pattern patterns[] = {
        {R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{2}:\d{2})$)", "yyyy-MM-dd HH:mm:ss.zzz", true},
        {R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)", "yyyy-MM-dd HH:mm:ss", true},
        {R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{2}:\d{2})$)", "yyyy-MM-dd'T'HH:mm:ss.zzz", true},
        {R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)", "yyyy-MM-dd'T'HH:mm:ss", true},
        {R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$)", "yyyy-MM-dd HH:mm:ss", false},
        {R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}$)", "yyyy-MM-dd'T'HH:mm:ss", false},
        {R"(^\d{4}-\d{2}-\d{2}$)", "yyyy-MM-dd", false},
        {R"(^\d{2}-\d{2}-\d{4}$)", "dd-MM-yyyy", false},
        {R"(^\d{2}/\d{2}/\d{4}$)", "dd/MM/yyyy", false},
    };
    for (const Pattern &pattern : patterns) {
        // The anchored regex fixes the number of digits and the separators, and the format then
        // checks the values. "31/12/2024" passes both; "12/31/2024" has the right shape but reads
        // as month 31, so it is refused.
        const QRegularExpression regex(QString::fromLatin1(pattern.regex), QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = regex.match(text);
        if (!match.hasMatch())
            continue;
        QString body = text;
        // A text that names no zone is taken as local time on this computer.
        QTimeZone zone = QTimeZone::systemTimeZone();
        if (pattern.zoned) {
            const QString designator = match.captured(1);
            // Leaves only what the format describes: "2024-05-01 10:00:00+07:00" becomes
            // "2024-05-01 10:00:00", with "+07:00" kept in the designator.
            body.chop(designator.size());
            if (designator.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0) {
                zone = QTimeZone::utc();
            } else {
                const int sign = designator.startsWith(QLatin1Char('-')) ? -1 : 1;
                // The designator is a sign, two hour digits, a colon and two minute digits.
                // "+07:00" gives 7 * 3600 = 25200 seconds, and "-03:30" gives -(10800 + 1800) =
                // -12600.
                const int offset = sign * (designator.mid(1, 2).toInt() * 3600 + designator.mid(4, 2).toInt() * 60);
                zone = QTimeZone(offset);
            }
        }
        QDateTime date = QDateTime::fromString(body, QString::fromLatin1(pattern.format));
        if (!date.isValid()) {
            // If no date-time can be read, the text may still hold a day alone, which then counts
            // from midnight.
            const QDate day = QDate::fromString(body, QString::fromLatin1(pattern.format));
            if (!day.isValid())
                continue;
            date = QDateTime(day, QTime(0, 0));
        }
        // setTimeZone() keeps the clock reading and changes only the zone it belongs to.
        // toTimeZone() would shift the hours instead: 10:00 with "+07:00" has to stay 10:00 at
        // that offset.
        date.setTimeZone(zone);
        if (date.isValid())
            return date;
    }
    return std::nullopt;
}

QString UploadView::formattedDate(const QDateTime &date)
{
    // Converts the moment to local time before formatting, so 08:00 UTC reads 15:00 on a computer
    // at UTC+7. The locale is fixed, so month names are Indonesian whatever the system's language.
    return QLocale(QLocale::Indonesian, QLocale::Indonesia)
        .toString(date.toTimeZone(QTimeZone::systemTimeZone()), QStringLiteral("dd MMM yyyy HH:mm"));
}

// ---- construction

UploadView::UploadView(UploadStore *uploadStore, SessionStore *sessionStore, LUTManager *lutManager,
                       WatermarkManager *watermarkManager, CameraTetherService *tetherService,
                       CameraTransportManager *cameraTransport, FolderAutoDetectManager *folderAutoDetectManager,
                       QWidget *parent)
    : QWidget(parent)
    , m_uploadStore(uploadStore)
    , m_sessionStore(sessionStore)
    , m_lutManager(lutManager ? lutManager : &LUTManager::shared())
    , m_watermarkManager(watermarkManager ? watermarkManager : &WatermarkManager::shared())
    , m_tetherService(tetherService ? tetherService : &CameraTetherService::shared())
    , m_cameraTransport(cameraTransport ? cameraTransport : &CameraTransportManager::shared())
    , m_folderAutoDetect(folderAutoDetectManager ? folderAutoDetectManager : &FolderAutoDetectManager::shared())
    , m_services{LumoraTreeService(), LumoraUploadService()}
    , m_canopy(new CanopySearchState(this))
{
    // No minimum of its own: beside the sidebar, a window at its smallest leaves 655 wide, and the
    // cards wrap to that rather than reach past the window's edge.
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(28, 24, 28, 36);
    column->setSpacing(18);
    column->addWidget(buildIntro());
    column->addWidget(buildMethodCard());
    column->addWidget(buildMediaKindCard());
    column->addWidget(buildFolderCard());
    column->addWidget(buildCameraCard());
    column->addWidget(buildSettingsCard());
    column->addWidget(buildQueueSummary());
    column->addWidget(buildActionBar());
    column->addWidget(buildInfoCard());
    column->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page follow the width of the viewport, which is what makes the cards wrap. Without
    // it the page would keep its own size.
    scroll->setWidgetResizable(true);
    // Cards wrap to the window; should one still be wider, it scrolls rather than being cut.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Neither the viewport nor the page paints a background, so the page background that wraps the
    // scroll area shows through.
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new TrovaraPageBackground(scroll));

    // Signals are connected after the cards are built, because the slots update widgets that the
    // build methods create. The two refreshes at the end of the constructor then fill in the first
    // state.
    connect(m_canopy, &CanopySearchState::selectedTreeChanged, this, &UploadView::onSelectedTreeChanged);
    if (m_uploadStore)
        connect(m_uploadStore, &UploadStore::changed, this, &UploadView::refresh);
    if (m_sessionStore)
        connect(m_sessionStore, &SessionStore::changed, this, &UploadView::refreshInfo);
    if (m_cameraTransport)
        connect(m_cameraTransport, &CameraTransportManager::changed, this, &UploadView::refreshCamera);
    if (m_tetherService)
        connect(m_tetherService, &CameraTetherService::changed, this, &UploadView::refreshCamera);
    if (m_folderAutoDetect)
        connect(m_folderAutoDetect, &FolderAutoDetectManager::changed, this, &UploadView::refreshSettings);
    // What the start button depends on besides the queue: arming, and the watermark's PNG.
    const auto followStart = [this] {
        if (m_startButton)
            refreshQueueSummary();
    };
    if (m_folderAutoDetect)
        connect(m_folderAutoDetect, &FolderAutoDetectManager::changed, this, followStart);
    if (m_tetherService)
        connect(m_tetherService, &CameraTetherService::changed, this, followStart);
    // Needs no null check, unlike the stores: the initializer falls back to the shared manager.
    connect(m_watermarkManager, &WatermarkManager::changed, this, followStart);
    // The hub passes on notifications of any name; onTetherNotification() picks out the one it
    // handles. Giving this as the context ends the connection when the view is destroyed.
    connect(&NotificationHub::shared(), &NotificationHub::posted, this,
            [this](const QString &name, const QVariant &object, const QVariantMap &) { onTetherNotification(name, object); });
    refreshSettings();
    refresh();
}

UploadView::~UploadView()
{
    // The coroutines may outlive the view. Cancelling tells a pending request that its answer is
    // no longer wanted, and the coroutines' QPointer reads null when they resume.
    if (m_appearTask)
        m_appearTask->cancel();
    if (m_searchRequestTask)
        m_searchRequestTask->cancel();
    // A running folder scan goes on (its batches stay queued) and closes its discovery session.
}

void UploadView::setServices(Services services)
{
    // A request already under way keeps the client it copied before waiting; only later requests
    // use the new ones.
    m_services = std::move(services);
}

std::optional<Canopy> UploadView::selectedTree() const
{
    return m_canopy->selectedTree();
}

// ---- shown and hidden

void UploadView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A token that is still set means the earlier work has not finished, so a second show event
    // must not start it again.
    if (m_appearTask)
        return;
    // Set before the call because the coroutine runs at once up to its first real wait and may
    // already reset this member by then. It works on its own copy of the token.
    m_appearTask = CancellationToken();
    appearTask(QPointer(this), *m_appearTask);
}

void UploadView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_appearTask) {
        // Cancels and also forgets the token, so that the next show starts afresh even while the
        // old coroutine is still waiting.
        m_appearTask->cancel();
        m_appearTask.reset();
    }
}

// Steps 1 to 5 run within showEvent(), before anything is awaited, so self needs no check there.
// From the currency request on, the view can be hidden or destroyed between steps.
QCoro::Task<> UploadView::appearTask(QPointer<UploadView> self, CancellationToken token)
{
    // 1. A saved tethered method is restored, leaving the camera free for its own shutter.
    if (UploadSettings::uploadMethod.value() == QJUploadMethod::tetherUSB) {
        self->setUploadMethod(QJUploadMethod::tetherUSB);
        if (self->m_cameraTransport)
            self->m_cameraTransport->stopForPhysicalShutterStandby();
        if (self->m_uploadStore)
            self->m_uploadStore->setStatusMessage(QStringLiteral(
                "Mode kamera USB standby. Ambil foto dengan shutter fisik, lalu pilih Deteksi Foto Baru untuk mengimpor."));
    }
    // 2. The account whose records the store uses.
    std::optional<QString> remoteID;
    // Without a session the store is given none, so it is not left with an account set earlier.
    if (self->m_sessionStore && self->m_sessionStore->currentSession())
        remoteID = self->m_sessionStore->currentSession()->account.remoteID;
    if (self->m_uploadStore)
        self->m_uploadStore->setActiveRemoteAccountID(remoteID);
    // 3. The folder of the store or of the watched folder.
    if (!self->m_selectedFolderURL) {
        std::optional<QUrl> folder;
        if (self->m_uploadStore && self->m_uploadStore->selectedFolderURL())
            folder = self->m_uploadStore->selectedFolderURL();
        else if (self->m_folderAutoDetect && self->m_folderAutoDetect->monitoredFolderURL())
            folder = self->m_folderAutoDetect->monitoredFolderURL();
        if (folder)
            self->setSelectedFolderURL(folder);
    }
    // 4, 5. The account's last Canopy and price.
    if (self->m_sessionStore) {
        if (!self->m_canopy->selectedTree() && self->m_sessionStore->lastSelectedCanopy())
            self->m_canopy->setSelectedTree(self->m_sessionStore->lastSelectedCanopy());
        // Fills in the price only while the field's text is empty, so showing the screen again
        // does not overwrite what the user typed.
        if (self->m_priceText.isEmpty() && self->m_sessionStore->lastSelectedPrice()) {
            self->m_priceText = QString::number(*self->m_sessionStore->lastSelectedPrice());
            self->refreshSettings();
        }
    }
    self->refresh();
    // 6. The currency.
    co_await loadCurrency(self);
    // A cancelled run leaves m_appearTask alone: hideEvent() has already reset it, and it may now
    // hold the token of a newer run.
    if (!self || token.isCancelled())
        co_return;
    // 7. A retry the queue screen asked for.
    UploadStore *store = self->m_uploadStore;
    if (!store || !store->consumeRetryRequest()) {
        self->m_appearTask.reset();
        co_return;
    }
    // Taken before the configuration is checked, so the IDs are consumed even when the retry
    // cannot go on.
    const QSet<QUuid> retryIDs = store->consumeRetryItemIDs();
    const std::optional<RetryUploadConfiguration> config = store->lastUploadConfiguration();
    if (!config) {
        store->setStatusMessage(
            QStringLiteral("Konfigurasi upload sebelumnya tidak tersedia. Pilih Canopy dan harga lalu upload ulang."));
        self->m_appearTask.reset();
        co_return;
    }
    // From here the failed run's settings replace those on the screen, because startRealUpload()
    // builds its options from these fields and not from the configuration.
    self->m_canopy->setSelectedTree(config->tree);
    self->m_priceText = QString::number(config->price);
    self->m_descriptionText = config->description;
    self->m_useMediaDate = config->usePhotoDate;
    self->m_originalDate = config->originalDate;
    self->m_selectedMaxDimension = config->maxDimension;
    self->m_selectedJPEGQuality = config->jpegQuality;
    if (config->mediaKind != self->m_mediaKind)
        self->setMediaKind(config->mediaKind);
    self->m_autoRotateVideo = config->autoRotateVideo;
    self->m_selectedVideoResizeProfile = config->videoResizeProfile;
    self->m_selectedVideoMaxDimension = config->videoMaxDimension;
    if (config->watermark && self->m_watermarkManager)
        self->m_watermarkManager->setSettings(*config->watermark);
    // Saved explicitly because onSelectedTreeChanged() saves only while the settings card is open,
    // and the Canopy was set before the price.
    if (self->m_sessionStore)
        self->m_sessionStore->saveLastUploadSelection(config->tree, config->price);
    // The profile is worked out from the restored dimension and quality, so that the selected
    // profile agrees with those numbers.
    self->m_selectedResizeProfile = matchingResizeProfile(config->maxDimension, config->jpegQuality);
    store->setStatusMessage(QStringLiteral("Menyiapkan upload ulang file gagal…"));
    self->refreshSettings();
    self->refresh();
    const std::chrono::milliseconds pause(150);
    // This pause takes no token and only the view's existence is checked after it, so hiding the
    // screen at this point does not stop the retry.
    co_await Clock::current().sleep(pause, CancellationToken::none());
    if (!self)
        co_return;
    // An empty set becomes none, meaning no restriction by ID, rather than a set that names no
    // file.
    std::optional<QSet<QUuid>> only;
    if (!retryIDs.isEmpty())
        only = retryIDs;
    self->m_appearTask.reset();
    // Passes false so that a retry starts its run without arming the automatic upload.
    self->startRealUpload(only, false);
}

QCoro::Task<> UploadView::loadCurrency(QPointer<UploadView> self)
{
    // Without a session or access token nothing is asked, and the currency state stays as it was.
    if (!self || !self->m_sessionStore || !self->m_sessionStore->currentSession())
        co_return;
    const QString token = self->m_sessionStore->currentSession()->accessToken;
    if (token.isEmpty())
        co_return;
    self->m_currencyLoading = true;
    self->m_currencyError.reset();
    self->refreshSettings();
    // The copy lives in the coroutine, so setServices() can replace the view's client while this
    // request is waiting.
    const LumoraUploadService service = self->m_services.uploadService;
    const auto outcome = co_await service.fetchCurrency(token);
    if (!self)
        co_return;
    if (outcome.ok()) {
        self->m_currencyInfo = outcome.value();
    } else {
        // A failed request also drops the currency fetched earlier, so an old value is not shown
        // beside the error.
        self->m_currencyInfo.reset();
        self->m_currencyError =
            QStringLiteral("Belum tersedia dari profil; akan diambil otomatis dari Lumora saat menghitung harga.");
    }
    self->m_currencyLoading = false;
    self->refreshSettings();
}

// ---- the tether notification

void UploadView::onTetherNotification(const QString &name, const QVariant &object)
{
    // Handled only while the tethered method is chosen. The handler just reports the file's name
    // in the status line; it queues nothing itself.
    if (name != Notifications::tetherPhotoImported || m_uploadMethod != QJUploadMethod::tetherUSB)
        return;
    if (object.typeId() != QMetaType::QUrl)
        return;
    const QUrl url = object.toUrl();
    if (m_uploadStore)
        m_uploadStore->setStatusMessage(QStringLiteral("Foto tether diterima: ") + url.fileName());
}

// ---- starting an upload

UploadRunOptions UploadView::runOptions(const QString &accessToken) const
{
    UploadRunOptions options;
    // Requires a chosen Canopy, since the optional is read without a check. startRealUpload()
    // makes sure of it before calling.
    options.tree = *m_canopy->selectedTree();
    options.price = parsedPrice().value_or(0);
    options.accessToken = accessToken;
    if (m_sessionStore && m_sessionStore->currentSession())
        options.currencyID = m_sessionStore->currentSession()->account.currencyID;
    options.description = m_descriptionText.trimmed();
    options.usePhotoDate = m_useMediaDate;
    options.originalDate = m_originalDate;
    options.maxDimension = m_selectedMaxDimension;
    options.jpegQuality = m_selectedJPEGQuality;
    // The look is read at the moment the options are built, so later changes to it do not reach
    // options already handed over.
    const ActiveLook look = ActiveLook::of(m_lutManager);
    options.lutURL = look.lutURL;
    options.lutData = look.lutData;
    options.developSettings = look.developSettings;
    options.watermark = m_watermarkManager->settings();
    options.mediaKind = m_mediaKind;
    options.autoRotateVideo = m_autoRotateVideo;
    options.videoResizeProfile = m_selectedVideoResizeProfile;
    options.videoMaxDimension = m_selectedVideoMaxDimension;
    return options;
}

bool UploadView::startArmsAutomaticUpload() const
{
    // The folder method arms only for photos, so choosing videos with folder detection on gives
    // false. The tethered method depends on the camera's automatic download alone, whatever the
    // media kind.
    return (m_uploadMethod == QJUploadMethod::folderPhotos && m_folderAutoDetect && m_folderAutoDetect->isEnabled() &&
            m_mediaKind == QJMediaKind::photo) ||
        (m_uploadMethod == QJUploadMethod::tetherUSB && m_tetherService && m_tetherService->autoDownloadNewPhotos());
}

bool UploadView::photosLackWatermarkPNG() const
{
    const TrovaraWatermarkSettings &watermark = m_watermarkManager->settings();
    // A missing PNG matters only while the watermark is enabled and photos are chosen; a video run
    // is not held back by it.
    return m_mediaKind == QJMediaKind::photo && watermark.enabled && watermark.lacksPNG();
}

void UploadView::startRealUpload(const std::optional<QSet<QUuid>> &retryOnlyIDs, bool armAutoUpload)
{
    UploadStore *store = m_uploadStore;
    if (!store)
        return;
    // A missing Canopy or price opens the settings card, where both are entered. The session and
    // watermark refusals below only set the status line.
    if (!m_canopy->selectedTree()) {
        store->setStatusMessage(QStringLiteral("Canopy wajib dipilih sebelum upload."));
        setShowSettings(true);
        return;
    }
    const std::optional<qint64> price = parsedPrice();
    // Tests whether there is a price, not its value, so 0 passes.
    if (!price) {
        store->setStatusMessage(QStringLiteral("Harga per foto wajib diisi. Harga 0 diperbolehkan."));
        setShowSettings(true);
        return;
    }
    const std::optional<LumoraSession> session =
        m_sessionStore ? m_sessionStore->currentSession() : std::optional<LumoraSession>();
    if (!session || session->accessToken.isEmpty()) {
        store->setStatusMessage(QStringLiteral("Session Lumora tidak tersedia. Login kembali."));
        return;
    }
    // Every photo of the run would fail on the missing file: no run starts, and the line says why.
    if (photosLackWatermarkPNG()) {
        store->setStatusMessage(TrovaraWatermarkSettings::missingPNGMessage);
        return;
    }
    const Canopy tree = *m_canopy->selectedTree();
    // Set again here because the session may have changed since the screen was shown, and the run
    // has to belong to the account whose token it uses.
    store->setActiveRemoteAccountID(session->account.remoteID);
    // The session store cannot be null here: the session checked above came from it.
    m_sessionStore->saveLastUploadSelection(tree, price);

    // Arming comes in addition to the run below, not in its place, and is done first.
    if (armAutoUpload && startArmsAutomaticUpload()) {
        UploadRunOptions options = runOptions(session->accessToken);
        options.tree = tree;
        options.price = *price;
        store->armAutoUpload(options);
    }
    UploadRunOptions options = runOptions(session->accessToken);
    options.tree = tree;
    // runOptions() falls back to 0 when the price does not parse; the values checked above are put
    // in its place, so the run uses exactly what was accepted.
    options.price = *price;
    store->startUpload(retryOnlyIDs, options);
    NotificationHub::shared().post(Notifications::openQueue);
}

// ---- Canopy search

void UploadView::searchCanopy()
{
    const QString q = m_canopy->searchText().trimmed();
    // Comes before the length check, so that shortening the text also stops a search already
    // running.
    if (m_searchRequestTask)
        m_searchRequestTask->cancel();
    // Counted after trimming: " a " has one character left and clears the list instead of
    // searching.
    if (q.size() < 2) {
        m_canopy->setResults({});
        // A cancelled search does not clear the busy state itself, so it is cleared here.
        m_canopy->setSearching(false);
        m_canopy->setErrorMessage(std::nullopt);
        return;
    }
    m_canopy->setSearching(true);
    m_canopy->setErrorMessage(std::nullopt);
    m_canopy->setResults({});
    // The old token stays cancelled for good, so each search gets its own.
    m_searchRequestTask = CancellationToken();
    searchTask(QPointer(this), q, *m_searchRequestTask);
}

QCoro::Task<> UploadView::searchTask(QPointer<UploadView> self, QString q, CancellationToken token)
{
    if (!self || !self->m_sessionStore)
        co_return;
    // The session store can go away during a wait independently of the view, so it is watched by
    // its own pointer.
    QPointer<SessionStore> sessions = self->m_sessionStore;
    const bool valid = co_await sessions->refreshSessionIfNeeded(false);
    if (!self || !sessions)
        co_return;
    if (!valid) {
        // When cancelled, the search state may already belong to a newer search, so it is left
        // untouched.
        if (token.isCancelled())
            co_return;
        self->m_canopy->setSearching(false);
        self->m_canopy->setResults({});
        self->m_canopy->setErrorMessage(
            QStringLiteral("Sesi Lumora tidak tersedia atau sudah kedaluwarsa. Login kembali di Settings."));
        co_return;
    }
    const auto session = sessions->currentSession();
    if (!session || session->accessToken.isEmpty()) {
        self->m_canopy->setSearching(false);
        self->m_canopy->setResults({});
        self->m_canopy->setErrorMessage(QStringLiteral("Sesi Lumora tidak tersedia. Login dulu di tab Settings."));
        co_return;
    }
    const LumoraTreeService service = self->m_services.treeService;
    auto result = co_await service.search(q, session->accessToken, 1, 20, token);
    if (!self)
        co_return;
    // The service can refuse a token that the first check accepted. The session is then refreshed
    // by force and the search repeated once; if that is not possible, the first error is reported
    // below.
    if (!result.ok() && result.error().kind == LumoraTreeError::Kind::notAuthenticated) {
        if (token.isCancelled())
            co_return;
        const bool refreshed = co_await sessions->refreshSessionIfNeeded(true);
        if (!self || !sessions)
            co_return;
        const auto renewed = sessions->currentSession();
        if (refreshed && renewed && !renewed->accessToken.isEmpty()) {
            auto again = co_await service.search(q, renewed->accessToken, 1, 20, token);
            if (!self)
                co_return;
            result = std::move(again);
        }
    }
    // Counted before the stale checks, and a repeated request still counts as one. Searches that
    // end earlier for want of a session are not counted.
    ++self->m_canopySearchAnswers;
    if (result.ok()) {
        // The text is compared as well as the token, because it can change before another search
        // starts. An answer for "oak" is dropped once the field reads "oaks".
        if (token.isCancelled() || self->m_canopy->searchText().trimmed() != q)
            co_return;
        const QList<Canopy> found = result.value();
        self->m_canopy->setResults(found);
        self->m_canopy->setSearching(false);
        if (found.isEmpty())
            self->m_canopy->setErrorMessage(QStringLiteral("Canopy \"") + q + QStringLiteral("\" tidak ditemukan di Lumora."));
        else
            self->m_canopy->setErrorMessage(std::nullopt);
        co_return;
    }
    const LumoraTreeError error = result.error();
    // A stale error is dropped like a stale result, so it cannot replace the message of a newer
    // search.
    if (error.isCancellation() || self->m_canopy->searchText().trimmed() != q)
        co_return;
    self->m_canopy->setSearching(false);
    self->m_canopy->setResults({});
    self->m_canopy->setErrorMessage(error.description());
}

void UploadView::cancelCanopySearch()
{
    if (m_searchRequestTask) {
        m_searchRequestTask->cancel();
        m_searchRequestTask.reset();
    }
    // The cancelled coroutine leaves the busy state as it is, so it is ended here. Results already
    // listed stay.
    m_canopy->setSearching(false);
}

void UploadView::clearCanopy()
{
    m_canopy->setSelectedTree(std::nullopt);
    // Saves here because the change handler does so only while the settings card is open. The
    // price is kept; only the Canopy is forgotten.
    if (m_sessionStore)
        m_sessionStore->saveLastUploadSelection(std::nullopt, parsedPrice());
    m_canopy->setSearchText(QString());
    m_canopy->setResults({});
    m_canopy->setErrorMessage(std::nullopt);
}

void UploadView::onSelectedTreeChanged()
{
    // The settings card saves the choice while it is open, whatever changed it.
    if (m_showSettings)
        saveLastSelection();
    refresh();
}

void UploadView::saveLastSelection()
{
    // A price that does not parse is saved as none, not as 0.
    if (m_sessionStore)
        m_sessionStore->saveLastUploadSelection(m_canopy->selectedTree(), parsedPrice());
}

} // namespace trovara
