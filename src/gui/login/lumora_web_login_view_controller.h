#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace trovara {

class PrivateWebPage;
class SessionStore;
class TrovaraActivityIndicator;

// Receives what the capture script posts; lives on the page's web channel as "trovaraToken".
class LumoraTokenBridge : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void postMessage(const QVariant &body);

Q_SIGNALS:
    void messageReceived(const QVariant &body);
};

// Signs the photographer in on Lumora's own login page. A script in the page watches the page's
// replies for the access token Lumora issues and posts it here; the token is checked for shape
// and handed to the session store, which verifies it. Every controller runs in a new
// off-the-record web profile, so each sign-in starts without a previous site session.
class LumoraWebLoginViewController : public QWidget
{
    Q_OBJECT
public:
    explicit LumoraWebLoginViewController(SessionStore *sessionStore, const QString &prefilledIdentifier = QString(),
                                          QWidget *parent = nullptr);
    ~LumoraWebLoginViewController() override;

    // Called once a captured session has been verified.
    std::function<void()> onAuthenticationStateChanged;

    // Returns once the Lumora site's cookies and stored data are gone.
    static QCoro::Task<> clearWebSessionData();

    // The official login page: https on the web host, path "/login". Empty when it cannot be formed.
    static QUrl loginPageURL();
    // Whether a token may be taken from a page at `url`: https, on the web host or the site domain.
    static bool isTrustedLoginPage(const QUrl &url);
    // Three dot-separated parts of at least 8 letters, digits, "-" or "_".
    static bool isWellFormedToken(const QString &token);
    static QString prefillIdentifierScript(const QString &identifier);
    static QString tokenCaptureScript();

    QString statusText() const;
    bool isSpinning() const;
    bool didCaptureToken() const { return m_didCaptureToken; }
    const QString &prefilledIdentifier() const { return m_prefilledIdentifier; }
    QWebEnginePage *page() const { return m_page; }
    QWebEngineProfile *profile() const { return m_profile; }

    // Keyboard focus to the page; a Tab or Backtab reason starts at its first or last field.
    void focusPage(Qt::FocusReason reason);

    // The script-message entry; `sourceUrl` is the page the message came from.
    void didReceiveScriptMessage(const QVariant &body, const QUrl &sourceUrl);

private:
    void buildUI();
    void prepareFreshLumoraLogin();
    static QCoro::Task<> freshLoginTask(QPointer<LumoraWebLoginViewController> self);
    void loadLumoraLogin();
    void capture(const QString &token, const std::optional<QString> &refreshToken, std::optional<double> expiresIn);
    static QCoro::Task<> verifyTask(QPointer<LumoraWebLoginViewController> self, QString token,
                                    std::optional<QString> refreshToken, std::optional<double> expiresIn);
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void setStatus(const QString &text, bool spinning);

    QPointer<SessionStore> m_sessionStore;
    QString m_prefilledIdentifier;
    bool m_didCaptureToken = false;

    PrivateWebPage *m_web = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    QWebEngineView *m_webView = nullptr;
    LumoraTokenBridge *m_bridge = nullptr;
    QLabel *m_statusLabel = nullptr;
    TrovaraActivityIndicator *m_progress = nullptr;
    QTimer m_loadTimeout;
};

} // namespace trovara
