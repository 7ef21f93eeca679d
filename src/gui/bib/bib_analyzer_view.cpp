/*
 * Builds the BIB search screen as one scrolling column of cards and keeps it in step with the BIB
 * store and the runner portal service. Typed text goes to the store, whose changed signal leads to
 * refreshFromStore(), which rewrites the figures, status row and empty state and then lets
 * refreshResults() match the cards to the records. The public search sheet and the admin console
 * open and close through setters that keep a flag for each. A timer that runs while the screen is
 * shown refreshes the search and, on some passes, the selected event.
 */
#include "gui/bib/bib_analyzer_view.h"

#include "core/bib/bib_analyzer_store.h"
#include "core/bib/google_drive_index_sync_coordinator.h"
#include "core/common/user_defaults.h"
#include "core/drive/google_drive_service.h"
#include "core/runner/runner_portal_sync_service.h"
#include "gui/bib/bib_result_card.h"
#include "gui/bib/bib_widgets.h"
#include "gui/bib/google_drive_index_card_view.h"
#include "gui/bib/runner_public_search_sheet.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"

#include <QDesktopServices>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;

namespace {

// Fills just the services left null with the shared instances, so a caller can replace one and
// keep the rest. The function members are not touched here; openURL and makePublicSearchSheet are
// tested for being empty where they are used.
BIBAnalyzerViewServices withDefaults(BIBAnalyzerViewServices services)
{
    if (!services.bibStore)
        services.bibStore = &BIBAnalyzerStore::shared();
    if (!services.runnerSync)
        services.runnerSync = &RunnerPortalSyncService::shared();
    if (!services.drive)
        services.drive = GoogleDriveService::shared();
    if (!services.driveIndexSync)
        services.driveIndexSync = &GoogleDriveIndexSyncCoordinator::shared();
    if (!services.defaults)
        services.defaults = &UserDefaults::standard();
    return services;
}

QString trimmedText(const QString &text)
{
    return text.trimmed();
}

} // namespace

// Both mode lookups treat every value other than bib as face search, so a further mode would need
// its own case here and in symbolName().
QString BIBAnalyzerView::label(RunnerSearchMode mode)
{
    return mode == RunnerSearchMode::bib ? QStringLiteral("Pencarian BIB") : QStringLiteral("Pencarian Wajah");
}

QString BIBAnalyzerView::symbolName(RunnerSearchMode mode)
{
    return mode == RunnerSearchMode::bib ? QStringLiteral("number") : QStringLiteral("faceid");
}

// Sets the first member of the services and leaves the others to withDefaults(). A null store
// therefore ends up as the shared one.
BIBAnalyzerView::BIBAnalyzerView(BIBAnalyzerStore *bibAnalyzerStore, QWidget *parent)
    : BIBAnalyzerView(BIBAnalyzerViewServices{bibAnalyzerStore}, parent)
{
}

