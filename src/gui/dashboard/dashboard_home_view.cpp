/*
 * Assembles the dashboard page and keeps it in step with its model. The constructor builds the
 * widgets once, and from then on the model's changed signal leads to one refresh that rewrites
 * every text, colour and figure from the current state. User actions go the other way: the switch,
 * the history range and the refresh request go to the model, and the start button posts a
 * notification that opens the upload or the sign-in. Showing and hiding the page tell the model
 * when it is on screen.
 */
#include "gui/dashboard/dashboard_home_view.h"

#include "core/common/clock.h"
#include "core/common/notification_hub.h"
#include "core/dashboard/dashboard_formats.h"
#include "core/session/session_store.h"
#include "core/upload/upload_store.h"
#include "gui/dashboard/activity_card.h"
#include "gui/dashboard/dashboard_cards.h"
#include "gui/dashboard/dashboard_controls.h"
#include "gui/dashboard/upload_recap_card.h"
#include "gui/design/adaptive_row.h"
#include "gui/design/status_dot.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_symbol_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace trovara {

namespace {

// How the page speaks of the account: ready, refused by Lumora, or not signed in.
enum class SignIn { ready, refused, offline, none };

// Offline and signed out share orange: both mean that something is pending, while red is kept for
// a session that was refused.
QColor signInColor(SignIn state, const QWidget *w)
{
    switch (state) {
    case SignIn::ready:
        return TrovaraColors::systemGreen(w);
    case SignIn::refused:
        return TrovaraColors::systemRed(w);
    case SignIn::offline:
    case SignIn::none:
        break;
    }
    return TrovaraColors::systemOrange(w);
}

// The page's column; it draws the cards' shadows, which reach outside the cards.
class PageColumn : public QWidget
{
public:
    using QWidget::QWidget;
    // Guarded pointers, since the page's list does not own the cards; one that is deleted turns
    // null and is skipped when painting.
    QList<QPointer<TrovaraDashboardCard>> cards;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A parent paints before its children, so the shadows end up beneath the cards. geometry()
        // is relative to the card's parent, which means that a card listed here must be a direct
        // child of this page for its shadow to lie in the right place.
        for (const auto &card : std::as_const(cards)) {
            if (card && card->isVisible())
                TrovaraDashboardCard::paintShadow(p, card->geometry());
        }
    }
};

