// The hi-res screen's per-event recap: the card with its period picker, and the row with its cover
// and Canopy lookup.
#include "gui/hires/hi_res_recap_card.h"

#include "core/common/async.h"
#include "core/common/http_client.h"
#include "core/common/json_util.h"
#include "core/lumora/api_config.h"
#include "core/lumora/lumora_tree_service.h"
#include "core/session/session_store.h"
#include "gui/design/segmented_picker.h"
#include "gui/design/symbol_button.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_style.h"
#include "gui/hires/hi_res_bounded_list.h"
#include "gui/hires/hi_res_view.h"

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;

namespace {

// The card turns the view's cached recaps into rows, reusing a row while its recap id stays, and
// each row looks up its Canopy and loads its cover only while it is visible. setRecap, showEvent
// and hideEvent drive two coroutines per row, one for the lookup and one for the picture. Each has
// a cancellation token and a remembered key or address, so repeated refreshes with unchanged data
// start nothing new. A lookup that finds a Canopy can change the name and the cover address, so it
// restarts the cover itself.
constexpr int kProfileSide = 52;
constexpr qint64 kMaximumCoverBytes = 8 * 1024 * 1024;

QFont withWeight(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

bool isPlaceholderLabel(const QString &name)
{
    const QString lower = name.trimmed().toLower();
    return lower.startsWith(QLatin1String("canopy id ")) || lower.startsWith(QLatin1String("canopy belum dikenali"))
           || lower.startsWith(QLatin1String("canopy/event belum dikenali"));
}

// Ids compare without regard to case; the first match in list order wins, and an empty list gives
// nullopt.
std::optional<Canopy> firstWithID(const QList<Canopy> &canopies, const QString &id)
{
    for (const Canopy &canopy : canopies) {
        if (canopy.id.compare(id, Qt::CaseInsensitive) == 0)
            return canopy;
    }
    return std::nullopt;
}

// The cover picture: the image filling a rounded square, or a green tree while there is none.
class RecapProfile : public QWidget
{
public:
    // Keeps a pointer to the row's image instead of a copy, so the row can replace its cover and
    // only needs to call update(). The image must stay at that address while this widget can
    // paint.
    RecapProfile(const QImage *image, QWidget *parent)
        : QWidget(parent)
        , m_image(image)
    {
        setFixedSize(kProfileSide, kProfileSide);
        setAccessibleName(QStringLiteral("Foto profil Canopy/Event"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPainterPath shape = TrovaraStyle::continuousRoundedRect(QRectF(rect()), 8);
        if (!m_image->isNull()) {
            p.setClipPath(shape);
            // Expanding keeps the proportions and covers the whole square: a 208x104 image becomes
            // 104x52 in the 52x52 widget and is drawn from x = -26. The clip path cuts off what
            // sticks out.
            const QSize filled = m_image->size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRect(QPoint((width() - filled.width()) / 2, (height() - filled.height()) / 2), filled), *m_image);
            return;
        }
        p.fillPath(shape, withAlpha(systemGreen(this), 0.08));
        // An offset of 15 centres the 22-wide symbol: 15 + 22 + 15 = 52.
        p.drawPixmap(QPointF(15, 15), TrovaraStyle::symbol(QStringLiteral("tree"), systemGreen(this), 22, devicePixelRatioF()));
    }

private:
    const QImage *m_image;
};

} // namespace

// ---- row

HiResEventRecapRow::HiResEventRecapRow(SessionStore *session, LumoraTreeService::RankedCanopiesSink canopySearchSink,
                                       std::function<void()> onDelete, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_canopySearchSink(std::move(canopySearchSink))
    , m_onDelete(std::move(onDelete))
{
    auto *row = makeRow(12, this);
    row->setContentsMargins(12, 12, 12, 12);
    m_profile = new RecapProfile(&m_cover, this);
    row->addWidget(m_profile, 0, Qt::AlignVCenter);
    auto *texts = makeColumn(2);
    m_name = makeTrovaraLabel(QString(), withWeight(TrovaraStyle::subheadline(), QFont::DemiBold), this);
    m_name->setWordWrap(true);
    // An ignored width keeps a long name from widening the row; it wraps within the space the
    // stretch leaves it.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    texts->addWidget(m_name);
    texts->addWidget(makeTrovaraLabel(QStringLiteral("Terkirim dikonfirmasi Lumora"), TrovaraStyle::caption(), this, true));
    row->addLayout(texts, 1);
    auto *count = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), QString(),
                                  withWeight(TrovaraStyle::systemFont(12.5), QFont::Bold), &systemGreen, this);
    count->setToolTip(QStringLiteral("Total foto yang selesai terkonfirmasi oleh Lumora pada periode ini"));
    m_count = count->label();
    row->addWidget(count, 0, Qt::AlignVCenter);
    m_hide = new SymbolButton(QStringLiteral("xmark.circle.fill"), 18, &secondaryText, this);
    m_hide->setToolTip(QStringLiteral("Hapus rekap Canopy/Event ini. Tidak menghapus file atau permintaan Hi-Res."));
    row->addWidget(m_hide, 0, Qt::AlignVCenter);
    connect(m_hide, &QAbstractButton::clicked, this, [this] {
        // The card removes this row: the handler runs after the click has returned.
        QMetaObject::invokeMethod(this, [this] { m_onDelete(); }, Qt::QueuedConnection);
    });
}

// A coroutine may still be suspended when the row goes. Cancelling ends its interest in the
// result, and its QPointer keeps it from touching the deleted row.
HiResEventRecapRow::~HiResEventRecapRow()
{
    if (m_lookup)
        m_lookup->cancel();
    if (m_coverTask)
        m_coverTask->cancel();
}

// A hidden row only stores the recap and updates its labels; showEvent starts the work later. The
// lookup goes first because a changed key drops the old official Canopy, whose cover address would
// otherwise still win in coverURL().
void HiResEventRecapRow::setRecap(const HiResEventRecap &recap)
{
    m_recap = recap;
    m_count->setText(QLocale().toString(recap.completedCount));
    applyName();
    if (isVisible()) {
        restartLookup();
        restartCover();
    }
}

QString HiResEventRecapRow::displayedName() const
{
    return m_officialTree ? m_officialTree->name : m_recap.eventName;
}

void HiResEventRecapRow::applyName()
{
    m_name->setText(displayedName());
    m_hide->setAccessibleName(QStringLiteral("Hapus rekap ") + displayedName());
}

// Missing parts count as empty text, so an event without identifier or cover gives "|Name|". The
// count is left out, so a new total alone does not start another lookup.
QString HiResEventRecapRow::lookupKey() const
{
    return m_recap.treeEventID.value_or(QString()) + QLatin1Char('|') + m_recap.eventName + QLatin1Char('|')
           + m_recap.coverURL.value_or(QString());
}

// The official Canopy's cover takes precedence when it has one; otherwise the recap's own address
// is used. An address without a host, such as "/img/a.jpg", gives nullopt, and the row then shows
// the tree.
std::optional<QUrl> HiResEventRecapRow::coverURL() const
{
    std::optional<QString> address = m_recap.coverURL;
    if (m_officialTree && m_officialTree->coverURL)
        address = m_officialTree->coverURL;
    if (!address)
        return std::nullopt;
    const QUrl url(json::trimmed(*address), QUrl::StrictMode);
    // Only web addresses are fetched: a cover from Lumora's data never opens a file or another scheme.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    return url;
}

void HiResEventRecapRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    restartLookup();
    restartCover();
}

