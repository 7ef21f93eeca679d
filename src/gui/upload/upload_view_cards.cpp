// The upload screen's intro, upload-method and camera cards, queue summary, action bar and the
// event and account card, and how they follow the stores.
#include "core/upload/upload_settings.h"
#include "gui/upload/upload_view.h"

#include "core/camera/camera_tether_service.h"
#include "core/camera/camera_transport_manager.h"
#include "core/common/notification_hub.h"
#include "core/imaging/trovara_watermark_settings.h"
#include "core/session/session_store.h"
#include "core/upload/upload_store.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_card_frame.h"
#include "gui/design/trovara_section_card.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"
#include "gui/upload/canopy_picker_view.h"
#include "gui/upload/queue_figures.h"
#include "gui/upload/upload_summary_model.h"
#include "gui/upload/upload_items_mirror.h"
#include "gui/design/adaptive_row.h"
#include "gui/design/divider.h"
#include "gui/design/elided_label.h"
#include "gui/design/linear_progress.h"
#include "gui/design/rounded_panel.h"
#include "gui/design/segmented_picker.h"
#include "gui/design/status_dot.h"
#include "gui/design/symbol_label.h"
#include "gui/design/toggle_switch.h"
#include "gui/design/trovara_layout.h"
#include "gui/upload/upload_empty_states.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;

namespace {

// The upload-method and camera cards' look.
TrovaraCardFrame *screenCard(QWidget *content)
{
    // Both cards go through this one call, so a change to these look values changes the
    // upload-method card and the camera card together.
    return new TrovaraCardFrame(content, TrovaraCardFrame::Look{22, 18, 0.72, 0.055, 14, QPointF(0, 6)});
}

// The intro's tile: the upload symbol on a blue-to-cyan wash.
class IntroTile : public QWidget
{
public:
    explicit IntroTile(QWidget *parent)
        : QWidget(parent)
    {
        // The size is fixed because paintEvent places the symbol at fixed coordinates that count
        // on 58 pixels each way.
        setFixedSize(58, 58);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The gradient runs from the top left corner to the bottom right one. Its colours are
        // looked up on each paint, so a repaint picks up whatever colours the widget has by then.
        QLinearGradient wash(0, 0, width(), height());
        wash.setColorAt(0, withAlpha(systemBlue(this), 0.14));
        wash.setColorAt(1, withAlpha(systemCyan(this), 0.10));
        p.fillPath(TrovaraStyle::continuousRoundedRect(QRectF(rect()), 17), wash);
        // A symbol of 30 drawn from 14 leaves 14 on the far side (14 + 30 + 14 = 58), which
        // centres it in the tile. The device pixel ratio is passed so the pixmap is rendered at
        // the density of the screen.
        p.drawPixmap(QPointF(14, 14), TrovaraStyle::symbol(QStringLiteral("arrow.up.circle.fill"), systemBlue(this), 30,
                                                           devicePixelRatioF()));
    }
};

// A value row of the event card: label with symbol, space, value.
QLabel *infoRow(QVBoxLayout *column, QWidget *parent, const QString &symbol, const QString &labelText)
{
    // The row goes into the given column and only the value label is returned. It starts empty,
    // and refreshInfo writes its text later, so callers must keep the pointer.
    auto *row = makeRow(8);
    row->addWidget(new SymbolLabel(symbol, labelText, TrovaraStyle::body(), {}, parent), 0, Qt::AlignTop);
    row->addStretch(1);
    QLabel *value = makeTrovaraLabel(QString(), TrovaraStyle::body(), parent, true);
    // Top alignment matches the symbol label's, so a value that wraps onto several lines still
    // begins level with its caption.
    value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    value->setWordWrap(true);
    row->addWidget(value, 1);
    column->addLayout(row);
    return value;
}

// Records that cannot be read or written hold every upload of a run.
bool recordsHold(const UploadStore *store)
{
    // A missing store counts as no hold. Either condition alone is enough: records that could not
    // be read, or a write that failed.
    return store && (store->isHeldByUnreadableRecords() || store->recordWriteFailure());
}

} // namespace

QLabel *UploadView::statusCapsuleLabel() const
{
    return m_statusLabel;
}

// buildQueueSummary installs this view as the filter of the queue list, so the list's key presses
// arrive here before the list handles them.
bool UploadView::eventFilter(QObject *watched, QEvent *event)
{
    // Delete or Backspace on the list's current row, as its remove button.
    if (watched == m_queueList && event->type() == QEvent::KeyPress) {
        // The cast relies on the event type having been checked just above, as a KeyPress event is
        // a QKeyEvent.
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The list runs without selection, so the current index is the one thing that tells which
        // row the keyboard is on. It is invalid when there is no current row, and the key then
        // passes through.
        const QModelIndex current = m_queueList->currentIndex();
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && current.isValid() && m_uploadStore) {
            // The row number is turned into an item through the summary model, which is also the
            // model the list shows, so both count rows the same way.
            const UploadItem item = m_summaryModel->itemAt(current.row());
            if (item.status != UploadStatus::preparing && item.status != UploadStatus::uploading)
                m_uploadStore->remove(item);
            // The key is consumed even when the item is being prepared or uploaded and therefore
            // stays. The list never sees Delete or Backspace for a valid row while there is a
            // store.
            return true;
        }
    }
    // Whatever was not consumed, such as the arrow keys, goes on to the list, which moves its
    // current row by itself.
    return QWidget::eventFilter(watched, event);
}

