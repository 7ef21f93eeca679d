/*
 * Builds the two portal cards of the BIB analyzer and keeps their widgets in step with the portal
 * sync service. The view's own fields (endpoint, slug, token, reveal flag, consent) hold the
 * state: user edits write them, and the refresh methods copy them back into the widgets. A change
 * of event goes through setRunnerEventSlug, which fetches that event's token and consent before
 * redrawing. Loading the event list is a coroutine, after which the view adopts the slug the
 * service has selected. The portal card must be built before an event is selected, because
 * refreshTokenField uses its widgets directly.
 */
#include "gui/bib/bib_analyzer_view.h"

#include "core/bib/bib_analyzer_store.h"
#include "core/runner/runner_portal_sync_service.h"
#include "gui/bib/bib_widgets.h"
#include "gui/bib/google_drive_index_card_view.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_icon_tile.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;

namespace {

// Matches a substring regardless of case, so "Upload Gagal" matches "gagal". The warning colours
// below hang on the wording of the service's status text, so a reworded status can lose its
// colour.
bool mentions(const QString &text, const QString &word)
{
    return text.contains(word, Qt::CaseInsensitive);
}

} // namespace

// ---------------------------------------------------------------- the two cards

QWidget *BIBAnalyzerView::buildEventOrdersManagementCard(QWidget *parent)
{
    auto *card = new BIBCardPanel(16, parent);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    row->addWidget(new TrovaraIconTile(QStringLiteral("calendar.badge.gearshape"), systemOrange(this), 42, 12, 26,
                                       TrovaraIconTile::Fill::Tinted, card));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(new BIBLabel(QStringLiteral("Kelola Event & Pesanan"), TrovaraStyle::headline(), {}, card));
    texts->addWidget((new BIBLabel(QStringLiteral("Buat dan kelola event, harga, token publikasi, QR/link, pesanan, dan "
                                                  "pembayaran langsung dari antarmuka Trovara."),
                                   TrovaraStyle::caption(), BIBLook::secondary, card))
                         ->wrapping());
    texts->addWidget((new BIBLabel(QStringLiteral("Antarmuka native Trovara. Tetap menggunakan sesi aman dan API Worker "
                                                  "Trovara Runner yang sama."),
                                   BIBLook::smallestCaption(), BIBLook::secondary, card))
                         ->wrapping());
    row->addLayout(texts, 1);
    row->addSpacing(8);
    auto *open = new TrovaraButton(QStringLiteral("Kelola Event & Pesanan"), QStringLiteral("slider.horizontal.3"),
                                   TrovaraButton::Kind::Prominent, card);
    open->setObjectName(QStringLiteral("runnerAdminButton"));
    open->setToolTip(QStringLiteral("Buka Dashboard Kelola Event & Pesanan di dalam Trovara"));
    open->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(open, 0, Qt::AlignVCenter);
    // The card holds no admin state of its own; it just switches the view over to the dashboard.
    connect(open, &QAbstractButton::clicked, this, [this] { setShowRunnerAdmin(true); });
    return card;
}

