#pragma once

#include "core/common/cancellation_token.h"
#include "core/common/result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace trovara {

using RunnerFaceDescriptorList = QList<QList<double>>;

struct RunnerFaceDescriptorError
{
    enum class Kind {
        // The photo cannot be opened, decoded or re-encoded.
        imageUnavailable,
        // The face page cannot be loaded, did not answer in time, or reported a failure.
        javascript,
    };
    Kind kind = Kind::javascript;
    QString message;

    QString description() const { return message; }
};

// The hidden web page that runs the face library. Implemented in the GUI layer over the web
// engine; the extractor only loads it, evaluates the two entry points and reads its messages.
class RunnerFacePage : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts (or restarts) loading the face page; ends in `loadFinished` or `loadFailed`.
    virtual void load() = 0;
    // Evaluates `script` in the page; `done` gets the evaluation's error, or none when it ran.
    virtual void evaluate(const QString &script, std::function<void(std::optional<QString> error)> done) = 0;

Q_SIGNALS:
    void loadFinished();
    void loadFailed(const QString &description);
    // One object the page posted to its native message handler.
    void messageReceived(const QVariant &body);
};

class RunnerFaceWaiter;

// Turns one local photo into the face descriptors the runner portal stores: at most ten lists of
// 128 finite numbers in [-2, 2], best face first (an empty list means no face passed the page's
// quality gate). One extraction at a time, in order of arrival; the page is loaded once and kept.
// GUI thread only.
class RunnerFaceDescriptorExtractor : public QObject
{
    Q_OBJECT
public:
    using PageFactory = std::function<std::unique_ptr<RunnerFacePage>()>;

    static inline const QString warmupID = QStringLiteral("__warm__");
    static constexpr std::chrono::seconds requestTimeout{90};
    static constexpr int maximumDescriptors = 10;
    static constexpr int descriptorLength = 128;
    static constexpr int boundedPixelSize = 1920;
    static constexpr int boundedJPEGQuality = 84;

    // The one instance; it has no page until the program supplies a page factory.
    static RunnerFaceDescriptorExtractor &shared();

    explicit RunnerFaceDescriptorExtractor(PageFactory factory = {}, QObject *parent = nullptr);
    ~RunnerFaceDescriptorExtractor() override;

    void setPageFactory(PageFactory factory) { m_factory = std::move(factory); }

    // Starts loading the library and models unless they are ready or already loading.
    void prewarm();
    // Ends waiting callers with an error and lets the page go now, while the web engine is still
    // there to take it down (it must go before its profile, which the engine's own exit ends).
    void stopForApplicationTermination();
    bool hasPage() const { return m_page != nullptr; }
    QCoro::Task<Result<RunnerFaceDescriptorList, RunnerFaceDescriptorError>> descriptors(QString filePath);

    bool faceModelsReady() const { return m_faceModelsReady; }
    bool isExtracting() const { return m_isExtracting; }
    bool pageLoaded() const { return m_pageLoaded; }

    // The photo upright, longest side at most 1920 pixels, as a JPEG of quality 84. Any thread.
    static Result<QByteArray, RunnerFaceDescriptorError> prepareBoundedJPEG(const QString &filePath);
    // A JSON string literal the page reads back as the same text.
    static QString javascriptStringLiteral(const QString &text);
    // The descriptors of a reply that pass the checks, in the page's order, at most ten.
    static RunnerFaceDescriptorList acceptedDescriptors(const QVariant &descriptors);

    // Messages of the page (connected to the page's signal; public for tests of the reply rules).
    void didReceiveMessage(const QVariant &body);

private:
    void failWaiters();
    QCoro::Task<std::optional<RunnerFaceDescriptorError>> ensurePageReady();
    QCoro::Task<> acquireExtractionPermit();
    void releaseExtractionPermit();
    void startHiddenPage();
    void failPageLoad(const QString &description);
    void didFinishLoad();
    static QCoro::Task<> warmUp(QPointer<RunnerFaceDescriptorExtractor> self);
    static QCoro::Task<> watchTimeout(QPointer<RunnerFaceDescriptorExtractor> self, QString id, CancellationToken token);

    PageFactory m_factory;
    std::unique_ptr<RunnerFacePage> m_page;
    bool m_pageLoaded = false;
    bool m_pageStarted = false;
    QList<QPointer<RunnerFaceWaiter>> m_loadWaiters;
    QHash<QString, QPointer<RunnerFaceWaiter>> m_pending;
    QHash<QString, CancellationToken> m_pendingTimeoutTasks;
    bool m_isExtracting = false;
    QList<QPointer<RunnerFaceWaiter>> m_extractionWaiters;
    bool m_faceModelWarmupStarted = false;
    bool m_faceModelsReady = false;
};

// One caller waiting for a page load, the permit or a reply; settled once.
class RunnerFaceWaiter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void settle(std::optional<RunnerFaceDescriptorError> error, RunnerFaceDescriptorList descriptors = {})
    {
        if (done)
            return;
        done = true;
        this->error = std::move(error);
        this->descriptors = std::move(descriptors);
        Q_EMIT settled();
    }
    // Returns once settled (at once when it already is).
    QCoro::Task<> wait();

    bool done = false;
    std::optional<RunnerFaceDescriptorError> error;
    RunnerFaceDescriptorList descriptors;

Q_SIGNALS:
    void settled();
};

} // namespace trovara