QFont semibold(const QFont &base)
{
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

DashboardHomeView::DashboardHomeView(UploadStore *uploadStore, SessionStore *sessionStore,
                                     std::function<void(bool)> applyNightMode, QWidget *parent)
    : QWidget(parent)
    , m_model(new DashboardHomeModel(uploadStore, sessionStore, this))
    , m_sessionStore(sessionStore)
    , m_uploadStore(uploadStore)
    , m_applyNightMode(std::move(applyNightMode))
{
    setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    // The page takes the width of the viewport. With the horizontal bar switched off, content has
    // to wrap or restack to fit, which is where the height-for-width of grid and button comes in.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The page's controls take the focus; the page follows it as it moves.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(m_scroll);

    auto *page = new PageColumn;
    page->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    // The build functions return widgets without a parent; adding them to the column makes them
    // children of the page.
    column->addWidget(buildNightModeControl());
    column->addWidget(buildHeader());

    m_grid = new StatsGrid(page);
    // The order is fixed: refresh() addresses these cards by index, with photos at 0, videos at 1,
    // failures at 2 and duplicates at 3. A card put in between would shift the figures of those
    // after it.
    m_stats = {new TrovaraStatCard(QStringLiteral("Foto Berhasil"), 0, QStringLiteral("photo"), QColor(0, 122, 255),
                                   QStringLiteral("Hari ini")),
               new TrovaraStatCard(QStringLiteral("Video Berhasil"), 0, QStringLiteral("video.fill"), QColor(175, 82, 222),
                                   QStringLiteral("Hari ini")),
               new TrovaraStatCard(QStringLiteral("Gagal"), 0, QStringLiteral("xmark"), QColor(255, 59, 48),
                                   QStringLiteral("Hari ini")),
               new TrovaraDuplicateCard(0)};
    for (TrovaraStatCard *card : std::as_const(m_stats))
        m_grid->addCell(card);
    column->addWidget(m_grid);

    // Photos of an automatic upload brought back at the start wait for the photographer: said
    // here, beside the button that leads to the start, whatever other notice stands.
    m_foundBack = makeTrovaraLabel(QString(), TrovaraStyle::body(), page, false);
    m_foundBack->setWordWrap(true);
    column->addWidget(m_foundBack);
    m_start = new StartUploadButton(page);
    connect(m_start, &QAbstractButton::clicked, this, &DashboardHomeView::startPressed);
    column->addWidget(m_start);

    m_recap = new UploadRecapCard;
    // The recap is created without a parent and becomes a child of its frame, which in turn
    // belongs to the page. The activity card below is owned the same way.
    auto *recapFrame = new TrovaraDashboardCard(m_recap, page);
    column->addWidget(recapFrame);
    connect(m_recap, &UploadRecapCard::rangeChosen, m_model, &DashboardHomeModel::setUploadHistoryRange);

    m_activity = new ActivityCard;
    auto *activityFrame = new TrovaraDashboardCard(m_activity, page);
    column->addWidget(activityFrame);
    column->addStretch(1);
    page->cards = {recapFrame, activityFrame};
    connect(m_activity, &ActivityCard::refreshRequested, m_model, [model = QPointer(m_model)] {
        // Independent of the loop; runs to its end.
        if (model)
            model->refreshLumoraFoundBy();
    });

    // Comes after the page's layout is in place, as QScrollArea requires. The scroll area owns the
    // page from here on.
    m_scroll->setWidget(page);
    connect(m_model, &DashboardHomeModel::changed, this, &DashboardHomeView::refresh);
    // The first fill, since the labels start empty and the chip has no fill yet. It touches
    // widgets from all the build steps above, so it has to stay behind them.
    refresh();
}

DashboardHomeView::~DashboardHomeView() = default;

QWidget *DashboardHomeView::buildNightModeControl()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    auto *capsule = new DashboardCapsule(7, TrovaraColors::regularMaterial, TrovaraColors::quaternary, row);
    // The cast is valid because DashboardCapsule's constructor installs a QHBoxLayout; another
    // layout there would break this line without a compile error.
    auto *inner = static_cast<QHBoxLayout *>(capsule->layout());
    inner->setSpacing(9);
    m_nightSymbol = new TrovaraSymbolView(QStringLiteral("sun.max.fill"), 14, TrovaraColors::systemOrange, capsule);
    inner->addWidget(m_nightSymbol);
    inner->addWidget(makeTrovaraLabel(QStringLiteral("Night Mode"), semibold(TrovaraStyle::footnote()), capsule));
    m_nightSwitch = new SwitchTrack(capsule);
    m_nightSwitch->setAccessibleName(QStringLiteral("Night Mode"));
    inner->addWidget(m_nightSwitch);
    layout->addWidget(capsule);
    connect(m_nightSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        // A toggle that already agrees with the model is dropped, so only a real change is stored
        // and applied. The model is set first, so that it already holds the new mode when the
        // callback runs. The callback may be empty.
        if (on == m_model->nightMode())
            return;
        m_model->setNightMode(on);
        if (m_applyNightMode)
            m_applyNightMode(on);
    });
    return row;
}

