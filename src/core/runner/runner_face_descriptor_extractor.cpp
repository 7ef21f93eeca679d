/*
 * Turns a photo file into face descriptors by passing a JPEG to a script page and waiting for the
 * message that carries the same id. An extraction takes the single permit, makes sure the page is
 * loaded, prepares the image on a pool thread and registers a waiter in `m_pending`. A reply, a
 * script error, the timeout or shutdown then settles it: whichever takes the waiter out of the
 * table first wins, and the others find nothing. Members may be touched after a co_await only once
 * the guarded pointer shows the extractor still exists.
 */
#include "core/runner/runner_face_descriptor_extractor.h"

#include "core/common/async.h"
#include "core/common/clock.h"
#include "core/common/json_util.h"
#include "core/common/signal_awaiter.h"
#include "core/imaging/trovara_image_io.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace trovara {

namespace {

RunnerFaceDescriptorError javascriptError(const QString &message)
{
    return {RunnerFaceDescriptorError::Kind::javascript, message};
}

RunnerFaceDescriptorError imageError(const QString &message)
{
    return {RunnerFaceDescriptorError::Kind::imageUnavailable, message};
}

// Tests the stored type rather than convertibility: QVariant would also turn a bool or the string
// "1" into a double.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

const QString kNotReady = QStringLiteral("Mesin analisis wajah lokal belum siap.");
const QString kTimedOut = QStringLiteral(
    "Analisis wajah melewati batas 90 detik. Periksa koneksi internet/model, lalu pilih Sinkronkan BIB & Indeks Wajah "
    "untuk mencoba lagi.");

} // namespace

QCoro::Task<> RunnerFaceWaiter::wait()
{
    // A waiter settled before the wait has already emitted its signal; waiting for another would
    // never end.
    if (!done)
        co_await nextSignal(this, &RunnerFaceWaiter::settled);
}

RunnerFaceDescriptorExtractor &RunnerFaceDescriptorExtractor::shared()
{
    // Never deleted, so no destructor runs at exit; the page has to be let go through
    // stopForApplicationTermination().
    static RunnerFaceDescriptorExtractor *instance = new RunnerFaceDescriptorExtractor();
    return *instance;
}

RunnerFaceDescriptorExtractor::RunnerFaceDescriptorExtractor(PageFactory factory, QObject *parent)
    : QObject(parent)
    , m_factory(std::move(factory))
{
}

RunnerFaceDescriptorExtractor::~RunnerFaceDescriptorExtractor()
{
    failWaiters();
}

void RunnerFaceDescriptorExtractor::failWaiters()
{
    // Callers still waiting end with an error rather than never.
    const auto fail = [](const QPointer<RunnerFaceWaiter> &w) {
        if (w)
            w->settle(javascriptError(kNotReady));
    };
    // The tables are emptied before anything is settled, because settle() emits a signal that may
    // resume a caller, and that caller may change these same tables.
    const auto loading = std::exchange(m_loadWaiters, {});
    const auto pending = std::exchange(m_pending, {});
    const auto extracting = std::exchange(m_extractionWaiters, {});
    const auto timeouts = std::exchange(m_pendingTimeoutTasks, {});
    for (const auto &w : loading)
        fail(w);
    for (const auto &w : pending)
        fail(w);
    for (const auto &w : extracting)
        fail(w);
    // By now the ids have left `m_pending`, so a timer woken by the cancel has nothing to settle.
    for (const CancellationToken &token : timeouts)
        token.cancel();
}

void RunnerFaceDescriptorExtractor::stopForApplicationTermination()
{
    // Out of reach first, so nothing a failed caller does next can reach the page.
    std::unique_ptr<RunnerFacePage> page = std::move(m_page);
    m_pageLoaded = false;
    m_pageStarted = false;
    m_faceModelsReady = false;
    m_faceModelWarmupStarted = false;
    failWaiters();
    page.reset();
}

// ---- page

