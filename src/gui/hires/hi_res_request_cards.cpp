// The hi-res screen's matching and history cards.
#include "gui/hires/hi_res_request_cards.h"

#include "core/hires/hi_res_monitor_store.h"
#include "core/hires/hi_res_original_matching.h"
#include "core/session/session_store.h"
#include "gui/design/divider.h"
#include "gui/design/rounded_panel.h"
#include "gui/design/symbol_button.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_activity_indicator.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_layout.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"
#include "gui/hires/hi_res_comparison_preview_view.h"
#include "gui/hires/hi_res_lazy_list.h"
#include "gui/hires/hi_res_view.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <QCoroTask>

namespace trovara {

using namespace TrovaraColors;
using Status = HiResRequest::Status;

namespace {

// Takes the font by value, so the weight is set on a copy and the style font a caller passes in
// keeps its own weight.
QFont withWeight(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

QFont callout()
{
    return TrovaraStyle::systemFont(12.5);
}

// The Ignored horizontal policy stops a long file name or message from widening the row: the label
// takes the width the layout gives it and wraps. The vertical policy then treats the wrapped
// text's height hint as the least it may have.
QLabel *textLabel(const QFont &font, QWidget *parent, bool secondary = false)
{
    QLabel *label = makeTrovaraLabel(QString(), font, parent, secondary);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    return label;
}

// Both cards show this name. The content ID stands in only when the file name is absent; a file
// name that is present but empty is returned as it is.
QString requestName(const HiResRequest &request)
{
    return request.fileName.value_or(request.contentID);
}

} // namespace

// Maps a status to its word, symbol and colour. Orange marks requests still waiting, blue the four
// steps in progress, green delivery and red failure. The matching row uses only the word, for its
// progress text; the history row uses all three. The colour is resolved against the widget at the
// time of the call, so a caller that keeps it keeps that one value.
HiResStatusLook hiResStatusLook(Status status, const QWidget *widget)
{
    switch (status) {
    case Status::waiting:
        return {QStringLiteral("Pending"), QStringLiteral("clock"), systemOrange(widget)};
    case Status::retry:
        return {QStringLiteral("Menunggu original"), QStringLiteral("arrow.clockwise"), systemOrange(widget)};
    case Status::preparing:
        return {QStringLiteral("Membaca original"), QStringLiteral("doc"), systemBlue(widget)};
    case Status::requestingLink:
        return {QStringLiteral("Meminta link"), QStringLiteral("arrow.up.right.square"), systemBlue(widget)};
    case Status::uploading:
        return {QStringLiteral("Mengirim"), QStringLiteral("arrow.up.circle.fill"), systemBlue(widget)};
    case Status::verifying:
        return {QStringLiteral("Verifikasi"), QStringLiteral("lock.shield"), systemBlue(widget)};
    case Status::completed:
        return {QStringLiteral("Terkirim"), QStringLiteral("checkmark.circle.fill"), systemGreen(widget)};
    case Status::failed:
        return {QStringLiteral("Gagal"), QStringLiteral("exclamationmark.triangle"), systemRed(widget)};
    }
    // Reached only by a value outside the enumerators above. The result has an empty word, an
    // empty symbol and an invalid colour. The switch has no default label, so a compiler can still
    // warn when a new status is added without a look.
    return {};
}

// Derives the row's content in dependent steps: first the original's path, then whether it can be
// sent, then whether a check holds it, and last the message and tone that rest on those. Moving a
// step up would make it read a field that still has its default.
HiResMatchingRowModel HiResMatchingRowModel::of(const HiResRequest &request, const QHash<QString, QString> &matchedOriginalPaths)
{
    HiResMatchingRowModel model;
    // The map is keyed by content ID, not by the request's own ID. A match found there wins over
    // the path remembered in the request, which counts only while its file still exists on disk.
    // If neither applies, the path stays unset and the row asks for an original.
    if (const auto it = matchedOriginalPaths.constFind(request.contentID); it != matchedOriginalPaths.constEnd())
        model.originalPath = *it;
    else if (request.localFilePath && QFileInfo::exists(*request.localFilePath))
        model.originalPath = request.localFilePath;
    // Both halves are needed: a request in a sendable status without an original has nothing to
    // send, and one with an original may already be under way or delivered.
    model.sendable = model.originalPath && HiResRequest::isSendable(request.status);
    // Held implies sendable, so the "send anyway" wording can only appear on a row whose send
    // button is shown.
    model.held = model.sendable && HiResMatchChecks::isHeldByMatchCheck(request);
    // The order decides which text wins. Completed comes first, so a delivered request whose
    // original has since vanished from disk still reads as delivered rather than unmatched. The
    // request's own message is used only when an original is there and was not chosen by hand.
    if (request.status == Status::completed)
        model.message = QStringLiteral("Terkirim dikonfirmasi Lumora — ditampilkan hingga 24 jam.");
    else if (!model.originalPath)
        model.message = QStringLiteral("Original belum cocok — pemindaian folder tetap berjalan.");
    else if (request.requiresManualSend)
        model.message = QStringLiteral("Original dipilih manual — tekan Kirim untuk memulai.");
    else
        model.message = request.message;
    // Held is tested first because a held request has an original too and would otherwise turn
    // green. For example, a failed request with a path gets the good tone, the same request held
    // by a check gets the warning tone, and a waiting request without a path stays secondary.
    if (model.held)
        model.messageTone = HiResMatchingRowModel::Tone::warning;
    else if (request.status == Status::completed || model.originalPath)
        model.messageTone = HiResMatchingRowModel::Tone::good;
    // The thumbnail is preferred to the full photo. When the request has neither, the result stays
    // unset and the preview receives no URL.
    model.remotePreviewURL = request.remoteThumbnailURL ? request.remoteThumbnailURL : request.remotePhotoURL;
    return model;
}

// ---- matching row

HiResMatchingRow::HiResMatchingRow(HiResView *view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    // The constructor only lays out empty widgets and wires the buttons. Texts, previews and
    // visibility come from setRequest, which must run before the row shows anything useful.
    auto *column = makeColumn(10, this);
    column->setContentsMargins(12, 12, 12, 12);

    auto *previews = makeRow(12);
    // Builds one titled preview column and hands its name label back through the pointer argument,
    // so the same code can fill both m_remoteName and m_originalName.
    const auto previewColumn = [this](const QString &title, HiResComparisonPreviewView *preview, QLabel **name) {
        auto *c = makeColumn(6);
        c->addWidget(makeTrovaraLabel(title, withWeight(TrovaraStyle::caption(), QFont::DemiBold), this, true));
        c->addWidget(preview);
        *name = textLabel(withWeight(TrovaraStyle::caption(), QFont::Medium), this);
        c->addWidget(*name);
        c->addStretch(1);
        return c;
    };
    m_remotePreview = new HiResComparisonPreviewView(std::nullopt, std::nullopt, QString(), this);
    m_originalPreview = new HiResComparisonPreviewView(std::nullopt, QString(), QString(), this);
    // Both columns get a stretch of 1 and so share the width. The name labels ignore their own
    // width hint, which keeps a long file name on one side from pushing the other side narrow.
    previews->addLayout(previewColumn(QStringLiteral("Foto di Lumora"), m_remotePreview, &m_remoteName), 1);
    previews->addLayout(previewColumn(QStringLiteral("Foto Original"), m_originalPreview, &m_originalName), 1);
    column->addLayout(previews);

    auto *status = makeRow(10);
    // Kept as a member because arrangeStatus later turns this row into a column when space runs
    // short.
    m_status = status;
    auto *texts = makeColumn(3);
    m_name = textLabel(withWeight(callout(), QFont::DemiBold), this);
    texts->addWidget(m_name);
    m_event = makeTrovaraLabel(QString(), TrovaraStyle::caption(), this, true);
    texts->addWidget(m_event);
    m_message = textLabel(TrovaraStyle::footnote(), this);
    m_message->setObjectName(QStringLiteral("hiResMatchingMessage"));
    texts->addWidget(m_message);
    status->addLayout(texts, 1);
    status->addSpacing(6);

    // The actions, the progress display and the delivered badge are alternatives in the same
    // place. All three are always in the layout, and setRequest picks by status which of them is
    // visible.
    m_actions = new QWidget(this);
    auto *actions = makeRow(8, m_actions);
    m_pick = new TrovaraButton(QStringLiteral("Pilih Original"), QStringLiteral("photo"), TrovaraButton::Kind::Bordered, m_actions);
    m_pick->setToolTip(QStringLiteral("Pilih file original untuk permintaan Hi-Res ini."));
    m_replace = new TrovaraButton(QStringLiteral("Ganti Foto"), QStringLiteral("arrow.triangle.2.circlepath"),
                                  TrovaraButton::Kind::Bordered, m_actions);
    m_send = new TrovaraButton(QStringLiteral("Kirim"), QStringLiteral("arrow.up.circle.fill"), TrovaraButton::Kind::Prominent, m_actions);
    actions->addWidget(m_pick);
    actions->addWidget(m_replace);
    actions->addWidget(m_send);
    status->addWidget(m_actions, 0, Qt::AlignVCenter);

    m_progress = new QWidget(this);
    auto *progress = makeRow(6, m_progress);
    auto *indicator = new TrovaraActivityIndicator(m_progress);
    // The animation is started once here; setRequest just shows or hides the container around it.
    indicator->startAnimation();
    progress->addWidget(indicator);
    m_progressWord = makeTrovaraLabel(QString(), withWeight(TrovaraStyle::caption(), QFont::DemiBold), m_progress);
    setLabelColor(m_progressWord, systemBlue(this));
    progress->addWidget(m_progressWord);
    status->addWidget(m_progress, 0, Qt::AlignVCenter);

    m_delivered = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Terkirim · tampil 24 jam"),
                                  withWeight(TrovaraStyle::caption(), QFont::DemiBold), &systemGreen, this);
    status->addWidget(m_delivered, 0, Qt::AlignVCenter);
    column->addLayout(status);

