/*
 * Builds the scrolling Hi-Res page from six cards and decides when they refresh and when
 * background work runs. Changes in the monitor, Drive or session services arrive as signals and
 * make the cards reread their data. While the screen is shown, a minute timer lets delivered
 * requests expire and a short delay gathers recap requests into one run; hiding the screen stops
 * both. The recap is worked out in two steps, merging requests into a ledger kept per account and
 * then summarising that ledger into a cached list. File picking is asynchronous, with its purpose
 * and target held in members until the answer comes.
 */
#include "gui/hires/hi_res_view.h"

#include "core/common/clock.h"
#include "core/drive/google_drive_service.h"
#include "core/hires/hi_res_monitor_store.h"
#include "core/session/session_store.h"
#include "core/upload/upload_store.h"
#include "gui/design/file_chooser.h"
#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_page_title.h"
#include "gui/design/trovara_section_card.h"
#include "gui/hires/hi_res_cards.h"
#include "gui/hires/hi_res_recap_card.h"
#include "gui/hires/hi_res_request_cards.h"

#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

namespace trovara {

namespace {

using namespace std::chrono_literals;

// hiResDrivePhotosFiltered stops searching once it has this many matches.
constexpr int kMaximumPhotoResults = 30;

// An empty search text matches everything, so both filters deal with a blank search before they
// get here.
bool containsIgnoringCase(const QString &text, const QString &search)
{
    return text.contains(search, Qt::CaseInsensitive);
}

} // namespace

// The default picker, which the constructor stores in m_filePicker. It turns the chooser's paths
// into file URLs and reports a cancelled dialog as nullopt, so the handler can tell a cancel from
// a choice.
void HiResView::systemFilePicker(HiResFileImportPurpose purpose, QWidget *parent,
                                 std::function<void(std::optional<QList<QUrl>>)> done)
{
    const FileChooser::Request request =
        purpose == HiResFileImportPurpose::folder
            ? FileChooser::Request{FileChooser::Pick::folder, QStringLiteral("Pilih Folder Original")}
            : FileChooser::Request{FileChooser::Pick::files, QStringLiteral("Pilih File Original"),
                                   QStringLiteral("Gambar (*.jpg *.jpeg *.png *.heic *.heif *.webp *.tif *.tiff *.dng "
                                                  "*.JPG *.JPEG *.PNG *.HEIC *.HEIF *.WEBP *.TIF *.TIFF *.DNG)")};
    // The callback is captured by value because the chooser may answer after this function has
    // returned.
    FileChooser::open(parent, request, [done](const QStringList &paths) {
        if (paths.isEmpty())
            return done(std::nullopt);
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        done(urls);
    });
}

HiResViewServices HiResViewServices::shared()
{
    // The monitor comes from a reference and is never null here. The other three are plain
    // pointers, and the code using them checks for null.
    return {&HiResMonitorStore::shared(), GoogleDriveService::shared(), SessionStore::shared(), UploadStore::shared()};
}

HiResView::HiResView(QWidget *parent)
    : HiResView(HiResViewServices::shared(), parent)
{
}

HiResView::HiResView(HiResViewServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_filePicker(&HiResView::systemFilePicker)
    , m_matchingExpiryClock(now())
{
    // The monitor is the one service the screen can't do without. Filling it in here lets every
    // other method use it without a check.
    if (!m_services.monitor)
        m_services.monitor = &HiResMonitorStore::shared();
    selectedHiResDriveFolderID = m_services.monitor->driveOriginalFolderID();
    m_lastEnabled = m_services.monitor->isEnabled();
    m_lastInterval = m_services.monitor->pollingIntervalSeconds();
    m_lastRevision = m_services.monitor->requestsRevision();
    m_lastRemoteID = remoteAccountIDOf(m_services.session);

    m_minuteClock.setInterval(60s);
    connect(&m_minuteClock, &QTimer::timeout, this, &HiResView::tickMatchingExpiryClock);
    // Single shot, so that each new request restarts the wait instead of adding another run.
    m_recapRefresh.setSingleShot(true);
    m_recapRefresh.setInterval(350ms);
    connect(&m_recapRefresh, &QTimer::timeout, this, &HiResView::runRecapRefresh);

    // The cards must exist before the signals are connected, since the handlers call refresh on
    // them without a null check.
    build();
    connect(m_services.monitor, &HiResMonitorStore::changed, this, &HiResView::onMonitorChanged);
    if (m_services.drive)
        connect(m_services.drive, &GoogleDriveService::changed, this, &HiResView::refreshCards);
    if (m_services.session)
        connect(m_services.session, &SessionStore::sessionChanged, this, &HiResView::onSessionChanged);
    refreshCards();
}

HiResView::~HiResView() = default;

LumoraTreeService::RankedCanopiesSink HiResView::canopySearchSink() const
{
    // Kept for the account signed in when the search answers; the stores outlive the screen.
    return [uploads = QPointer<UploadStore>(m_services.uploads), sessions = QPointer<SessionStore>(m_services.session)](
               const QList<Canopy> &ranked) {
        if (uploads) {
            // The account is set before caching so that the results are filed under it.
            uploads->setActiveRemoteAccountID(remoteAccountIDOf(sessions));
            uploads->cacheSearchedCanopies(ranked);
        }
    };
}

void HiResView::build()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    column->addWidget(new TrovaraPageTitle(QStringLiteral("Hi-Res Otomatis"),
                                           QStringLiteral("Permintaan Hi-Res dari Lumora dicocokkan dengan file original "
                                                          "sebelum dikirim."),
                                           QStringLiteral("arrow.up.right.circle.fill")));
    m_monitorCard = new HiResMonitorCard(this);
    m_folderCard = new HiResOriginalFolderCard(this);
    m_queueCard = new HiResQueueCard(this);
    m_recapCard = new HiResEventRecapCard(this);
    m_matchingCard = new HiResMatchingCard(this);
    m_historyCard = new HiResHistoryCard(this);
    // The cards have different types, and an initializer list needs a single one, hence the casts
    // to QWidget.
    for (QWidget *card : {static_cast<QWidget *>(m_monitorCard), static_cast<QWidget *>(m_folderCard),
                          static_cast<QWidget *>(m_queueCard), static_cast<QWidget *>(m_recapCard),
                          static_cast<QWidget *>(m_matchingCard), static_cast<QWidget *>(m_historyCard)})
        column->addWidget(new TrovaraSectionCard(card));
    column->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A permanent scroll bar keeps the viewport's width constant as cards grow, so wrapped texts
    // and the matching rows don't rearrange when the content first passes the window's height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which switches this property on for the widget it takes.
    // Otherwise the page would paint over the shared background.
    page->setAutoFillBackground(false);

    auto *background = new TrovaraPageBackground(scroll);
    background->setMinimumSize(650, 620);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(background);
}

void HiResView::refreshCards()
{
    m_monitorCard->refresh();
    m_folderCard->refresh();
    m_queueCard->refresh();
    m_recapCard->refresh();
    m_matchingCard->refresh();
    m_historyCard->refresh();
}

void HiResView::onMonitorChanged()
{
    HiResMonitorStore *store = m_services.monitor;
    // While hidden, the remembered values are left alone; showEvent reads them afresh, so changes
    // made in between don't restart anything.
    if (m_shown) {
        // Only changes made while the screen is shown restart the loop, one restart per change.
        const bool enabledChanged = store->isEnabled() != m_lastEnabled;
        const bool intervalChanged = store->pollingIntervalSeconds() != m_lastInterval;
        // The new values are stored before any restart. If restarting makes the monitor signal
        // again straight away, the nested call then sees no difference and doesn't restart a
        // second time.
        m_lastEnabled = store->isEnabled();
        m_lastInterval = store->pollingIntervalSeconds();
        if (enabledChanged)
            store->restart();
        if (intervalChanged)
            store->restart();
        if (store->requestsRevision() != m_lastRevision) {
            m_lastRevision = store->requestsRevision();
            scheduleRecapRefresh(true);
        }
    }
    refreshCards();
}

void HiResView::onSessionChanged()
{
    // Runs before the account comparison because the token can come back while the account ID
    // stays the same, as when the same user signs in again.
    checkAgainIfSignedInSince();
    const std::optional<QString> remoteID = remoteAccountIDOf(m_services.session);
    if (remoteID == m_lastRemoteID)
        return;
    m_lastRemoteID = remoteID;
    if (m_shown)
        scheduleRecapRefresh(true);
}

void HiResView::checkAgainIfSignedInSince()
{
    // The loop's next check may be up to 15 minutes away; until then the line would still ask for
    // a sign-in that has happened. A restart checks at once.
    HiResMonitorStore *store = m_services.monitor;
    const std::optional<QString> token = m_services.session ? m_services.session->userAccessToken() : std::nullopt;
    // All conditions must hold: monitoring is on, its status is still the sign-in request, and a
    // non-empty token is now there. Any other status is left to the loop's normal timing.
    if (store->isEnabled() && store->statusMessage() == HiResMonitorStore::loginRequiredMessage && token &&
        !token->isEmpty())
        store->restart();
}

void HiResView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Paired with the test in hideEvent, so a repeated show event doesn't set everything up twice.
    if (m_shown)
        return;
    m_shown = true;
    m_lastEnabled = m_services.monitor->isEnabled();
    m_lastInterval = m_services.monitor->pollingIntervalSeconds();
    m_lastRevision = m_services.monitor->requestsRevision();
    m_lastRemoteID = remoteAccountIDOf(m_services.session);
    scheduleRecapRefresh(true);
    // After one turn of the event loop, unless the screen left meanwhile.
    const quint64 generation = ++m_startGeneration;
    // The generation number ties the callback to one showing of the screen. If a show makes it 1,
    // a quick hide 2 and a second show 3, the first callback finds m_shown true but 1 no longer
    // equal to 3 and does nothing, and only the latest one starts the monitor.
    QTimer::singleShot(0, this, [this, generation] {
        if (m_shown && generation == m_startGeneration) {
            m_services.monitor->ensureStarted();
            checkAgainIfSignedInSince();
        }
    });
    m_minuteClock.start();
}