void RunnerFaceDescriptorExtractor::startHiddenPage()
{
    // Set before anything can fail: failPageLoad() clears it, and setting it afterwards would
    // leave it true, so no later caller would start the load again.
    m_pageStarted = true;
    // A page left from a failed load is used again, which keeps its signals connected just once.
    if (!m_page) {
        if (m_factory)
            m_page = m_factory();
        if (!m_page) {
            failPageLoad(kNotReady);
            return;
        }
        connect(m_page.get(), &RunnerFacePage::loadFinished, this, &RunnerFaceDescriptorExtractor::didFinishLoad);
        connect(m_page.get(), &RunnerFacePage::loadFailed, this, &RunnerFaceDescriptorExtractor::failPageLoad);
        connect(m_page.get(), &RunnerFacePage::messageReceived, this, &RunnerFaceDescriptorExtractor::didReceiveMessage);
    }
    m_page->load();
}

void RunnerFaceDescriptorExtractor::didFinishLoad()
{
    m_pageLoaded = true;
    m_pageStarted = true;
    const QList<QPointer<RunnerFaceWaiter>> waiters = std::exchange(m_loadWaiters, {});
    for (const auto &w : waiters) {
        if (w)
            w->settle(std::nullopt);
    }
}

void RunnerFaceDescriptorExtractor::failPageLoad(const QString &description)
{
    // With both flags cleared, the next ensurePageReady() starts a fresh load; the page object
    // itself stays.
    m_pageLoaded = false;
    m_pageStarted = false;
    const QList<QPointer<RunnerFaceWaiter>> waiters = std::exchange(m_loadWaiters, {});
    for (const auto &w : waiters) {
        if (w)
            w->settle(javascriptError(QStringLiteral("Halaman analisis wajah lokal gagal dimuat: ") + description));
    }
}

QCoro::Task<std::optional<RunnerFaceDescriptorError>> RunnerFaceDescriptorExtractor::ensurePageReady()
{
    if (m_pageLoaded)
        co_return std::nullopt;
    RunnerFaceWaiter waiter;
    // Added before the load starts, since startHiddenPage() can fail at once and must find this
    // waiter. Callers that arrive during a load join the list and share its outcome.
    m_loadWaiters.append(&waiter);
    if (!m_pageStarted)
        startHiddenPage();
    co_await waiter.wait();
    co_return waiter.error;
}

// ---- permit

QCoro::Task<> RunnerFaceDescriptorExtractor::acquireExtractionPermit()
{
    // The first caller takes the flag. Later ones queue, and when releaseExtractionPermit() wakes
    // one, the permit is already its own.
    if (!m_isExtracting) {
        m_isExtracting = true;
        co_return;
    }
    RunnerFaceWaiter waiter;
    m_extractionWaiters.append(&waiter);
    co_await waiter.wait();
}

void RunnerFaceDescriptorExtractor::releaseExtractionPermit()
{
    // Entries whose waiter no longer exists are skipped; handing the permit to one would block the
    // queue for good.
    while (!m_extractionWaiters.isEmpty()) {
        const QPointer<RunnerFaceWaiter> next = m_extractionWaiters.takeFirst();
        if (next) {
            // The permit passes straight on; `m_isExtracting` stays set.
            next->settle(std::nullopt);
            return;
        }
    }
    m_isExtracting = false;
}

// ---- warm-up

void RunnerFaceDescriptorExtractor::prewarm()
{
    // The second flag stops repeated calls from starting parallel warm-ups. It is cleared when a
    // warm-up ends, so a failed one can be tried again.
    if (m_faceModelsReady || m_faceModelWarmupStarted)
        return;
    m_faceModelWarmupStarted = true;
    // The returned task is not kept: a QCoro coroutine carries on without it, which is why
    // warmUp() holds a guarded pointer instead of `this`.
    warmUp(QPointer(this));
}

QCoro::Task<> RunnerFaceDescriptorExtractor::warmUp(QPointer<RunnerFaceDescriptorExtractor> self)
{
    if (!self)
        co_return;
    const std::optional<RunnerFaceDescriptorError> loadError = co_await self->ensurePageReady();
    if (!self)
        co_return;
    if (loadError || !self->m_page) {
        self->m_faceModelWarmupStarted = false;
        co_return;
    }
    // The callback only handles a script error. Success is reported later by a message with the id
    // `warmupID`, which didReceiveMessage() handles.
    self->m_page->evaluate(QStringLiteral("void window.trovaraWarmFaceModels();"), [self](std::optional<QString> error) {
        if (self && error)
            self->m_faceModelWarmupStarted = false;
    });
}