// The store and sync pointers are read from m_services after the defaults are filled in. This
// relies on m_services being declared before them, because members are initialised in order of
// declaration.
BIBAnalyzerView::BIBAnalyzerView(BIBAnalyzerViewServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(withDefaults(std::move(services)))
    , m_bibStore(m_services.bibStore)
    , m_runnerSync(m_services.runnerSync)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Cards wrap to the window; should one still be wider, it scrolls rather than being cut.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    m_scroll->setWidget(page);
    outer->addWidget(new TrovaraPageBackground(m_scroll));

    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addWidget(buildHeader(page));
    column->addWidget(buildMetrics(page));
    column->addWidget(buildEventOrdersManagementCard(page));
    column->addWidget(buildRunnerPortalCard(page));
    m_driveCard = new GoogleDriveIndexCardView(m_bibStore, m_services.drive, m_services.driveIndexSync,
                                               *m_services.defaults, page);
    column->addWidget(m_driveCard);
    column->addWidget(buildModeSwitch(page));

    // One of the two panels at a time; the hidden one takes no room.
    m_searchCard = buildSearchField(page);
    column->addWidget(m_searchCard);
    // The builder stores its card in m_facePanel, so it has to run before the hide() that follows.
    // Hiding it matches the BIB mode that buildModeSwitch() marks as chosen.
    column->addWidget(buildFaceSearchPanel(page));
    m_facePanel->hide();

    // Status row.
    auto *status = new QHBoxLayout;
    status->setSpacing(8);
    m_statusSpinner = new BIBSpinner(14, page);
    status->addWidget(m_statusSpinner);
    m_statusText = new BIBLabel(QString(), TrovaraStyle::subheadline(), BIBLook::secondary, page);
    m_statusText->setWordWrap(true);
    status->addWidget(m_statusText, 1);
    auto *local = new BIBLabel(QStringLiteral("BIB lokal • Indeks wajah otomatis bila diaktifkan"),
                               BIBLook::weighted(TrovaraStyle::caption(), QFont::Medium), BIBLook::secondary, page);
    local->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    local->setWordWrap(true);
    status->addWidget(local);
    column->addLayout(status);

    // Clear row.
    m_clearRow = new QWidget(page);
    // The row is a widget of its own rather than a bare layout, so refreshFromStore() can hide it
    // in one call while a search is active.
    auto *clear = new QHBoxLayout(m_clearRow);
    clear->setContentsMargins(0, 0, 0, 0);
    clear->addStretch();
    auto *clearButton = new TrovaraButton(QStringLiteral("Bersihkan Daftar Foto Berhasil Upload"), QStringLiteral("trash"),
                                          TrovaraButton::Kind::Bordered, m_clearRow);
    clearButton->setToolTip(QStringLiteral("Menghapus tampilan daftar terbaru saja. Indeks BIB tetap tersimpan dan masih "
                                           "bisa dicari."));
    clearButton->setFocusPolicy(Qt::StrongFocus);
    clear->addWidget(clearButton);
    column->addWidget(m_clearRow);
    connect(clearButton, &QAbstractButton::clicked, this, [this] {
        // Nothing is redrawn here. The list on screen follows when the store emits changed.
        if (m_bibStore)
            m_bibStore->clearSuccessfulUploadList();
    });

    // Results.
    m_resultsHost = new QWidget(page);
    // The host and the empty state card sit one after the other in the column, and
    // refreshResults() shows exactly one of them.
    m_resultsLayout = new QVBoxLayout(m_resultsHost);
    m_resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_resultsLayout->setSpacing(10);
    column->addWidget(m_resultsHost);
    column->addWidget(buildEmptyState(page));

    column->addWidget((new BIBLabel(QStringLiteral("Foto dianalisis setelah upload berhasil. File asli tidak diubah dan foto "
                                                   "tidak dikirim ke layanan OCR eksternal. Nomor yang tidak terbaca jelas "
                                                   "tetap ditandai Perlu Dicek."),
                                    TrovaraStyle::caption(), BIBLook::secondary, page))
                          ->wrapping());
    column->addStretch(1);

    // The timer is only set up here; showEvent() starts it and hideEvent() stops it.
    m_minuteTimer = new QTimer(this);
    m_minuteTimer->setInterval(searchRefreshSeconds * 1000);
    // The task returned by the pass is dropped and nobody waits for it, which is why
    // periodicPass() has to check for itself that the view still exists.
    connect(m_minuteTimer, &QTimer::timeout, this, [this] { periodicPass(); });
    // More cards as the list is scrolled towards its end.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Fires within 600 pixels of the end: with a maximum of 3000, from a value of 2401. The
        // count may grow past the number of results, since refreshResults() limits it, and the
        // size test stops further growth once all are shown.
        const QScrollBar *bar = m_scroll->verticalScrollBar();
        if (m_bibStore && value > bar->maximum() - 600 && m_shownResults < m_bibStore->searchResults().size()) {
            m_shownResults += resultBatch;
            refreshResults();
        }
    });

    if (m_bibStore)
        connect(m_bibStore, &BIBAnalyzerStore::changed, this, &BIBAnalyzerView::refreshFromStore);
    if (m_runnerSync)
        connect(m_runnerSync, &RunnerPortalSyncService::changed, this, &BIBAnalyzerView::refreshFromPortal);
    // The signals report later changes only, so both refreshes run once by hand to fill the labels
    // that were created empty. They come last because they write to widgets built above.
    refreshFromPortal();
    refreshFromStore();
}

BIBAnalyzerView::~BIBAnalyzerView() = default;

// ---------------------------------------------------------------- sections

