#include "gui/shell/dashboard_view.h"

#include "core/camera/camera_tether_service.h"
#include "core/camera/camera_transport_manager.h"
#include "core/common/notification_hub.h"
#include "core/common/user_defaults.h"
#include "core/hires/hi_res_monitor_store.h"
#include "core/imaging/lut_manager.h"
#include "core/imaging/watermark_manager.h"
#include "core/session/session_store.h"
#include "core/upload/folder_auto_detect_manager.h"
#include "core/upload/upload_store.h"
#include "gui/bib/bib_analyzer_view.h"
#include "gui/dashboard/dashboard_home_view.h"
#include "gui/design/trovara_avatar_view.h"
#include "gui/design/trovara_page_background.h"
#include "gui/design/trovara_sidebar_brand_view.h"
#include "gui/design/trovara_style.h"
#include "gui/design/trovara_symbol_view.h"
#include "gui/drive/google_drive_view.h"
#include "gui/hires/hi_res_view.h"
#include "gui/imaging/lut_view.h"
#include "gui/imaging/watermark_view.h"
#include "gui/login/lumora_web_login_view_controller.h"
#include "gui/settings/settings_view.h"
#include "gui/shell/trovara_web_login_lock_overlay.h"
#include "gui/upload/queue_view.h"
#include "gui/upload/upload_view.h"
#include "core/bib/bib_analyzer_store.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace trovara {

namespace {

using namespace TrovaraColors;

const QString kDashboard = QStringLiteral("Dashboard");
const QString kUpload = QStringLiteral("Upload");
const QString kUploadPhotos = QStringLiteral("Upload Foto");
const QString kQueue = QStringLiteral("Antrean");
const QString kHiRes = QStringLiteral("Hi-Res Otomatis");
const QString kDrive = QStringLiteral("Upload Google Drive");
const QString kBib = QStringLiteral("Cari BIB");
const QString kLut = QStringLiteral("LUT");
const QString kWatermark = QStringLiteral("Watermark");
const QString kSettings = QStringLiteral("Settings");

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

class AccountCardFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = TrovaraStyle::continuousRoundedRect(box, 16);
        p.fillPath(shape, withAlpha(windowBackground(this), 0.58));
        p.setPen(QPen(quaternary(this), 1));
        p.drawPath(shape);
    }
};

class Dot : public QWidget
{
public:
    explicit Dot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(7, 7);
    }
    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(rect());
    }

private:
    QColor m_color;
};

// One line of text in `box`. Fonts wider than the one the sizes were chosen for would cut longer
// texts: such a text gets up to 3 pixels smaller first, and only then an ellipsis.
void drawFittedText(QPainter &p, const QRect &box, int alignment, QFont font, const QString &text)
{
    const int smallest = font.pixelSize() - 3;
    while (font.pixelSize() > smallest && QFontMetrics(font).horizontalAdvance(text) > box.width())
        font.setPixelSize(font.pixelSize() - 1);
    p.setFont(font);
    p.drawText(box, alignment, p.fontMetrics().elidedText(text, Qt::ElideRight, box.width()));
}

class FittedLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        drawFittedText(p, contentsRect(), int(alignment()), font(), text());
    }
};

class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), quaternary(this)); }
};

// The account card's action: a tinted label on a faint wash of its own colour.
class AccountActionButton : public QAbstractButton
{
public:
    explicit AccountActionButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFont(TrovaraStyle::systemFont(12, QFont::DemiBold));
    }
    void setLook(const QString &text, const QString &icon, std::function<QColor(const QWidget *)> color)
    {
        setText(text);
        m_icon = icon;
        m_color = std::move(color);
        update();
    }
    QSize sizeHint() const override { return {180, fontMetrics().height() + 16}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor color = m_color ? m_color(this) : systemBlue(this);
        if (!isEnabled())
            color = withAlpha(color, 0.45);
        p.fillPath(TrovaraStyle::continuousRoundedRect(rect(), 10), withAlpha(color, isDown() ? 0.16 : 0.08));
        const int iconSize = 14;
        const int textWidth = fontMetrics().horizontalAdvance(text());
        const int total = iconSize + 6 + textWidth;
        const int x = (width() - total) / 2;
        p.drawPixmap(QPointF(x, (height() - iconSize) / 2.0),
                     TrovaraStyle::symbol(m_icon, color, iconSize, devicePixelRatioF()));
        p.setPen(color);
        p.drawText(QRect(x + iconSize + 6, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QString m_icon;
    std::function<QColor(const QWidget *)> m_color;
};

} // namespace

// ---- sidebar item

DashboardSidebarItem::DashboardSidebarItem(const QString &entry, const QString &icon, const QString &displayName,
                                           QWidget *parent)
    : QAbstractButton(parent)
    , m_entry(entry)
    , m_icon(icon)
    , m_displayName(displayName)
{
    setText(displayName);
    setFixedHeight(44);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(displayName);
}

void DashboardSidebarItem::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    if (selected) {
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(withAlpha(systemBlue(this), 0.18));
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 3);
        setGraphicsEffect(shadow);
    } else {
        setGraphicsEffect(nullptr);
    }
    update();
}