void HiResView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising a window sends a hide event while isVisible stays true. Such a hide is ignored,
    // so the timers keep running.
    if (!m_shown || isVisible())
        return;
    m_shown = false;
    ++m_startGeneration;
    m_minuteClock.stop();
    // A pending recap refresh is dropped without loss, because the next show schedules a new one.
    m_recapRefresh.stop();
}

// Time passing sends no signal, so this tick is what makes the matching card ask again which
// delivered requests still belong in it.
void HiResView::tickMatchingExpiryClock()
{
    m_matchingExpiryClock = now();
    m_matchingCard->refresh();
}

// ---- Drive filters

QList<GoogleDriveFolder> HiResView::hiResDriveFoldersFiltered() const
{
    if (!m_services.drive)
        return {};
    const QString search = hiResDriveFolderSearch.trimmed();
    const QList<GoogleDriveFolder> &folders = m_services.drive->folders();
    // A blank search lists every folder, while the photo search below returns nothing for one.
    if (search.isEmpty())
        return folders;
    QList<GoogleDriveFolder> out;
    for (const GoogleDriveFolder &folder : folders) {
        if (containsIgnoringCase(folder.name, search))
            out.append(folder);
    }
    return out;
}

QList<GoogleDriveIndexFile> HiResView::hiResDrivePhotosFiltered() const
{
    const QString search = hiResDrivePhotoNameSearch.trimmed();
    if (search.isEmpty())
        return {};
    QList<GoogleDriveIndexFile> out;
    for (const GoogleDriveIndexFile &file : m_services.monitor->driveOriginalFilesForSearch()) {
        if (!containsIgnoringCase(file.name, search))
            continue;
        out.append(file);
        // Checked after appending, so the result holds at most 30 files, the first matches in the
        // order the store gives them.
        if (out.size() == kMaximumPhotoResults)
            break;
    }
    return out;
}