QWidget *BIBAnalyzerView::buildHeader(QWidget *parent)
{
    auto *card = new BIBCardPanel(18, parent);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new TrovaraSymbolView(QStringLiteral("number.square.fill"), 26, systemOrange, card));
    row->addWidget(new BIBLabel(QStringLiteral("Cari BIB"), BIBLook::rounded(26, QFont::Bold), {}, card));
    row->addStretch();
    row->addWidget(new BIBCapsule(QStringLiteral("lock.shield.fill"), QStringLiteral("Lokal"),
                                  BIBLook::weighted(TrovaraStyle::caption(), QFont::DemiBold), systemGreen, 0.12, card));
    column->addLayout(row);
    column->addWidget((new BIBLabel(QStringLiteral("Foto yang berhasil di-upload dianalisis otomatis. Cari dengan nomor angka "
                                                   "(50273) atau kode BIB huruf-angka (AB123, A-123, 12B45). Spasi, tanda "
                                                   "hubung, dan huruf besar/kecil tidak memengaruhi pencarian."),
                                    TrovaraStyle::subheadline(), BIBLook::secondary, card))
                          ->wrapping());
    return card;
}

QWidget *BIBAnalyzerView::buildMetrics(QWidget *parent)
{
    // One row of the table below: what a metric card shows apart from its figure.
    struct Metric
    {
        QString title;
        QString symbol;
        BIBColor color;
    };
    // The order must match metricValues(), because refreshFromStore() pairs labels and numbers by
    // position. A new metric needs an entry in both places.
    const Metric metrics[] = {
        {QStringLiteral("Foto Terindeks"), QStringLiteral("photo.stack"), systemBlue},
        {QStringLiteral("BIB Yakin"), QStringLiteral("checkmark.circle.fill"), systemGreen},
        {QStringLiteral("Perlu Dicek"), QStringLiteral("questionmark.circle.fill"), systemOrange},
        {QStringLiteral("Menunggu"), QStringLiteral("clock.fill"), BIBLook::secondary},
    };
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (const Metric &metric : metrics) {
        auto *card = new BIBCardPanel(14, row);
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(13, 11, 13, 11);
        column->setSpacing(6);
        auto *title = new BIBSymbolLabel(metric.symbol, metric.title, BIBLook::weighted(TrovaraStyle::caption(), QFont::Medium),
                                         BIBLook::secondary, card);
        title->symbolView()->setColor(metric.color);
        // The title's own width is ignored, so a long title cannot force the four cards wider than
        // the window. The tooltip below still gives it in full.
        title->label()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        title->setMinimumWidth(40);
        title->setToolTip(metric.title);
        column->addWidget(title);
        QFont value = BIBLook::rounded(24, QFont::Bold);
        auto *figure = new BIBLabel(QStringLiteral("0"), value, {}, card);
        column->addWidget(figure);
        // Kept in table order for refreshFromStore(); the "0" stands until its first run.
        m_metricValues.append(figure);
        layout->addWidget(card, 1);
    }
    return row;
}

QWidget *BIBAnalyzerView::buildModeSwitch(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_bibMode = new BIBModeButton(label(RunnerSearchMode::bib), symbolName(RunnerSearchMode::bib), row);
    m_faceMode = new BIBModeButton(label(RunnerSearchMode::face), symbolName(RunnerSearchMode::face), row);
    // Only the button's look is set. Calling chooseSearchMode() here would use the search card and
    // the face panel, which the constructor builds after this row.
    m_bibMode->setChosen(true);
    layout->addWidget(m_bibMode, 1);
    layout->addWidget(m_faceMode, 1);
    connect(m_bibMode, &QAbstractButton::clicked, this, [this] { chooseSearchMode(RunnerSearchMode::bib); });
    connect(m_faceMode, &QAbstractButton::clicked, this, [this] { chooseSearchMode(RunnerSearchMode::face); });
    return row;
}

