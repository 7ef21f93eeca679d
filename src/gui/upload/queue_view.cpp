/*
 * Builds the upload queue screen and keeps it in step with an UploadStore. The constructor
 * assembles header, command bar, question card, overview and list, then connects the store and the
 * list model. Store changes reach refresh through a throttle, and refresh takes one snapshot and
 * writes every figure, button state and card from it. Filter, search text and ticks live in the
 * QueueListModel, so the cards, menu, list keys and column header all go through that one model.
 * Layout adapts in two places: updateLayoutWidths picks wide or stacked arrangements, and
 * updateListHeight decides when the page scrolls instead of squeezing the list.
 */
#include "gui/upload/queue_view.h"

#include "core/common/notification_hub.h"
#include "core/imaging/lut_manager.h"
#include "core/imaging/watermark_manager.h"
#include "core/session/session_store.h"
#include "core/upload/upload_store.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_page_title.h"
#include "gui/design/trovara_section_card.h"
#include "gui/design/trovara_label.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"
#include "gui/upload/active_look.h"
#include "gui/upload/queue_item_delegate.h"
#include "gui/upload/queue_list_model.h"
#include "gui/design/adaptive_row.h"
#include "gui/design/divider.h"
#include "gui/design/lazy_list_view.h"
#include "gui/design/linear_progress.h"
#include "gui/design/message_box_room.h"
#include "gui/design/progress_ring.h"
#include "gui/design/rounded_panel.h"
#include "gui/design/symbol_button.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_layout.h"
#include "gui/upload/upload_empty_states.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace trovara {

using namespace TrovaraColors;

namespace {

// Shorthand for the system font in a given size and weight; despite the name nothing here changes
// the face.
QFont rounded(qreal size, QFont::Weight weight)
{
    return TrovaraStyle::systemFont(size, weight);
}

// The bundled sans-serif faces draw their digits at one width already.
QFont digits(QFont font)
{
    return font;
}

// One of the four status cards; a click toggles its filter.
class StatusCard : public QAbstractButton
{
public:
    // The title doubles as the button's text, which paintEvent draws, and in lower case as part of
    // the tooltip.
    StatusCard(const QString &title, const QString &symbol, PaletteColor tint, qreal backgroundOpacity, QWidget *parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
        , m_tint(std::move(tint))
        , m_backgroundOpacity(backgroundOpacity)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // Matches the 66 in sizeHint; with the Fixed vertical policy the card stays at that height
        // while its width follows the grid.
        setMinimumHeight(66);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setToolTip(QStringLiteral("Filter ") + title.toLower());
    }

    // refresh sets every count on each pass, so an unchanged number returns early and costs no
    // repaint.
    void setCount(int count)
    {
        if (m_count == count)
            return;
        m_count = count;
        update();
    }
    // Only changes the look. The filter itself is held by the model, and refresh tells each card
    // whether it is the chosen one.
    void setSelected(bool selected)
    {
        if (m_selected == selected)
            return;
        m_selected = selected;
        update();
    }
    int count() const { return m_count; }
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override { return {150, 66}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The tint is a function of the widget, called at each paint, so the card takes up a
        // changed palette without being told.
        const QColor tint = m_tint(this);
        // The inset of 1 leaves room for the selected outline: a pen of width 2 reaches 1 pixel
        // beyond the path, which ends exactly at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const QPainterPath shape = TrovaraStyle::continuousRoundedRect(box, 11);
        p.fillPath(shape, withAlpha(tint, m_backgroundOpacity));
        p.setPen(m_selected ? QPen(tint, 2) : QPen(withAlpha(tint, 0.16), 1));
        p.drawPath(shape);
        const QFont titleFont = TrovaraStyle::systemFont(11, QFont::DemiBold);
        const QFont countFont = digits(TrovaraStyle::systemFont(23, QFont::Black));
        const int titleHeight = QFontMetrics(titleFont).height();
        const int countHeight = QFontMetrics(countFont).height();
        // Title, a gap of 7 and the count are centred as one block. At 66 high the centre is 33;
        // with a title 14 high and a count 28 high the block is 49, so it starts at 33 - 24 = 9.
        int y = int(box.center().y()) - (titleHeight + 7 + countHeight) / 2;
        p.drawPixmap(QPointF(11, y + (titleHeight - 12) / 2.0), TrovaraStyle::symbol(m_symbol, tint, 12, devicePixelRatioF()));
        p.setPen(tint);
        p.setFont(titleFont);
        // The text starts at 29, which is the symbol's left edge of 11, its 12 pixels and a gap of
        // 6. The width less 39 leaves 10 free on the right, as for the count below.
        p.drawText(QRect(29, y, width() - 39, titleHeight), Qt::AlignVCenter | Qt::AlignLeft, text());
        y += titleHeight + 7;
        p.setFont(countFont);
        p.drawText(QRect(11, y, width() - 21, countHeight), Qt::AlignVCenter | Qt::AlignLeft, QString::number(m_count));
        if (hasFocus())
            TrovaraStyle::paintFocusRing(p, QRectF(rect()), 11, this);
    }

    // QAbstractButton reacts to Space on its own; Return and Enter are added here through click(),
    // so they send the same clicked signal as the mouse.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    QString m_symbol;
    PaletteColor m_tint;
    qreal m_backgroundOpacity;
    int m_count = 0;
    bool m_selected = false;
};

// The list's column header: the select-all box and the captions of the wide table, or the
// compact layout's title and count.
class QueueColumnHeader : public QWidget
{
public:
    // Holds plain pointers and owns none of them. The delegate decides between the wide and the
    // compact form, the model supplies the tick and the count, and the list gives the width the
    // captions line up with.
    QueueColumnHeader(QueueListModel *model, QueueItemDelegate *delegate, QAbstractItemView *list, QWidget *parent)
        : QWidget(parent)
        , m_model(model)
        , m_delegate(delegate)
        , m_list(list)
    {
        setCursor(Qt::ArrowCursor);
    }

    // Must follow every change of the delegate's wide flag, because height, checkbox position and
    // captions all depend on it. The update call covers the case where the height was already
    // right.
    void relayout() { setFixedHeight(m_delegate->isWide() ? 40 : 58); update(); }