QWidget *BIBAnalyzerView::buildRunnerPortalCard(QWidget *parent)
{
    auto *card = new BIBCardPanel(16, parent);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(9);
    header->addWidget(new TrovaraSymbolView(QStringLiteral("globe.americas.fill"), 18, systemOrange, card));
    header->addWidget(new BIBLabel(QStringLiteral("Koneksi Event Fotografer"), TrovaraStyle::headline(), {}, card));
    header->addStretch();
    // Spinner and counters are created without a state here; refreshFromPortal shows them while
    // uploads are running or waiting.
    m_publishSpinner = new BIBSpinner(12, card);
    header->addWidget(m_publishSpinner);
    m_publishCounters = new BIBLabel(QString(), TrovaraStyle::caption(), BIBLook::secondary, card);
    header->addWidget(m_publishCounters);
    column->addLayout(header);

    column->addWidget((new BIBLabel(QStringLiteral("Pilih event yang sudah diterbitkan di Dashboard Event Fotografer. Setelah "
                                                   "upload sukses, Trovara menjalankan OCR BIB lokal. Jika Cari dengan Wajah "
                                                   "aktif dan izin event dikonfirmasi di bawah, descriptor wajah yang "
                                                   "kompatibel dibuat lokal dan dikirim melalui HTTPS untuk disimpan "
                                                   "terenkripsi oleh Worker. Foto tetap di Lumora/Google Drive; byte foto "
                                                   "tidak dikirim ke R2."),
                                    TrovaraStyle::caption(), BIBLook::secondary, card))
                          ->wrapping());

    m_addressField = new QLineEdit(card);
    // The placeholder is read once, while the card is built. Without a service it stays empty.
    m_addressField->setPlaceholderText(m_runnerSync ? m_runnerSync->defaultEndpoint() : QString());
    m_addressField->setAccessibleName(QStringLiteral("Alamat Worker"));
    column->addWidget(m_addressField);
    // textEdited fires for typing but not for setText, so refreshFromPortal can write the field
    // without coming back here. The address is just remembered; it takes effect when events are
    // loaded or the configuration is saved.
    connect(m_addressField, &QLineEdit::textEdited, this, [this](const QString &text) { m_runnerAPIBase = text; });

    auto *eventRow = new QHBoxLayout;
    eventRow->setSpacing(10);
    eventRow->addWidget(new BIBLabel(QStringLiteral("Slug Event Fotografer"), TrovaraStyle::subheadline(), {}, card));
    m_eventPicker = new QComboBox(card);
    // Sizes the picker by a minimum of 12 characters instead of its longest entry, so a long event
    // name cannot force the card wider. The stretch factor in the row then gives it the spare
    // width.
    m_eventPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_eventPicker->setMinimumContentsLength(12);
    m_eventPicker->setAccessibleName(QStringLiteral("Slug Event Fotografer"));
    eventRow->addWidget(m_eventPicker, 1);
    m_loadEvents = new TrovaraButton(QStringLiteral("Muat Event"), QStringLiteral("arrow.clockwise"),
                                     TrovaraButton::Kind::Bordered, card);
    m_loadEvents->setFocusPolicy(Qt::StrongFocus);
    eventRow->addWidget(m_loadEvents);
    column->addLayout(eventRow);
    // activated reports choices made by the user, so the setCurrentIndex call in
    // rebuildEventPicker does not loop back. The index is looked up in m_pickerSlugs, which runs
    // parallel to the shown texts; entry 0 holds the empty slug and therefore deselects the event.
    connect(m_eventPicker, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_pickerSlugs.size())
            setRunnerEventSlug(m_pickerSlugs.at(index));
    });
    connect(m_loadEvents, &QAbstractButton::clicked, this, &BIBAnalyzerView::refreshRunnerEvents);

    m_eventHint = (new BIBLabel(QString(), TrovaraStyle::caption(), BIBLook::secondary, card))->wrapping();
    column->addWidget(m_eventHint);

    auto *slugRow = new QHBoxLayout;
    slugRow->setSpacing(8);
    m_slugLabel = new BIBSymbolLabel(QStringLiteral("link"), QString(), BIBLook::weighted(TrovaraStyle::caption(), QFont::Medium),
                                     BIBLook::secondary, card);
    slugRow->addWidget(m_slugLabel);
    slugRow->addStretch();
    m_selectedName = new BIBLabel(QString(), TrovaraStyle::caption(), BIBLook::secondary, card);
    slugRow->addWidget(m_selectedName);
    column->addLayout(slugRow);

    auto *tokenRow = new QHBoxLayout;
    tokenRow->setSpacing(8);
    m_tokenField = new QLineEdit(card);
    m_tokenField->setPlaceholderText(QStringLiteral("Token publikasi untuk event terpilih"));
    m_tokenField->setEchoMode(QLineEdit::Password);
    m_tokenField->setAccessibleName(QStringLiteral("Token publikasi untuk event terpilih"));
    tokenRow->addWidget(m_tokenField, 1);
    m_revealToken = new TrovaraButton(QString(), QStringLiteral("eye"), TrovaraButton::Kind::Bordered, card);
    m_revealToken->setFocusPolicy(Qt::StrongFocus);
    tokenRow->addWidget(m_revealToken);
    column->addLayout(tokenRow);
    // Typing changes the token in memory and nothing else; saveAndActivate is what stores it. The
    // refresh is needed because the sync button depends on whether the token is usable.
    connect(m_tokenField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_runnerPublishToken = text;
        refreshFromPortal();
    });
    // Flips the flag and lets refreshTokenField derive echo mode, icon and tooltip from it, so the
    // three cannot disagree.
    connect(m_revealToken, &QAbstractButton::clicked, this, [this] {
        m_revealRunnerPublishToken = !m_revealRunnerPublishToken;
        refreshTokenField();
    });

    m_consentRow = new QWidget(card);
    auto *consentLayout = new QHBoxLayout(m_consentRow);
    consentLayout->setContentsMargins(0, 0, 0, 0);
    consentLayout->setSpacing(8);
    m_consent = new QCheckBox(m_consentRow);
    m_consent->setAccessibleName(QStringLiteral("Indeks wajah otomatis setelah upload"));
    consentLayout->addWidget(m_consent, 0, Qt::AlignTop);
    auto *consentTexts = new QVBoxLayout;
    consentTexts->setSpacing(3);
    consentTexts->addWidget(new BIBLabel(QStringLiteral("Indeks wajah otomatis setelah upload"),
                                         BIBLook::weighted(TrovaraStyle::subheadline(), QFont::DemiBold), {}, m_consentRow));
    consentTexts->addWidget((new BIBLabel(QStringLiteral("Saya memastikan peserta telah diberi pemberitahuan/izin. Descriptor "
                                                         "dibuat lokal lalu dikirim melalui HTTPS untuk disimpan terenkripsi "
                                                         "oleh Worker; foto tidak dikirim ke R2."),
                                          TrovaraStyle::caption(), BIBLook::secondary, m_consentRow))
                                ->wrapping());
    m_consentWarning = (new BIBLabel(QString(), TrovaraStyle::caption(), systemOrange, m_consentRow))->wrapping();
    consentTexts->addWidget(m_consentWarning);
    consentLayout->addLayout(consentTexts, 1);
    column->addWidget(m_consentRow);
    // clicked is used rather than toggled because refreshConsent calls setChecked, which emits
    // toggled. With toggled, merely showing another event's consent would write it back to the
    // service.
    connect(m_consent, &QCheckBox::clicked, this, [this](bool checked) {
        m_faceIndexConsentConfirmed = checked;
        // Consent is stored under the slug, so confirming it for one event says nothing about
        // another.
        if (m_runnerSync)
            m_runnerSync->setFaceConsentConfirmed(checked, m_runnerEventSlug);
        refreshFacePanel();
    });

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_save = new TrovaraButton(QStringLiteral("Simpan & Aktifkan"), QString(), TrovaraButton::Kind::Prominent, card);
    m_save->setTint(systemOrange(this));
    m_save->setFocusPolicy(Qt::StrongFocus);
    m_sync = new TrovaraButton(QStringLiteral("Sinkronkan BIB & Indeks Wajah"), QString(), TrovaraButton::Kind::Bordered, card);
    m_sync->setFocusPolicy(Qt::StrongFocus);
    actions->addWidget(m_save);
    actions->addWidget(m_sync);
    actions->addStretch();
    column->addLayout(actions);
    connect(m_save, &QAbstractButton::clicked, this, &BIBAnalyzerView::saveAndActivate);
    connect(m_sync, &QAbstractButton::clicked, this, &BIBAnalyzerView::syncAllRecognizedPhotos);

    m_portalStatus = (new BIBLabel(QString(), BIBLook::weighted(TrovaraStyle::caption(), QFont::Medium), BIBLook::secondary,
                                   card))
                         ->wrapping();
    // Lets the user select the status with the mouse, for instance to copy an error message.
    m_portalStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_portalStatus);
    return card;
}