// ---- the file picker

void HiResView::openFilePicker(HiResFileImportPurpose purpose, const std::optional<QString> &targetRequestID)
{
    if (purpose == HiResFileImportPurpose::manualOriginal)
        manualPickerTargetRequestID = targetRequestID;
    // Purpose and target are stored before the picker is called, since an injected picker may
    // answer before it returns.
    fileImportPurpose = purpose;
    m_showingFileImporter = true;
    // The dialog may outlast the screen; the guarded pointer then drops the answer.
    QPointer<HiResView> self(this);
    m_filePicker(purpose, this, [self](std::optional<QList<QUrl>> files) {
        if (self)
            self->handlePickerResult(files);
    });
}

void HiResView::handlePickerResult(const std::optional<QList<QUrl>> &files)
{
    m_showingFileImporter = false;
    // Both values are copied and cleared before anything is acted on. A cancel therefore leaves no
    // old target for the next pick, and a second answer to the same request finds no purpose and
    // is ignored.
    const std::optional<HiResFileImportPurpose> purpose = fileImportPurpose;
    const std::optional<QString> target = manualPickerTargetRequestID;
    fileImportPurpose.reset();
    manualPickerTargetRequestID.reset();
    if (!files || !purpose)
        return;
    if (*purpose == HiResFileImportPurpose::manualOriginal) {
        // Without a target the list is empty, and it is left to the monitor to decide which
        // requests the files belong to.
        const QStringList targets = target ? QStringList{*target} : QStringList{};
        m_services.monitor->assignManualOriginalFiles(*files, targets);
    } else if (!files->isEmpty()) {
        // Only one folder can be the original folder, so only the first entry is used.
        m_services.monitor->setOriginalFolder(files->first());
    }
}

