#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <functional>

namespace trovara {

class LumoraPickerPage;

// The whole Lumora site in a web view; reports the name of the Canopy the photographer clicks in
// the site's results.
class LumoraSearchWebView : public QWidget
{
    Q_OBJECT
public:
    LumoraSearchWebView(const QString &query, std::function<void(const QString &)> onTreeSelected,
                        QWidget *parent = nullptr);

    static inline const QString handlerName = QStringLiteral("lumoraNetworkCapture");

    // Later queries do not reload; the first page is chosen once.
    void setQuery(const QString &query) { m_query = query; }
    const QString &query() const { return m_query; }
    LumoraPickerPage *webView() const { return m_webView; }

    // `query` itself when it is an address on the site, else the site's root page.
    static QUrl initialURL(const QString &query);
    // The diagnostic line for a request the page made.
    static QString diagnosticLine(const QString &method, const QString &url, const QString &body);

    // A message of the site's page (already checked to come from the site).
    void didReceiveScriptMessage(const QVariantMap &body);

private:
    void loadOfficialSite();

    QString m_query;
    std::function<void(const QString &)> m_onTreeSelected;
    LumoraPickerPage *m_webView;
};

} // namespace trovara