    // Reads m_requestID at the moment of the click, not when the row is built, so the picker
    // targets whichever request the row shows by then. Choosing and replacing take the same route,
    // and the view passes the chosen files on with this ID as the target.
    const auto openPicker = [this] { m_view->openFilePicker(HiResFileImportPurpose::manualOriginal, m_requestID); };
    connect(m_pick, &QAbstractButton::clicked, this, openPicker);
    connect(m_replace, &QAbstractButton::clicked, this, openPicker);
    connect(m_send, &QAbstractButton::clicked, this, [this] {
        // Sending may rebuild the card; this row is not touched afterwards.
        const QString id = m_requestID;
        m_view->monitor()->sendMatchedRequest(id);
    });
}

// Rewrites the whole row, so it can be called again with a different request without leaving
// traces of the earlier one. The progress word is the one text not always rewritten, and it is
// hidden whenever it is skipped.
void HiResMatchingRow::setRequest(const HiResRequest &request, const HiResMatchingRowModel &model, const QString &accessToken)
{
    m_requestID = request.id;
    const QString name = requestName(request);
    m_remotePreview->setSource(model.remotePreviewURL, std::nullopt, accessToken);
    m_remoteName->setText(name);
    // The original is a local file, so it gets a path and an empty token; the access token goes
    // only to the remote preview. An empty path stands for "no original yet".
    m_originalPreview->setSource(std::nullopt, model.originalPath.value_or(QString()), QString());
    if (model.originalPath) {
        m_originalName->setText(QFileInfo(*model.originalPath).fileName());
        setLabelColor(m_originalName, primaryText(this));
    } else {
        m_originalName->setText(QStringLiteral("Original belum cocok"));
        setLabelColor(m_originalName, secondaryText(this));
    }
    m_name->setText(name);
    const QString event = request.treeEventName.value_or(QString());
    m_event->setText(event);
    // A missing name and one made only of blanks both hide the label, so no empty line is left
    // between the name and the message.
    m_event->setVisible(!event.trimmed().isEmpty());
    m_message->setText(model.message);
    switch (model.messageTone) {
    case HiResMatchingRowModel::Tone::good:
        setLabelColor(m_message, systemGreen(this));
        break;
    case HiResMatchingRowModel::Tone::warning:
        setLabelColor(m_message, systemOrange(this));
        break;
    case HiResMatchingRowModel::Tone::secondary:
        setLabelColor(m_message, secondaryText(this));
        break;
    }

    // Depends on the status alone and not on model.sendable, because a request without an original
    // needs the pick button most. The send button inside the same container is narrowed further
    // below.
    const bool actionable = HiResRequest::isSendable(request.status);
    const bool inFlight = HiResRequest::isInFlight(request.status);
    m_actions->setVisible(actionable);
    m_progress->setVisible(inFlight);
    m_delivered->setVisible(request.status == Status::completed);
    if (inFlight)
        m_progressWord->setText(hiResStatusLook(request.status, this).word);
    // Replacing needs an existing pairing. The button stays visible but disabled without one, and
    // its tooltip then points to the pick button.
    m_replace->setEnabled(model.originalPath.has_value());
    m_replace->setToolTip(model.originalPath ? QStringLiteral("Ganti file original yang saat ini dipasangkan.")
                                             : QStringLiteral("Pilih Original terlebih dahulu agar dapat menggantinya."));
    m_send->setVisible(model.sendable);
    // Holding changes only the wording. The click handler is the same for a held and an ordinary
    // original, so the label and tooltip are what tell the user that pressing it overrides the
    // automatic check.
    if (model.held) {
        m_send->setText(QStringLiteral("Tetap Kirim"));
        m_send->setToolTip(QStringLiteral("Pemeriksaan otomatis menahan original ini. Bandingkan kedua foto; tombol ini "
                                          "mengirim file original yang tampil atas konfirmasi Anda."));
    } else {
        m_send->setText(request.status == Status::failed ? QStringLiteral("Kirim Ulang") : QStringLiteral("Kirim"));
        m_send->setToolTip(QStringLiteral("Kirim file original yang cocok untuk permintaan Hi-Res ini."));
    }
    // Must come after the texts and visibility are set, since it measures the size hints of what
    // is now shown. Binding a new request need not change the row's size, so resizeEvent can't be
    // relied on to do this.
    arrangeStatus();
}

void HiResMatchingRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrangeStatus();
}