QWidget *BIBAnalyzerView::consentSwitch() const
{
    return m_consent;
}

// ---------------------------------------------------------------- state that follows the portal sync

bool BIBAnalyzerView::selectedEventHasFaceSearch() const
{
    // No event or no service means no face search, which also keeps the consent box disabled.
    if (m_runnerEventSlug.isEmpty() || !m_runnerSync)
        return false;
    // Case is ignored in this lookup, unlike in rebuildEventPicker and
    // setCurrentEventFromCatalogue, which compare slugs exactly.
    const QString slug = m_runnerEventSlug.toLower();
    for (const RunnerPortalEvent &event : m_runnerSync->availableEvents()) {
        // The first matching event decides. An event that does not state the setting counts as
        // having it off.
        if (event.slug.toLower() == slug)
            return event.faceSearchEnabled.value_or(false);
    }
    return false;
}

void BIBAnalyzerView::rebuildEventPicker()
{
    // Slugs and texts are built side by side and must stay the same length. Both begin with a
    // prompt entry that has an empty slug, so two events give three entries and the first event
    // sits at index 1.
    QStringList slugs{QString()};
    QStringList texts;
    const QList<RunnerPortalEvent> events = m_runnerSync ? m_runnerSync->availableEvents() : QList<RunnerPortalEvent>();
    texts << (events.isEmpty() ? QStringLiteral("Event belum tersedia") : QStringLiteral("Pilih event published…"));
    for (const RunnerPortalEvent &event : events) {
        slugs << event.slug;
        // An event named Fun Run with the slug fun-run is shown as "Fun Run  •  /fun-run", which
        // tells events with equal names apart.
        texts << event.name + QStringLiteral("  •  /") + event.slug;
    }
    QStringList shown;
    for (int i = 0; i < m_eventPicker->count(); ++i)
        shown << m_eventPicker->itemText(i);
    // A refresh runs on each keystroke in the token field, so the items are replaced only when
    // something differs. Comparing the texts as well catches an event that was renamed but kept
    // its slug, and the change of the prompt when the list becomes empty.
    if (slugs != m_pickerSlugs || texts != shown) {
        m_eventPicker->clear();
        m_eventPicker->addItems(texts);
        m_pickerSlugs = slugs;
    }
    // A slug the catalogue does not hold leaves the picker without a selection.
    m_eventPicker->setCurrentIndex(int(m_pickerSlugs.indexOf(m_runnerEventSlug)));
}