// ---- one extraction

QCoro::Task<Result<RunnerFaceDescriptorList, RunnerFaceDescriptorError>>
RunnerFaceDescriptorExtractor::descriptors(QString filePath)
{
    QPointer<RunnerFaceDescriptorExtractor> self(this);
    co_await acquireExtractionPermit();
    if (!self)
        co_return Err{javascriptError(kNotReady)};

    const std::optional<RunnerFaceDescriptorError> loadError = co_await ensurePageReady();
    if (!self)
        co_return Err{javascriptError(kNotReady)};
    if (loadError) {
        // Each early return made while holding the permit has to release it, or the callers queued
        // behind would wait forever.
        releaseExtractionPermit();
        co_return Err{*loadError};
    }

    // The path is captured by copy and the work uses no member, so it can run off the GUI thread.
    const auto prepare = [filePath] { return prepareBoundedJPEG(filePath); };
    const Result<QByteArray, RunnerFaceDescriptorError> jpeg = co_await onPool(prepare);
    if (!self)
        co_return Err{javascriptError(kNotReady)};
    if (!jpeg) {
        releaseExtractionPermit();
        co_return Err{jpeg.error()};
    }

    const QString id = json::uuidText(QUuid::createUuid());
    const QString base64 = QString::fromLatin1(jpeg->toBase64());
    RunnerFaceWaiter waiter;
    // Registered before the script runs, so that an answer or error delivered at once finds its
    // waiter.
    m_pending.insert(id, &waiter);
    // The page may have been let go while the JPEG was being made. The waiter is then settled
    // here, and the wait below returns immediately.
    if (!m_page) {
        m_pending.remove(id);
        waiter.settle(javascriptError(kNotReady));
    } else {
        CancellationToken timer;
        m_pendingTimeoutTasks.insert(id, timer);
        // The 90 seconds start here, after the permit, the page load and the JPEG, so time spent
        // queueing does not count.
        watchTimeout(self, id, timer);
        const QString script = QStringLiteral("void window.trovaraExtractFaceDescriptors(") + javascriptStringLiteral(id)
                             + QStringLiteral(", ") + javascriptStringLiteral(base64) + QStringLiteral(");");
        // An evaluation without error settles nothing; the descriptors arrive as a separate
        // message with this id.
        m_page->evaluate(script, [self, id](std::optional<QString> error) {
            if (!self || !error)
                return;
            // take() looks up and removes in one step, so a later reply or timeout for the same id
            // finds no waiter.
            const QPointer<RunnerFaceWaiter> pending = self->m_pending.take(id);
            if (!pending)
                return;
            self->m_pendingTimeoutTasks.take(id).cancel();
            pending->settle(javascriptError(*error));
        });
    }
    co_await waiter.wait();
    if (!self)
        co_return Err{javascriptError(kNotReady)};
    // Releasing may let the next caller run, but the result sits in the local waiter and is not
    // affected.
    releaseExtractionPermit();
    if (waiter.error)
        co_return Err{*waiter.error};
    co_return waiter.descriptors;
}

QCoro::Task<> RunnerFaceDescriptorExtractor::watchTimeout(QPointer<RunnerFaceDescriptorExtractor> self, QString id,
                                                          CancellationToken token)
{
    // A cancelled timer belongs to a request already settled, so it finds the id gone.
    const std::chrono::milliseconds limit = requestTimeout;
    Clock &clock = Clock::current();
    (void)co_await clock.sleep(limit, token);
    if (!self)
        co_return;
    const QPointer<RunnerFaceWaiter> pending = self->m_pending.take(id);
    if (!pending)
        co_return;
    // Removed without a cancel, since this timer is the one that has just run out.
    self->m_pendingTimeoutTasks.remove(id);
    pending->settle(javascriptError(kTimedOut));
}