void DashboardSidebarItem::setBadge(const QString &text, const QString &accessibleText)
{
    m_badge = text;
    setToolTip(accessibleText);
    setAccessibleDescription(accessibleText);
    update();
}

QSize DashboardSidebarItem::sizeHint() const
{
    return {220, 44};
}

void DashboardSidebarItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, systemBlue(this));
        gradient.setColorAt(1, systemCyan(this));
        p.fillPath(TrovaraStyle::continuousRoundedRect(rect(), 12), gradient);
    } else if (underMouse()) {
        p.fillPath(TrovaraStyle::continuousRoundedRect(rect(), 12), withAlpha(primaryText(this), 0.05));
    }
    const QColor color = m_selected ? QColor(Qt::white) : primaryText(this);
    int x = 12;
    const QPixmap icon = TrovaraStyle::symbol(m_icon, color, 19, devicePixelRatioF());
    p.drawPixmap(QPointF(x + (24 - 19) / 2.0, (height() - 19) / 2.0), icon);
    x += 24 + 13;

    int right = width() - 12;
    if (!m_badge.isEmpty()) {
        const QFont badgeFont = TrovaraStyle::systemFont(10, QFont::Bold);
        const int textWidth = QFontMetrics(badgeFont).horizontalAdvance(m_badge);
        const qreal w = std::max<qreal>(19, textWidth + 12);
        const QRectF capsule(right - w, (height() - 19) / 2.0, w, 19);
        p.setPen(Qt::NoPen);
        p.setBrush(systemRed(this));
        p.drawRoundedRect(capsule, 9.5, 9.5);
        p.setPen(Qt::white);
        p.setFont(badgeFont);
        p.drawText(capsule, Qt::AlignCenter, m_badge);
        right = int(capsule.left()) - 4;
    }
    p.setPen(color);
    drawFittedText(p, QRect(x, 0, std::max(0, right - x), height()), Qt::AlignVCenter | Qt::AlignLeft,
                   TrovaraStyle::systemFont(16, m_selected ? QFont::DemiBold : QFont::Medium), m_displayName);
}

// ---- dashboard

const QStringList &DashboardView::menu()
{
    static const QStringList entries = {kDashboard, kUpload, kQueue, kHiRes, kDrive, kBib, kLut, kWatermark, kSettings};
    return entries;
}

QString DashboardView::screenKey(const QString &entry)
{
    return entry == kUpload ? kUploadPhotos : entry;
}

QString DashboardView::displayName(const QString &entry)
{
    return entry == kSettings ? QStringLiteral("Pengaturan") : entry;
}

QString DashboardView::icon(const QString &entryOrKey)
{
    static const QHash<QString, QString> icons = {
        {kDashboard, QStringLiteral("house.fill")},
        {kUpload, QStringLiteral("arrow.up.to.line.circle.fill")},
        {kUploadPhotos, QStringLiteral("arrow.up.to.line.circle.fill")},
        {kQueue, QStringLiteral("list.bullet.rectangle.portrait.fill")},
        {kHiRes, QStringLiteral("arrow.up.right.circle.fill")},
        {kLut, QStringLiteral("camera.filters")},
        {kWatermark, QStringLiteral("signature")},
        {kDrive, QStringLiteral("externaldrive.fill.badge.icloud")},
        {kBib, QStringLiteral("magnifyingglass.circle.fill")},
        {kSettings, QStringLiteral("gearshape.fill")},
    };
    return icons.value(entryOrKey, QStringLiteral("circle"));
}

QString DashboardView::hiResBadgeText(int requestCount)
{
    if (requestCount < 1)
        return {};
    return requestCount < 100 ? QString::number(requestCount) : QStringLiteral("99+");
}