// Brings the token field and the reveal button in line with m_runnerPublishToken and the reveal
// flag, then refreshes the rest of the card. Callers that change the token or the event finish
// with this method and need no further refresh.
void BIBAnalyzerView::refreshTokenField()
{
    m_tokenField->setEchoMode(m_revealRunnerPublishToken ? QLineEdit::Normal : QLineEdit::Password);
    // setText moves the cursor to the end and drops the selection, so it is skipped when the text
    // already matches.
    if (m_tokenField->text() != m_runnerPublishToken)
        m_tokenField->setText(m_runnerPublishToken);
    m_revealToken->setSymbol(m_revealRunnerPublishToken ? QStringLiteral("eye.slash") : QStringLiteral("eye"));
    m_revealToken->setToolTip(m_revealRunnerPublishToken ? QStringLiteral("Sembunyikan token")
                                                         : QStringLiteral("Tampilkan token"));
    m_revealToken->setAccessibleName(m_revealRunnerPublishToken ? QStringLiteral("Sembunyikan token publikasi")
                                                                : QStringLiteral("Tampilkan token publikasi"));
    // The token decides whether syncing is possible, so the buttons have to be evaluated again.
    refreshFromPortal();
}

void BIBAnalyzerView::refreshConsent()
{
    const bool faceSearch = selectedEventHasFaceSearch();
    // Without face search the box is locked but still shows the stored consent; the consent itself
    // is not cleared here.
    m_consent->setEnabled(faceSearch);
    m_consent->setChecked(m_faceIndexConsentConfirmed);
    // A missing event is reported first, since face search cannot be judged without one. When
    // neither case applies the old text remains, but the label is hidden below.
    if (m_runnerEventSlug.isEmpty())
        m_consentWarning->setText(QStringLiteral("Pilih Event Fotografer terlebih dahulu."));
    else if (!faceSearch)
        m_consentWarning->setText(QStringLiteral("Aktifkan Cari dengan Wajah pada pengaturan Event di Kelola Event & Pesanan "
                                                 "agar indeks wajah dapat digunakan."));
    m_consentWarning->setVisible(m_runnerEventSlug.isEmpty() || !faceSearch);
}