void HiResEventRecapRow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only an unfinished lookup still has its token here. Its key is cleared so the next show
    // starts it again; a finished one keeps its key and is not repeated for the same data.
    if (m_lookup) {
        m_lookup->cancel();
        m_lookup.reset();
        m_runningLookup.clear();
    }
    // The token stays set after a download ends, so hiding also forgets a loaded address and the
    // next show fetches the cover again.
    if (m_coverTask) {
        m_coverTask->cancel();
        m_coverTask.reset();
        m_runningCover.reset();
    }
}

void HiResEventRecapRow::restartLookup()
{
    const QString key = lookupKey();
    if (key == m_runningLookup)
        return;
    if (m_lookup)
        m_lookup->cancel();
    // The key and token are stored before the coroutine starts, because it runs at once up to its
    // first suspension and may finish there. Storing the token afterwards would make a finished
    // lookup look as if it were still running.
    m_runningLookup = key;
    m_officialTree.reset();
    applyName();
    CancellationToken token;
    m_lookup = token;
    resolveOfficialTree(QPointer(this), token);
}

void HiResEventRecapRow::restartCover()
{
    const std::optional<QUrl> url = coverURL();
    // Two missing addresses also compare equal, so a row without a cover returns here.
    if (url == m_runningCover)
        return;
    if (m_coverTask)
        m_coverTask->cancel();
    m_coverTask.reset();
    m_runningCover = url;
    // The old picture goes at once, so a changed event never shows the previous cover while
    // loading, and a failed download leaves the tree.
    m_cover = QImage();
    m_profile->update();
    if (!url)
        return;
    CancellationToken token;
    m_coverTask = token;
    loadCover(QPointer(this), *url, token);
}