// ---- the event recap

std::optional<QString> HiResView::remoteAccountIDOf(const SessionStore *session)
{
    if (!session || !session->currentSession())
        return std::nullopt;
    return session->currentSession()->account.remoteID;
}

// Signed out, the key is "default". The recap methods compare against that text to skip the
// ledger, so it must be changed everywhere together.
QString HiResView::hiResRecapOwnerKey() const
{
    if (!m_services.session || !m_services.session->currentSession())
        return QStringLiteral("default");
    return HiResEventRecapAggregation::ownerKey(m_services.session->currentSession()->account);
}

void HiResView::setRecapPeriod(HiResRecapPeriod period)
{
    if (period == m_recapPeriod)
        return;
    m_recapPeriod = period;
    // Refreshes at once so the card shows the chosen period, while its figures follow after the
    // delay. The requests themselves haven't changed, so the ledger needs no sync.
    m_recapCard->refresh();
    if (m_shown)
        scheduleRecapRefresh(false);
}

void HiResView::scheduleRecapRefresh(bool syncLedger)
{
    m_recapRefreshSyncs = syncLedger;
    // Starting a running timer restarts it. Requests at 0 and 200 ms lead to a single run at 550
    // ms, which spares the ledger a burst of monitor changes.
    m_recapRefresh.start();
}

void HiResView::runRecapRefresh()
{
    // The sync goes first because the summary reads both the ledger it merges into and the hidden
    // keys it loads.
    if (m_recapRefreshSyncs)
        syncHiResEventRecapLedger();
    refreshCachedEventRecaps();
}