DashboardView::DashboardView(SessionStore *sessionStore, UploadStore *uploadStore, LUTManager *lutManager,
                             WatermarkManager *watermarkManager, CameraTetherService *cameraTetherService,
                             QWidget *parent)
    : QWidget(parent)
    , m_sessionStore(sessionStore)
    , m_uploadStore(uploadStore)
    , m_lutManager(lutManager)
    , m_watermarkManager(watermarkManager)
    , m_cameraTetherService(cameraTetherService)
    , m_hiResMonitor(HiResMonitorStore::shared())
{
    setMinimumSize(1100, 720);
    m_nightMode = UserDefaults::standard().boolValue(nightModeKey);
    setPalette(TrovaraStyle::palette(m_nightMode));
    setAutoFillBackground(false);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar());
    auto *detail = new QWidget(this);
    m_detailLayout = new QVBoxLayout(detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);
    row->addWidget(detail, 1);
    select(m_selection);

    connect(&NotificationHub::shared(), &NotificationHub::posted, this,
            [this](const QString &name, const QVariant &, const QVariantMap &) { onNotification(name); });
    if (uploadStore) {
        connect(uploadStore, &UploadStore::retryRequestedChanged, this, [this](bool requested) {
            if (requested)
                select(kUploadPhotos);
        });
    }
    if (sessionStore)
        connect(sessionStore, &SessionStore::changed, this, &DashboardView::refreshAccountCard);
    connect(&m_hiResMonitor, &HiResMonitorStore::changed, this, &DashboardView::refreshBadge);
    refreshAccountCard();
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
    column->addSpacing(18);

    auto *scroll = new QScrollArea(sidebar);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto *list = new QWidget;
    auto *items = new QVBoxLayout(list);
    items->setContentsMargins(12, 4, 12, 8);
    items->setSpacing(5);
    for (const QString &entry : menu()) {
        auto *item = new DashboardSidebarItem(entry, icon(entry), displayName(entry), list);
        connect(item, &QAbstractButton::clicked, this, [this, entry] { handleSidebarSelection(entry); });
        items->addWidget(item);
        m_items.append(item);
    }
    items->addStretch(1);
    scroll->setWidget(list);
    // The list lies on the sidebar's material, not on a field of its own. No style sheet: one
    // would cut the list off from the window's palette, and with it from night mode.
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    column->addSpacing(12);

    auto *divider = new QHBoxLayout;
    divider->setContentsMargins(18, 0, 18, 0);
    divider->addWidget(new Divider(sidebar));
    column->addLayout(divider);
    column->addSpacing(12);

    auto *card = new QHBoxLayout;
    card->setContentsMargins(12, 0, 12, 14);
    card->addWidget(buildAccountCard());
    column->addLayout(card);
    return sidebar;
}

QWidget *DashboardView::buildAccountCard()
{
    m_accountCard = new AccountCardFrame(this);
    auto *column = new QVBoxLayout(m_accountCard);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(11);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *avatarBox = new QWidget(m_accountCard);
    avatarBox->setFixedSize(48, 48);
    m_avatarHolder = new QVBoxLayout(avatarBox);
    m_avatarHolder->setContentsMargins(0, 0, 0, 0);
    row->addWidget(avatarBox, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_accountName = new FittedLabel(m_accountCard);
    m_accountName->setFont(TrovaraStyle::systemFont(14, QFont::DemiBold));
    m_accountName->setMinimumWidth(0);
    m_accountName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_accountName);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(5);
    m_accountDot = new Dot(m_accountCard);
    m_accountStatus = new QLabel(m_accountCard);
    m_accountStatus->setFont(TrovaraStyle::footnote());
    m_accountStatus->setForegroundRole(QPalette::PlaceholderText);
    statusRow->addWidget(m_accountDot, 0, Qt::AlignVCenter);
    statusRow->addWidget(m_accountStatus, 1);
    texts->addLayout(statusRow);
    row->addLayout(texts, 1);
    column->addLayout(row);

    column->addWidget(new Divider(m_accountCard));
    auto *button = new AccountActionButton(m_accountCard);
    connect(button, &QAbstractButton::clicked, this, [this] {
        if (m_sessionStore && m_sessionStore->isLoggedIn()) {
            logoutTask(m_sessionStore);
            return;
        }
        NotificationHub::shared().post(Notifications::openLogin, {}, {{QStringLiteral("identifier"), QString()}});
    });
    m_accountButton = button;
    column->addWidget(button);
    return m_accountCard;
}