void HiResMatchingRow::arrangeStatus()
{
    // A narrow row puts the buttons under the texts rather than squeeze the message into a sliver.
    int accessory = 0;
    // Finds the widest accessory in use. isHidden is asked rather than !isVisible because
    // isVisible is also false while a parent is not on screen; a row arranged before it is shown
    // would then count no accessory at all.
    for (QWidget *w : {m_actions, m_progress, m_delivered}) {
        if (!w->isHidden())
            accessory = std::max(accessory, w->sizeHint().width());
    }
    constexpr int kNarrowestMessage = 280;
    // The 24 is the left and right margins of 12 each, and the 16 is the status row's gap of 10
    // plus its extra spacing of 6. With an accessory 300 wide, a row of 600 leaves 260 for the
    // texts and switches to a column, while a row of 620 leaves exactly 280 and stays side by
    // side.
    const bool column = accessory > 0 && width() - 24 - 16 - accessory < kNarrowestMessage;
    const QBoxLayout::Direction direction = column ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Resize events arrive in quick succession while a window is dragged. Leaving early when the
    // direction already fits avoids invalidating the layout on each one.
    if (m_status->direction() == direction)
        return;
    m_status->setDirection(direction);
    // The alignment has to follow the direction. In a column, vertical centring alone would let
    // the accessory stretch across the full width, so it is pinned left at its natural width; in a
    // row it is centred against the texts.
    for (QWidget *w : {m_actions, m_progress, m_delivered})
        m_status->setAlignment(w, column ? Qt::AlignLeft : Qt::AlignVCenter);
}

void HiResMatchingRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel outline inside the widget, as a pen is centred on
    // its path. For a width of 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100;
    // without the inset its outer half would be clipped.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath path = TrovaraStyle::continuousRoundedRect(shape, 12);
    p.fillPath(path, withAlpha(windowBackground(this), 0.65));
    p.setPen(QPen(withAlpha(secondaryText(this), 0.16), 1));
    p.drawPath(path);
}

// ---- matching card

HiResMatchingCard::HiResMatchingCard(HiResView *view)
    : m_view(view)
{
    // Builds the frame with blank count and button texts. refresh supplies them together with the
    // rows, and the list calls back into bindRow to fill each row it needs.
    auto *column = makeColumn(14, this);
    auto *title = makeRow(8);
    auto *titles = makeColumn(3);
    titles->addWidget(makeTrovaraLabel(QStringLiteral("Pencocokan File Hi-Res"), TrovaraStyle::headline(), this));
    QLabel *subtitle = makeTrovaraLabel(QStringLiteral("Foto di Lumora dibandingkan dengan original lokal sesuai nama permintaan."),
                                        TrovaraStyle::footnote(), this, true);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    title->addLayout(titles, 1);
    m_count = makeTrovaraLabel(QString(), withWeight(callout(), QFont::DemiBold), this, true);
    title->addWidget(m_count, 0, Qt::AlignTop);
    column->addLayout(title);

    auto *buttons = makeRow(10);
    m_retryAll = new TrovaraButton(QString(), QStringLiteral("arrow.clockwise"), TrovaraButton::Kind::Prominent, this);
    m_retryAll->setToolTip(QStringLiteral("Pindai ulang folder original lalu ulangi setiap permintaan gagal yang mempunyai file cocok."));
    buttons->addWidget(m_retryAll);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // The first function creates a row and the second fills it for a position in m_requests. The
    // cast in the second holds because the first creates nothing but matching rows, so the two
    // must be changed together.
    m_scroll = new HiResLazyList(
        520, 12, [view](QWidget *parent) { return new HiResMatchingRow(view, parent); },
        [this](QWidget *row, int index) { bindRow(static_cast<HiResMatchingRow *>(row), index); }, this);
    m_scroll->setTabPredecessor(m_retryAll);
    column->addWidget(m_scroll);
    m_empty = new SymbolLabel(QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("Belum ada permintaan pending untuk dicocokkan."),
                              callout(), &secondaryText, this);
    m_empty->setContentsMargins(0, 10, 0, 10);
    column->addWidget(m_empty);

    connect(m_retryAll, &QAbstractButton::clicked, this, [this] {
        QPointer<HiResMonitorStore> store(m_view->monitor());
        // The lambda captures nothing and takes the store as a parameter on purpose. Parameters
        // are copied into the coroutine's frame, whereas captures live in the lambda object, which
        // is gone at the end of this statement while the coroutine may still be suspended. The
        // QPointer turns null if the store is destroyed.
        [](QPointer<HiResMonitorStore> s) -> QCoro::Task<> {
            if (s)
                co_await s->retryAllFailedMatched();
        }(store);
    });
}

