#pragma once

#include "core/common/change_coalescer.h"

#include "core/common/cancellation_token.h"
#include "core/lumora/canopy.h"
#include "core/lumora/lumora_auth_service.h"
#include "core/lumora/lumora_records.h"
#include "core/session/keychain_service.h"
#include "core/session/saved_lumora_login.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace trovara {

// The one holder of the Lumora session: the signed-in account and its tokens, up to three saved
// accounts, the token refresh and the last Canopy and price chosen for upload. Lives on the GUI
// thread; every caller of Lumora takes the bearer token and the account from here.
class SessionStore : public QObject
{
    Q_OBJECT
public:
    static constexpr int maximumSavedLumoraAccounts = 3;
    static inline const QString sessionKeychainKey = QStringLiteral("session");
    static inline const QString lastUploadSelectionKeyPrefix = QStringLiteral("Trovara.lastUploadSelection.");

    // Restores the stored session and starts the 30 s refresh loop and the start-up refresh.
    explicit SessionStore(LumoraAuthService authService = LumoraAuthService(), KeychainService keychain = KeychainService(),
                          QObject *parent = nullptr);
    ~SessionStore() override;

    // The live store, or null; never keeps it alive.
    static SessionStore *shared();

    // ---- published state
    const std::optional<LumoraSession> &currentSession() const { return m_currentSession; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool requiresMFA() const { return m_requiresMFA; }
    const QString &pendingIdentifier() const { return m_pendingIdentifier; }
    const QList<SavedLumoraLogin> &savedAccounts() const { return m_savedAccounts; }
    const std::optional<QUuid> &switchingAccountID() const { return m_switchingAccountID; }
    const std::optional<Canopy> &lastSelectedCanopy() const { return m_lastSelectedCanopy; }
    const std::optional<qint64> &lastSelectedPrice() const { return m_lastSelectedPrice; }

    // ---- derived
    bool isLoggedIn() const { return m_currentSession.has_value(); }
    std::optional<LumoraAccount> currentAccount() const;
    QString userName() const;
    QString userEmail() const;
    std::optional<QString> userAvatarURL() const;
    // As stored, with no expiry check.
    std::optional<QString> userAccessToken() const;
    bool hasReachedLumoraAccountLimit() const { return m_savedAccounts.size() > 2; }

    // What Lumora's answers say of the current access token. Either mark stays with the token
    // a renewal brings until Lumora accepts a call made with it; a sign-in clears it.
    enum class Standing {
        usable,
        // Lumora refused the token and its renewal (or the renewed token): the account and its
        // Canopy and price stay, and a sign-in brings a usable session back.
        refused,
        // The token is refused or expired, and its renewal got no verdict (no connection, a
        // server error): the 30 s loop tries again; nothing of the account needs doing.
        renewalUnanswered,
    };
    Standing sessionStanding() const;
    bool isSessionRefused() const { return sessionStanding() == Standing::refused; }

    void clearError();

    // ---- refresh
    // Whether a usable session is believed to exist afterwards. One refresh request at a time.
    QCoro::Task<bool> refreshSessionIfNeeded(bool force);
    QCoro::Task<> refreshActiveProfile();
    // A token to use in place of `rejected`, which Lumora refused before its stated expiry: the
    // current one when it is another already (renewed, or another account's: callers check), else
    // the one a forced refresh brings, after any refresh under way. None when it cannot be renewed.
    QCoro::Task<std::optional<QString>> renewedAccessToken(QString rejected);
    // Lumora refused `token` although it came from a renewal: while it is still the current
    // token the session is refused, as when it cannot be renewed.
    void renewedTokenRefused(const QString &token);

    // ---- sign-in
    QCoro::Task<> loginWithCapturedAccessToken(QString accessToken, QString identifier,
                                               std::optional<QString> refreshToken = std::nullopt,
                                               std::optional<double> expiresIn = std::nullopt);
    QCoro::Task<> login(QString identifier, QString password);
    void verifyMFA(const QString &code);
    void backToLogin();

    // ---- saved accounts
    QCoro::Task<> switchToSavedAccount(SavedLumoraLogin login);
    QCoro::Task<> removeSavedAccount(SavedLumoraLogin login);
    QCoro::Task<> logoutActiveAccountAndSwitchToNext();
    void logout();

    // ---- last upload selection
    void saveLastUploadSelection(std::optional<Canopy> tree, std::optional<qint64> price);

    // The remaining lifetime, in seconds, that a JWT declares in its "exp"; never negative.
    static std::optional<double> jwtLifetime(const QString &token);

Q_SIGNALS:
    // Any published value changed; coalesced to one emission per event-loop turn.
    void changed();
    // `currentSession` was replaced (sign-in, refresh, profile, switch, sign-out).
    void sessionChanged();
    void savedAccountsChanged();
    void errorMessageChanged();
    void lastUploadSelectionChanged();
    // A token refresh request came back, renewed or not.
    void refreshEnded();

private:
    // Published setters.
    void setCurrentSession(std::optional<LumoraSession> session);
    void setLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);
    void setRequiresMFA(bool value);
    void setPendingIdentifier(const QString &identifier);
    void setSwitchingAccountID(std::optional<QUuid> id);
    void setSavedAccounts(QList<SavedLumoraLogin> accounts);
    void publishLastUploadSelection(std::optional<Canopy> tree, std::optional<qint64> price);
    void markChanged();