QWidget *BIBAnalyzerView::buildSearchField(QWidget *parent)
{
    auto *card = new BIBCardPanel(16, parent);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 14, 12);
    row->setSpacing(10);
    row->addWidget(new TrovaraSymbolView(QStringLiteral("magnifyingglass"), 20, secondaryText, card));
    m_searchField = new QLineEdit(card);
    m_searchField->setPlaceholderText(QStringLiteral("Ketik nomor/kode BIB: 50273, AB123, A-123…"));
    m_searchField->setFont(BIBLook::rounded(20, QFont::Medium));
    m_searchField->setFrame(false);
    m_searchField->setAccessibleName(QStringLiteral("Cari nomor atau kode BIB"));
    row->addWidget(m_searchField, 1);
    m_searchClear = new TrovaraButton(QString(), QStringLiteral("xmark.circle.fill"), TrovaraButton::Kind::Plain, card);
    m_searchClear->setToolTip(QStringLiteral("Hapus pencarian"));
    m_searchClear->setAccessibleName(QStringLiteral("Hapus pencarian"));
    m_searchClear->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(m_searchClear);
    // The store schedules its own debounced search on every assignment.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString &text) {
        // textEdited comes from the user's typing alone, so the setText() in refreshFromStore()
        // does not lead back here and start another search.
        if (m_bibStore)
            m_bibStore->setSearchText(text);
    });
    connect(m_searchClear, &QAbstractButton::clicked, this, [this] {
        // The field is not emptied directly. The store takes the empty text, and
        // refreshFromStore() copies it back into the field and hides this button.
        if (m_bibStore)
            m_bibStore->setSearchText(QString());
        // The button may vanish after the click, so the focus goes to the field and the user can
        // type on.
        m_searchField->setFocus();
    });
    return card;
}

QWidget *BIBAnalyzerView::buildFaceSearchPanel(QWidget *parent)
{
    auto *card = new BIBCardPanel(16, parent);
    // Kept as a member so that chooseSearchMode() can show and hide the whole card.
    m_facePanel = card;
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(9);
    column->addWidget(new BIBSymbolLabel(QStringLiteral("faceid"), QStringLiteral("Pencarian Wajah"), TrovaraStyle::headline(),
                                         {}, card));
    // This text and the slug below start empty; refreshFacePanel() writes them from the active
    // event.
    m_faceEventText = (new BIBLabel(QString(), TrovaraStyle::subheadline(), BIBLook::secondary, card))->wrapping();
    column->addWidget(m_faceEventText);
    auto *row = new QHBoxLayout;
    m_faceSlug = new BIBSymbolLabel(QStringLiteral("calendar"), QString(),
                                    BIBLook::weighted(TrovaraStyle::caption(), QFont::Medium), BIBLook::secondary, card);
    row->addWidget(m_faceSlug, 1);
    m_faceOpen = new TrovaraButton(QStringLiteral("Buka Pencarian Wajah"), QStringLiteral("person.crop.rectangle.stack"),
                                   TrovaraButton::Kind::Prominent, card);
    m_faceOpen->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(m_faceOpen);
    column->addLayout(row);
    m_faceHint = (new BIBLabel(QStringLiteral("Aktifkan Cari dengan Wajah dan konfirmasi izin indeks pada pengaturan Event di "
                                              "Kelola Event & Pesanan."),
                               TrovaraStyle::caption(), systemOrange, card))
                     ->wrapping();
    column->addWidget(m_faceHint);
    // Opens the sheet again without a change of mode, for when the face panel is already in view.
    connect(m_faceOpen, &QAbstractButton::clicked, this, [this] { setShowRunnerPublicSearch(true); });
    return card;
}

QWidget *BIBAnalyzerView::buildEmptyState(QWidget *parent)
{
    m_emptyCard = new BIBCardPanel(16, parent);
    auto *column = new QVBoxLayout(m_emptyCard);
    column->setContentsMargins(20, 58, 20, 58);
    column->setSpacing(10);
    // The symbol and both texts are placeholders that refreshFromStore() fills from emptyState().
    m_emptySymbol = new TrovaraSymbolView(QString(), 38, secondaryText, m_emptyCard);
    column->addWidget(m_emptySymbol, 0, Qt::AlignHCenter);
    m_emptyTitle = new BIBLabel(QString(), TrovaraStyle::headline(), {}, m_emptyCard);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setWordWrap(true);
    column->addWidget(m_emptyTitle);
    m_emptySubtitle = new BIBLabel(QString(), TrovaraStyle::subheadline(), BIBLook::secondary, m_emptyCard);
    m_emptySubtitle->setAlignment(Qt::AlignCenter);
    m_emptySubtitle->setWordWrap(true);
    m_emptySubtitle->setMaximumWidth(440);
    // Centred by stretches: an aligned item would not get the height its wrapped text needs.
    auto *subtitleRow = new QHBoxLayout;
    subtitleRow->addStretch();
    // The side stretches have factor 0 and the text 10, so the text takes the room first, up to
    // its maximum of 440. In a row 800 wide it gets 440 and about 180 is left on either side.
    subtitleRow->addWidget(m_emptySubtitle, 10);
    subtitleRow->addStretch();
    column->addLayout(subtitleRow);
    return m_emptyCard;
}