// ---- intro

QWidget *UploadView::buildIntro()
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(new IntroTile(content));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(makeTrovaraLabel(QStringLiteral("Upload Foto"), TrovaraStyle::systemFont(27, QFont::Bold), content, false));
    QLabel *subtitle = makeTrovaraLabel(QStringLiteral("Pilih foto, atur Canopy, lalu upload ke Lumora."), TrovaraStyle::body(), content, true);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    // The fill is passed as a function of the widget instead of a finished colour, so it is worked
    // out from the panel that is being painted.
    auto *capsule = new RoundedPanel(16, [](const QWidget *w) { return withAlpha(windowBackground(w), 0.55); },
                                     &quaternary, content);
    auto *capsuleRow = new QHBoxLayout(capsule);
    capsuleRow->setContentsMargins(12, 9, 12, 9);
    capsuleRow->setSpacing(8);
    // Green is only the starting colour. refresh switches the dot to orange while the records hold
    // uploads and back again afterwards.
    m_statusDot = new StatusDot(9, &systemGreen, capsule);
    capsuleRow->addWidget(m_statusDot);
    // Long statuses (the camera's) stay on one line: shortened after a whole word, whole in the
    // tooltip.
    auto *status = new ElidedLabel(capsule);
    status->setElideAtWords(true);
    status->setFont(TrovaraStyle::systemFont(12, QFont::Medium));
    status->setForegroundRole(QPalette::PlaceholderText);
    // The cap keeps a long status from taking the width of the title and subtitle, which share
    // this row. Text beyond it is shortened.
    status->setMaximumWidth(420);
    m_statusLabel = status;
    capsuleRow->addWidget(m_statusLabel, 1);
    row->addWidget(capsule, 0, Qt::AlignVCenter);
    return new TrovaraSectionCard(content, 20);
}

// ---- upload method and camera

QWidget *UploadView::buildMethodCard()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SymbolLabel(QStringLiteral("arrow.up.circle"), QStringLiteral("Metode Upload"),
                                      TrovaraStyle::headline(), {}, content));
    // The segments follow the order of allCases, so a segment's index is also the method's index
    // in that list. The activated handler below relies on this to turn an index back into a
    // method, and refresh relies on folderPhotos coming first. Reordering or adding methods means
    // adapting refresh too.
    QList<SegmentedPicker::Segment> segments;
    for (const QJUploadMethod method : allCases<QJUploadMethod>())
        segments.append({title(method), icon(method)});
    m_methodPicker = new SegmentedPicker(segments, content);
    m_methodPicker->setAccessibleName(QStringLiteral("Metode Upload"));
    connect(m_methodPicker, &SegmentedPicker::activated, this,
            [this](int index) { setUploadMethod(allCases<QJUploadMethod>()[size_t(index)]); });
    column->addWidget(m_methodPicker);
    // The hint stays empty until refresh writes the text for the current method.
    m_methodHint = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), content, true);
    m_methodHint->setWordWrap(true);
    column->addWidget(m_methodHint);
    return screenCard(content);
}

// This is the path for a click on the picker: store the method, apply its effects, then redraw.
void UploadView::setUploadMethod(QJUploadMethod method)
{
    // Choosing the active method again does nothing. Without this, a second click on the same
    // segment would stop the camera transport again and overwrite the current status message.
    if (method == m_uploadMethod)
        return;
    m_uploadMethod = method;
    // The effects come before the redraw, because they change the status message and the camera
    // state that refresh then reads.
    onUploadMethodChanged();
    refresh();
}

// Saves the method and brings the camera transport and the status message in line with it. It does
// not redraw, so the caller has to call refresh afterwards.
void UploadView::onUploadMethodChanged()
{
    UploadSettings::uploadMethod.set(m_uploadMethod);
    if (m_uploadMethod == QJUploadMethod::tetherUSB) {
        // Switching to USB puts the transport on standby and opens no connection. The same call
        // sits behind the Lepas USB button, so both leave the camera in the same state.
        if (m_cameraTransport)
            m_cameraTransport->stopForPhysicalShutterStandby();
        if (m_uploadStore)
            m_uploadStore->setStatusMessage(QStringLiteral("Mode kamera USB standby. Trovara tidak membuka koneksi kamera "
                                                           "saat menunggu; tekan Deteksi Foto Baru setelah memotret."));
    } else {
        // The folder method has no use for the camera, so here the transport gets a plain stop and
        // not the standby call.
        if (m_cameraTransport)
            m_cameraTransport->stop();
        if (m_uploadStore)
            m_uploadStore->setStatusMessage(QStringLiteral("Mode Folder / Foto aktif."));
    }
}