    // Used for painting and for hit testing alike, so both stay in agreement. Wide, the box is
    // centred in the selection column that starts 28 from the left; compact, it sits at 16 and
    // ends at 32, clear of the text at 42. Vertically a header of 40 puts it at 12, one of 58 at
    // 21.
    QRect checkboxRect() const
    {
        return m_delegate->isWide() ? QRect(28 + (QueueItemDelegate::selectionWidth - 16) / 2, (height() - 16) / 2, 16, 16)
                                    : QRect(16, (height() - 16) / 2, 16, 16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), withAlpha(quaternary(this), 0.45));
        QueueRowStyle::paintCheckbox(&p, checkboxRect(), m_model->allShownSelected(), this);
        if (!m_delegate->isWide()) {
            p.setPen(primaryText(this));
            p.setFont(TrovaraStyle::systemFont(13, QFont::Bold));
            p.drawText(QRect(42, 12, width() - 140, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("File dalam antrean"));
            p.setPen(secondaryText(this));
            p.setFont(TrovaraStyle::caption());
            p.drawText(QRect(42, 31, width() - 140, 15), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("Tampilan ringkas menyesuaikan ukuran jendela"));
            p.setFont(TrovaraStyle::systemFont(11, QFont::Bold));
            p.drawText(QRect(0, 0, width() - 16, height()), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(m_model->rowCount()) + QStringLiteral(" file"));
            return;
        }
        // The captions line up with the rows below, which lie in the list's viewport.
        const int rowWidth = m_list->viewport()->width();
        const int left = 28;
        // 28 of padding on each side, the same left edge that checkboxRect uses.
        const int contentWidth = rowWidth - 56;
        // Six columns have five gaps of 12 between them; the file column is the one that is not
        // fixed, so it is left out of this sum.
        const int fixed = QueueItemDelegate::selectionWidth + QueueItemDelegate::statusColumnWidth() + QueueItemDelegate::timeWidth
                          + QueueItemDelegate::messageWidth + QueueItemDelegate::actionsWidth + 5 * 12;
        // The file column takes what the others leave. With a row width of 1000 and fixed columns
        // of 640 it gets 944 - 640 = 304; when less than 80 remains it stays at 80.
        const int fileWidth = std::max(80, contentWidth - fixed);
        p.setPen(secondaryText(this));
        p.setFont(TrovaraStyle::systemFont(13, QFont::Bold));
        int x = left + QueueItemDelegate::selectionWidth + 12;
        // Captures x by reference and moves it on after each caption, so the calls below have to
        // come in column order.
        const auto caption = [&](const QString &text, int width) {
            p.drawText(QRect(x, 0, width, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
            x += width + 12;
        };
        caption(QStringLiteral("File"), fileWidth);
        caption(QStringLiteral("Status"), QueueItemDelegate::statusColumnWidth());
        caption(QStringLiteral("Waktu Upload"), QueueItemDelegate::timeWidth);
        caption(QStringLiteral("Pesan"), QueueItemDelegate::messageWidth);
        caption(QStringLiteral("Aksi"), QueueItemDelegate::actionsWidth);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The 16 pixel box reacts within 6 more on each side, a target of 28 by 28. The new state
        // is the opposite of the model's answer, so a partly ticked list becomes fully ticked
        // first.
        if (checkboxRect().adjusted(-6, -6, 6, 6).contains(event->position().toPoint()))
            m_model->setAllShownSelected(!m_model->allShownSelected());
    }

private:
    QueueListModel *m_model;
    QueueItemDelegate *m_delegate;
    QAbstractItemView *m_list;
};

// Wraps a widget in a plain box that carries its outer margins. The box has no parent until the
// caller puts it in a layout; the content becomes its child. Hiding the box hides the margins as
// well.
QWidget *withMargins(QWidget *content, int left, int top, int right, int bottom)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    layout->addWidget(content);
    return box;
}

} // namespace

// Either store may be null: the screen then shows an empty queue and its actions do nothing. The
// two managers fall back to their shared instances, so those pointers are used further down
// without a test.
QueueView::QueueView(UploadStore *uploadStore, SessionStore *sessionStore, LUTManager *lutManager,
                     WatermarkManager *watermarkManager, QWidget *parent)
    : QWidget(parent)
    , m_uploadStore(uploadStore)
    , m_sessionStore(sessionStore)
    , m_lutManager(lutManager ? lutManager : &LUTManager::shared())
    , m_watermarkManager(watermarkManager ? watermarkManager : &WatermarkManager::shared())
{
    // The model asks for the queue through this guarded pointer each time, so a store destroyed
    // before the view yields the empty queue instead of a dangling reference.
    QPointer<UploadStore> store = uploadStore;
    m_model = new QueueListModel([store]() -> const UploadQueue & { return store ? store->queue() : UploadQueue::empty(); },
                                 this);

    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The cast relies on buildHeader returning a section card. It is needed to read the shadow
    // margins for rowInset, so another widget returned there would break this line.
    auto *header = static_cast<TrovaraCardFrame *>(buildHeader());
    column->addWidget(withMargins(header, 20, 12, 20, 0));
    // A card keeps room for its shadow inside its edges: the rows between the cards line up with
    // the cards as drawn, not with that room.
    const int rowInset = 20 + header->shadowMargins().left();
    column->addWidget(withMargins(buildCommandBar(), rowInset, 9, rowInset, 8));
    // The pointer is to the wrapper, not the card, so hiding it removes the 5 pixels below as
    // well. refresh shows it when the store has a question.
    m_questionCard = withMargins(buildRecordsQuestion(), 20, 0, 20, 5);
    m_questionCard->setVisible(false);
    column->addWidget(m_questionCard);
    column->addWidget(withMargins(buildOverview(), 20, 5, 20, 5));
    m_listHeaderBlock = withMargins(buildListHeader(), rowInset, 5, rowInset, 9);
    column->addWidget(m_listHeaderBlock);
    // The only stretching entry of the column: spare height goes to the list, which
    // updateListHeight counts on.
    column->addWidget(buildList(), 1);

    m_pageScroll = new QScrollArea;
    m_pageScroll->setFrameShape(QFrame::NoFrame);
    m_pageScroll->setWidgetResizable(true);
    // Cards wrap to the window; should one still be wider, it scrolls rather than being cut.
    m_pageScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pageScroll->viewport()->setAutoFillBackground(false);
    // The height the list may take depends on this viewport, so eventFilter has to hear of its
    // resizes.
    m_pageScroll->viewport()->installEventFilter(this);
    m_pageScroll->setWidget(page);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new TrovaraPageBackground(m_pageScroll));

