#include "gui/shell/dashboard_view.h"

#include "core/common/notification_hub.h"
#include "core/common/storage_notices.h"
#include "core/hires/hi_res_monitor_store.h"
#include "core/session/session_store.h"
#include "core/upload/upload_store.h"
#include "gui/design/appearance_settings.h"
#include "gui/design/divider.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_sidebar_brand_view.h"
#include "gui/login/lumora_web_login_view_controller.h"
#include "gui/shell/dashboard_account_card.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <limits>

namespace trovara {

namespace {

using namespace TrovaraColors;

// The sidebar's frosted column with its divider to the detail area.
class SidebarPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), regularMaterial(this));
        p.fillRect(QRect(width() - 1, 0, 1, height()), quaternary(this));
    }
};

// Calls `resized` whenever the widget's size changes.
template<typename Base>
class Resizing : public Base
{
public:
    explicit Resizing(std::function<void()> resized, QWidget *parent = nullptr)
        : Base(parent)
        , m_resized(std::move(resized))
    {
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        Base::resizeEvent(event);
        m_resized();
    }

private:
    std::function<void()> m_resized;
};

constexpr int kListPadding = 12;
// The air above the entries (the brand mark's padding, scrolled under in a short window) and
// below them (room for the chosen entry's shadow).
constexpr int kListTop = 18 + 4;
constexpr int kListBottom = 8;

} // namespace

// ---- the route table seen from the sidebar

const QStringList &DashboardView::menu()
{
    static const QStringList entries = [] {
        QStringList list;
        for (const DashboardRoute &route : dashboardRoutes())
            list.append(route.entry);
        return list;
    }();
    return entries;
}

QString DashboardView::screenKey(const QString &entry)
{
    const DashboardRoute *route = routeForEntry(entry);
    return route ? route->key : entry;
}

QString DashboardView::displayName(const QString &entry)
{
    const DashboardRoute *route = routeForEntry(entry);
    return route ? route->title : entry;
}

QString DashboardView::icon(const QString &entryOrKey)
{
    const DashboardRoute *route = routeForEntry(entryOrKey);
    if (!route)
        route = routeForKey(entryOrKey);
    return route ? route->icon : QStringLiteral("circle");
}

QString DashboardView::hiResBadgeText(int requestCount)
{
    if (requestCount < 1)
        return {};
    return requestCount < 100 ? QString::number(requestCount) : QStringLiteral("99+");
}

// ---- the view

DashboardView::DashboardView(SessionStore *sessionStore, UploadStore *uploadStore, LUTManager *lutManager,
                             WatermarkManager *watermarkManager, CameraTetherService *cameraTetherService,
                             QWidget *parent)
    : DashboardView(DashboardServices{sessionStore, uploadStore, lutManager, watermarkManager, cameraTetherService}, parent)
{
}

DashboardView::DashboardView(DashboardServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_sessionStore(services.sessionStore)
    , m_hiResMonitor(HiResMonitorStore::shared())
{
    // The window's own minimum (900 × 650) holds: screens shrink, wrap or scroll to fit it.
    setMinimumSize(900, 650);
    m_services.applyNightMode = [this](bool on) { setNightMode(on); };
    m_nightMode = AppearanceSettings::nightMode.value();
    applyNightMode();
    setAutoFillBackground(false);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar());
    auto *detail = new QWidget(this);
    m_detailLayout = new QVBoxLayout(detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);
    m_storageNotice = new SymbolLabel(QStringLiteral("exclamationmark.triangle"), QString(), TrovaraStyle::subheadline(),
                                      &systemRed, detail);
    m_storageNotice->label()->setWordWrap(true);
    m_storageNotice->setContentsMargins(24, 12, 24, 4);
    m_detailLayout->addWidget(m_storageNotice);
    refreshStorageNotice();
    connect(&StorageNotices::shared(), &StorageNotices::changed, this, &DashboardView::refreshStorageNotice);
    row->addWidget(detail, 1);
    select(m_selection);

    connect(&NotificationHub::shared(), &NotificationHub::posted, this,
            [this](const QString &name, const QVariant &, const QVariantMap &) { onNotification(name); });
    if (services.uploadStore) {
        connect(services.uploadStore, &UploadStore::retryRequestedChanged, this, [this](bool requested) {
            if (requested)
                select(QStringLiteral("Upload Foto"));
        });
    }
    connect(&m_hiResMonitor, &HiResMonitorStore::changed, this, &DashboardView::refreshBadge);
    refreshBadge();
}

DashboardView::~DashboardView() = default;