void BIBAnalyzerView::refreshFromPortal()
{
    // Can be reached before the view is complete, for example through refreshTokenField, so it
    // waits until the service, the picker, the Drive card and the status row all exist.
    if (!m_runnerSync || !m_eventPicker || !m_driveCard || !m_statusText)
        return;
    const RunnerPortalSyncService &sync = *m_runnerSync;
    // Waiting uploads count too, so the indicator does not vanish between two uploads while the
    // queue still has entries.
    const bool publishing = sync.activeUploads() > 0 || sync.queuedUploads() > 0;
    m_publishSpinner->setVisible(publishing);
    m_publishCounters->setVisible(publishing);
    m_publishCounters->setText(QString::number(sync.activeUploads()) + QStringLiteral(" aktif • ")
                               + QString::number(sync.queuedUploads()) + QStringLiteral(" menunggu"));

    // Writing only on a difference keeps the cursor in place while the user is typing an address.
    if (m_addressField->text() != m_runnerAPIBase)
        m_addressField->setText(m_runnerAPIBase);
    // Must come before the enabling below and before the labels, so that picker entries and
    // selection match the current list of events.
    rebuildEventPicker();
    const bool noEvents = sync.availableEvents().isEmpty();
    // The picker is locked during loading because its entries are about to be replaced; the load
    // button is locked so a second load cannot be started from it.
    m_eventPicker->setEnabled(!noEvents && !sync.isLoadingEvents());
    m_loadEvents->setEnabled(!sync.isLoadingEvents());
    m_loadEvents->setBusy(sync.isLoadingEvents());

    const QString status = sync.statusMessage();
    m_eventHint->setVisible(noEvents);
    // The hint is visible only with an empty list and tells three cases apart. A running load
    // comes first; after a finished load the service's own message explains the empty list; before
    // any load the user is told to start one.
    m_eventHint->setText(sync.isLoadingEvents()   ? QStringLiteral("Sedang memuat Event dari akun Fotografer…")
                         : sync.hasLoadedEvents() ? status
                                                  : QStringLiteral("Tekan Muat Event untuk mengambil daftar Event privat "
                                                                   "dari akun Fotografer."));
    // A required login colours the hint as well, whereas the status line further down turns orange
    // for "gagal" alone.
    const bool hintWarns = mentions(status, QStringLiteral("gagal")) || mentions(status, QStringLiteral("memerlukan login"));
    m_eventHint->setColor([hintWarns](const QWidget *w) { return BIBLook::orangeOrSecondary(w, hintWarns); });

    const bool chosen = !m_runnerEventSlug.isEmpty();
    m_slugLabel->setText(chosen ? QStringLiteral("/") + m_runnerEventSlug : QStringLiteral("Slug belum dipilih"));
    m_slugLabel->setColor(chosen ? BIBColor(primaryText) : BIBColor(BIBLook::secondary));
    m_selectedName->setVisible(!sync.selectedEventName().isEmpty());
    m_selectedName->setText(sync.selectedEventName());

    refreshConsent();
    m_save->setEnabled(chosen);
    // Saving needs just an event, while syncing also needs a token that the service accepts as
    // usable.
    m_sync->setEnabled(chosen && RunnerPortalSyncService::isUsableToken(m_runnerPublishToken));
    m_portalStatus->setText(status);
    const bool statusWarns = mentions(status, QStringLiteral("gagal"));
    m_portalStatus->setColor([statusWarns](const QWidget *w) { return BIBLook::orangeOrSecondary(w, statusWarns); });

    refreshFacePanel();
    // The Drive card keeps its own idea of the event, so slug and name are handed on with each
    // refresh.
    m_driveCard->setEvent(m_runnerEventSlug, sync.selectedEventName());
    // The status row names the selected event.
    if (m_bibStore)
        m_statusText->setText(statusRowText());
}

// ---------------------------------------------------------------- following the event

void BIBAnalyzerView::setCurrentEventFromCatalogue(const QString &slug)
{
    if (!m_bibStore || !m_runnerSync)
        return;
    // The name stays empty when the list does not hold the slug, for instance before the first
    // load. The slug is passed on regardless, and the load and refresh paths later set the event
    // again with the name the service knows.
    QString name;
    for (const RunnerPortalEvent &event : m_runnerSync->availableEvents()) {
        if (event.slug == slug) {
            name = event.name;
            break;
        }
    }
    m_bibStore->setCurrentEvent(slug, name);
}

void BIBAnalyzerView::setRunnerEventSlug(const QString &slug)
{
    // Choosing the same event again changes nothing, so an unsaved token survives. Callers that
    // need stored values reloaded for an unchanged slug must do that themselves, as
    // applyRefreshFollowUp does.
    if (slug == m_runnerEventSlug)
        return;
    m_runnerEventSlug = slug;
    // The reveal choice belongs to one event; the next event's token starts out masked.
    m_revealRunnerPublishToken = false;
    if (m_runnerSync) {
        // The service switches first, because the refresh at the end reads the selected event's
        // name from it.
        m_runnerSync->selectEvent(slug);
        // An event without a stored token empties the field, so the previous event's token is not
        // carried over to it.
        m_runnerPublishToken = m_runnerSync->readToken(slug).value_or(QString());
        m_faceIndexConsentConfirmed = m_runnerSync->faceConsentConfirmed(slug);
    }
    setCurrentEventFromCatalogue(slug);
    refreshTokenField();
}

