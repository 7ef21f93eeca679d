/*
 * Runs a face page inside a hidden web engine page and joins it to the native side. The
 * constructor installs the scheme handler, the request filter, the message object and the load
 * signals, so these are in place before load() asks for the page. Scripts go in through
 * evaluate(); messages come back through postMessage, received and messageReceived. The scheme
 * itself must be registered earlier, which the startup function sees to.
 */
#include "gui/runner/runner_face_web_page.h"

#include "gui/design/private_web_page.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

// Stays outside the namespace because Q_INIT_RESOURCE declares an extern function and would look
// for it in the enclosing namespace. The static local makes the registration run once however many
// pages are built.
static void initFaceResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(trovara_runner_face);
        Q_INIT_RESOURCE(trovara_face_api);
        return true;
    }();
    (void)done;
}

namespace trovara {

namespace {

// The page's native message handler.
class FaceIndexNative : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void postMessage(const QVariant &body) { Q_EMIT received(body); }
Q_SIGNALS:
    void received(const QVariant &body);
};

// Serves the face page, the channel client, the library and its models; nothing else.
class FaceSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QUrl url = job->requestUrl();
        if (job->requestMethod() != "GET" || url.host() != QLatin1String("local")) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        static const QHash<QString, QPair<QString, QByteArray>> files = {
            {QStringLiteral("/face.html"), {QStringLiteral(":/trovara/runner/face_page.html"), "text/html"}},
            {QStringLiteral("/qwebchannel.js"), {QStringLiteral(":/qtwebchannel/qwebchannel.js"), "application/javascript"}},
            {QStringLiteral("/face-api.js"), {QStringLiteral(":/trovara/face-api/face-api.js"), "application/javascript"}},
        };
        QString resource;
        QByteArray mime;
        const QString path = url.path();
        if (const auto it = files.constFind(path); it != files.constEnd()) {
            resource = it->first;
            mime = it->second;
        } else if (path.startsWith(QLatin1String("/model/")) && !path.contains(QLatin1String(".."))) {
            // The path keeps its leading slash, so /model/a.json becomes
            // :/trovara/face-api/model/a.json and is sent as application/json; other names under
            // /model/ go out as raw bytes.
            resource = QStringLiteral(":/trovara/face-api") + path;
            mime = path.endsWith(QLatin1String(".json")) ? "application/json" : "application/octet-stream";
        }
        QFile file(resource);
        if (resource.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The engine reads the buffer after this method returns, so it must live on; as a child of
        // the job it is freed with it.
        auto *buffer = new QBuffer(job);
        buffer->setData(file.readAll());
        buffer->open(QIODevice::ReadOnly);
        job->reply(mime, buffer);
    }
};

// No request of the face page leaves the program.
class LocalOnlyInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        // Data and blob addresses carry content the page already holds, so they pass along with
        // the page's own scheme.
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String(RunnerFaceWebPage::scheme) && scheme != QLatin1String("data")
            && scheme != QLatin1String("blob"))
            info.block(true);
    }
};

} // namespace

void RunnerFaceWebPage::registerScheme()
{
    // schemeByName gives a scheme with an empty name when none is registered, so a second call
    // ends here instead of registering twice.
    if (!QWebEngineUrlScheme::schemeByName(scheme).name().isEmpty())
        return;
    QWebEngineUrlScheme face(scheme);
    face.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    face.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(face);
}

namespace {
// Schemes must be known before the web engine starts.
void registerFaceScheme()
{
    RunnerFaceWebPage::registerScheme();
}
Q_COREAPP_STARTUP_FUNCTION(registerFaceScheme)
} // namespace

RunnerFaceWebPage::RunnerFaceWebPage(QObject *parent)
    : RunnerFacePage(parent)
{
    initFaceResources();
    m_web = new PrivateWebPage(this);
    QWebEngineProfile *profile = m_web->profile();
    // The profile does not take ownership of the handler or the interceptor, so each is made its
    // child and lives as long as it does.
    profile->installUrlSchemeHandler(scheme, new FaceSchemeHandler(profile));
    profile->setUrlRequestInterceptor(new LocalOnlyInterceptor(profile));

    m_page = m_web->page();
    auto *handler = new FaceIndexNative(this);
    m_web->exposeToPage(QStringLiteral("faceIndexNative"), handler);
    connect(handler, &FaceIndexNative::received, this, &RunnerFacePage::messageReceived);
    // Only the final outcomes are passed on; started and stopped are ignored. A failure without
    // text is reported by number, so error code 7 gives "kode 7".
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            Q_EMIT loadFinished();
        else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            Q_EMIT loadFailed(info.errorString().isEmpty() ? QStringLiteral("kode %1").arg(info.errorCode()) : info.errorString());
    });
}

RunnerFaceWebPage::~RunnerFaceWebPage() = default;

void RunnerFaceWebPage::load()
{
    m_page->load(QUrl(pageURL));
}

// The script is pasted in front of the return, so it must be complete statements with its own
// closing semicolon. A clean run gives null and done gets nullopt; throw new Error('x'); gives the
// string x and done gets "x". The result arrives later, after evaluate() has returned.
void RunnerFaceWebPage::evaluate(const QString &script, std::function<void(std::optional<QString>)> done)
{
    // An exception inside the page comes back as its message; a clean run as null.
    const QString wrapped = QStringLiteral("(function(){try{") + script
                          + QStringLiteral(" return null;}catch(e){return String((e&&e.message)||e);}})()");
    m_page->runJavaScript(wrapped, QWebEngineScript::MainWorld, [done = std::move(done)](const QVariant &result) {
        if (result.typeId() == QMetaType::QString)
            done(result.toString());
        else
            done(std::nullopt);
    });
}

RunnerFaceDescriptorExtractor::PageFactory RunnerFaceWebPage::factory()
{
    // No parent is passed, so the unique_ptr is the sole owner of the page.
    return [] { return std::make_unique<RunnerFaceWebPage>(); };
}

} // namespace trovara

#include "runner_face_web_page.moc"