QWidget *DashboardView::buildSidebar()
{
    auto *sidebar = new SidebarPanel(this);
    sidebar->setFixedWidth(245);
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 18, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TrovaraSidebarBrandView(false, sidebar), 0, Qt::AlignHCenter);

    m_sidebarScroll = new Resizing<QScrollArea>([this] { fitSidebarList(); }, sidebar);
    m_sidebarScroll->setFrameShape(QFrame::NoFrame);
    m_sidebarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // In a short window the last entries lie below the edge: the bar says there is more.
    m_sidebarScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_sidebarScroll->setWidgetResizable(true);
    auto *list = new Resizing<QWidget>([this] { fitSidebarList(); });
    m_sidebarItems = new QVBoxLayout(list);
    auto *items = m_sidebarItems;
    items->setContentsMargins(kListPadding, kListTop, kListPadding, kListBottom);
    items->setSpacing(5);
    for (const DashboardRoute &route : dashboardRoutes()) {
        auto *item = new DashboardSidebarItem(route.entry, route.icon, route.title, list);
        const QString entry = route.entry;
        connect(item, &QAbstractButton::clicked, this, [this, entry] { handleSidebarSelection(entry); });
        items->addWidget(item);
        m_items.append(item);
    }
    items->addStretch(1);
    m_sidebarScroll->setWidget(list);
    // The list lies on the sidebar's material, not on a field of its own. No style sheet: one
    // would cut the list off from the window's palette, and with it from night mode.
    m_sidebarScroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    column->addWidget(m_sidebarScroll, 1);
    column->addSpacing(12);

    auto *divider = new QHBoxLayout;
    divider->setContentsMargins(18, 0, 18, 0);
    divider->addWidget(new Divider(0, sidebar));
    column->addLayout(divider);
    column->addSpacing(12);

    auto *card = new QHBoxLayout;
    card->setContentsMargins(12, 0, 12, 14);
    m_accountCard = new DashboardAccountCard(m_services.sessionStore, sidebar);
    card->addWidget(m_accountCard);
    column->addLayout(card);
    return sidebar;
}

QAbstractButton *DashboardView::accountButton() const
{
    return m_accountCard->actionButton();
}

QLabel *DashboardView::accountNameLabel() const
{
    return m_accountCard->nameLabel();
}

QLabel *DashboardView::accountStatusLabel() const
{
    return m_accountCard->statusLabel();
}

QWidget *DashboardView::accountAvatar() const
{
    return m_accountCard->avatar();
}

void DashboardView::refreshBadge()
{
    const int count = m_hiResMonitor.requestCount();
    if (DashboardSidebarItem *item = sidebarItem(QStringLiteral("Hi-Res Otomatis")))
        item->setBadge(hiResBadgeText(count),
                       count >= 1 ? QString::number(count) + QStringLiteral(" permintaan Hi-Res belum selesai") : QString());
    fitSidebarList();
}

void DashboardView::fitSidebarList()
{
    if (!m_sidebarItems)
        return;
    // The list scrolls only when an entry would be cut: before that, it gives up the air above
    // and below the entries.
    int entries = -m_sidebarItems->spacing();
    for (const DashboardSidebarItem *item : std::as_const(m_items))
        entries += item->minimumHeight() + m_sidebarItems->spacing();
    const int room = m_sidebarScroll->maximumViewportSize().height() - entries;
    const int air = kListTop + kListBottom;
    const int top = room < 0 || room >= air ? kListTop : room * kListTop / air;
    const int bottom = room < 0 || room >= air ? kListBottom : room - top;
    // The scroll bar, when the list needs one, lies in the list's right padding, as an overlaid
    // one would: the entries keep their width and nothing can be scrolled sideways.
    const int bar = m_sidebarScroll->width() - m_sidebarScroll->viewport()->width();
    const QMargins margins(kListPadding, top, std::max(0, kListPadding - bar), bottom);
    if (m_sidebarItems->contentsMargins() != margins) {
        m_sidebarItems->setContentsMargins(margins);
        m_sidebarItems->activate();
    }
    int size = std::numeric_limits<int>::max();
    for (const DashboardSidebarItem *item : std::as_const(m_items))
        size = std::min(size, item->fittingLabelPixelSize());
    for (DashboardSidebarItem *item : std::as_const(m_items))
        item->setLabelPixelSize(size);
}

DashboardSidebarItem *DashboardView::sidebarItem(const QString &entry) const
{
    for (DashboardSidebarItem *item : m_items) {
        if (item->entry() == entry)
            return item;
    }
    return nullptr;
}

