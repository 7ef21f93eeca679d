#include "gui/login/lumora_search_web_view.h"

#include "core/common/endpoints.h"
#include "core/common/trovara_logger.h"
#include "gui/login/lumora_picker_page.h"

#include <QPointer>
#include <QVBoxLayout>

namespace trovara {

LumoraSearchWebView::LumoraSearchWebView(const QString &query, std::function<void(const QString &)> onTreeSelected,
                                         QWidget *parent)
    : QWidget(parent)
    , m_query(query)
    , m_onTreeSelected(std::move(onTreeSelected))
    , m_webView(new LumoraPickerPage(handlerName, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView);
    connect(m_webView, &LumoraPickerPage::scriptMessage, this, &LumoraSearchWebView::didReceiveScriptMessage);
    connect(m_webView, &LumoraPickerPage::pageFinished, this, [this] {
        m_webView->runPickerScript(QStringLiteral("network_capture.js"));
        m_webView->runPickerScript(QStringLiteral("tree_click_bridge.js"));
    });
    loadOfficialSite();
}

QUrl LumoraSearchWebView::initialURL(const QString &query)
{
    const QUrl url(query.trimmed(), QUrl::StrictMode);
    const QString host = url.host().toLower();
    if (url.isValid() && !host.isEmpty() && Endpoints::isHostWithinDomain(host, Endpoints::lumoraSiteDomain()))
        return url;
    return LumoraPickerPage::siteRootURL();
}

void LumoraSearchWebView::loadOfficialSite()
{
    m_webView->loadSite(initialURL(m_query));
}

QString LumoraSearchWebView::diagnosticLine(const QString &method, const QString &url, const QString &body)
{
    // The address is masked as well: query strings carry tokens and codes as often as bodies do.
    return QStringLiteral("CANOPY_NATIVE_PARITY_CAPTURE method=") + method + QStringLiteral(" url=")
           + LumoraPickerPage::maskCredentials(url) + QStringLiteral(" body=") + LumoraPickerPage::maskCredentials(body);
}

void LumoraSearchWebView::didReceiveScriptMessage(const QVariantMap &body)
{
    const QVariant name = body.value(QStringLiteral("selectedTreeName"));
    if (name.typeId() == QMetaType::QString && !name.toString().trimmed().isEmpty()) {
        const QString trimmed = name.toString().trimmed();
        QMetaObject::invokeMethod(
            this,
            [this, trimmed] {
                if (m_onTreeSelected)
                    m_onTreeSelected(trimmed);
            },
            Qt::QueuedConnection);
        return;
    }
    const auto text = [&body](const QString &key, const QString &fallback) {
        const QVariant value = body.value(key);
        return value.typeId() == QMetaType::QString ? value.toString() : fallback;
    };
    const QString url = text(QStringLiteral("url"), QString());
    if (url.isEmpty())
        return;
    TrovaraLogger::shared().log(
        diagnosticLine(text(QStringLiteral("method"), QStringLiteral("GET")), url, text(QStringLiteral("body"), QString())));
}

} // namespace trovara
