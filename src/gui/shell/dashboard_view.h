#pragma once

#include "gui/design/trovara_style.h"
#include "gui/shell/dashboard_routes.h"
#include "gui/shell/dashboard_sidebar_item.h"
#include "gui/shell/trovara_web_login_lock_overlay.h"

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <QCoroTask>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace trovara {

class SymbolLabel;

class DashboardAccountCard;
class HiResMonitorStore;

// The main window's content: the sidebar with the product mark, the screens of the route table
// and the account card, beside the chosen screen. Screens that need a Lumora session raise the
// web sign-in instead. A screen is built afresh each time it is shown; the one it replaces is
// hidden at once and deleted once control is back in the event loop, so a screen can switch
// screens from inside its own handlers.
class DashboardView : public QWidget
{
    Q_OBJECT
public:
    explicit DashboardView(DashboardServices services, QWidget *parent = nullptr);
    DashboardView(SessionStore *sessionStore, UploadStore *uploadStore, LUTManager *lutManager,
                  WatermarkManager *watermarkManager, CameraTetherService *cameraTetherService, QWidget *parent = nullptr);
    ~DashboardView() override;

    // Sidebar entries in display order.
    static const QStringList &menu();
    static QString screenKey(const QString &entry);
    static QString displayName(const QString &entry);
    static QString icon(const QString &entryOrKey);
    static QString hiResBadgeText(int requestCount);

    const QString &selection() const { return m_selection; }
    QWidget *detailScreen() const { return m_screen; }
    // Above every screen while a stored file cannot be written (which folder, and what to do), or
    // uploads wait for records that cannot be read.
    SymbolLabel *storageNotice() const { return m_storageNotice; }
    bool showLumoraWebLogin() const { return m_showLumoraWebLogin; }
    TrovaraWebLoginLockOverlay *webLoginOverlay() const { return m_overlay; }
    bool nightMode() const { return m_nightMode; }
    void setNightMode(bool on);

    DashboardSidebarItem *sidebarItem(const QString &entry) const;
    QScrollArea *sidebarList() const { return m_sidebarScroll; }
    DashboardAccountCard *accountCard() const { return m_accountCard; }
    QAbstractButton *accountButton() const;
    QLabel *accountNameLabel() const;
    QLabel *accountStatusLabel() const;
    QWidget *accountAvatar() const;

    void handleSidebarSelection(const QString &entry);
    // Raises the web sign-in over the whole content.
    void showWebLogin();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildSidebar();
    void refreshBadge();
    // Fits the list's padding to its scroll bar and gives every entry's name one size.
    void fitSidebarList();
    void select(const QString &key);
    void revealSelectedItem();
    void refreshStorageNotice();
    void applyNightMode();
    void setShowLumoraWebLogin(bool show);
    void onNotification(const QString &name);
    static QCoro::Task<> addAccountTask(QPointer<DashboardView> self);

    DashboardServices m_services;
    QPointer<SessionStore> m_sessionStore;
    HiResMonitorStore &m_hiResMonitor;

    QString m_selection = QStringLiteral("Dashboard");
    bool m_showTrovaraLogin = false;
    bool m_showLumoraWebLogin = false;
    bool m_nightMode = false;

    QList<DashboardSidebarItem *> m_items;
    QScrollArea *m_sidebarScroll = nullptr;
    QVBoxLayout *m_sidebarItems = nullptr;
    QVBoxLayout *m_detailLayout = nullptr;
    QWidget *m_screen = nullptr;
    QPointer<TrovaraWebLoginLockOverlay> m_overlay;
    DashboardAccountCard *m_accountCard = nullptr;
    SymbolLabel *m_storageNotice = nullptr;
};

} // namespace trovara