void DashboardView::refreshAccountCard()
{
    const bool loggedIn = m_sessionStore && m_sessionStore->isLoggedIn();
    if (!m_accountAvatar || loggedIn != m_avatarShowsSession) {
        delete m_accountAvatar;
        if (loggedIn) {
            m_accountAvatar = new TrovaraAvatarView(m_sessionStore, 46);
        } else {
            auto *symbol = new TrovaraSymbolView(QStringLiteral("person.crop.circle"), 42,
                                                 [](const QWidget *w) { return secondaryText(w); });
            symbol->setFixedSize(46, 46);
            m_accountAvatar = symbol;
        }
        m_avatarHolder->addWidget(m_accountAvatar, 0, Qt::AlignCenter);
        m_avatarShowsSession = loggedIn;
    }
    const QString name = loggedIn ? m_sessionStore->userName() : QString();
    m_accountName->setText(loggedIn ? (name.isEmpty() ? QStringLiteral("Lumora Creator") : name)
                                    : QStringLiteral("Belum Login Lumora"));
    static_cast<Dot *>(m_accountDot)->setColor(loggedIn ? systemGreen(this) : systemOrange(this));
    m_accountStatus->setText(loggedIn ? QStringLiteral("Online") : QStringLiteral("Siap Login"));
    auto *button = static_cast<AccountActionButton *>(m_accountButton);
    if (loggedIn)
        button->setLook(QStringLiteral("Logout Akun Aktif"), QStringLiteral("rectangle.portrait.and.arrow.right"),
                        [](const QWidget *w) { return systemRed(w); });
    else
        button->setLook(QStringLiteral("Login Akun Lumora"), QStringLiteral("person.crop.circle.badge.checkmark"),
                        [](const QWidget *w) { return systemBlue(w); });
    button->setEnabled(!(loggedIn && m_sessionStore->isLoading()));
}

void DashboardView::refreshBadge()
{
    const int count = m_hiResMonitor.requestCount();
    if (DashboardSidebarItem *item = sidebarItem(kHiRes))
        item->setBadge(hiResBadgeText(count),
                       count >= 1 ? QString::number(count) + QStringLiteral(" permintaan Hi-Res belum selesai") : QString());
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
    if (entry == kDashboard || entry == kBib || entry == kDrive || entry == kWatermark) {
        select(entry);
    } else if (entry == kUpload) {
        select(kUploadPhotos);
    } else if (m_sessionStore && m_sessionStore->isLoggedIn()) {
        select(entry);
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
    if (!rebuild)
        return;
    // Each screen is built afresh whenever it is shown.
    delete m_screen;
    if (key == kUploadPhotos)
        m_screen = new UploadView(m_uploadStore, m_sessionStore, m_lutManager, m_watermarkManager, m_cameraTetherService,
                                  &CameraTransportManager::shared(), &FolderAutoDetectManager::shared());
    else if (key == kQueue)
        m_screen = new QueueView(m_uploadStore, m_sessionStore, m_lutManager, m_watermarkManager);
    else if (key == kHiRes)
        m_screen = new HiResView;
    else if (key == kLut)
        m_screen = new LUTView(m_lutManager);
    else if (key == kWatermark)
        m_screen = new WatermarkView(m_watermarkManager);
    else if (key == kDrive)
        m_screen = new GoogleDriveView;
    else if (key == kBib)
        m_screen = new BIBAnalyzerView(&BIBAnalyzerStore::shared());
    else if (key == kSettings)
        m_screen = new SettingsView(m_sessionStore);
    else
        m_screen = new DashboardHomeView(m_uploadStore, m_sessionStore);
    m_detailLayout->addWidget(m_screen);
}

void DashboardView::onNotification(const QString &name)
{
    if (name == Notifications::openQueue) {
        select(kQueue);
    } else if (name == Notifications::openUpload) {
        handleSidebarSelection(kUploadPhotos);
    } else if (name == Notifications::openLogin || name == Notifications::startWebLogin) {
        m_showTrovaraLogin = false;
        setShowLumoraWebLogin(true);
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

QCoro::Task<> DashboardView::logoutTask(QPointer<SessionStore> store)
{
    if (store)
        co_await store->logoutActiveAccountAndSwitchToNext();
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
    UserDefaults::standard().set(nightModeKey, on);
    setPalette(TrovaraStyle::palette(on));
    update();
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
}

} // namespace trovara