// Takes a fresh snapshot from the store and pushes it to the list. The view calls this on monitor,
// Drive and session changes, and also once a minute while shown, so that delivered requests can
// drop out as time passes.
void HiResMatchingCard::refresh()
{
    HiResMonitorStore *store = m_view->monitor();
    // Has to be replaced before setKeys below, because bindRow looks requests up by position in
    // this list. The keys are built from the same snapshot in the same order, which keeps position
    // and ID in step.
    m_requests = store->matchingRequests();
    m_count->setText(QString::number(m_requests.size()) + QStringLiteral(" file"));
    m_retryAll->setText(QStringLiteral("Retry All (") + QString::number(store->failedCount()) + QLatin1Char(')'));
    m_retryAll->setEnabled(store->failedCount() > 0);
    // Cleared first so that a signed-out session, or none at all, leaves no earlier token for rows
    // bound later.
    m_token.clear();
    if (SessionStore *session = m_view->session())
        m_token = session->userAccessToken().value_or(QString());

    QStringList ids;
    ids.reserve(m_requests.size());
    // as_const keeps the loop from detaching the list, which would copy every request if its data
    // is still shared.
    for (const HiResRequest &request : std::as_const(m_requests))
        ids << request.id;
    m_scroll->setKeys(ids);
    // Exactly one of the hint and the list is visible, decided by the same snapshot.
    m_empty->setVisible(m_requests.isEmpty());
    m_scroll->setVisible(!m_requests.isEmpty());
}

void HiResMatchingCard::bindRow(HiResMatchingRow *row, int index) const
{
    // Derived only for rows in view: the existence check of a remembered original is a disk call.
    const HiResRequest &request = m_requests[index];
    // The index must lie within m_requests. The request comes from the last refresh, but the
    // matched paths are read from the store at this moment.
    row->setRequest(request, HiResMatchingRowModel::of(request, m_view->monitor()->matchedOriginalPaths()), m_token);
}

QList<HiResMatchingRow *> HiResMatchingCard::rows() const
{
    QList<HiResMatchingRow *> out;
    for (QWidget *row : m_scroll->rows())
        out << static_cast<HiResMatchingRow *>(row);
    return out;
}

HiResMatchingRow *HiResMatchingCard::row(const QString &requestID) const
{
    // A static_cast of a null pointer stays null, so a request without a built row comes through
    // as null and callers must check for it.
    return static_cast<HiResMatchingRow *>(m_scroll->row(requestID));
}