    if (uploadStore) {
        // Two paths on purpose: the model follows item changes at once, while the figures wait for
        // scheduleRefresh, which bundles many changes into one pass.
        connect(uploadStore, &UploadStore::itemsChanged, m_model, &QueueListModel::sync);
        connect(uploadStore, &UploadStore::changed, this, &QueueView::scheduleRefresh);
    }
    connect(m_model, &QueueListModel::selectionChanged, this, &QueueView::refreshSelection);
    // A reset or a new layout can change how many rows are shown, which alters the count line, the
    // empty page and the list height, so these redraw without waiting for the store.
    connect(m_model, &QAbstractItemModel::modelReset, this, &QueueView::refresh);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &QueueView::refresh);
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &QueueView::refresh);
    // The labels are built with empty texts; this first pass fills them and sets the buttons,
    // before any signal has come.
    refresh();
}

QueueView::~QueueView() = default;

// The subtitle starts empty and is written by refresh. The result must remain a card, since the
// constructor reads its shadow margins.
QWidget *QueueView::buildHeader()
{
    m_title = new TrovaraPageTitle(QStringLiteral("Antrean"), QString(), QStringLiteral("tray.full.fill"),
                                   systemBlue(this));
    return new TrovaraSectionCard(m_title, 16);
}

// The stretch in front pushes both buttons to the right. Their enabled state, and the start
// button's caption and symbol, are set by refresh from the current snapshot.
QWidget *QueueView::buildCommandBar()
{
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    row->addStretch(1);
    m_startButton = new TrovaraButton(QStringLiteral("Mulai Upload"), QStringLiteral("play.fill"),
                                      TrovaraButton::Kind::Prominent, bar);
    m_startButton->setToolTip(QStringLiteral("Mulai upload antrean menggunakan pengaturan upload terakhir"));
    // One handler serves every caption of this button: startQueuedUpload looks at the store again
    // and decides between a new run and a retry of failed items.
    connect(m_startButton, &QAbstractButton::clicked, this, &QueueView::startQueuedUpload);
    row->addWidget(m_startButton);
    m_clearButton = new TrovaraButton(QStringLiteral("Bersihkan Antrean"), QStringLiteral("trash"),
                                      TrovaraButton::Kind::Bordered, bar);
    m_clearButton->setTint(systemRed(this));
    connect(m_clearButton, &QAbstractButton::clicked, this, &QueueView::presentClearConfirmation);
    row->addWidget(m_clearButton);
    return bar;
}

// Builds the card for a question raised by the store. The text stays empty here; refresh fills it,
// hides the whole card when there is no question, and shows the stop button only during an upload.
QWidget *QueueView::buildRecordsQuestion()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_questionText = new SymbolLabel(QStringLiteral("exclamationmark.triangle"), QString(), TrovaraStyle::subheadline(),
                                     &systemOrange, content);
    m_questionText->label()->setWordWrap(true);
    m_questionText->label()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_questionText);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(9);
    buttons->addStretch(1);
    m_goOnButton = new TrovaraButton(QStringLiteral("Lanjutkan"), QStringLiteral("arrow.clockwise"),
                                     TrovaraButton::Kind::Prominent, content);
    m_goOnButton->setTint(systemOrange(this));
    m_goOnButton->setToolTip(QStringLiteral("Upload ulang foto yang tidak dikenali"));
    connect(m_goOnButton, &QAbstractButton::clicked, this, &QueueView::goOnWithUnrecognised);
    buttons->addWidget(m_goOnButton);
    m_stopButton = new TrovaraButton(QStringLiteral("Hentikan Upload"), QStringLiteral("xmark.circle"),
                                     TrovaraButton::Kind::Bordered, content);
    m_stopButton->setTint(systemRed(this));
    connect(m_stopButton, &QAbstractButton::clicked, this, [this] {
        if (m_uploadStore)
            m_uploadStore->stopUpload();
    });
    buttons->addWidget(m_stopButton);
    column->addLayout(buttons);
    return new TrovaraSectionCard(content, 14);
}

// Puts the progress and status cards in one box layout, so updateLayoutWidths can switch between
// row and column without rebuilding anything. It starts as a row.
QWidget *QueueView::buildOverview()
{
    auto *box = new QWidget;
    m_overviewLayout = new QBoxLayout(QBoxLayout::LeftToRight, box);
    m_overviewLayout->setContentsMargins(0, 0, 0, 0);
    m_overviewLayout->setSpacing(12);
    m_progressCard = new TrovaraSectionCard(buildProgressPanel(), 15);
    m_progressCard->setMinimumWidth(390);
    m_statusCardBox = new TrovaraSectionCard(buildStatusPanel(), 14);
    // The stretch of 1 gives the progress card the spare width, and the top alignment keeps either
    // card from being pulled to the height of the taller one.
    m_overviewLayout->addWidget(m_progressCard, 1, Qt::AlignTop);
    m_overviewLayout->addWidget(m_statusCardBox, 0, Qt::AlignTop);
    return box;
}