void HiResView::syncHiResEventRecapLedger()
{
    const QString owner = hiResRecapOwnerKey();
    if (owner == QLatin1String("default"))
        return;
    const std::optional<QString> remoteID = remoteAccountIDOf(m_services.session);
    HiResUploadEventLookup lookup;
    if (UploadStore *uploads = m_services.uploads) {
        // Each lookup holds a guarded pointer and answers nullopt once the store is gone. Without
        // an upload store the functions stay unset.
        QPointer<UploadStore> store(uploads);
        lookup.setActiveRemoteAccountID = [store](const std::optional<QString> &id) {
            if (store)
                store->setActiveRemoteAccountID(id);
        };
        lookup.forRemoteID = [store](const QString &id) { return store ? store->canopyMetadataForRemoteID(id) : std::nullopt; };
        lookup.findOriginalFile = [store](const QString &id) { return store ? store->findOriginalFile(id) : std::nullopt; };
        lookup.forOriginalPath = [store](const QString &path) {
            return store ? store->canopyMetadataForOriginalPath(path) : std::nullopt;
        };
        lookup.forOriginalFilename = [store](const QString &name) {
            return store ? store->canopyMetadataForOriginalFilename(name) : std::nullopt;
        };
        lookup.forTreeID = [store](const QString &id) { return store ? store->canopyMetadataForTreeID(id) : std::nullopt; };
        lookup.forEventName = [store](const QString &name) {
            return store ? store->canopyMetadataForEventName(name) : std::nullopt;
        };
        // The lookups answer for the store's active account, so it is set before requestsForLedger
        // uses them.
        uploads->setActiveRemoteAccountID(remoteID);
    }
    m_hiddenRecapKeys = HiResEventRecapLedgerStore::loadHiddenRecapKeys(owner);
    const QList<HiResRequest> fed =
        HiResEventRecapAggregation::requestsForLedger(m_services.monitor->requests(), now(), lookup, remoteID);
    if (!fed.isEmpty())
        HiResEventRecapLedgerStore::merge(owner, fed);
}

void HiResView::refreshCachedEventRecaps()
{
    const QString owner = hiResRecapOwnerKey();
    if (owner == QLatin1String("default")) {
        // Signed out, the previous account's recaps must not stay on screen.
        m_cachedEventRecaps.clear();
    } else {
        std::optional<Canopy> lastSelected;
        if (m_services.session)
            lastSelected = m_services.session->lastSelectedCanopy();
        m_cachedEventRecaps = HiResEventRecapAggregation::eventRecaps(HiResEventRecapLedgerStore::load(owner), m_recapPeriod,
                                                                      now(), m_hiddenRecapKeys, lastSelected);
    }
    m_recapCard->refresh();
    Q_EMIT eventRecapsChanged();
}

void HiResView::hideRecap(const QString &recapID)
{
    const QString owner = hiResRecapOwnerKey();
    if (HiResEventRecapLedgerStore::hasLedger(owner) && !recapID.isEmpty()) {
        // Reads the saved keys again before adding to them, so keys stored earlier are kept when
        // the set is written back.
        QSet<QString> keys = HiResEventRecapLedgerStore::loadHiddenRecapKeys(owner);
        keys.insert(recapID);
        HiResEventRecapLedgerStore::saveHiddenRecapKeys(owner, keys);
    }
    m_hiddenRecapKeys.insert(recapID);
    // Removes the entry from the cached list directly, so it disappears at once without a new
    // summary; the key in m_hiddenRecapKeys keeps it out of later ones.
    m_cachedEventRecaps.removeIf([&recapID](const HiResEventRecap &recap) { return recap.id == recapID; });
    m_recapCard->refresh();
    Q_EMIT eventRecapsChanged();
}

QString HiResView::formattedDate(const QDateTime &date)
{
    // Built once and shared by all calls. The month name follows Indonesian whatever the system
    // language, and a time of 14:07 is written 14.07.
    static const QLocale indonesian(QLocale::Indonesian, QLocale::Indonesia);
    // Medium date, short time.
    return indonesian.toString(date.toLocalTime(), QStringLiteral("d MMM yyyy HH.mm"));
}

} // namespace trovara