// ---- history row

HiResHistoryRow::HiResHistoryRow(HiResView *view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    // The outer column has no spacing, so the divider sits directly under the row's own bottom
    // margin of 9.
    auto *outer = makeColumn(0, this);
    auto *row = makeRow(10);
    row->setContentsMargins(0, 9, 0, 9);
    // The clock symbol and secondary colour are placeholders until setRequest puts in those of the
    // status.
    m_symbol = new TrovaraSymbolView(QStringLiteral("clock"), 15, &secondaryText, this);
    // A fixed width keeps the names of all rows aligned, whatever the width of each status symbol.
    m_symbol->setFixedWidth(20);
    m_symbol->setContentsMargins(0, 2, 0, 0);
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    auto *texts = makeColumn(3);
    m_name = textLabel(withWeight(callout(), QFont::DemiBold), this);
    texts->addWidget(m_name);
    m_event = textLabel(withWeight(TrovaraStyle::caption(), QFont::Medium), this);
    setLabelColor(m_event, secondaryText(this));
    texts->addWidget(m_event);
    m_status = textLabel(TrovaraStyle::footnote(), this);
    m_status->setObjectName(QStringLiteral("hiResHistoryStatus"));
    texts->addWidget(m_status);
    m_time = makeTrovaraLabel(QString(), TrovaraStyle::caption(), this, true);
    texts->addWidget(m_time);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    auto *remove = new SymbolButton(QStringLiteral("xmark.circle.fill"), 16, &secondaryText, this);
    remove->setToolTip(QStringLiteral("Hapus permintaan ini dari riwayat dan antrean"));
    // The button shows only an icon, so a screen reader needs this text to announce what it does.
    remove->setAccessibleName(QStringLiteral("Hapus permintaan ini dari riwayat dan antrean"));
    m_delete = remove;
    row->addWidget(remove, 0, Qt::AlignTop);
    outer->addLayout(row);
    m_divider = new Divider(this);
    outer->addWidget(m_divider);

    connect(m_delete, &QAbstractButton::clicked, this, [this] {
        // The ID is copied before the call because deleting can make the card refresh, and this
        // row may then be bound to another request or removed while the store is still working
        // with the ID.
        const QString id = m_requestID;
        m_view->monitor()->deleteHistoryRequest(id);
    });
}

// The caller says whether this is the last row, since the row doesn't know its position; the flag
// does nothing but drop the divider under the final entry.
void HiResHistoryRow::setRequest(const HiResRequest &request, bool last)
{
    m_requestID = request.id;
    const HiResStatusLook look = hiResStatusLook(request.status, this);
    m_symbol->setName(look.symbol);
    const QColor color = look.color;
    // setColor wants a function, so the resolved colour is wrapped in one. It is captured by value
    // because the symbol view keeps using the function after this call has returned.
    m_symbol->setColor([color](const QWidget *) { return color; });
    m_name->setText(requestName(request));
    const QString event = request.treeEventName.value_or(QString());
    m_event->setText(event);
    m_event->setVisible(!event.isEmpty());
    // A delivered request gets a fixed sentence in place of its own message. Other statuses show
    // theirs after the status word, so a failed request with the message "X" reads "Gagal · X".
    const QString detail = request.status == Status::completed
                               ? QStringLiteral("Terkirim melalui Trovara dan dikonfirmasi Lumora")
                               : request.message;
    m_status->setText(look.word + QStringLiteral(" · ") + detail);
    setLabelColor(m_status, color);
    // This is the time the request was made, not when it was delivered or last changed.
    m_time->setText(HiResView::formattedDate(request.requestedAt));
    m_divider->setVisible(!last);
}

// ---- history card