// Builds the card with empty labels and default symbols. The changing parts are kept in m_camera,
// and refreshCamera fills them from the transport and the tether service.
QWidget *UploadView::buildCameraCard()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *cameraRow = makeRow(10);
    m_camera.symbol = new TrovaraSymbolView(QStringLiteral("camera"), 22, &systemOrange, content);
    // The fixed box keeps the row from shifting when refreshCamera swaps the outlined camera for
    // the filled one.
    m_camera.symbol->setFixedSize(26, 26);
    cameraRow->addWidget(m_camera.symbol);
    auto *names = new QVBoxLayout;
    names->setSpacing(3);
    m_camera.deviceName = makeTrovaraLabel(QString(), TrovaraStyle::headline(), content, false);
    names->addWidget(m_camera.deviceName);
    m_camera.status = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), content, true);
    m_camera.status->setWordWrap(true);
    names->addWidget(m_camera.status);
    cameraRow->addLayout(names, 1);
    auto *badge = new RoundedPanel(11, &quaternary, {}, content);
    auto *badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(9, 5, 9, 5);
    m_camera.transportBadge = makeTrovaraLabel(QString(), TrovaraStyle::systemFont(12, QFont::Bold), badge, false);
    badgeRow->addWidget(m_camera.transportBadge);
    cameraRow->addWidget(badge, 0, Qt::AlignVCenter);
    m_camera.dot = new StatusDot(10, &systemGray, content);
    cameraRow->addWidget(m_camera.dot, 0, Qt::AlignVCenter);
    column->addLayout(cameraRow);

    auto *buttons = new AdaptiveRow(10, 8, content);
    auto *scan = new TrovaraButton(QStringLiteral("Deteksi Foto Baru"), QStringLiteral("camera.aperture"),
                                   TrovaraButton::Kind::Bordered, content);
    m_camera.scanButton = scan;
    // The transport is checked at the moment of the click, here and in the two handlers below, so
    // without one the buttons do nothing.
    connect(scan, &QAbstractButton::clicked, this, [this] {
        if (m_cameraTransport)
            m_cameraTransport->scanNewMediaNow();
    });
    auto *import = new TrovaraButton(QStringLiteral("Ambil Media dari Kamera"), QStringLiteral("arrow.down.to.line"),
                                     TrovaraButton::Kind::Bordered, content);
    m_camera.importButton = import;
    connect(import, &QAbstractButton::clicked, this, [this] {
        if (m_cameraTransport)
            m_cameraTransport->importAll();
    });
    auto *release = new TrovaraButton(QStringLiteral("Lepas USB"), QStringLiteral("xmark.circle"),
                                      TrovaraButton::Kind::Bordered, content);
    m_camera.releaseButton = release;
    connect(release, &QAbstractButton::clicked, this, [this] {
        if (m_cameraTransport)
            m_cameraTransport->stopForPhysicalShutterStandby();
    });
    buttons->addWidget(scan);
    buttons->addWidget(import);
    buttons->addWidget(release);
    buttons->addStretch(1);
    column->addWidget(buttons);

    auto *shutter = new SymbolLabel(QStringLiteral("camera.shutter.button"),
                                    QStringLiteral("Gunakan tombol shutter fisik pada Canon EOS R50. Trovara akan mendeteksi "
                                                   "foto baru, mengambilnya dari SD card, lalu memasukkannya ke Antrean."),
                                    TrovaraStyle::footnote(), &secondaryText, content);
    shutter->label()->setWordWrap(true);
    column->addWidget(shutter);
    m_camera.autoSwitch = new ToggleSwitch(QStringLiteral("Otomatis masukkan foto baru ke Antrean & upload ke Lumora"),
                                          QString(), content);
    // Setting the switch from code also emits toggled. The m_refreshing test lets only the user's
    // changes reach the service; otherwise a redraw would write the value it had just read back as
    // if it were a new choice.
    connect(m_camera.autoSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_tetherService && !m_refreshing)
            m_tetherService->setAutoDownloadNewPhotos(on);
    });
    column->addWidget(m_camera.autoSwitch);
    auto *counterRow = makeRow(8);
    counterRow->addWidget(new SymbolLabel(QStringLiteral("photo.stack"), QStringLiteral("Foto dari kamera"),
                                          TrovaraStyle::body(), {}, content));
    counterRow->addStretch(1);
    m_camera.downloadedCount = makeTrovaraLabel(QString(), TrovaraStyle::headline(), content, false);
    counterRow->addWidget(m_camera.downloadedCount);
    column->addLayout(counterRow);
    auto *notes = new QVBoxLayout;
    notes->setSpacing(4);
    for (const QString &text :
         {QStringLiteral("Trovara menghubungkan Canon EOS R50 melalui Canon EDSDK seperti EOS Utility. PTP hanya dipakai "
                         "sementara untuk mengambil media setelah pemotretan; MTP menjadi fallback otomatis untuk perangkat "
                         "yang memang mengekspos media melalui MTP."),
          QStringLiteral("Tidak ada pilihan PTP/MTP manual. Canon USB menjadi koneksi utama; PTP/MTP bekerja di belakang "
                         "layar hanya saat diperlukan untuk transfer media.")}) {
        QLabel *note = makeTrovaraLabel(text, TrovaraStyle::footnote(), content, true);
        note->setWordWrap(true);
        notes->addWidget(note);
    }
    column->addLayout(notes);
    // m_cameraCard is set last, once all the widgets in m_camera exist. refreshCamera takes it as
    // the sign that they can be used.
    m_cameraCard = screenCard(content);
    return m_cameraCard;
}