// Creates the ring, the bar and the labels that refresh updates, keeping each in a member. No
// figure is computed here, so a new one needs both a label here and a line in refresh.
QWidget *QueueView::buildProgressPanel()
{
    auto *panel = new QWidget;
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    m_ring = new ProgressRing(panel);
    row->addWidget(m_ring, 0, Qt::AlignVCenter);

    auto *details = new QVBoxLayout;
    details->setSpacing(10);
    auto *titleRow = makeRow(6);
    titleRow->addWidget(makeTrovaraLabel(QStringLiteral("Progres Upload"), rounded(15, QFont::Bold), panel, false));
    titleRow->addStretch(1);
    m_percentText = makeTrovaraLabel(QString(), digits(rounded(16, QFont::Black)), panel, false);
    titleRow->addWidget(m_percentText);
    details->addLayout(titleRow);
    m_uploadedCountText = makeTrovaraLabel(QString(), rounded(12, QFont::DemiBold), panel, true);
    m_uploadedCountText->setWordWrap(true);
    details->addWidget(m_uploadedCountText);
    m_progressBar = new LinearProgress(panel);
    details->addWidget(m_progressBar);

    auto *speedRow = makeRow(7);
    auto *speedo = new TrovaraSymbolView(QStringLiteral("speedometer"), 18, &systemBlue, panel);
    speedo->setFixedSize(20, 20);
    speedRow->addWidget(speedo);
    auto *speedColumn = new QVBoxLayout;
    speedColumn->setSpacing(2);
    speedColumn->addWidget(makeTrovaraLabel(QStringLiteral("Kecepatan Internet"), TrovaraStyle::systemFont(10), panel, true));
    m_speedText = makeTrovaraLabel(QString(), digits(rounded(14, QFont::Bold)), panel, false);
    speedColumn->addWidget(m_speedText);
    speedRow->addLayout(speedColumn);
    speedRow->addStretch(1);
    auto *activityColumn = new QVBoxLayout;
    activityColumn->setSpacing(2);
    m_activityCaption = makeTrovaraLabel(QString(), TrovaraStyle::systemFont(9, QFont::Bold), panel, true);
    m_activityCaption->setAlignment(Qt::AlignRight);
    activityColumn->addWidget(m_activityCaption);
    m_activityText = makeTrovaraLabel(QString(), TrovaraStyle::systemFont(11, QFont::DemiBold), panel, true);
    m_activityText->setAlignment(Qt::AlignRight);
    activityColumn->addWidget(m_activityText);
    speedRow->addLayout(activityColumn);
    details->addLayout(speedRow);

    // The two figures sit side by side, or one above the other when the card is narrow.
    auto *timeRow = new AdaptiveRow(12, 6, panel);
    auto *remainingBox = new QWidget(timeRow);
    auto *remainingColumn = makeColumn(3, remainingBox);
    remainingColumn->addWidget(new SymbolLabel(QStringLiteral("clock"), QStringLiteral("Estimasi Sisa Waktu"),
                                               TrovaraStyle::systemFont(9, QFont::Medium), &secondaryText, panel));
    m_remainingText = makeTrovaraLabel(QString(), rounded(11, QFont::DemiBold), panel, false);
    remainingColumn->addWidget(m_remainingText);
    timeRow->addWidget(remainingBox);
    timeRow->addStretch(1);
    auto *sizeBox = new QWidget(timeRow);
    auto *sizeColumn = makeColumn(3, sizeBox);
    QLabel *sizeCaption = makeTrovaraLabel(QStringLiteral("Ukuran Terupload"), TrovaraStyle::systemFont(9, QFont::Medium), panel, true);
    sizeCaption->setAlignment(Qt::AlignRight);
    sizeColumn->addWidget(sizeCaption);
    m_uploadedSizeText = makeTrovaraLabel(QString(), rounded(11, QFont::DemiBold), panel, false);
    m_uploadedSizeText->setAlignment(Qt::AlignRight);
    sizeColumn->addWidget(m_uploadedSizeText);
    timeRow->addWidget(sizeBox);
    // Side by side, the size figure hugs the right edge. Once it drops below the remaining time it
    // aligns left, so the two read as one column.
    connect(timeRow, &AdaptiveRow::arrangementChanged, this, [sizeCaption, this](bool row) {
        const Qt::Alignment side = row ? Qt::AlignRight : Qt::AlignLeft;
        sizeCaption->setAlignment(side);
        m_uploadedSizeText->setAlignment(side);
    });
    details->addWidget(timeRow);

    m_statusLine = makeTrovaraLabel(QString(), TrovaraStyle::systemFont(10), panel, true);
    m_statusLine->setWordWrap(true);
    // Caps the wrapped text at two lines, so a long status message cannot keep growing the card. A
    // line spacing of 13 gives 13 * 2 + 2 = 28.
    m_statusLine->setMaximumHeight(QFontMetrics(m_statusLine->font()).lineSpacing() * 2 + 2);
    details->addWidget(m_statusLine);
    row->addLayout(details, 1);
    return panel;
}

QWidget *QueueView::buildStatusPanel()
{
    auto *panel = new QWidget;
    m_statusPanel = panel;
    // The status card is 355 wide with a padding of 14 on each side, which leaves 327 for the
    // panel. updateLayoutWidths uses the same figures and lifts the limit when the cards are
    // stacked.
    panel->setFixedWidth(355 - 28);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(makeTrovaraLabel(QStringLiteral("Filter Antrean"), rounded(15, QFont::Bold), panel, false));
    titles->addWidget(makeTrovaraLabel(QStringLiteral("Pilih status untuk menyaring daftar file."), TrovaraStyle::systemFont(10), panel, true));
    column->addLayout(titles);
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    // The order of these rows is a contract: statusCard finds cards by index, and the arrays in
    // refresh run in the same order. A change here has to be made in both places too.
    const struct
    {
        const char *title;
        const char *symbol;
        QColor (*tint)(const QWidget *);
        qreal opacity;
        QueueFilter filter;
    } cards[] = {
        {"Menunggu", "clock", &systemOrange, 0.1, QueueFilter::waiting},
        {"Selesai", "checkmark.circle.fill", &systemGreen, 0.09, QueueFilter::completed},
        {"Gagal", "xmark.octagon.fill", &systemRed, 0.08, QueueFilter::failed},
        {"Duplikat", "doc.on.doc.fill", &systemBlue, 0.08, QueueFilter::duplicate},
    };
    for (int i = 0; i < 4; ++i) {
        const auto &c = cards[i];
        auto *card = new StatusCard(QString::fromUtf8(c.title), QString::fromLatin1(c.symbol), c.tint, c.opacity, panel);
        // Copied by value into the click handler, because the table is local and gone by the time
        // a click arrives.
        const QueueFilter filter = c.filter;
        connect(card, &QAbstractButton::clicked, this, [this, filter] { toggleFilter(filter); });
        // Fills a grid of two by two row by row: index 0 goes to (0, 0), 1 to (0, 1), 2 to (1, 0)
        // and 3 to (1, 1).
        grid->addWidget(card, i / 2, i % 2);
        m_statusCards.append(card);
    }
    column->addLayout(grid);
    return panel;
}

