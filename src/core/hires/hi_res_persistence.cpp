/*
 * Saves changing values to the large data store without writing on every change, and converts
 * requests, the ledger and file paths to and from bytes. Each scheduled encoder replaces the
 * pending one and restarts a timer; when that fires, a single worker thread encodes and writes. A
 * generation number in the shared, locked state lets a job see that its snapshot has been
 * overtaken. Flushing writes on the calling thread instead, and is needed before destruction if
 * the last change must survive. The decoders drop bad entries one by one and report how many they
 * lost.
 */
#include "core/hires/hi_res_persistence.h"

#include "core/common/clock.h"
#include "core/common/json_util.h"
#include "core/common/trovara_logger.h"
#include "core/session/trovara_large_data_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <cmath>

namespace trovara {

namespace {

// A snapshot the disk refused is tried again this often.
constexpr std::chrono::milliseconds kRetry{2000};

bool written(const QByteArray &bytes, const QString &key)
{
    const auto result = TrovaraLargeDataStore::write(bytes, key);
    if (!result)
        TrovaraLogger::shared().log(QStringLiteral("[HiRes] Save failed:"), result.error().description());
    return result.ok();
}

} // namespace

CoalescedSave::CoalescedSave(QString key, std::chrono::milliseconds delay, QObject *parent)
    : QObject(parent)
    , m_key(std::move(key))
    , m_state(std::make_shared<State>())
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delay);
    connect(&m_timer, &QTimer::timeout, this, &CoalescedSave::submit);
    // With one thread, writes for this key run one after another in the order they were submitted.
    m_writer.setMaxThreadCount(1);
}

// Whatever is still pending is discarded here, not written. Jobs that have not started see the
// cleared flag and return.
CoalescedSave::~CoalescedSave()
{
    {
        std::lock_guard lock(m_state->lock);
        m_state->alive = false;
        ++m_state->generation;
        m_state->pending = nullptr;
    }
    // The lock must be released before this wait: a running job takes it after encoding, and the
    // two would otherwise block each other.
    m_writer.waitForDone();
}

void CoalescedSave::schedule(Encoder encode)
{
    {
        std::lock_guard lock(m_state->lock);
        ++m_state->generation;
        m_state->pending = std::move(encode);
    }
    // Restarting pushes the deadline back: with a 500 ms delay, calls at 0, 300 and 600 ms lead to
    // one submit at 1100 ms. As a QTimer is involved, this has to be called on the object's own
    // thread.
    m_timer.start();
}

void CoalescedSave::submit()
{
    Encoder encode;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_state->lock);
        if (!m_state->pending)
            return;
        // Copied, not moved, so the snapshot stays pending until it is known to be on disk, and a
        // flush or retry can still find it.
        encode = m_state->pending;
        generation = m_state->generation;
    }
    // The destructor waits for this write, so `this` outlives it; the retry it may post is dropped
    // with the object.
    m_writer.start([this, state = m_state, key = m_key, encode = std::move(encode), generation] {
        if (!state->alive)
            return;
        // Encoded outside the lock: a long encode never holds up the next schedule.
        const std::optional<QByteArray> bytes = encode();
        if (!bytes)
            return;
        std::lock_guard lock(state->lock);
        // If generation 4 was being encoded when a schedule or flush made it 5, these bytes are
        // stale and are dropped. The lock is then held through the write, so nothing can overtake
        // it between this test and clearing the pending encoder.
        if (!state->alive || state->generation != generation)
            return;
        if (written(*bytes, key)) {
            state->pending = nullptr;
            return;
        }
        // A snapshot that did not reach the disk stays pending and is tried again until there is
        // room (and by the flush at the end).
        QMetaObject::invokeMethod(this, [this] { QTimer::singleShot(kRetry, this, &CoalescedSave::submit); },
                                  Qt::QueuedConnection);
    });
}

void CoalescedSave::flush()
{
    Encoder encode;
    {
        std::lock_guard lock(m_state->lock);
        if (!m_state->pending)
            return;
        // Makes any job already handed to the worker fail its generation test, so it cannot write
        // an older snapshot over the one written here.
        ++m_state->generation;
        encode = std::move(m_state->pending);
        // A moved-from std::function has an unspecified state, so it is cleared explicitly for the
        // emptiness tests elsewhere.
        m_state->pending = nullptr;
    }
    m_timer.stop();
    const std::optional<QByteArray> bytes = encode();
    if (!bytes || written(*bytes, m_key))
        return;
    std::lock_guard lock(m_state->lock);
    // The failed snapshot goes back only if no newer one was scheduled during the write. No timer
    // is started for it here.
    if (!m_state->pending)
        m_state->pending = std::move(encode);
}