void BIBAnalyzerView::loadRunnerPortalSettings()
{
    // Runs once per view. The flag is set only when a service is present, so a call made too early
    // does not use up the one load.
    if (m_runnerSettingsLoaded || !m_runnerSync)
        return;
    m_runnerSettingsLoaded = true;
    const RunnerPortalSyncService::SavedConfiguration saved = m_runnerSync->loadSavedConfiguration();
    // Set before the slug, because selecting an event refreshes the address field from this value.
    m_runnerAPIBase = saved.endpoint;
    setRunnerEventSlug(saved.eventSlug);
    // Replaces the token that setRunnerEventSlug read. The refresh after it is also needed when
    // the saved slug is empty, since the selection then may return early without touching the
    // widgets.
    m_runnerPublishToken = saved.token;
    refreshTokenField();
    if (m_bibStore)
        m_bibStore->setCurrentEvent(saved.eventSlug, m_runnerSync->selectedEventName());
    // The task is not awaited: it starts at once and continues on its own when the events arrive.
    // Saved values are therefore on screen while the list is still loading.
    refreshEventsThenFollow(QPointer(this), m_runnerAPIBase, false);
}

// Same path as the first load, but forced, because the user asked for a fresh list.
void BIBAnalyzerView::refreshRunnerEvents()
{
    refreshEventsThenFollow(QPointer(this), m_runnerAPIBase, true);
}

// Parameters are taken by value so they live in the coroutine frame; a reference could dangle once
// the caller has returned. The view comes as a QPointer because it may be closed during the wait.
QCoro::Task<> BIBAnalyzerView::refreshEventsThenFollow(QPointer<BIBAnalyzerView> self, QString endpoint, bool force)
{
    if (!self || !self->m_runnerSync)
        co_return;
    QPointer<RunnerPortalSyncService> sync = self->m_runnerSync;
    co_await sync->refreshEvents(endpoint, force);
    // Both objects may have been destroyed while the request was running, so both are checked
    // again before use.
    if (self && sync)
        self->applyRefreshFollowUp();
}

void BIBAnalyzerView::applyRefreshFollowUp()
{
    // The service's selection wins over the view's, as it may have changed during the load. The
    // caller has already checked that the service exists.
    const QString slug = m_runnerSync->selectedEventSlug();
    setRunnerEventSlug(slug);
    // An unsaved token is replaced by the stored one, also when the slug stayed.
    m_runnerPublishToken = m_runnerSync->readToken(slug).value_or(QString());
    m_faceIndexConsentConfirmed = m_runnerSync->faceConsentConfirmed(slug);
    // Repeats the store call with the service's event name, since setRunnerEventSlug does nothing
    // for an unchanged slug.
    if (m_bibStore)
        m_bibStore->setCurrentEvent(slug, m_runnerSync->selectedEventName());
    refreshTokenField();
}

void BIBAnalyzerView::saveAndActivate()
{
    if (!m_runnerSync || m_runnerEventSlug.isEmpty())
        return;
    // A failed save ends here, so nothing is synced with settings that were not stored. The typed
    // values stay in the fields.
    if (!m_runnerSync->saveConfiguration(m_runnerAPIBase, m_runnerEventSlug, m_runnerPublishToken))
        return;
    // Read back so that the field shows the token as stored, which need not equal what was typed.
    m_runnerPublishToken = m_runnerSync->loadSavedConfiguration().token;
    refreshTokenField();
    if (m_bibStore) {
        // The store has to know the event before it starts the sync in the next call.
        m_bibStore->setCurrentEvent(m_runnerEventSlug, m_runnerSync->selectedEventName());
        m_bibStore->syncAllRecognizedPhotos();
    }
}

void BIBAnalyzerView::syncAllRecognizedPhotos()
{
    // Leaves the configuration alone: address or token edits that were not saved are not written
    // by this path.
    if (m_bibStore)
        m_bibStore->syncAllRecognizedPhotos();
}

} // namespace trovara