void RunnerFaceDescriptorExtractor::didReceiveMessage(const QVariant &body)
{
    if (body.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap message = body.toMap();
    const QVariant idValue = message.value(QStringLiteral("id"));
    if (idValue.typeId() != QMetaType::QString)
        return;
    const QString id = idValue.toString();
    const QVariant ok = message.value(QStringLiteral("ok"));
    // Only a real boolean true counts as success; 1 or "true" is handled as a failure.
    const bool okTrue = ok.typeId() == QMetaType::Bool && ok.toBool();

    // The warm-up id is never in `m_pending`, so it is handled before the lookup. A failed warm-up
    // also clears the started flag, which lets prewarm() try again.
    if (id == warmupID) {
        m_faceModelsReady = okTrue;
        m_faceModelWarmupStarted = false;
        return;
    }
    const QPointer<RunnerFaceWaiter> pending = m_pending.take(id);
    // A reply that comes after its timeout ends here and is dropped.
    if (!pending)
        return;
    m_pendingTimeoutTasks.take(id).cancel();
    if (okTrue) {
        // A successful reply whose descriptors are missing or not a list gives an empty result,
        // not an error.
        pending->settle(std::nullopt, acceptedDescriptors(message.value(QStringLiteral("descriptors"))));
        return;
    }
    const QString error = message.contains(QStringLiteral("error")) ? message.value(QStringLiteral("error")).toString()
                                                                    : QStringLiteral("Model AI wajah gagal dijalankan.");
    pending->settle(javascriptError(error));
}

// ---- helpers

RunnerFaceDescriptorList RunnerFaceDescriptorExtractor::acceptedDescriptors(const QVariant &descriptors)
{
    RunnerFaceDescriptorList out;
    if (descriptors.typeId() != QMetaType::QVariantList)
        return out;
    const QVariantList faces = descriptors.toList();
    for (const QVariant &face : faces) {
        // The limit counts accepted faces, not examined ones: of 12 faces with the first two
        // unusable, the other ten are returned.
        if (out.size() >= maximumDescriptors)
            break;
        if (face.typeId() != QMetaType::QVariantList)
            continue;
        QList<double> values;
        const QVariantList members = face.toList();
        for (const QVariant &member : members) {
            // Members that are not numbers are left out, so 128 members with one string among them
            // give 127 values and the face fails the length test.
            if (isNumber(member))
                values.append(member.toDouble());
        }
        const bool inRange = std::all_of(values.cbegin(), values.cend(),
                                         [](double v) { return std::isfinite(v) && v >= -2.0 && v <= 2.0; });
        // The length test is needed beside the range test, because all_of is true for an empty
        // list.
        if (values.size() == descriptorLength && inRange)
            out.append(values);
    }
    return out;
}

Result<QByteArray, RunnerFaceDescriptorError> RunnerFaceDescriptorExtractor::prepareBoundedJPEG(const QString &filePath)
{
    const QFileInfo info(filePath);
    if (!info.isFile() || !info.isReadable())
        return Err{imageError(QStringLiteral("File foto lokal tidak dapat dibuka untuk indeks wajah."))};
    std::optional<QImage> image = TrovaraImageIO::thumbnail(filePath, boundedPixelSize);
    if (!image)
        image = TrovaraImageIO::decode(filePath);
    if (!image || image->isNull())
        return Err{imageError(QStringLiteral("ImageIO tidak dapat membaca foto untuk indeks wajah."))};
    const std::optional<QByteArray> jpeg = TrovaraImageIO::encodeJPEG(*image, boundedJPEGQuality);
    // An empty encoding counts as a failure, so the page is never given an empty image.
    if (!jpeg || jpeg->isEmpty())
        return Err{imageError(QStringLiteral("Thumbnail JPEG untuk indeks wajah gagal dibuat."))};
    return *jpeg;
}

QString RunnerFaceDescriptorExtractor::javascriptStringLiteral(const QString &text)
{
    // Element 0 of a JSON array: JSON escapes, read back by the page as the same text.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    if (array.size() < 2)
        return QStringLiteral("\"\"");
    // Cuts off the array's brackets and keeps the quotes: a"b becomes the 8 characters ["a\"b"],
    // and the middle 6, "a\"b", are the literal.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace trovara