// Copies the transport's and the tether service's state into the card. Without a transport or
// before the card is built it returns early, leaving whatever the card already shows.
void UploadView::refreshCamera()
{
    CameraTransportManager *camera = m_cameraTransport;
    if (!camera || !m_cameraCard)
        return;
    // The flag must cover the setChecked call below. There is no return between setting and
    // clearing it, and a new one would leave the switch deaf to the user.
    m_refreshing = true;
    const bool connected = camera->isConnected();
    m_camera.symbol->setName(connected ? QStringLiteral("camera.fill") : QStringLiteral("camera"));
    m_camera.symbol->setColor(connected ? PaletteColor(&systemGreen) : PaletteColor(&systemOrange));
    m_camera.deviceName->setText(camera->deviceName());
    m_camera.status->setText(camera->status());
    // AUTO stands for every transport that the switch does not name, so a new transport value
    // shows as AUTO until it gets its own case.
    QString badge = QStringLiteral("AUTO");
    switch (camera->transport()) {
    case CameraTransportManager::Transport::canonUSB: badge = QStringLiteral("CANON USB"); break;
    case CameraTransportManager::Transport::ptp: badge = QStringLiteral("PTP"); break;
    case CameraTransportManager::Transport::mtp: badge = QStringLiteral("MTP"); break;
    default: break;
    }
    m_camera.transportBadge->setText(badge);
    m_camera.dot->setColor(connected ? PaletteColor(&systemGreen) : PaletteColor(&systemGray));
    // A one-shot scan locks both the scan and the import button, so neither can be pressed again
    // until a refresh finds the scan over.
    const bool scanning = camera->isOneShotScanning();
    m_camera.scanButton->setEnabled(!scanning);
    m_camera.importButton->setEnabled(!scanning);
    const bool searching = m_tetherService && m_tetherService->isSearching();
    // Releasing is offered as soon as one of three things is going on: a scan, a connection or a
    // search by the tether service. With a search running but no camera connected yet, the button
    // is therefore already enabled.
    m_camera.releaseButton->setEnabled(scanning || connected || searching);
    // Without a tether service the switch shows off. The toggled signal this may emit is ignored
    // because m_refreshing is set.
    m_camera.autoSwitch->setChecked(m_tetherService && m_tetherService->autoDownloadNewPhotos());
    m_camera.downloadedCount->setText(QString::number(camera->downloadedCount()));
    m_refreshing = false;
}

// ---- queue summary and action bar