QWidget *DashboardHomeView::buildHeader()
{
    auto *header = new AdaptiveRow(14, 10);
    auto *titleBlock = new QWidget;
    auto *titles = new QVBoxLayout(titleBlock);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(3);
    titles->addWidget(makeTrovaraLabel(QStringLiteral("Dashboard"), TrovaraStyle::systemFont(31, QFont::Bold), titleBlock));
    auto *subtitle = makeTrovaraLabel(QStringLiteral("Ringkasan aktivitas upload dan penyimpanan Lumora"),
                                      TrovaraStyle::body(), titleBlock, true);
    titles->addWidget(subtitle);
    header->addWidget(titleBlock, 0, Qt::AlignVCenter);
    header->addStretch(1);

    // The date and the chip stay together when the header has to stack.
    auto *trailing = new AdaptiveRow(14, 8);
    auto *dateGroup = new QWidget;
    auto *dates = new QHBoxLayout(dateGroup);
    dates->setContentsMargins(0, 0, 0, 0);
    dates->setSpacing(10);
    auto *today = new DashboardCapsule(8, TrovaraColors::regularMaterial, TrovaraColors::quaternary, dateGroup);
    today->layout()->addWidget(new SymbolLabel(QStringLiteral("calendar"), QStringLiteral("Hari Ini"),
                                               semibold(TrovaraStyle::body()), {}, today));
    dates->addWidget(today);
    m_dateText = makeTrovaraLabel(QString(), semibold(TrovaraStyle::footnote()), dateGroup, true);
    dates->addWidget(m_dateText);
    trailing->addWidget(dateGroup, 0, Qt::AlignVCenter);

    // Starts without fill or outline. refresh() gives it a fill in the colour of the sign-in
    // state, and replaces the dot's orange in the same way.
    m_chip = new DashboardCapsule(8, {});
    m_chipDot = new StatusDot(8, TrovaraColors::systemOrange, m_chip);
    m_chip->layout()->addWidget(m_chipDot);
    m_chipText = makeTrovaraLabel(QString(), semibold(TrovaraStyle::footnote()), m_chip);
    m_chip->layout()->addWidget(m_chipText);
    trailing->addWidget(m_chip, 0, Qt::AlignVCenter);
    header->addWidget(trailing, 0, Qt::AlignVCenter);
    return header;
}