bool CoalescedSave::isPending() const
{
    std::lock_guard lock(m_state->lock);
    return bool(m_state->pending);
}

void CoalescedSave::waitForIdle()
{
    // Brings a waiting save forward instead of sitting out its delay. A retry after a failed write
    // is not waited for, since it is posted to the event loop.
    if (m_timer.isActive()) {
        m_timer.stop();
        submit();
    }
    m_writer.waitForDone();
}

namespace HiResStoredValues {

DecodedRequests decodeRequests(const QByteArray &bytes)
{
    DecodedRequests out;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // An empty byte array lands here too, as it is not valid JSON, whereas "[]" is a valid empty
    // list. The flag lets the caller tell lost data from no data.
    if (!document.isArray()) {
        out.unreadableAsAWhole = true;
        TrovaraLogger::shared().log(QStringLiteral("[HiRes] Stored requests unreadable: not a JSON array, bytes=")
                                    + QString::number(bytes.size()));
        return out;
    }
    const QJsonArray array = document.array();
    out.requests.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Default reason for entries such as a bare number; in [{...}, 7] the second is logged
        // with it and counted, and the first is still decoded.
        QString error = QStringLiteral("not an object");
        std::optional<HiResRequest> request;
        if (array.at(i).isObject())
            request = HiResRequest::fromJson(array.at(i).toObject(), &error);
        if (request) {
            out.requests.append(std::move(*request));
        } else {
            ++out.skipped;
            TrovaraLogger::shared().log(QStringLiteral("[HiRes] Stored request ") + QString::number(i)
                                        + QStringLiteral(" skipped: ") + error);
        }
    }
    return out;
}

std::optional<QByteArray> encodeRequestSnapshot(const QList<HiResRequest> &requests)
{
    QJsonArray array;
    // The loop takes each request by value, so clearing the two URLs affects only the stored copy
    // and the caller's list keeps them.
    for (HiResRequest request : requests) {
        request.remotePhotoURL.reset();
        request.remoteThumbnailURL.reset();
        array.append(request.toJson());
    }
    return json::compact(array);
}

QHash<QString, QDateTime> decodeLedger(const QByteArray &bytes, int *skipped)
{
    QHash<QString, QDateTime> ledger;
    int bad = 0;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        bad = 1;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it->isDouble() && std::isfinite(it->toDouble()))
            ledger.insert(it.key(), json::fromReferenceSeconds(it->toDouble()));
        else
            ++bad;
    }
    if (skipped)
        *skipped = bad;
    return ledger;
}

QByteArray encodeLedger(const QHash<QString, QDateTime> &ledger)
{
    QJsonObject object;
    for (auto it = ledger.constBegin(); it != ledger.constEnd(); ++it)
        object.insert(it.key(), json::toReferenceSeconds(it.value()));
    return json::compact(object);
}

QString keepUnreadableCopy(const QString &key)
{
    const QString source = TrovaraLargeDataStore::filePath(key);
    if (!QFileInfo::exists(source))
        return {};
    const QString stamp = now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = source + QStringLiteral(".unreadable-") + stamp;
    // QFile::copy refuses to overwrite, so a free name is looked for first: a second copy within
    // the same second ends in "-2", the next in "-3". The source stays where it is.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = source + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::copy(source, target))
        return {};
    TrovaraLogger::shared().log(QStringLiteral("[HiRes] Kept a copy of the unreadable value: ") + target);
    return target;
}

} // namespace HiResStoredValues

namespace HiResBookmark {

QByteArray make(const QString &path)
{
    // Made absolute now, so the bookmark does not depend on the working directory at the time it
    // is resolved.
    return QFileInfo(path).absoluteFilePath().toUtf8();
}

std::optional<QString> resolve(const QByteArray &bookmark)
{
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to a QString runs the conversion, so the error flag means something only after
    // this line. In stateless mode a sequence cut off at the end counts as an error too.
    const QString path = decoder.decode(bookmark);
    if (decoder.hasError() || path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0)))
        return std::nullopt;
    // Only tidies the text, for example "/a/../b" to "/b"; whether the file still exists is left
    // to the caller.
    return QDir::cleanPath(path);
}

} // namespace HiResBookmark

} // namespace trovara