// Builds the row above the list: title with the shown count, search field and filter menu. It sits
// outside the list card, and updateListHeight uses the top of its block as the scroll target.
QWidget *QueueView::buildListHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(makeTrovaraLabel(QStringLiteral("Daftar Antrean"), rounded(16, QFont::Bold), header, false));
    m_shownCountText = makeTrovaraLabel(QString(), TrovaraStyle::systemFont(11), header, true);
    titles->addWidget(m_shownCountText);
    row->addLayout(titles);
    row->addStretch(1);

    auto *searchBox = new RoundedPanel(9, &windowBackground, &quaternary, header);
    searchBox->setFixedHeight(34);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(10, 0, 10, 0);
    searchRow->setSpacing(6);
    auto *glass = new TrovaraSymbolView(QStringLiteral("magnifyingglass"), 13, &secondaryText, searchBox);
    glass->setFixedSize(15, 15);
    searchRow->addWidget(glass);
    m_search = new QLineEdit(searchBox);
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Cari nama file…"));
    // Transparent through the palette: a style sheet would cut the field off from night mode.
    QPalette searchPalette = m_search->palette();
    searchPalette.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(searchPalette);
    m_search->setMinimumWidth(80);
    m_search->setMaximumWidth(220);
    m_search->setFixedWidth(160);
    searchRow->addWidget(m_search);
    m_searchClear = new SymbolButton(QStringLiteral("xmark.circle.fill"), 13, &secondaryText, searchBox);
    m_searchClear->setToolTip(QStringLiteral("Kosongkan pencarian"));
    m_searchClear->hide();
    searchRow->addWidget(m_searchClear);
    // Typing, the clear button and setSearchText all arrive here, so the model's search text
    // cannot drift from what the field shows.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_searchClear->setVisible(!text.isEmpty());
        m_model->setSearchText(text);
    });
    connect(m_searchClear, &QAbstractButton::clicked, this, [this] { m_search->clear(); });
    row->addWidget(searchBox);

    auto *filterBox = new RoundedPanel(9, &windowBackground, &quaternary, header);
    filterBox->setFixedSize(36, 34);
    auto *filterLayout = new QVBoxLayout(filterBox);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    m_filterButton = new SymbolButton(QStringLiteral("line.3.horizontal.decrease.circle"), 18, &primaryText, filterBox);
    filterLayout->addWidget(m_filterButton, 0, Qt::AlignCenter);
    connect(m_filterButton, &QAbstractButton::clicked, this, [this] {
        // Popped up rather than run in a loop of its own, so the screen can be replaced meanwhile.
        auto *menu = new QMenu(this);
        // A new menu is made for each click, with the tick at the current filter; without this
        // attribute the closed ones would pile up as children of the view.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const QueueFilter f : allCases<QueueFilter>()) {
            QAction *action = menu->addAction(title(f));
            if (f == m_model->filter())
                action->setIcon(QIcon(TrovaraStyle::symbol(QStringLiteral("checkmark"), primaryText(this), 14)));
            connect(action, &QAction::triggered, this, [this, f] { setFilter(f); });
        }
        // The button's lower left corner in screen coordinates, so the menu opens directly beneath
        // it.
        menu->popup(m_filterButton->mapToGlobal(QPoint(0, m_filterButton->height())));
    });
    row->addWidget(filterBox);
    return header;
}

// Builds a stack of two pages, the list card and the empty state, and refresh chooses between
// them. The order inside matters: the delegate has to exist before the column header, which asks
// it for the wide flag at once.
QWidget *QueueView::buildList()
{
    m_listStack = new QStackedWidget;
    m_listStack->setMinimumHeight(250);

    auto *listContent = new QWidget;
    auto *column = new QVBoxLayout(listContent);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_list = new LazyListView(listContent);
    m_list->setFrameShape(QFrame::NoFrame);
    // The view's own selection is off because ticks are kept in the model by item id. The current
    // row still exists and is what handleListKey works on.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Arrow keys move the current row; Space ticks it, Return retries it, Delete removes it.
    m_list->setFocusPolicy(Qt::TabFocus);
    m_list->setMouseTracking(true);
    // The rows lie on the card, not on a field of their own; no style sheet, or night mode is lost.
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    // The list itself is watched for key presses, its viewport for resizes; eventFilter tells the
    // two apart.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    m_delegate = new QueueItemDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_model);
    // Rows grow with their messages: each item's height is kept until the item changes.
    m_list->setRowIdentity([model = m_model](int row) {
        return LazyListView::RowIdentity{model->queueIndexAt(row), model->revisionAt(row)};
    });
    // A long list comes in pieces: the view makes room for all of it before the first.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, m_list,
            [list = m_list, model = m_model] { list->reserveRows(model->rowCapacity()); });
    m_columnHeader = new QueueColumnHeader(m_model, m_delegate, m_list, listContent);
    // Gives the header its first height; later calls come only when updateLayoutWidths flips the
    // wide flag.
    static_cast<QueueColumnHeader *>(m_columnHeader)->relayout();
    column->addWidget(m_columnHeader);
    column->addWidget(m_list, 1);
    column->addWidget(new Divider(0, listContent));

    auto *bottom = new QWidget(listContent);
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(20, 20, 20, 20);
    bottomRow->setSpacing(10);
    m_selectAll = new QCheckBox(QStringLiteral("Pilih Semua"), bottom);
    // Connected to clicked and not toggled: refreshSelection calls setChecked, which sends no
    // clicked, so showing the model's state never writes back to the model.
    connect(m_selectAll, &QCheckBox::clicked, this, [this](bool on) { m_model->setAllShownSelected(on); });
    bottomRow->addWidget(m_selectAll);
    bottomRow->addStretch(1);
    m_selectedFailedText = makeTrovaraLabel(QString(), TrovaraStyle::body(), bottom, true);
    bottomRow->addWidget(m_selectedFailedText);
    m_retrySelected = new TrovaraButton(QStringLiteral("Upload Ulang yang Dipilih"), QStringLiteral("arrow.clockwise"),
                                        TrovaraButton::Kind::Prominent, bottom);
    connect(m_retrySelected, &QAbstractButton::clicked, this, &QueueView::retrySelectedFailed);
    bottomRow->addWidget(m_retrySelected);
    column->addWidget(bottom);

    m_listCard = withMargins(new TrovaraSectionCard(listContent, 0), 24, 10, 24, 10);
    m_listStack->addWidget(m_listCard);
    m_emptyState = new QueueEmptyStateView;
    m_listStack->addWidget(m_emptyState);

    // The new state is worked out from the model's current ticks, the same way as for the Space
    // key, so the delegate only has to report which item was hit.
    connect(m_delegate, &QueueItemDelegate::selectionToggled, this,
            [this](const QUuid &id) { m_model->setSelected(id, !m_model->selectedIDs().contains(id)); });
    connect(m_delegate, &QueueItemDelegate::retryRequested, this, &QueueView::retryItem);
    connect(m_delegate, &QueueItemDelegate::removeRequested, this, &QueueView::removeItem);
    return m_listStack;
}

// Without a store this is a default snapshot, which lets refresh run the same code in both cases.
QueueFigures::Snapshot QueueView::snapshot() const
{
    if (m_uploadStore)
        return QueueFigures::Snapshot::of(*m_uploadStore, m_tally);
    return {};
}

QAbstractItemView *QueueView::listView() const
{
    return m_list;
}

QueueFilter QueueView::filter() const
{
    return m_model->filter();
}

// refresh is called directly, so the highlighted card, the count line and the tooltip follow even
// if the rows shown stay the same.
void QueueView::setFilter(QueueFilter filter)
{
    m_model->setFilter(filter);
    refresh();
}