// ---------------------------------------------------------------- state that follows the store

QList<int> BIBAnalyzerView::metricValues() const
{
    // Without a store the four zeros keep the list as long as the row of cards.
    if (!m_bibStore)
        return {0, 0, 0, 0};
    return {m_bibStore->totalCount(), m_bibStore->recognizedCount(), m_bibStore->reviewCount(), m_bibStore->pendingCount()};
}

// The cases are tried in order of urgency: a running analysis hides the loading message, and both
// hide the number of hits. Only with neither of them and a blank query does the text describe the
// recent uploads, with the event name added if there is one.
QString BIBAnalyzerView::statusRowText() const
{
    if (!m_bibStore)
        return {};
    if (m_bibStore->isAnalyzing())
        return QStringLiteral("Analisis BIB berjalan di background…");
    if (!m_bibStore->isIndexLoaded())
        return QStringLiteral("Memuat indeks BIB lokal…");
    // The query is trimmed, so a few spaces count as no search and do not bring up a number of
    // hits.
    if (!trimmedText(m_bibStore->searchText()).isEmpty())
        return QString::number(m_bibStore->searchResults().size()) + QStringLiteral(" hasil ditemukan");
    QString text = QStringLiteral("Foto berhasil upload • 24 jam terakhir");
    const QString name = m_runnerSync ? m_runnerSync->selectedEventName() : QString();
    if (!name.isEmpty())
        text += QStringLiteral(" • ") + name;
    return text;
}

// True in exactly the two cases where statusRowText() reports work in progress, so the spinner and
// the message agree. A change to one condition has to be made in the other as well. Without a
// store it is false.
bool BIBAnalyzerView::statusRowBusy() const
{
    return m_bibStore && (m_bibStore->isAnalyzing() || !m_bibStore->isIndexLoaded());
}

// Works out the texts without touching a widget. A missing event is tested before the query,
// because neither uploads nor hits can be explained until an event is chosen; the symbol depends
// on the query alone.
BIBAnalyzerView::EmptyState BIBAnalyzerView::emptyState() const
{
    const QString query = m_bibStore ? m_bibStore->searchText() : QString();
    EmptyState state;
    state.symbol = query.isEmpty() ? QStringLiteral("photo.on.rectangle.angled") : QStringLiteral("magnifyingglass");
    if (!m_bibStore || m_bibStore->selectedEventSlugForDisplay().isEmpty()) {
        state.title = QStringLiteral("Pilih Event Fotografer terlebih dahulu");
        state.subtitle = QStringLiteral("Muat daftar event, pilih slug event yang aktif, lalu daftar foto dan pencarian BIB "
                                        "akan mengikuti event tersebut.");
    } else if (query.isEmpty()) {
        state.title = QStringLiteral("Tidak ada foto berhasil upload dalam 24 jam terakhir");
        state.subtitle = QStringLiteral("Daftar terbaru otomatis berakhir setelah 24 jam. Bersihkan daftar juga tidak "
                                        "menghapus indeks BIB; ketik nomor BIB untuk mencari foto lama.");
    } else {
        state.title = QStringLiteral("Nomor/kode BIB tidak ditemukan pada event ini");
        state.subtitle = QStringLiteral("Coba kode tanpa spasi/tanda hubung (mis. AB123) atau periksa kategori Perlu Dicek "
                                        "untuk koreksi OCR.");
    }
    return state;
}