    // Start-up and persistence.
    void loadSavedAccounts();
    void restoreSession();
    static QCoro::Task<> validateRestoredSession(QPointer<SessionStore> self, LumoraSession restored);
    static QCoro::Task<> startupRefresh(QPointer<SessionStore> self);
    void saveSession(const LumoraSession &session);
    // A late result for an account that is no longer current: written to that account's own item
    // only, and only while the account is still saved.
    void saveInactiveAccountSession(const LumoraAccount &captured,
                                    const std::function<LumoraSession(const LumoraSession &stored)> &update);
    bool sameAccountIsCurrent(const LumoraAccount &account) const;
    // Marks `token` as Lumora's answers left it, only while it is still the current one; `detail`
    // says why a renewal got no verdict.
    void markToken(const QString &token, Standing standing, const QString &detail = QString());
    // Lumora accepted a call made with `token`: no mark of it stands, nor the texts that said so.
    void tokenAccepted(const QString &token);
    void forgetTokenMarks();
    // Expired, refused by Lumora or marked: `session`'s token cannot serve until it is renewed.
    bool currentTokenIsUnusable(const LumoraSession &session) const;
    // The refresh request and what its outcome says of the session; a marked session's new token
    // is checked with Lumora before the mark goes. Whether a usable session is believed to exist.
    QCoro::Task<bool> renewSession(LumoraSession session);

    // Refresh loop.
    void startSessionMaintenance();
    static QCoro::Task<> sessionMaintenanceLoop(QPointer<SessionStore> self, CancellationToken token);

    // Sign-in.
    void establishSession(const LoginResult &result, const QString &accessToken, std::optional<QString> refreshToken,
                          double lifetime, const QString &name, const QString &email);

    // Saved accounts.
    int matchingSavedAccount(const SavedLumoraLogin &candidate) const;
    bool canRegister(const LumoraSession &session) const;
    void registerSavedAccount(const LumoraSession &session);
    void persistSavedAccounts();
    QCoro::Task<> removeActiveAccountAndActivateNext(QUuid activeAccountID);

    // Last upload selection.
    std::optional<QString> uploadSelectionAccountKey() const;
    static QString uploadSelectionAccountKey(const QString &remoteID, const QString &email, const QUuid &localID);
    void restoreLastUploadSelection();
    void migrateLastUploadSelectionFromUserDefaults();
    void clearLastUploadSelection();

    LumoraAuthService m_authService;
    KeychainService m_keychain;

    std::optional<LumoraSession> m_currentSession;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    bool m_requiresMFA = false;
    QString m_pendingIdentifier;
    QList<SavedLumoraLogin> m_savedAccounts;
    std::optional<QUuid> m_switchingAccountID;
    std::optional<Canopy> m_lastSelectedCanopy;
    std::optional<qint64> m_lastSelectedPrice;

    bool m_isRefreshingSession = false;
    // The access token Lumora last answered 401; the renewal that follows is due for that reason.
    std::optional<QString> m_rejectedAccessToken;
    // The access token whose standing is not usable, and why; any other current token is usable.
    struct TokenMark
    {
        QString token;
        Standing standing = Standing::usable;
    };
    std::optional<TokenMark> m_tokenMark;
    std::optional<CancellationToken> m_sessionMaintenanceTask;
    ChangeCoalescer m_changes{this, [this] { Q_EMIT changed(); }};

    static QPointer<SessionStore> s_shared;
};

} // namespace trovara