// Choosing the active filter again returns to all: with failed active, a click on the failed card
// shows everything, while a click on the completed card switches to completed.
void QueueView::toggleFilter(QueueFilter filter)
{
    setFilter(m_model->filter() == filter ? QueueFilter::all : filter);
}

QString QueueView::searchText() const
{
    return m_model->searchText();
}

// Goes through the field, whose textChanged handler passes the text on to the model and shows the
// clear button. Text equal to the current one sends no signal and changes nothing.
void QueueView::setSearchText(const QString &text)
{
    m_search->setText(text);
}

// The indexes follow the order of the table in buildStatusPanel. The all filter has no card and
// gives null, so callers must be ready for that.
QAbstractButton *QueueView::statusCard(QueueFilter filter) const
{
    switch (filter) {
    case QueueFilter::waiting: return m_statusCards.value(0);
    case QueueFilter::completed: return m_statusCards.value(1);
    case QueueFilter::failed: return m_statusCards.value(2);
    case QueueFilter::duplicate: return m_statusCards.value(3);
    case QueueFilter::all: return nullptr;
    }
    return nullptr;
}

// Reports the page refresh last chosen: false means the empty state is up, and updateListHeight
// then keeps to its lower limit.
bool QueueView::listShown() const
{
    return m_listStack->currentWidget() == m_listCard;
}

// Limits refresh to about one run per 100 ms. If the last one was 250 ms ago it runs at once; if
// it was 30 ms ago the timer is set to the remaining 70, and changes arriving until then are
// covered by that single run.
void QueueView::scheduleRefresh()
{
    // A folder of 100,000 files reaches the screen as tens of thousands of changes: redrawing the
    // figures (and the cards behind them) for each would keep the interface busy for minutes.
    constexpr qint64 kInterval = 100;
    if (m_refreshTimer.isActive())
        return;
    // A clock that was never started counts as a full interval, so a first call would not be held
    // back.
    const qint64 since = m_sinceRefresh.isValid() ? m_sinceRefresh.elapsed() : kInterval;
    if (since >= kInterval)
        refresh();
    else
        m_refreshTimer.start(int(kInterval - since));
}

// Writes the whole screen from one snapshot, so the figures agree with each other. It may be
// called at any time and sets each value outright, with nothing carried over from the previous
// pass but the remembered header count.
void QueueView::refresh()
{
    using namespace QueueFigures;
    // This pass shows everything a waiting timer would have shown, so that timer is dropped. The
    // clock restarts here, which makes scheduleRefresh measure from direct calls too.
    m_refreshTimer.stop();
    m_sinceRefresh.start();
    const Snapshot s = snapshot();
    const QueueTotals &totals = s.totals;
    const int pending = totals.count(UploadStatus::pending);
    const int failed = totals.count(UploadStatus::failed);
    const int duplicate = totals.count(UploadStatus::duplicate);
    const int uploading = totals.count(UploadStatus::uploading);
    const int completed = totals.count(UploadStatus::completed);
    // The waiting card and the buttons use different counts: the card shows waitingCount, while
    // the start button goes by pending alone.
    const int waiting = waitingCount(totals);
    const double progress = queueProgress(s);
    const int pct = percent(progress);
    const int total = queueTotalCount(s);
    // Concerns the whole queue, not the rows shown: a filter without matches leaves this false,
    // and the empty page then words its hint differently.
    const bool empty = totals.total() == 0;

    m_title->subtitleLabel()->setText(headerSubtitle(s));

    // The caption announces what startQueuedUpload will do. With 2 pending and 3 failed it offers
    // a start; with 0 pending and 3 failed it offers the retry; with neither it reads as a start
    // but is disabled below.
    if (s.isUploading) {
        m_startButton->setText(QStringLiteral("Upload berjalan…"));
        m_startButton->setSymbol(QStringLiteral("arrow.up.circle.fill"));
    } else if (pending > 0 || failed < 1) {
        m_startButton->setText(QStringLiteral("Mulai Upload"));
        m_startButton->setSymbol(QStringLiteral("play.fill"));
    } else {
        m_startButton->setText(QStringLiteral("Upload Ulang Gagal"));
        m_startButton->setSymbol(QStringLiteral("play.fill"));
    }
    m_startButton->setEnabled(!s.isUploading && !(pending == 0 && failed == 0));
    const QString question = m_uploadStore ? m_uploadStore->recordsQuestion() : QString();
    m_questionText->setText(question);
    m_questionCard->setVisible(!question.isEmpty());
    m_stopButton->setVisible(s.isUploading);
    // Clearing is offered only for a queue with items that is not being read, prepared or uploaded
    // at the moment.
    m_clearButton->setEnabled(!empty && !s.isUploading && !s.isDiscoveringFiles && !s.isPreparingUpload);

    m_ring->set(progress, pct, completed);
    m_percentText->setText(QString::number(pct) + QLatin1Char('%'));
    m_uploadedCountText->setText(QStringLiteral("%1 dari %2 file terupload").arg(completed).arg(total));
    m_progressBar->setValue(progress);
    m_speedText->setText(uploadSpeedText(s.uploadSpeedMbps));
    m_activityCaption->setText(s.isUploading ? QStringLiteral("UPLOAD AKTIF") : QStringLiteral("STATUS"));
    // Starts from the label's present palette and replaces a single role, so its other colours
    // stay as they are.
    QPalette captionPalette = m_activityCaption->palette();
    captionPalette.setColor(QPalette::PlaceholderText, s.isUploading ? systemGreen(this) : QColor(142, 142, 147));
    m_activityCaption->setPalette(captionPalette);
    // An upload takes precedence: files still being read during one do not replace the number of
    // active uploads.
    m_activityText->setText(s.isUploading          ? QString::number(uploading) + QStringLiteral(" aktif")
                  : s.isDiscoveringFiles ? QStringLiteral("Membaca file")
                                         : QStringLiteral("Siap"));
    m_remainingText->setText(remainingTimeText(s));
    m_uploadedSizeText->setText(QueueFigures::uploadedSizeText(totals));
    m_statusLine->setText(queueStatusLine(s));

    // Both arrays run in the order in which buildStatusPanel appended its cards; index i has to
    // mean the same status in all three.
    const int counts[] = {waiting, completed, failed, duplicate};
    const QueueFilter filters[] = {QueueFilter::waiting, QueueFilter::completed, QueueFilter::failed, QueueFilter::duplicate};
    for (int i = 0; i < 4; ++i) {
        auto *card = static_cast<StatusCard *>(m_statusCards.at(i));
        card->setCount(counts[i]);
        card->setSelected(m_model->filter() == filters[i]);
    }

    const int shown = m_model->rowCount();
    // The compact header shows the count too.
    if (shown != m_headerCount) {
        m_headerCount = shown;
        m_columnHeader->update();
    }
    QString countLine = QString::number(shown) + QStringLiteral(" file ditampilkan");
    if (m_model->filter() != QueueFilter::all)
        countLine += QStringLiteral(" • ") + title(m_model->filter());
    m_shownCountText->setText(countLine);
    m_filterButton->setToolTip(QStringLiteral("Filter status: ") + title(m_model->filter()));

    if (shown > 0) {
        m_listStack->setCurrentWidget(m_listCard);
    } else {
        QString emptyTitle = QStringLiteral("Antrean Kosong");
        QString symbol = QStringLiteral("tray");
        // The title follows the filter and the hint follows the queue. With five files, none of
        // them failed, the failed filter gives the title about no failed uploads together with the
        // advice to change filter or search.
        if (m_model->filter() == QueueFilter::failed) {
            emptyTitle = QStringLiteral("Tidak Ada Upload Gagal");
            symbol = QStringLiteral("checkmark.circle");
        } else if (m_model->filter() == QueueFilter::duplicate) {
            emptyTitle = QStringLiteral("Tidak Ada Duplikat");
            symbol = QStringLiteral("doc.on.doc");
        }
        m_emptyState->set(emptyTitle, symbol,
                          empty ? QStringLiteral("Tambahkan foto atau video pada menu Upload.")
                                : QStringLiteral("Tidak ada file yang cocok. Ubah filter atau pencarian."));
        m_listStack->setCurrentWidget(m_emptyState);
    }
    // Has to come after the page is chosen, because updateListHeight asks listShown.
    updateListHeight();
    refreshSelection();
}