QWidget *UploadView::buildQueueSummary()
{
    auto *summary = new QWidget;
    auto *column = new QVBoxLayout(summary);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *header = makeRow(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(makeTrovaraLabel(QStringLiteral("Antrean Foto"), TrovaraStyle::headline(), summary, false));
    m_queueCount = makeTrovaraLabel(QString(), TrovaraStyle::body(), summary, true);
    titles->addWidget(m_queueCount);
    header->addLayout(titles);
    header->addSpacing(8);
    header->addStretch(1);
    m_startButton = new TrovaraButton(QStringLiteral("Mulai Upload"), QStringLiteral("arrow.up.circle.fill"),
                                      TrovaraButton::Kind::Prominent, summary);
    connect(m_startButton, &QAbstractButton::clicked, this, [this] { startRealUpload(std::nullopt, true); });
    m_openQueueButton = new TrovaraButton(QStringLiteral("Buka Antrean"), QString(), TrovaraButton::Kind::Bordered, summary);
    // The view does not open the queue itself. It posts a notification and leaves the change of
    // screen to whoever listens.
    connect(m_openQueueButton, &QAbstractButton::clicked, this,
            [] { NotificationHub::shared().post(Notifications::openQueue); });
    m_clearButton = new TrovaraButton(QStringLiteral("Bersihkan"), QString(), TrovaraButton::Kind::Bordered, summary);
    connect(m_clearButton, &QAbstractButton::clicked, this, &UploadView::clearFolderAndQueue);
    auto *buttons = makeRow(8);
    buttons->addWidget(m_startButton);
    buttons->addWidget(m_openQueueButton);
    buttons->addWidget(m_clearButton);
    header->addLayout(buttons);
    column->addLayout(header);

    // Found photos brought back at the start wait for the start button: said on a line of its own,
    // which the status line (the camera's, a hold's) never replaces.
    m_foundBack = makeTrovaraLabel(QString(), TrovaraStyle::body(), summary, false);
    m_foundBack->setWordWrap(true);
    column->addWidget(m_foundBack);
    m_queueStatus = makeTrovaraLabel(QString(), TrovaraStyle::body(), summary, true);
    m_queueStatus->setWordWrap(true);
    column->addWidget(m_queueStatus);
    // Why the start button is grey, also while the settings that hold the answer are folded.
    m_startMissing = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), summary, false);
    m_startMissing->setWordWrap(true);
    column->addWidget(m_startMissing);

    m_emptyState = new UploadEmptyStateView(QStringLiteral("Belum ada foto"), QStringLiteral("photo.on.rectangle.angled"),
                                            QStringLiteral("Pilih folder atau tambahkan foto untuk memasukkannya ke antrean."),
                                            summary);
    column->addWidget(m_emptyState);

    // The model's getter outlives this call, so it captures a QPointer. That turns null when the
    // store is destroyed, where a raw pointer would be left dangling.
    QPointer<UploadStore> store = m_uploadStore;
    m_summaryModel = new UploadSummaryModel(
        [store]() -> const QList<UploadItem> & { return itemsOf(store); }, this);
    auto *listFrame = new RoundedPanel(12, [](const QWidget *w) { return withAlpha(quaternary(w), 0.25); },
                                       [](const QWidget *w) { return withAlpha(quaternary(w), 0.65); }, summary);
    auto *frameLayout = new QVBoxLayout(listFrame);
    // The one pixel margin leaves the frame's edge uncovered by the list inside it.
    frameLayout->setContentsMargins(1, 1, 1, 1);
    m_queueList = new QListView(listFrame);
    m_queueList->setFrameShape(QFrame::NoFrame);
    // With uniform sizes the view need not measure each row, which matters for long queues. It
    // requires the delegate to give all rows the same height.
    m_queueList->setUniformItemSizes(true);
    m_queueList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_queueList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_queueList->setSelectionMode(QAbstractItemView::NoSelection);
    // Arrow keys move the current row, Delete removes it as its button would.
    m_queueList->setFocusPolicy(Qt::TabFocus);
    // The rows lie on the frame; no style sheet, or the list would lose the night palette.
    m_queueList->setAutoFillBackground(false);
    m_queueList->viewport()->setAutoFillBackground(false);
    // Connects the list to eventFilter above, which handles Delete and Backspace.
    m_queueList->installEventFilter(this);
    auto *delegate = new UploadSummaryDelegate(m_queueList);
    m_queueList->setItemDelegate(delegate);
    m_queueList->setModel(m_summaryModel);
    // The delegate names the item by its id and not by its row, as a row number could point to
    // another item once the queue has changed. An id that is no longer in the queue matches
    // nothing and the request is dropped.
    connect(delegate, &UploadSummaryDelegate::removeRequested, this, [this](const QUuid &id) {
        if (!m_uploadStore)
            return;
        for (const UploadItem &item : m_uploadStore->items()) {
            if (item.id == id) {
                // The loop variable refers to an element of the store's own list, which remove is
                // about to change. The copy stays valid throughout the call.
                const UploadItem copy = item;
                m_uploadStore->remove(copy);
                // Leaving at once is required, because the loop's iterators cannot be trusted
                // after the list has changed.
                return;
            }
        }
    });
    frameLayout->addWidget(m_queueList);
    column->addWidget(listFrame);
    // This link keeps the rows current, while the height and visibility of the list are set in
    // refreshQueueSummary. It is made only if the store is there when the summary is built.
    if (m_uploadStore)
        connect(m_uploadStore, &UploadStore::itemsChanged, m_summaryModel, &UploadSummaryModel::sync);
    return summary;
}