// Pulls everything anew from the store rather than tracking what changed, so it can be called at
// any time once the widgets exist.
void BIBAnalyzerView::refreshFromStore()
{
    const QList<int> values = metricValues();
    // Both lengths are checked, so a mismatch leaves a figure as it was instead of reading past
    // the end. QLocale adds the user's digit grouping, such as 1,234 in US English.
    for (qsizetype i = 0; i < m_metricValues.size() && i < values.size(); ++i)
        m_metricValues.at(i)->setText(QLocale().toString(values.at(i)));

    const QString query = m_bibStore ? m_bibStore->searchText() : QString();
    // setText() moves the cursor to the end. Writing only a differing text lets the user go on
    // editing in the middle of a query while the store sends updates.
    if (m_searchField->text() != query)
        m_searchField->setText(query);
    m_searchClear->setVisible(!query.isEmpty());

    const bool busy = statusRowBusy();
    m_statusSpinner->setVisible(busy);
    // While work is in progress the message is in normal weight; a settled result is set in
    // semi-bold.
    m_statusText->setFont(busy ? TrovaraStyle::subheadline() : BIBLook::weighted(TrovaraStyle::subheadline(), QFont::DemiBold));
    m_statusText->setText(statusRowText());
    m_clearRow->setVisible(trimmedText(query).isEmpty());

    const EmptyState empty = emptyState();
    m_emptySymbol->setName(empty.symbol);
    m_emptyTitle->setText(empty.title);
    m_emptySubtitle->setText(empty.subtitle);
    // Comes last and decides whether the empty state filled in above is visible at all.
    refreshResults();
}

// Reads the cards from the layout and not from m_cards, because a hash has no order and the layout
// holds them as they appear on screen.
QList<BIBResultCard *> BIBAnalyzerView::resultCards() const
{
    QList<BIBResultCard *> cards;
    for (int i = 0; i < m_resultsLayout->count(); ++i) {
        if (auto *card = qobject_cast<BIBResultCard *>(m_resultsLayout->itemAt(i)->widget()))
            cards.append(card);
    }
    return cards;
}

// Matches the cards to the current results and reuses a card whose record is still shown. If A, B
// and C are on screen and the results become B and D, B keeps its card, D gets a new one, and A
// and C remain in m_cards and are removed.
void BIBAnalyzerView::refreshResults()
{
    const QList<BIBAnalysisRecord> results = m_bibStore ? m_bibStore->searchResults() : QList<BIBAnalysisRecord>();
    m_emptyCard->setVisible(results.isEmpty());
    m_resultsHost->setVisible(!results.isEmpty());
    const QString slug = m_bibStore ? m_bibStore->selectedEventSlugForDisplay() : QString();
    const QString name = m_bibStore ? m_bibStore->selectedEventNameForDisplay() : QString();

    // Only the first cards are built; scrolling towards the end adds more.
    const qsizetype shown = std::min<qsizetype>(results.size(), m_shownResults);
    QHash<QString, BIBResultCard *> kept;
    // This deletes the layout items and not the cards. Those stay children of the host and are
    // still reachable through m_cards until the loop below puts them back in their new order.
    while (m_resultsLayout->count() > 0)
        delete m_resultsLayout->takeAt(0);
    for (qsizetype i = 0; i < shown; ++i) {
        const BIBAnalysisRecord &record = results.at(i);
        // Taking the card out of m_cards means that what is left there after the loop has no
        // record on screen any more. This relies on each id appearing once in the results.
        BIBResultCard *card = m_cards.take(record.id);
        if (!card) {
            BIBResultCard::Actions actions;
            // Correction text lives in the view under the record's id, so it outlasts its card
            // when a search removes the card and later makes a new one.
            actions.correction = [this](const QString &id) { return m_bibCorrections.value(id); };
            actions.setCorrection = [this](const QString &id, const QString &text) {
                // Empty text removes the entry. Looking it up then gives an empty string again,
                // and the hash does not collect blank entries.
                if (text.isEmpty())
                    m_bibCorrections.remove(id);
                else
                    m_bibCorrections.insert(id, text);
            };
            // The callbacks carry the id as an argument instead of capturing it, so they stay
            // correct whichever record the card is given. The store is tested on each call, not
            // once when the card is made.
            actions.saveManualBIB = [this](const QString &id, const QString &number) {
                if (m_bibStore)
                    m_bibStore->setManualBIB(id, number);
            };
            actions.reanalyze = [this](const QString &id) {
                if (m_bibStore)
                    m_bibStore->reanalyze(id);
            };
            actions.open = [this](const QUrl &url) { openURL(url); };
            card = new BIBResultCard(std::move(actions), m_resultsHost);
        }
        // Runs for reused cards too, because the record behind the same id or the event's slug and
        // name may have changed.
        card->setRecord(record, slug, name);
        m_resultsLayout->addWidget(card);
        card->show();
        kept.insert(record.id, card);
    }
    // Deletion is deferred because this can run inside a card's own action: a reanalysis may make
    // the store emit changed while that card's handler is still on the stack.
    for (BIBResultCard *gone : std::as_const(m_cards))
        gone->deleteLater();
    m_cards = kept;
}