// Static, with its arguments by value, because the row can be deleted while the coroutine is
// suspended. After each co_await, the row and the token are checked before the row is touched.
QCoro::Task<> HiResEventRecapRow::loadCover(QPointer<HiResEventRecapRow> self, QUrl url, CancellationToken token)
{
    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(20);
    request.maxBodyBytes = kMaximumCoverBytes;
    request.cancel = token;
    const HttpResponse response = co_await HttpClient::send(request);
    if (!self || token.isCancelled() || !response.isSuccess() || response.body.isEmpty())
        co_return;
    const QByteArray body = response.body;
    // Decoding works on its own copy of the bytes, away from the widget. Scaling to cover 104x104,
    // twice the drawn side, keeps the picture sharp on dense screens: 400x200 becomes 208x104.
    // Bytes that are no image give a null image, which paints as the tree.
    auto decode = [body] { return QImage::fromData(body).scaled(2 * kProfileSide, 2 * kProfileSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation); };
    QImage image = co_await onPool(std::move(decode));
    if (!self || token.isCancelled())
        co_return;
    self->m_cover = image;
    self->m_profile->update();
}

// Tries the cheapest source first: the session's last selected Canopy, then a search by id, then
// one by name. What the searches need is copied out of the row before the first co_await.
QCoro::Task<> HiResEventRecapRow::resolveOfficialTree(QPointer<HiResEventRecapRow> self, CancellationToken token)
{
    const QString id = json::trimmed(self->m_recap.treeEventID.value_or(QString()));
    const QString name = json::trimmed(self->m_recap.eventName);
    const bool hasCover = self->m_recap.coverURL.has_value();
    // Needs a living row, so it is called only before the first suspension or after a check of
    // self. The Canopy is stored before restartCover, which reads its cover address.
    const auto found = [&self](const Canopy &canopy) {
        self->m_officialTree = canopy;
        self->m_lookup.reset();
        self->applyName();
        self->restartCover();
    };
    SessionStore *session = self->m_session;
    // This match needs neither a request nor an access token, so it comes before the token check.
    if (!id.isEmpty() && session && session->lastSelectedCanopy()
        && session->lastSelectedCanopy()->id.compare(id, Qt::CaseInsensitive) == 0) {
        found(*session->lastSelectedCanopy());
        co_return;
    }
    const bool placeholder = isPlaceholderLabel(name);
    const std::optional<QString> accessToken = session ? session->userAccessToken() : std::nullopt;
    if (!accessToken || accessToken->isEmpty()) {
        self->m_lookup.reset();
        co_return;
    }
    const QString bearer = *accessToken;
    const LumoraTreeService service(APIConfig::baseURL(), QString(), self->m_canopySearchSink);

    // Search hits count only when their id matches exactly apart from case. A failed search or one
    // without such a hit falls through to the name search.
    if (id.size() >= 2) {
        auto byID = co_await service.search(id, bearer, 1, 20, token);
        if (!self || token.isCancelled())
            co_return;
        if (byID) {
            if (const auto canopy = firstWithID(byID.value(), id)) {
                found(*canopy);
                co_return;
            }
        }
    }
    // The name search is skipped when the recap already brings a cover, or when its name is a
    // placeholder or shorter than two characters. The row then keeps the event's own name.
    if (hasCover || placeholder || name.size() < 2) {
        self->m_lookup.reset();
        co_return;
    }
    auto byName = co_await service.search(name, bearer, 1, 20, token);
    if (!self || token.isCancelled())
        co_return;
    // Reset before the result is examined, so each exit below, including a failed search, leaves
    // the lookup marked as finished.
    self->m_lookup.reset();
    if (!byName)
        co_return;
    // Among the name hits, a matching id outranks a matching name, as several Canopies may share a
    // name.
    if (!id.isEmpty()) {
        if (const auto canopy = firstWithID(byName.value(), id)) {
            found(*canopy);
            co_return;
        }
    }
    // Both names are folded the same way and must then be equal; a partly matching name is not
    // accepted. The first equal one wins.
    const QString folded = HiResEventRecapAggregation::foldedName(name);
    for (const Canopy &canopy : byName.value()) {
        if (HiResEventRecapAggregation::foldedName(canopy.name) == folded) {
            found(canopy);
            co_return;
        }
    }
}

void HiResEventRecapRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(TrovaraStyle::continuousRoundedRect(QRectF(rect()), 12), withAlpha(secondaryText(this), 0.06));
}