// Decides from the given facts alone whether the start button is enabled and, if not, what to tell
// the user. The checks run in order and the first that fails supplies the text. With 3 queued, 3
// waiting, a Canopy but no price for photos, the result is disabled with the request to fill in
// the price in Pengaturan Foto.
UploadView::StartState UploadView::startState(const StartFacts &facts)
{
    // A running upload or an empty queue gives the default state without a reason, since the
    // button's own text or the empty state already explains it.
    if (facts.uploading || facts.queued == 0)
        return {};
    // Nothing waiting blocks the start only if pressing the button would not arm automatic upload
    // either. With 5 queued, 0 waiting and 2 failed, the text also points to retrying from the
    // queue; with 0 failed it stops after the first sentence.
    if (facts.waiting == 0 && !facts.armsAutomaticUpload)
        return {false,
                facts.failed > 0
                    ? QStringLiteral("Tidak ada file yang menunggu upload. File gagal dapat diulang dari Antrean.")
                    : QStringLiteral("Tidak ada file yang menunggu upload.")};
    const QString settings = facts.mediaKind == QJMediaKind::video ? QStringLiteral("Pengaturan Video")
                                                                   : QStringLiteral("Pengaturan Foto");
    // Both gaps are named in one sentence, so the user does not fix one only to be told of the
    // other. This check must stay ahead of the two single ones, or it would never be reached.
    if (!facts.hasCanopy && !facts.hasPrice)
        return {false, QStringLiteral("Pilih Canopy dan isi harga per foto di %1 untuk mulai upload.").arg(settings)};
    if (!facts.hasCanopy)
        return {false, QStringLiteral("Pilih Canopy di %1 untuk mulai upload.").arg(settings)};
    // What counts is whether a price could be read, not its size. A price of 0 passes and means
    // free, as the message says.
    if (!facts.hasPrice)
        return {false, QStringLiteral("Isi harga per foto di %1 untuk mulai upload (0 = gratis).").arg(settings)};
    // This comes last, so a missing watermark image is mentioned only when the Canopy and price
    // are already settled.
    if (facts.watermarkLacksPNG)
        return {false, TrovaraWatermarkSettings::missingPNGMessage};
    return {true, QString()};
}

QWidget *UploadView::buildActionBar()
{
    // The bar is filled and shown by refreshQueueSummary, which displays it only during an upload.
    m_actionBar = new QWidget;
    auto *row = new QHBoxLayout(m_actionBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_actionProgress = new LinearProgress(m_actionBar);
    row->addWidget(m_actionProgress, 1, Qt::AlignVCenter);
    const QFont digitsFont = TrovaraStyle::systemFont(12, QFont::Bold);
    m_actionPercent = makeTrovaraLabel(QString(), digitsFont, m_actionBar, false);
    row->addWidget(m_actionPercent);
    m_actionSpeed = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), m_actionBar, true);
    row->addWidget(m_actionSpeed);
    return m_actionBar;
}

// Redraws the summary, the start button and the action bar from the store. It uses m_canopy and
// m_actionBar without checking them, so the Canopy picker and the action bar must exist before
// this runs.
void UploadView::refreshQueueSummary()
{
    UploadStore *store = m_uploadStore;
    const QList<UploadItem> &items = itemsOf(store);
    const bool uploading = store && store->isUploading();
    // A run held by its records starts nothing: the button does not spin while nothing moves.
    const bool held = uploading && recordsHold(store) && store->queue().count(UploadStatus::preparing) == 0
                      && store->uploadingCount() == 0;
    m_queueCount->setText(QString::number(items.size()) + QStringLiteral(" file dalam antrean"));
    const QString foundBack = store ? store->foundFilesBackMessage() : QString();
    // This line is separate from the status line so that later status messages cannot push it out.
    // It is hidden while the store has no such message.
    m_foundBack->setText(foundBack);
    setLabelColor(m_foundBack, systemOrange(m_foundBack));
    m_foundBack->setVisible(!foundBack.isEmpty());
    // Said once: the status line shows the same words until something replaces them.
    const QString status = store ? store->statusMessage() : QString();
    m_queueStatus->setText(status == foundBack ? QString() : status);
    m_emptyState->setVisible(items.isEmpty());
    // The list's parent is the rounded frame around it. Hiding the parent removes the frame too,
    // so no empty box remains beside the empty state.
    m_queueList->parentWidget()->setVisible(!items.isEmpty());
    // The frame's height follows the number of items, so it has to be set again on each refresh.
    m_queueList->parentWidget()->setFixedHeight(UploadSummaryModel::listHeight(int(items.size())));

    // The held case is tested first because a held run also counts as uploading. If the records
    // hold but one file is still being sent, held is false and the button keeps saying Uploading…
    // until that file is done.
    m_startButton->setText(held        ? QStringLiteral("Upload ditahan")
                           : uploading ? QStringLiteral("Uploading…")
                                       : QStringLiteral("Mulai Upload"));
    m_startButton->setSymbol(held        ? QStringLiteral("exclamationmark.triangle")
                             : uploading ? QString()
                                         : QStringLiteral("arrow.up.circle.fill"));
    m_startButton->setSpinsSymbol(uploading && !held);
    // The facts are collected here so that startState needs no access to the view or the store.
    // Without a store the waiting and failed counts are 0.
    StartFacts facts;
    facts.queued = int(items.size());
    facts.waiting = store ? store->pendingCount() : 0;
    facts.failed = store ? store->failedCount() : 0;
    facts.uploading = uploading;
    // Arming counts only while automatic upload is not yet armed. Once it is, a queue with nothing
    // waiting no longer enables the button.
    facts.armsAutomaticUpload = startArmsAutomaticUpload() && !(store && store->isAutoUploadArmed());
    facts.hasCanopy = m_canopy->selectedTree().has_value();
    facts.hasPrice = parsedPrice().has_value();
    facts.watermarkLacksPNG = photosLackWatermarkPNG();
    facts.mediaKind = m_mediaKind;
    const StartState start = startState(facts);
    m_startButton->setEnabled(start.enabled);
    // The same reason goes into the tooltip and the line under the buttons; both are empty when
    // nothing is missing.
    m_startButton->setToolTip(start.missing);
    m_startMissing->setText(start.missing);
    setLabelColor(m_startMissing, systemOrange(m_startMissing));
    m_startMissing->setVisible(!start.missing.isEmpty());
    // Clearing is barred during an upload and while files are still being discovered, as both are
    // at work on the queue it would empty.
    m_clearButton->setEnabled(!items.isEmpty() && !uploading && !(store && store->isDiscoveringFiles()));

    m_actionBar->setVisible(uploading);
    // uploading can be true only with a store, so the store is used here without another check.
    if (uploading) {
        const double progress = store->overallUploadProgress();
        m_actionProgress->setValue(progress);
        m_actionPercent->setText(QString::number(QueueFigures::percent(progress)) + QLatin1Char('%'));
        const double speed = store->uploadSpeedMbps();
        // A speed of 0 hides the label instead of showing 0.0 Mbps. Otherwise one decimal is kept,
        // so 12.34 reads 12.3 Mbps.
        m_actionSpeed->setVisible(speed > 0);
        m_actionSpeed->setText(QString::asprintf("%.1f Mbps", speed));
    }
}