void DashboardView::handleSidebarSelection(const QString &entry)
{
    const DashboardRoute *route = routeForEntry(entry);
    if (route && !route->needsSession) {
        select(route->key);
    } else if (m_sessionStore && m_sessionStore->isLoggedIn()) {
        select(route ? route->key : entry);
    } else {
        NotificationHub::shared().post(Notifications::openLogin, {}, {{QStringLiteral("identifier"), QString()}});
    }
}

void DashboardView::select(const QString &key)
{
    const bool rebuild = key != m_selection || !m_screen;
    m_selection = key;
    for (DashboardSidebarItem *item : m_items)
        item->setSelected(screenKey(item->entry()) == key);
    refreshStorageNotice();
    // Once laid out: before that the list has no height to scroll in.
    if (isVisible())
        QMetaObject::invokeMethod(this, &DashboardView::revealSelectedItem, Qt::QueuedConnection);
    if (!rebuild)
        return;
    // The screen being replaced may be the one whose handler asked for this switch (a retry in
    // the queue, a start on the upload screen): it leaves the window now and is deleted only once
    // its handler has returned.
    if (m_screen) {
        m_screen->hide();
        m_detailLayout->removeWidget(m_screen);
        m_screen->deleteLater();
    }
    const DashboardRoute *route = routeForKey(key);
    if (!route)
        route = &dashboardRoutes().front();
    m_screen = route->build(m_services);
    m_detailLayout->addWidget(m_screen);
}

void DashboardView::refreshStorageNotice()
{
    if (!m_storageNotice)
        return;
    QStringList notices;
    if (const QString failure = StorageNotices::shared().message(); !failure.isEmpty())
        notices.append(failure);
    // The queue screen asks about held uploads itself, with the answers beside the question.
    if (const QString hold = StorageNotices::shared().holdMessage(); !hold.isEmpty() && m_selection != QStringLiteral("Antrean"))
        notices.append(hold);
    const QString message = notices.join(QLatin1Char('\n'));
    m_storageNotice->setText(message);
    m_storageNotice->setVisible(!message.isEmpty());
}

void DashboardView::revealSelectedItem()
{
    // The list scrolls when the window is short; the chosen entry stays in view, shadow and all.
    for (DashboardSidebarItem *item : std::as_const(m_items)) {
        if (item->isSelected())
            m_sidebarScroll->ensureWidgetVisible(item, 0, 10);
    }
}

void DashboardView::onNotification(const QString &name)
{
    if (name == Notifications::openQueue) {
        select(QStringLiteral("Antrean"));
    } else if (name == Notifications::openUpload) {
        handleSidebarSelection(QStringLiteral("Upload Foto"));
    } else if (name == Notifications::openLogin || name == Notifications::startWebLogin) {
        showWebLogin();
    } else if (name == Notifications::addAccount) {
        if (!m_sessionStore || m_sessionStore->isLoading() || m_sessionStore->hasReachedLumoraAccountLimit())
            return;
        addAccountTask(QPointer(this));
    }
}

QCoro::Task<> DashboardView::addAccountTask(QPointer<DashboardView> self)
{
    co_await LumoraWebLoginViewController::clearWebSessionData();
    if (!self)
        co_return;
    self->m_showTrovaraLogin = false;
    self->setShowLumoraWebLogin(true);
}

void DashboardView::showWebLogin()
{
    m_showTrovaraLogin = false;
    setShowLumoraWebLogin(true);
}

void DashboardView::setShowLumoraWebLogin(bool show)
{
    if (show == m_showLumoraWebLogin)
        return;
    m_showLumoraWebLogin = show;
    if (show) {
        m_overlay = new TrovaraWebLoginLockOverlay(m_sessionStore, [self = QPointer(this)] {
            if (self)
                self->setShowLumoraWebLogin(false);
        }, this);
        m_overlay->setGeometry(rect());
        m_overlay->show();
        m_overlay->raise();
        return;
    }
    if (m_overlay) {
        m_overlay->hide();
        m_overlay->deleteLater();
        m_overlay = nullptr;
    }
}

void DashboardView::setNightMode(bool on)
{
    m_nightMode = on;
    AppearanceSettings::nightMode.set(on);
    applyNightMode();
    update();
}

void DashboardView::applyNightMode()
{
    const QPalette palette = TrovaraStyle::palette(m_nightMode);
    setPalette(palette);
    // Windows of their own (the update window, confirmations, menus, file choosers) follow too.
    QApplication::setPalette(palette);
}

void DashboardView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    TrovaraPageBackground::paintWash(p, rect(), this, 0.03);
}

void DashboardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_overlay)
        m_overlay->setGeometry(rect());
    QMetaObject::invokeMethod(this, &DashboardView::revealSelectedItem, Qt::QueuedConnection);
}

} // namespace trovara
