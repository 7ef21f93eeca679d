/*
 * Declares a widget with one build method for each of its five cards and plain getters that hand
 * out the widgets inside them. The store, the update service and the confirmation box are held
 * through QPointer, which turns null when the object is destroyed, so each use needs a null check.
 * The widgets themselves are held as plain pointers. The update check is a static coroutine that
 * receives the view and the service as guarded pointers instead of relying on this.
 */
#pragma once

#include "core/session/saved_lumora_login.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

class QLabel;
class QVBoxLayout;

namespace trovara {

class SessionStore;
class TrovaraButton;
class TrovaraSymbolView;
class TrovaraUpdateService;

// The settings page: the active Lumora account, the accounts kept on this computer with switching,
// removal and adding, the program's version with an update check, clearing the cache, and
// signing out. Owns no data: accounts come from the session store, updates from the checker.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    // Without an update checker the program's shared one is used.
    explicit SettingsView(SessionStore *sessionStore, TrovaraUpdateService *updateService = nullptr,
                          QWidget *parent = nullptr);

    struct AccountRow
    {
        // Held by value, so a row does not point into a list that belongs to someone else.
        SavedLumoraLogin login;
        bool active = false;
        // These pointers do not notice when their widgets are deleted, so a row must leave m_rows
        // together with its widgets, or accountRows() would hand out dangling pointers.
        QWidget *row = nullptr;
        TrovaraSymbolView *symbol = nullptr;
        QLabel *name = nullptr;
        QLabel *email = nullptr;
        QLabel *activeLabel = nullptr;
        TrovaraButton *switchButton = nullptr;
        TrovaraButton *removeButton = nullptr;
    };

    // Card 1.
    QLabel *nameLine() const { return m_nameLine; }
    QLabel *emailLine() const { return m_emailLine; }
    QWidget *activeBadge() const { return m_activeBadge; }
    TrovaraButton *addAccountButton() const { return m_addButton; }
    // Card 2.
    const QList<AccountRow> &accountRows() const { return m_rows; }
    int dividerCount() const { return m_dividers; }
    QLabel *emptyListLabel() const { return m_emptyList; }
    QWidget *progressRow() const { return m_progressRow; }
    QLabel *errorLine() const { return m_errorLine; }
    // Card 3.
    QLabel *versionValue() const { return m_versionValue; }
    TrovaraButton *updateButton() const { return m_updateButton; }
    QLabel *updateMessage() const { return m_updateMessage; }
    bool isCheckingUpdate() const { return m_isCheckingUpdate; }
    // Card 4.
    TrovaraButton *cleanupButton() const { return m_cleanupButton; }
    QLabel *cleanupMessage() const { return m_cleanupMessage; }
    // Card 5.
    TrovaraButton *logoutButton() const { return m_logoutButton; }
    // The sign-out confirmation while it shows.
    QMessageBox *logoutConfirmation() const { return m_logoutConfirmation; }

    // "CFBundleShortVersionString", else "31.6".
    static QString appVersion();

public Q_SLOTS:
    void addAccount();
    void checkForUpdates();
    void clearCache();
    void confirmLogout();

private:
    QWidget *buildActiveAccountCard();
    QWidget *buildSavedAccountsCard();
    QWidget *buildApplicationCard();
    QWidget *buildStorageCard();
    QWidget *buildSessionCard();
    AccountRow makeAccountRow(const SavedLumoraLogin &login, bool active, bool loading);

    void refresh();
    void rebuildAccountList();
    void setCheckingUpdate(bool checking);
    void logout();
    // Both arguments are QPointers taken by value, so they live in the coroutine's frame and
    // outlast the call. Either object can be destroyed while the coroutine is suspended, so both
    // must be tested again after each co_await before they are used.
    static QCoro::Task<> updateCheck(QPointer<SettingsView> self, QPointer<TrovaraUpdateService> service);

    QPointer<SessionStore> m_sessionStore;
    QPointer<TrovaraUpdateService> m_updateService;
    bool m_isCheckingUpdate = false;

    QLabel *m_nameLine = nullptr;
    QLabel *m_emailLine = nullptr;
    QWidget *m_activeBadge = nullptr;
    TrovaraButton *m_addButton = nullptr;

    QVBoxLayout *m_accountList = nullptr;
    QList<AccountRow> m_rows;
    int m_dividers = 0;
    QLabel *m_emptyList = nullptr;
    QWidget *m_progressRow = nullptr;
    QLabel *m_errorLine = nullptr;

    QLabel *m_versionValue = nullptr;
    TrovaraButton *m_updateButton = nullptr;
    QLabel *m_updateMessage = nullptr;

    TrovaraButton *m_cleanupButton = nullptr;
    QLabel *m_cleanupMessage = nullptr;

    TrovaraButton *m_logoutButton = nullptr;
    // Guarded, so logoutConfirmation() returns null once the box has been destroyed. A box that is
    // only hidden would still be returned.
    QPointer<QMessageBox> m_logoutConfirmation;
};

} // namespace trovara