// ---- event and account card

QWidget *UploadView::buildInfoCard()
{
    m_info.box = new QGroupBox;
    QGroupBox *box = m_info.box;
    auto *column = new QVBoxLayout(box);
    column->setSpacing(8);
    column->addWidget(new SymbolLabel(QStringLiteral("person.crop.circle"), QStringLiteral("Akun Lumora"),
                                      TrovaraStyle::headline(), {}, box));
    m_info.userName = makeTrovaraLabel(QString(), TrovaraStyle::systemFont(14, QFont::Bold), box, false);
    column->addWidget(m_info.userName);
    m_info.userEmail = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), box, true);
    column->addWidget(m_info.userEmail);
    column->addWidget(new Divider(0, box));
    m_info.canopy = infoRow(column, box, QStringLiteral("tree"), QStringLiteral("Canopy"));
    // Date and location sit in a widget of their own so that refreshInfo can hide both at once
    // when no Canopy is chosen.
    m_info.chosenRows = new QWidget(box);
    auto *chosenColumn = makeColumn(8, m_info.chosenRows);
    m_info.eventDate = infoRow(chosenColumn, m_info.chosenRows, QStringLiteral("calendar"), QStringLiteral("Tanggal Event"));
    m_info.location = infoRow(chosenColumn, m_info.chosenRows, QStringLiteral("mappin.and.ellipse"), QStringLiteral("Lokasi"));
    // Limits a long location to two lines plus 2 pixels of slack. At a line spacing of 16 that is
    // 16 * 2 + 2 = 34 pixels.
    m_info.location->setMaximumHeight(QFontMetrics(m_info.location->font()).lineSpacing() * 2 + 2);
    column->addWidget(m_info.chosenRows);
    m_info.price = infoRow(column, box, QStringLiteral("tag"), QStringLiteral("Harga"));
    // Replaces the top alignment that infoRow gives its values.
    m_info.price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // This second date row lies outside chosenRows, so it remains visible without a Canopy and
    // then reads Tidak tersedia.
    m_info.eventDateAgain = infoRow(column, box, QStringLiteral("calendar.badge.clock"), QStringLiteral("Tanggal Event"));
    m_info.mediaDate = infoRow(column, box, QStringLiteral("clock"), QStringLiteral("Tanggal Media"));
    m_info.description = makeTrovaraLabel(QString(), TrovaraStyle::footnote(), box, true);
    m_info.description->setWordWrap(true);
    // The same limit as for the location, but with three lines: at a line spacing of 16 it is 50
    // pixels.
    m_info.description->setMaximumHeight(QFontMetrics(m_info.description->font()).lineSpacing() * 3 + 2);
    column->addWidget(m_info.description);
    return box;
}