// Kept apart from refresh so that a tick, which changes no upload figures, updates only the bottom
// row and the header. The retry button counts failed items among the ticked ones; other ticks do
// not enable it.
void QueueView::refreshSelection()
{
    const int failedSelected = int(m_model->selectedFailedIDs().size());
    m_selectedFailedText->setText(QString::number(failedSelected) + QStringLiteral(" file gagal dipilih"));
    m_retrySelected->setEnabled(failedSelected > 0);
    const bool all = m_model->allShownSelected();
    m_selectAll->setChecked(all);
    // The header paints the same tick by itself, so it needs a repaint, but only when the answer
    // has flipped.
    if (all != m_headerAllSelected) {
        m_headerAllSelected = all;
        m_columnHeader->update();
    }
}

void QueueView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayoutWidths();
}

// Handles three cases: a page viewport resize, a key on the list and a list viewport resize. Only
// a key that was used is swallowed; the resizes go on to their widgets.
bool QueueView::eventFilter(QObject *watched, QEvent *event)
{
    // Filters are installed while the page is still being built.
    if (m_pageScroll && watched == m_pageScroll->viewport() && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &QueueView::updateListHeight, Qt::QueuedConnection);
    if (watched == m_list && event->type() == QEvent::KeyPress && handleListKey(static_cast<QKeyEvent *>(event)))
        return true;
    // Filters are on before the delegate is created, hence the test. The delegate needs the width
    // because compact rows wrap their messages to it.
    if (m_delegate && watched == m_list->viewport() && event->type() == QEvent::Resize)
        m_delegate->setRowWidth(static_cast<QResizeEvent *>(event)->size().width());
    return QWidget::eventFilter(watched, event);
}

// Returns true when the key is consumed. Without a current row, or for other keys such as the
// arrows, it returns false and the list view handles them itself.
bool QueueView::handleListKey(QKeyEvent *event)
{
    const QModelIndex current = m_list->currentIndex();
    if (!current.isValid())
        return false;
    const UploadItem &item = m_model->itemAt(current.row());
    // Copied because item is a reference into the model's data, and retrying or removing can
    // change what it refers to.
    const QUuid id = item.id;
    switch (event->key()) {
    case Qt::Key_Space:
        m_model->setSelected(id, !m_model->selectedIDs().contains(id));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The key is consumed even when the item has not failed, so Return on any other row does
        // nothing at all.
        if (item.status == UploadStatus::failed)
            retryItem(id);
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // Items being prepared or uploaded are left alone; the key is still consumed.
        if (item.status != UploadStatus::preparing && item.status != UploadStatus::uploading)
            removeItem(id);
        return true;
    default:
        return false;
    }
}

void QueueView::updateListHeight()
{
    // The list takes the height the page leaves it. When that is less than two rows' worth, the
    // page scrolls instead, so far that the list (with its header) fills the window: the list
    // never sits as a sliver under the page's own scrolling.
    int minimum = 250;
    if (listShown()) {
        const QWidget *viewport = m_pageScroll->viewport();
        // The visible height left below the blocks above the list, taken from where the list stack
        // lies now.
        const int rest = viewport->height() - m_listStack->geometry().top();
        const int comfortable = m_delegate->isWide() ? 330 : 520;
        if (rest < comfortable) {
            // The page scrolls by its minimum height less the window's; wrapped texts above can
            // ask more than the blocks take, so that height is asked, not summed.
            const QWidget *page = m_pageScroll->widget();
            int pageHeight = page->minimumSizeHint().height();
            if (page->hasHeightForWidth())
                pageHeight = std::max(pageHeight, page->heightForWidth(viewport->width()));
            // pageHeight already includes the list's present minimum. Taking it off leaves what
            // lies above, so the result does not grow from one call to the next.
            const int aboveList = pageHeight - m_listStack->minimumHeight();
            // Example: viewport 700, blocks above 550, list header at 480. The minimum becomes 700
            // + 480 - 550 = 630 and the page 1180 high, so it scrolls by 480, which brings the
            // list header exactly to the top of the window.
            minimum = std::max(minimum, viewport->height() + m_listHeaderBlock->y() - aboveList);
        }
    }
    // Setting a minimum triggers a new layout, so an unchanged value is not written again.
    if (m_listStack->minimumHeight() != minimum)
        m_listStack->setMinimumHeight(minimum);
}