// ---- card

QString HiResEventRecapCard::periodLabel(HiResRecapPeriod period)
{
    switch (period) {
    case HiResRecapPeriod::today:
        return QStringLiteral("Hari Ini");
    case HiResRecapPeriod::sevenDays:
        return QStringLiteral("7 Hari");
    case HiResRecapPeriod::oneMonth:
        return QStringLiteral("1 Bulan");
    }
    return {};
}

HiResEventRecapCard::HiResEventRecapCard(HiResView *view)
    : m_view(view)
{
    auto *column = makeColumn(14, this);
    auto *header = makeRow(12);
    header->addWidget(makeTrovaraLabel(QStringLiteral("Rekap Hi-Res per Canopy/Event"), TrovaraStyle::headline(), this));
    header->addStretch(1);
    header->addSpacing(8);
    QList<SegmentedPicker::Segment> segments;
    // Segments follow the order of allCases, and the activated handler turns an index back into a
    // period through the same list. refresh() uses the enum's integer value as the index, so the
    // values must count from 0 in that order.
    for (const HiResRecapPeriod period : allCases<HiResRecapPeriod>())
        segments.append({periodLabel(period), QString()});
    m_period = new SegmentedPicker(segments, this);
    m_period->setAccessibleName(QStringLiteral("Periode"));
    m_period->setMaximumWidth(320);
    header->addWidget(m_period);
    column->addLayout(header);
    QLabel *explanation = makeTrovaraLabel(
        QStringLiteral("Rekap hanya menampilkan jumlah foto terkirim per Canopy/Event pada periode terpilih. Data pencocokan "
                       "dan riwayat foto yang terkirim dibersihkan setelah 24 jam; angka rekap tetap tersedia untuk Hari "
                       "Ini, 7 Hari, dan 1 Bulan."),
        TrovaraStyle::footnote(), this, true);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    m_empty = makeTrovaraLabel(QStringLiteral("Belum ada permintaan Hi-Res pada periode ini."), TrovaraStyle::systemFont(12.5),
                               this, true);
    m_empty->setContentsMargins(0, 8, 0, 8);
    column->addWidget(m_empty);

    m_scroll = new HiResBoundedList(310, 8, this);
    m_list = m_scroll->list();
    m_listLayout = m_scroll->rows();
    column->addWidget(m_scroll);

    connect(m_period, &SegmentedPicker::activated, this, [this](int index) {
        m_view->setRecapPeriod(allCases<HiResRecapPeriod>()[index]);
    });
}

// Matches rows to recaps by id: with rows A, B, C and recaps C, A, it reuses C and A, removes B,
// and leaves the list in the order C, A.
void HiResEventRecapCard::refresh()
{
    m_period->setCurrentIndex(int(m_view->recapPeriod()));
    const QList<HiResEventRecap> &recaps = m_view->cachedEventRecaps();
    // Rows are kept per recap id, so a row keeps its looked-up Canopy across regroupings.
    QHash<QString, HiResEventRecapRow *> byID;
    for (HiResEventRecapRow *row : std::as_const(m_rowList))
        byID.insert(row->recap().id, row);
    QList<HiResEventRecapRow *> rows;
    for (const HiResEventRecap &recap : recaps) {
        // Taking the row out of the hash leaves only the rows whose recap is gone, which are
        // removed below.
        HiResEventRecapRow *row = byID.take(recap.id);
        if (!row) {
            const QString id = recap.id;
            // The handler holds the id by value and the view through a QPointer, because it runs
            // later from the event loop.
            row = new HiResEventRecapRow(m_view->session(), m_view->canopySearchSink(), [view = QPointer(m_view), id] {
                if (view)
                    view->hideRecap(id);
            }, m_list);
        }
        // A new row is not visible yet, so this only fills its labels; its lookup and cover start
        // once it is shown.
        row->setRecap(recap);
        rows.append(row);
    }
    for (HiResEventRecapRow *gone : std::as_const(byID)) {
        // Leaving the layout first makes the insert positions below count without the removed
        // rows, while deletion waits for the event loop.
        m_listLayout->removeWidget(gone);
        gone->deleteLater();
    }
    // Inserting a widget the layout already holds moves it, so this also reorders reused rows.
    for (int i = 0; i < rows.size(); ++i)
        m_listLayout->insertWidget(i, rows[i]);
    m_rowList = rows;

    m_empty->setVisible(recaps.isEmpty());
    m_scroll->setVisible(!recaps.isEmpty());
}

} // namespace trovara