void UploadView::refreshInfo()
{
    // refresh calls this without a check of its own, so the case of a card not yet built is caught
    // here.
    if (!m_info.box)
        return;
    m_info.userName->setText(m_sessionStore ? m_sessionStore->userName() : QString());
    m_info.userEmail->setText(m_sessionStore ? m_sessionStore->userEmail() : QString());
    const std::optional<Canopy> tree = m_canopy->selectedTree();
    m_info.canopy->setText(tree ? tree->name : QStringLiteral("Belum dipilih"));
    // The fallback text stays when no Canopy is chosen, or when its start date is absent or only
    // spaces.
    QString eventDate = QStringLiteral("Tidak tersedia");
    if (tree && tree->eventStartDate && !tree->eventStartDate->trimmed().isEmpty()) {
        const std::optional<QDateTime> date = parseEventDate(*tree->eventStartDate);
        // A date that cannot be parsed is shown as it came, so the user still sees the information
        // instead of the fallback.
        eventDate = date ? formattedDate(*date) : *tree->eventStartDate;
    }
    m_info.chosenRows->setVisible(tree.has_value());
    m_info.eventDate->setText(eventDate);
    QString location;
    // The location name is preferred. Only when none is set are the Canopy's lines joined, so the
    // lines A and B become A • B.
    if (tree)
        location = tree->locationName ? *tree->locationName : tree->lines.join(QStringLiteral(" • "));
    m_info.location->setText(location);
    // The price is shown as typed, not as the parsed number, so text that does not parse appears
    // here unchanged.
    m_info.price->setText(m_priceText + QStringLiteral(" / foto • mata uang akun Lumora"));
    m_info.eventDateAgain->setText(eventDate);
    m_info.mediaDate->setText(m_useMediaDate ? QStringLiteral("Metadata asli file") : formattedDate(m_originalDate));
    // Trimming serves only the test for emptiness. A real description is shown with its own
    // spacing.
    m_info.description->setText(m_descriptionText.trimmed().isEmpty() ? QStringLiteral("Belum ada deskripsi.")
                                                                      : m_descriptionText);
}

// ---- everything that follows the state

void UploadView::refresh()
{
    // Each group below first checks a widget from its card, so refresh can be called while some
    // cards have not been built. The remaining widgets of a group are used unchecked and must be
    // created together with the checked one.
    if (m_statusLabel && m_uploadStore) {
        m_statusLabel->setText(m_uploadStore->statusMessage());
        // While the records hold uploads the capsule says so; its light is not the one for "all well".
        m_statusDot->setColor(recordsHold(m_uploadStore) ? PaletteColor(&systemOrange) : PaletteColor(&systemGreen));
    }
    if (m_methodPicker) {
        // The indexes must match the segment order from buildMethodCard: folderPhotos first, the
        // USB method second.
        m_methodPicker->setCurrentIndex(m_uploadMethod == QJUploadMethod::folderPhotos ? 0 : 1);
        m_methodHint->setText(m_uploadMethod == QJUploadMethod::tetherUSB
                                  ? QStringLiteral("Hubungkan EOS R50 melalui USB. Untuk menjaga tombol shutter fisik tetap "
                                                   "aktif, Trovara hanya membuka sesi USB saat Anda menekan Deteksi Foto Baru "
                                                   "atau Ambil Media dari Kamera.")
                                  : QStringLiteral("Pilih satu folder atau beberapa foto dari komputer."));
    }
    // The method decides which cards are visible. The media kind and folder cards belong to the
    // folder method, the camera card to the other.
    const bool folderMethod = m_uploadMethod == QJUploadMethod::folderPhotos;
    const bool video = m_mediaKind == QJMediaKind::video;
    if (m_mediaKindCard) {
        m_mediaKindCard->setVisible(folderMethod);
        m_mediaKindPicker->setCurrentIndex(video ? 1 : 0);
    }
    if (m_folderCard) {
        m_folderCard->setVisible(folderMethod);
        m_folderHeader->setText(video ? QStringLiteral("Folder / Video") : QStringLiteral("Folder / Foto"));
        m_folderHeader->setSymbol(video ? QStringLiteral("video") : QStringLiteral("photo"));
        // The path is shortened in the middle, which keeps its start and the last folder readable.
        // The width is taken as at least 120 pixels, because a label not yet laid out may report
        // very little: 40 gives 120, while 300 stays 300. The tooltip holds the full path.
        m_folderPathLabel->setText(
            QFontMetrics(m_folderPathLabel->font()).elidedText(m_folderPath, Qt::ElideMiddle, std::max(120, m_folderPathLabel->width())));
        m_folderPathLabel->setToolTip(m_folderPath);
        m_releaseFolderButton->setVisible(m_selectedFolderURL.has_value());
        // The folder cannot be released during a running upload; the button stays visible but
        // disabled.
        m_releaseFolderButton->setEnabled(!(m_uploadStore && m_uploadStore->isUploading()));
        m_chooseFolderButton->setText(video ? QStringLiteral("Pilih Folder Video") : QStringLiteral("Pilih Folder"));
        m_addFilesButton->setText(video ? QStringLiteral("Tambah Video") : QStringLiteral("Tambah Foto"));
    }
    if (m_cameraCard) {
        m_cameraCard->setVisible(!folderMethod);
        // Runs even while the card is hidden, so its content is already current when the user
        // switches to the camera.
        refreshCamera();
    }
    // The start button stands for the whole queue summary here, as buildQueueSummary creates it.
    if (m_startButton)
        refreshQueueSummary();
    refreshInfo();
}

} // namespace trovara