// Rewrites the whole page from the model and the two stores. It may run at any time after
// construction and as often as needed; values are set outright instead of being adjusted, so
// repeated calls give the same result for the same state.
void DashboardHomeView::refresh()
{
    // Without a session store the session counts as usable, so the login state alone decides.
    const SessionStore::Standing standing = m_sessionStore ? m_sessionStore->sessionStanding()
                                                           : SessionStore::Standing::usable;
    // Being signed out is tested first and outranks the session's standing. A signed-in account
    // whose renewal went unanswered becomes offline: the chip turns orange, yet the button still
    // offers the upload.
    const SignIn signIn = !m_model->isLoggedIn()                                  ? SignIn::none
                          : standing == SessionStore::Standing::refused           ? SignIn::refused
                          : standing == SessionStore::Standing::renewalUnanswered ? SignIn::offline
                                                                                  : SignIn::ready;
    const bool night = m_model->nightMode();
    if (m_nightSwitch->isChecked() != night) {
        // Without the blocker, setting the switch from here would emit toggled() as if the user
        // had pressed it.
        const QSignalBlocker quiet(m_nightSwitch);
        m_nightSwitch->setChecked(night);
    }
    m_nightSymbol->setName(night ? QStringLiteral("moon.fill") : QStringLiteral("sun.max.fill"));
    m_nightSymbol->setColor(night ? TrovaraSymbolView::ColorFunction(DashboardColors::indigo)
                                  : TrovaraSymbolView::ColorFunction(TrovaraColors::systemOrange));
    // The date is computed here and nowhere else, so after midnight the old one stays until the
    // next refresh.
    m_dateText->setText(DashboardFormats::todayDateText(now()));

    m_chipText->setText(signIn == SignIn::ready     ? QStringLiteral("Lumora Ready")
                        : signIn == SignIn::refused ? QStringLiteral("Sesi Lumora Tidak Valid")
                        : signIn == SignIn::offline ? QStringLiteral("Lumora Offline • Mencoba Lagi")
                                                    : QStringLiteral("Belum Login Lumora"));
    // The state is captured by value, so the function can be called long after this method has
    // returned, and it picks the shade for the widget passed to it. The label two lines down gets
    // a finished colour instead, worked out for the present palette.
    const PaletteColor status = [signIn](const QWidget *w) { return signInColor(signIn, w); };
    m_chipDot->setColor(status);
    setLabelColor(m_chipText, signInColor(signIn, this));
    m_chip->setFill([signIn](const QWidget *w) { return TrovaraColors::withAlpha(signInColor(signIn, w), 0.08); });

    // No store counts as no message, and an empty message hides the label so that it takes up no
    // room in the column.
    const QString foundBack = m_uploadStore ? m_uploadStore->foundFilesBackMessage() : QString();
    m_foundBack->setText(foundBack);
    setLabelColor(m_foundBack, TrovaraColors::systemOrange(this));
    m_foundBack->setVisible(!foundBack.isEmpty());

    // Not const, because its recent rows are moved out further down; they must not be read after
    // that call.
    DashboardHomeModel::Snapshot snapshot = m_model->snapshot();
    m_stats.at(0)->setValue(snapshot.today.photos);
    m_stats.at(1)->setValue(snapshot.today.videos);
    m_stats.at(2)->setValue(snapshot.today.failed);
    // Photos and videos share one card: 3 duplicate photos and 2 duplicate videos show as 5.
    m_stats.at(3)->setValue(snapshot.today.duplicatePhotos + snapshot.today.duplicateVideos);

    // Offline, the account needs nothing: the upload screen can be prepared while the renewal is retried.
    if (signIn == SignIn::ready || signIn == SignIn::offline)
        m_start->setTexts(QStringLiteral("Mulai Upload"), QStringLiteral("Pilih folder foto/video dan mulai proses upload"));
    else if (signIn == SignIn::refused)
        m_start->setTexts(QStringLiteral("Login Kembali untuk Upload"),
                          QStringLiteral("Sesi Lumora ditolak; Canopy dan harga terakhir tetap tersimpan"));
    else
        m_start->setTexts(QStringLiteral("Login Lumora untuk Upload"),
                          QStringLiteral("Login diperlukan sebelum memilih folder dan mengunggah media"));

    m_recap->showRuns(m_model->uploadHistoryRange(), snapshot.history);
    // The list keeps this function and may call it after the model is gone, hence the guarded
    // pointer and the fallback to an empty queue. The written return type matters: left to
    // deduction, the lambda would return a copy instead of a reference to the queue.
    const QPointer<DashboardHomeModel> model = m_model;
    // The rows go in by move, and the vector that showRows() hands back goes to the model, so that
    // its memory can serve again instead of being allocated for each refresh.
    m_model->recycleRows(
        m_activity->showRows([model]() -> const UploadQueue & { return model ? model->queue() : UploadQueue::empty(); },
                             snapshot.archived, std::move(snapshot.recent)));
    m_activity->showFoundBy(m_model->lumoraFoundBy(), m_model->lumoraAnalyticsLoading(), m_model->lumoraAnalyticsMessage());
}

void DashboardHomeView::startPressed()
{
    // The sign-in state at the moment of the tap decides; a session Lumora refused is signed in again.
    if (m_model->isLoggedIn() && !(m_sessionStore && m_sessionStore->isSessionRefused()))
        NotificationHub::shared().post(Notifications::openUpload);
    else
        NotificationHub::shared().post(Notifications::openLogin, {}, {{QStringLiteral("identifier"), QString()}});
}

// Reads back what the widget shows, as do the getters below; the answer is as recent as the last
// refresh(), not a fresh look at the model.
QString DashboardHomeView::nightModeSymbol() const
{
    return m_nightSymbol->name();
}

QString DashboardHomeView::signInChipText() const
{
    return m_chipText->text();
}

QColor DashboardHomeView::signInChipColor() const
{
    return m_chipDot->color();
}

QString DashboardHomeView::todayDateText() const
{
    return m_dateText->text();
}

void DashboardHomeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events also come from the window system, for instance when a minimised window is
    // restored. The test keeps appear() from running again while the model already counts as on
    // screen.
    if (!m_model->isOnScreen())
        m_model->appear();
}

void DashboardHomeView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Called for every hide event, without a test like the one in showEvent().
    m_model->disappear();
}

void DashboardHomeView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    TrovaraPageBackground::paintWash(p, rect(), this, 0.03);
}

} // namespace trovara