// A function given in the services replaces the desktop's handler, which lets a caller catch the
// links.
void BIBAnalyzerView::openURL(const QUrl &url)
{
    if (m_services.openURL)
        m_services.openURL(url);
    else
        QDesktopServices::openUrl(url);
}

// ---------------------------------------------------------------- search modes and sheets

BIBModeButton *BIBAnalyzerView::modeButton(RunnerSearchMode mode) const
{
    return mode == RunnerSearchMode::bib ? m_bibMode : m_faceMode;
}

// Brings the flag, both buttons and both cards into line in one place. There is no early return
// for the mode already chosen, so a second click on face search opens a fresh sheet.
void BIBAnalyzerView::chooseSearchMode(RunnerSearchMode mode)
{
    m_searchMode = mode;
    m_bibMode->setChosen(mode == RunnerSearchMode::bib);
    m_faceMode->setChosen(mode == RunnerSearchMode::face);
    m_searchCard->setVisible(mode == RunnerSearchMode::bib);
    m_facePanel->setVisible(mode == RunnerSearchMode::face);
    if (mode == RunnerSearchMode::face)
        setShowRunnerPublicSearch(true);
}

bool BIBAnalyzerView::faceSearchAvailable() const
{
    // The tests run from left to right, so the service is asked only with a slug in hand and a
    // valid pointer.
    return !m_runnerEventSlug.isEmpty() && m_runnerSync && m_runnerSync->automaticFaceIndexingAllowed(m_runnerEventSlug);
}

// Writes the panel from the view's own slug and the service's event name. An event without a name
// is shown by its slug.
void BIBAnalyzerView::refreshFacePanel()
{
    const QString name = m_runnerSync ? m_runnerSync->selectedEventName() : QString();
    m_faceEventText->setText(
        m_runnerEventSlug.isEmpty()
            ? QStringLiteral("Pilih dan aktifkan Event Fotografer terlebih dahulu. Pencarian wajah hanya tersedia untuk Event "
                             "yang mengaktifkannya dan memiliki izin indeks wajah.")
            : QStringLiteral("Event aktif: ") + (name.isEmpty() ? m_runnerEventSlug : name)
                  + QStringLiteral(". Pencarian wajah memakai indeks terenkripsi milik Event ini di Trovara Runner."));
    m_faceSlug->setText(m_runnerEventSlug.isEmpty() ? QStringLiteral("Belum ada Event aktif")
                                                    : QStringLiteral("Slug: /") + m_runnerEventSlug);
    const bool available = faceSearchAvailable();
    // The button and the hint are exact opposites: whenever the button is disabled, the hint says
    // what has to be switched on.
    m_faceOpen->setEnabled(available);
    m_faceHint->setVisible(!available);
}

void BIBAnalyzerView::setShowRunnerPublicSearch(bool show)
{
    m_showRunnerPublicSearch = show;
    if (!show) {
        // Closing makes the dialog emit finished, and the handler connected below then clears the
        // flag once more, which does no harm.
        if (m_publicSheet)
            m_publicSheet->close();
        return;
    }
    // Made afresh for every opening, so the page loads again.
    if (m_publicSheet) {
        // The old sheet is cut off before it closes. It is still m_publicSheet at that moment, so
        // its finished handler would pass the test below and clear the flag that was just set for
        // the new sheet.
        m_publicSheet->disconnect(this);
        m_publicSheet->close();
    }
    QDialog *sheet = m_services.makePublicSearchSheet ? m_services.makePublicSearchSheet(this)
                                                      : new RunnerPublicSearchSheet(RunnerPublicSearchSheet::publicPageAddress(), this);
    // The sheet frees itself on closing, whether it came from the factory or was made here.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The larger value wins in each direction: a sheet with a minimum of 1000 × 500 gets 1000 ×
    // 680.
    sheet->setMinimumSize(sheet->minimumSize().expandedTo(QSize(900, 680)));
    m_publicSheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // The comparison makes a sheet that has since been replaced leave the flag alone.
        if (m_publicSheet == sheet)
            m_showRunnerPublicSearch = false;
    });
    // open() returns at once and blocks only the parent window, so the handlers above must be
    // connected before it.
    sheet->open();
}