HiResHistoryCard::HiResHistoryCard(HiResView *view)
    : m_view(view)
{
    auto *column = makeColumn(12, this);
    auto *header = makeRow(10);
    header->addWidget(makeTrovaraLabel(QStringLiteral("Riwayat Hi-Res"), TrovaraStyle::headline(), this));
    auto *badge = new RoundedPanel(9, [](const QWidget *w) { return withAlpha(secondaryText(w), 0.12); }, {}, this);
    auto *badgeRow = makeRow(0, badge);
    badgeRow->setContentsMargins(8, 4, 8, 4);
    m_badge = makeTrovaraLabel(QString(), withWeight(TrovaraStyle::caption(), QFont::Bold), badge);
    badgeRow->addWidget(m_badge);
    header->addWidget(badge);
    header->addStretch(1);
    header->addSpacing(8);
    m_retryAll = new TrovaraButton(QString(), QStringLiteral("arrow.clockwise"), TrovaraButton::Kind::Prominent, this);
    m_retryAll->setToolTip(QStringLiteral("Coba kirim semua permintaan yang belum terkirim dan memiliki file original. Item "
                                          "yang sudah terkirim atau sedang diproses tidak diulang."));
    m_clearAll = new TrovaraButton(QStringLiteral("Clear All"), QStringLiteral("trash"), TrovaraButton::Kind::Bordered, this);
    m_clearAll->setToolTip(QStringLiteral("Hapus semua item terkirim. Pending, gagal yang dapat dikirim ulang, dan pengiriman "
                                          "yang sedang berjalan tetap ada."));
    header->addWidget(m_retryAll);
    header->addWidget(m_clearAll);
    column->addLayout(header);

    QLabel *explanation = makeTrovaraLabel(
        QStringLiteral("Semua status permintaan ditampilkan di sini. Retry All mencoba mengirim permintaan yang belum terkirim "
                       "dan memiliki original cocok. Tanda × menghapus satu permintaan. Clear All hanya menghapus item "
                       "terkirim; pending, gagal, dan yang sedang diproses tetap dipertahankan."),
        TrovaraStyle::footnote(), this, true);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    m_scroll = new HiResLazyList(
        560, 0, [view](QWidget *parent) { return new HiResHistoryRow(view, parent); },
        [this](QWidget *row, int index) {
            // The last row is found by comparing with the current snapshot: of three requests only
            // index 2 loses its divider, and a single request at index 0 has none.
            static_cast<HiResHistoryRow *>(row)->setRequest(m_requests[index], index == m_requests.size() - 1);
        },
        this);
    column->addWidget(m_scroll);
    m_empty = makeTrovaraLabel(QStringLiteral("Belum ada permintaan Hi-Res."), callout(), this, true);
    m_empty->setContentsMargins(0, 8, 0, 8);
    column->addWidget(m_empty);

    connect(m_retryAll, &QAbstractButton::clicked, this, [this] {
        // Same pattern as the matching card's button, with the store passed as a parameter so that
        // it outlives the lambda. This one retries every unsent request that has an original, not
        // just the failed ones.
        [](QPointer<HiResMonitorStore> s) -> QCoro::Task<> {
            if (s)
                co_await s->retryAllUnsentMatched();
        }(QPointer<HiResMonitorStore>(m_view->monitor()));
    });
    connect(m_clearAll, &QAbstractButton::clicked, this, [this] { m_view->monitor()->clearCompletedHistory(); });
    m_scroll->setTabPredecessor(m_clearAll);
}

// Reads the requests before the keys are set, for the same reason as in the matching card: the
// list's binder indexes m_requests by position.
void HiResHistoryCard::refresh()
{
    HiResMonitorStore *store = m_view->monitor();
    m_requests = store->historyRequests();
    m_badge->setText(QString::number(m_requests.size()));
    // Counts unsent requests, where the matching card's button counts failed ones, so the two
    // buttons can show different numbers at the same time.
    const qint64 unsent = store->unsentRequestCount();
    m_retryAll->setText(QStringLiteral("Retry All (") + QString::number(unsent) + QLatin1Char(')'));
    m_retryAll->setEnabled(unsent > 0);
    // Clearing touches delivered requests only, so the button is disabled when there are none,
    // however long the history is.
    m_clearAll->setEnabled(store->completedCount() > 0);

    QStringList ids;
    ids.reserve(m_requests.size());
    for (const HiResRequest &request : std::as_const(m_requests))
        ids << request.id;
    m_scroll->setKeys(ids);
    m_empty->setVisible(m_requests.isEmpty());
    m_scroll->setVisible(!m_requests.isEmpty());
}

QList<HiResHistoryRow *> HiResHistoryCard::rows() const
{
    QList<HiResHistoryRow *> out;
    // The cast relies on the list's factory, which creates only history rows.
    for (QWidget *row : m_scroll->rows())
        out << static_cast<HiResHistoryRow *>(row);
    return out;
}

} // namespace trovara
