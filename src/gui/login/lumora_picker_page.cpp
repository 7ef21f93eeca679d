#include "gui/login/lumora_picker_page.h"

#include "core/common/endpoints.h"
#include "gui/login/lumora_web_login_view_controller.h"
#include "gui/login/web_certificate_trust.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QWebChannel>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

static void initPickerScripts()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(trovara_pickers);
        return true;
    }();
    (void)done;
}

namespace trovara {

namespace {

QString readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

LumoraPickerPage::LumoraPickerPage(const QString &handlerName, QWidget *parent)
    : QWebEngineView(parent)
    , m_handlerName(handlerName)
{
    initPickerScripts();
    auto *page = new QWebEnginePage(persistentProfile(), this);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page->setBackgroundColor(Qt::transparent);
    trustConfiguredCertificates(page);
    setPage(page);

    m_bridge = new LumoraTokenBridge(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(handlerName, m_bridge);
    page->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    connect(m_bridge, &LumoraTokenBridge::messageReceived, this, &LumoraPickerPage::deliver);

    m_loadLimit.setSingleShot(true);
    m_loadLimit.setInterval(30'000);
    connect(&m_loadLimit, &QTimer::timeout, this, [this] { triggerPageAction(QWebEnginePage::Stop); });
    connect(this, &QWebEngineView::loadFinished, this, [this](bool) {
        m_loadLimit.stop();
        Q_EMIT pageFinished();
    });
}

LumoraPickerPage::~LumoraPickerPage()
{
    m_channel->deregisterObject(m_bridge);
}

QWebEngineProfile *LumoraPickerPage::persistentProfile()
{
    static QWebEngineProfile *profile = [] {
        auto *p = new QWebEngineProfile(QStringLiteral("LumoraPickers"), QCoreApplication::instance());
        p->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        return p;
    }();
    return profile;
}

QUrl LumoraPickerPage::siteRootURL()
{
    return QUrl(Endpoints::lumoraWebOrigin() + QLatin1Char('/'));
}

void LumoraPickerPage::loadSite(const QUrl &url)
{
    QWebEngineHttpRequest request(url);
    request.setHeader("Cache-Control", "no-cache");
    request.setHeader("Pragma", "no-cache");
    load(request);
    m_loadLimit.start();
}

void LumoraPickerPage::runPickerScript(const QString &name, const QHash<QString, QString> &substitutions)
{
    QString common = readResource(QStringLiteral(":/trovara/pickers/picker_common.js"));
    common.replace(QStringLiteral("__TROVARA_WEBCHANNEL__"), readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")));
    QString script = readResource(QStringLiteral(":/trovara/pickers/") + name);
    for (auto it = substitutions.cbegin(); it != substitutions.cend(); ++it)
        script.replace(it.key(), it.value());
    // One function around both keeps the helpers out of the page's globals.
    const QString source = QStringLiteral("(function () {\n'use strict';\n") + common + QLatin1Char('\n') + script
                           + QStringLiteral("\n})();");
    page()->runJavaScript(source, QWebEngineScript::MainWorld);
}

void LumoraPickerPage::deliver(const QVariant &body)
{
    // The channel is reachable from whatever the view shows; only the site's own pages count.
    if (!LumoraWebLoginViewController::isTrustedLoginPage(page()->url()))
        return;
    if (body.typeId() != QMetaType::QVariantMap)
        return;
    Q_EMIT scriptMessage(body.toMap());
}

QString LumoraPickerPage::maskCredentials(const QString &text)
{
    // Entry names whose values are secrets: tokens, passwords, secrets, cookies, authorization
    // headers, and one-time or verification codes.
    static const QString secretName = QStringLiteral(
        R"((?:[A-Za-z0-9_.\-]*(?:token|password|passwd|secret|cookie|authorization)[A-Za-z0-9_.\-]*|[A-Za-z0-9_.\-]*(?:code|otp)))");
    static const QRegularExpression jsonEntry(
        QStringLiteral(R"(("%1"\s*:\s*)("(?:[^"\\]|\\.)*"|[^,}\]\s]+))").arg(secretName),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression escapedJsonEntry(
        QStringLiteral(R"((\\"%1\\"\s*:\s*)(\\"(?:[^"\\]|\\[^"])*\\"|[^,}\]\s\\]+))").arg(secretName),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression formEntry(
        QStringLiteral(R"((^|[?&;\s,{"])(%1=)([^&;\s#"',}]*))").arg(secretName),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression headerEntry(
        QStringLiteral(R"(\b((?:authorization|cookie|set-cookie)\s*:\s*)(?!\s*")([^\r\n"]+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bearer(QStringLiteral(R"((Bearer\s+)(?!\[REDACTED\])[^\s"',;&]+)"),
                                           QRegularExpression::CaseInsensitiveOption);

    QString out = text;
    out.replace(jsonEntry, QStringLiteral("\\1\"[REDACTED]\""));
    out.replace(escapedJsonEntry, QStringLiteral("\\1\\\"[REDACTED]\\\""));
    out.replace(formEntry, QStringLiteral("\\1\\2[REDACTED]"));
    out.replace(headerEntry, QStringLiteral("\\1[REDACTED]"));
    out.replace(bearer, QStringLiteral("\\1[REDACTED]"));
    return out;
}

} // namespace trovara