// ---------------------------------------------------------------- the admin console

void BIBAnalyzerView::setShowRunnerAdmin(bool show)
{
    // Makes repeated calls harmless, but also means that each way of closing the console has to
    // clear the flag. If one did not, the next request to open would end here.
    if (show == m_showRunnerAdmin)
        return;
    // Set before the console is closed, so a call that comes back during close() returns at the
    // test above.
    m_showRunnerAdmin = show;
    if (!show) {
        if (m_adminConsole)
            m_adminConsole->close();
        return;
    }
    // The console closes itself (its own close, a click beside it); each opening makes a new one.
    m_adminConsole = new RunnerAdminConsoleOverlay(this, m_services.makeAdminModel);
    connect(m_adminConsole, &RunnerAdminConsoleOverlay::dismissedByBackdrop, this, [this] { m_showRunnerAdmin = false; });
    // Events created or changed in the console reach the picker; the backdrop reloads nothing.
    connect(m_adminConsole, &RunnerAdminConsoleOverlay::closedFromConsole, this,
            &BIBAnalyzerView::closeRunnerAdminFromPanel);
}

void BIBAnalyzerView::closeRunnerAdminFromPanel()
{
    // Goes through the setter so that the flag is cleared and the console closed before the events
    // are loaded again.
    setShowRunnerAdmin(false);
    refreshRunnerEvents();
}

// ---------------------------------------------------------------- the minute loop

void BIBAnalyzerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs on every show, not just the first, so settings changed while the screen was hidden are
    // picked up.
    loadRunnerPortalSettings();
    // The first pass comes a minute after the screen is shown.
    if (!m_minuteTimer->isActive())
        m_minuteTimer->start();
}

void BIBAnalyzerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden screen does no periodic work. The pass counter is not reset, so the count goes on
    // at the next show.
    m_minuteTimer->stop();
}

// Each pass refreshes the search results, while the events are fetched on every fifth pass only.
// It is a coroutine, so the timer's handler returns as soon as the fetch has to wait.
QCoro::Task<> BIBAnalyzerView::periodicPass()
{
    // The view may be destroyed while the fetch is under way, and a guarded pointer in the
    // coroutine's own frame is the way to notice it afterwards.
    QPointer<BIBAnalyzerView> self(this);
    if (m_bibStore)
        m_bibStore->refreshSearchResults();
    // From 0, four passes raise the counter to 1, 2, 3 and 4 and stop here. The fifth finds 4,
    // resets it and goes on to the fetch.
    if (m_periodicPasses <= 3) {
        ++m_periodicPasses;
        co_return;
    }
    m_periodicPasses = 0;
    if (!m_runnerSync)
        co_return;
    QPointer<RunnerPortalSyncService> sync = m_runnerSync;
    // A copy in the coroutine's frame, so the address stays valid and unchanged through the wait
    // even if the member is edited meanwhile.
    const QString endpoint = m_runnerAPIBase;
    const bool force = false;
    co_await sync->refreshEvents(endpoint, force);
    // Must come before any member is used, since after the wait both the view and the service may
    // be gone.
    if (!self || !sync)
        co_return;
    // Only a change of event replaces the token, so a token being typed for the same event is not
    // overwritten.
    if (m_runnerEventSlug != sync->selectedEventSlug()) {
        setRunnerEventSlug(sync->selectedEventSlug());
        // The slug is set first because the token is looked up under it. An event with no stored
        // token gives an empty string, which also clears the previous event's token.
        m_runnerPublishToken = sync->readToken(m_runnerEventSlug).value_or(QString());
        refreshTokenField();
    }
    // Done even when the slug is the same, because the fetch may have brought a new name for the
    // event.
    if (m_bibStore)
        m_bibStore->setCurrentEvent(sync->selectedEventSlug(), sync->selectedEventName());
}

void BIBAnalyzerView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Only a new palette, as when the system goes from light to dark, reruns the refresh. Other
    // changes, such as font or language, stop at the base class.
    if (event->type() == QEvent::PaletteChange)
        refreshFromPortal();
}

} // namespace trovara