void QueueView::updateLayoutWidths()
{
    // The two overview cards side by side when the progress card (390 wide, or what its figures
    // need in this font) and the status card fit.
    const int available = width() - 40;
    const int progressWidth = std::max(390, m_progressCard->minimumSizeHint().width());
    const QMargins cardMargins = m_statusCardBox->layout()->contentsMargins();
    // Built from the panel's width and the card's real margins. If those add up to 52, the card
    // takes 327 + 52 = 379, and beside a progress card of 390 with the gap of 12 it needs 781, so
    // the view must be at least 821 wide.
    const int statusWidth = 355 - 28 + cardMargins.left() + cardMargins.right();
    const bool wideOverview = available >= progressWidth + 12 + statusWidth;
    m_overviewLayout->setDirection(wideOverview ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_statusCardBox->setMaximumWidth(wideOverview ? 355 + 24 : QWIDGETSIZE_MAX);
    // Stacked, the status card spans the page like the progress card above it.
    m_statusPanel->setMinimumWidth(wideOverview ? 355 - 28 : 0);
    m_statusPanel->setMaximumWidth(wideOverview ? 355 - 28 : QWIDGETSIZE_MAX);
    // The list area is the page less its margins.
    const bool wideList = width() - 48 >= QueueItemDelegate::wideLayoutMinimumWidth;
    // Everything below is costly for a long list, so it runs only when the form really flips. The
    // delegate comes first, since the header's relayout and the new row heights both ask it for
    // the form.
    if (wideList != m_delegate->isWide()) {
        m_delegate->setWide(wideList);
        static_cast<QueueColumnHeader *>(m_columnHeader)->relayout();
        // Compact cards wrap their messages to the list's width, wide rows to a fixed column.
        m_list->setHeightsFollowWidth(!wideList);
        m_list->remeasureAll();
    }
}

// Starts the queued files with the settings of the last upload. Each missing requirement ends the
// attempt: a running upload stops it silently, a missing configuration or token posts the request
// to open the upload page, and a missing watermark picture leaves a status message.
void QueueView::startQueuedUpload()
{
    UploadStore *store = m_uploadStore;
    if (!store || store->isUploading())
        return;
    // With nothing pending the button stands for a retry of the failed items, or for nothing if
    // there are none; the same rule sets its caption in refresh.
    if (store->pendingCount() == 0) {
        if (store->failedCount() >= 1)
            store->requestRetryFailed();
        return;
    }
    const auto &config = store->lastUploadConfiguration();
    if (!config) {
        NotificationHub::shared().post(Notifications::openUpload);
        return;
    }
    const std::optional<QString> token = m_sessionStore ? m_sessionStore->userAccessToken() : std::nullopt;
    // A token of blanks only counts as no token, so it leads to the upload page as well.
    if (!token || token->trimmed().isEmpty()) {
        NotificationHub::shared().post(Notifications::openUpload);
        return;
    }
    const TrovaraWatermarkSettings &watermark = m_watermarkManager->settings();
    // Checked for photos only, so a missing picture does not hold back an upload of another media
    // kind.
    if (config->mediaKind == QJMediaKind::photo && watermark.enabled && watermark.lacksPNG()) {
        store->setStatusMessage(TrovaraWatermarkSettings::missingPNGMessage);
        return;
    }
    std::optional<QString> currencyID;
    // m_sessionStore needs no test of its own here: the token above can only have come from it.
    // Without a current session the currency stays unset.
    if (m_sessionStore->currentSession())
        currencyID = m_sessionStore->currentSession()->account.currencyID;
    // Look and watermark are read at the moment of starting, so changes made since the last upload
    // apply to this run, while the rest comes from the remembered configuration.
    const ActiveLook look = ActiveLook::of(m_lutManager);
    const UploadGrading grading{look.lutURL, look.lutData, look.developSettings};
    store->startUpload(std::nullopt, UploadRunOptions::fromRetry(*config, *token, currencyID, grading,
                                                                 m_watermarkManager->settings()));
}

// The answer to the question card. The store is told first; if it is not uploading after that, a
// run is started with the usual checks, otherwise the running one is left to carry on.
void QueueView::goOnWithUnrecognised()
{
    UploadStore *store = m_uploadStore;
    if (!store)
        return;
    store->uploadUnrecognisedAgain();
    if (!store->isUploading())
        startQueuedUpload();
}

// Shared by the row's button and the Return key. The tick is taken off so that the item does not
// stay counted among the failed ones selected.
void QueueView::retryItem(const QUuid &id)
{
    if (m_uploadStore)
        m_uploadStore->requestRetry(id);
    m_model->setSelected(id, false);
}

void QueueView::removeItem(const QUuid &id)
{
    // Unticked before the removal, so the selection does not keep the id of an item that is no
    // longer queued.
    m_model->setSelected(id, false);
    if (!m_uploadStore)
        return;
    if (const UploadItem *item = m_uploadStore->queue().find(id)) {
        // find gives a pointer to the queue's own entry. The copy keeps the argument intact while
        // remove takes that entry out.
        const UploadItem copy = *item;
        m_uploadStore->remove(copy);
    }
}

// The ids are fetched once before the loop, because a retry can change an item's status and with
// it the set of failed ones. Afterwards all ticks go, including those on items that had not
// failed.
void QueueView::retrySelectedFailed()
{
    const QSet<QUuid> ids = m_model->selectedFailedIDs();
    if (m_uploadStore) {
        for (const QUuid &id : ids)
            m_uploadStore->requestRetry(id);
    }
    m_model->clearSelection();
}

void QueueView::presentClearConfirmation()
{
    // One question at a time: a second click while the box is up does not open another.
    if (m_confirmation)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Bersihkan antrean?"),
                                QStringLiteral("Bersihkan antrean?"), QMessageBox::NoButton, this);
    box->setInformativeText(QStringLiteral("File yang sudah selesai, gagal, atau duplikat akan dipindahkan ke aktivitas "
                                           "Dashboard. File yang sedang diproses tidak dapat dibersihkan."));
    QPushButton *clear = box->addButton(QStringLiteral("Bersihkan Semua File"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Batal"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    makeRoomForTitle(*box);
    connect(clear, &QAbstractButton::clicked, this, &QueueView::clearAll);
    m_confirmation = box;
    // open returns at once and leaves the event loop to the application, so uploads and refreshes
    // go on behind the box. The work is done by the clicked connection, and the cancel button
    // needs none.
    box->open();
}

// Also drops ticks, filter and search, so files added next are not hidden by a leftover choice.
// The search is cleared through its field, which passes the empty text on to the model.
void QueueView::clearAll()
{
    if (m_uploadStore)
        m_uploadStore->clearAll();
    m_model->clearSelection();
    setFilter(QueueFilter::all);
    m_search->clear();
}

} // namespace trovara
