#pragma once

#include "gui/shell/trovara_web_login_lock_overlay.h"

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <QCoroTask>

class QLabel;
class QVBoxLayout;

namespace trovara {

class CameraTetherService;
class HiResMonitorStore;
class LUTManager;
class WatermarkManager;
class SessionStore;
class UploadStore;

// One entry of the sidebar: icon, name and, for the hi-res screen, the open-request badge.
class DashboardSidebarItem : public QAbstractButton
{
    Q_OBJECT
public:
    DashboardSidebarItem(const QString &entry, const QString &icon, const QString &displayName, QWidget *parent = nullptr);

    const QString &entry() const { return m_entry; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // Empty hides the badge.
    void setBadge(const QString &text, const QString &accessibleText);
    const QString &badgeText() const { return m_badge; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_entry;
    QString m_icon;
    QString m_displayName;
    QString m_badge;
    bool m_selected = false;
};

// The main window's content: the sidebar with the product mark, the screens and the account
// card, beside the chosen screen. Screens that need a Lumora session raise the web sign-in instead.
class DashboardView : public QWidget
{
    Q_OBJECT
public:
    static inline const QString nightModeKey = QStringLiteral("TrovaraNightMode");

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
    bool showLumoraWebLogin() const { return m_showLumoraWebLogin; }
    TrovaraWebLoginLockOverlay *webLoginOverlay() const { return m_overlay; }
    bool nightMode() const { return m_nightMode; }
    void setNightMode(bool on);

    DashboardSidebarItem *sidebarItem(const QString &entry) const;
    QAbstractButton *accountButton() const { return m_accountButton; }
    QLabel *accountNameLabel() const { return m_accountName; }
    QLabel *accountStatusLabel() const { return m_accountStatus; }
    QWidget *accountAvatar() const { return m_accountAvatar; }

    void handleSidebarSelection(const QString &entry);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildSidebar();
    QWidget *buildAccountCard();
    void refreshAccountCard();
    void refreshBadge();
    void select(const QString &key);
    void setShowLumoraWebLogin(bool show);
    void onNotification(const QString &name);
    static QCoro::Task<> addAccountTask(QPointer<DashboardView> self);
    static QCoro::Task<> logoutTask(QPointer<SessionStore> store);

    QPointer<SessionStore> m_sessionStore;
    QPointer<UploadStore> m_uploadStore;
    QPointer<LUTManager> m_lutManager;
    QPointer<WatermarkManager> m_watermarkManager;
    QPointer<CameraTetherService> m_cameraTetherService;
    HiResMonitorStore &m_hiResMonitor;

    QString m_selection = QStringLiteral("Dashboard");
    bool m_showTrovaraLogin = false;
    bool m_showLumoraWebLogin = false;
    bool m_nightMode = false;

    QList<DashboardSidebarItem *> m_items;
    QVBoxLayout *m_detailLayout = nullptr;
    QWidget *m_screen = nullptr;
    QPointer<TrovaraWebLoginLockOverlay> m_overlay;

    QWidget *m_accountCard = nullptr;
    QWidget *m_accountAvatar = nullptr;
    QLabel *m_accountName = nullptr;
    QWidget *m_accountDot = nullptr;
    QLabel *m_accountStatus = nullptr;
    QAbstractButton *m_accountButton = nullptr;
    QVBoxLayout *m_avatarHolder = nullptr;
    bool m_avatarShowsSession = false;
};

} // namespace trovara
