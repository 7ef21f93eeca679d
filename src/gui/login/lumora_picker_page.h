#pragma once

#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QWebEngineView>

class QWebChannel;
class QWebEngineProfile;

namespace trovara {

class LumoraTokenBridge;

// The web view under the Canopy pickers: the Lumora site on the persistent web profile, scripts
// run after each page load, and one named message handler that hears only from the site's own
// pages.
class LumoraPickerPage : public QWebEngineView
{
    Q_OBJECT
public:
    LumoraPickerPage(const QString &handlerName, QWidget *parent = nullptr);
    ~LumoraPickerPage() override;

    // Loads without the local cache; a load still running after 30 s is stopped.
    void loadSite(const QUrl &url);
    // Runs one of the bundled picker scripts in the page; results are not observed.
    void runPickerScript(const QString &name, const QHash<QString, QString> &substitutions = {});

    // The profile both pickers share, kept on disk so the site keeps its cookies and storage.
    static QWebEngineProfile *persistentProfile();
    // The site's root page: its origin followed by "/".
    static QUrl siteRootURL();
    // A diagnostic text with credentials masked as "[REDACTED]": Authorization and cookie values,
    // bearer tokens, and the values of token, password, secret and code entries in JSON, form
    // fields and query strings.
    static QString maskCredentials(const QString &text);

Q_SIGNALS:
    // An object posted under the handler name from a Lumora page.
    void scriptMessage(const QVariantMap &body);
    void pageFinished();

private:
    void deliver(const QVariant &body);

    QString m_handlerName;
    QWebChannel *m_channel = nullptr;
    LumoraTokenBridge *m_bridge = nullptr;
    QTimer m_loadLimit;
};

} // namespace trovara
