/*
 * Tracks how far an upload run has come, weighted by file size, and adjusts how many uploads run
 * at once. Files are admitted with their size, their fractions move a running byte sum, and
 * refresh turns that sum into the overall share and a smoothed speed. The concurrency part works
 * apart from this: after each batch it weighs failures first, then speed against the last measured
 * batch.
 */
#include "core/upload/upload_run_progress.h"

#include "core/common/clock.h"
#include "core/common/http_client.h"

#include <algorithm>
#include <cmath>

namespace trovara {

namespace {

constexpr double kPublishInterval = 0.1;
constexpr double kSpeedSampleInterval = 0.25;

// Markers must be lower case, because adapted lowers each message before searching it for them.
const QStringList kTransientMarkers = {
    QStringLiteral("http 408"),         QStringLiteral("http 429"),          QStringLiteral("http 500"),
    QStringLiteral("http 502"),         QStringLiteral("http 503"),          QStringLiteral("http 504"),
    QStringLiteral("timed out"),        QStringLiteral("timeout"),           QStringLiteral("connection reset"),
    QStringLiteral("network connection was lost"),
    // The transport's own texts for the same two failures, which the user reads in Indonesian.
    HttpClient::describe(HttpFailure::TimedOut).toLower(),
    HttpClient::describe(HttpFailure::ConnectionLost).toLower(),
};

double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

// Call before the first admit. The overall share and the speed are not reset here; the share falls
// to 0 at the next refresh without entries.
void UploadRunProgress::begin()
{
    m_entries.clear();
    m_totalBytes = 0;
    m_doneBytes = 0;
    m_finishedCount = 0;
    m_lastSampleAt = now();
    m_lastSampleBytes = 0;
}

void UploadRunProgress::end()
{
    m_entries.clear();
    m_totalBytes = 0;
    m_doneBytes = 0;
    m_finishedCount = 0;
    m_lastSampleBytes = 0;
    m_lastSampleAt = now();
}

void UploadRunProgress::admit(const QUuid &id, qint64 fileSize)
{
    const double size = double(std::max<qint64>(0, fileSize));
    const auto existing = m_entries.find(id);
    if (existing != m_entries.end()) {
        // A file admitted again gives back its counted bytes: 1000 bytes at 0.4 takes off 400. Its
        // first size stays, so the total is unchanged.
        m_doneBytes -= existing->size * existing->fraction;
        existing->fraction = 0;
        return;
    }
    m_entries.insert(id, Entry{size, 0});
    m_totalBytes += size;
}

void UploadRunProgress::setFraction(const QUuid &id, double fraction)
{
    const auto entry = m_entries.find(id);
    if (entry == m_entries.end())
        return;
    const double clamped = clamp01(fraction);
    // Only the difference is added, so a lower fraction also lowers the sum.
    m_doneBytes += entry->size * (clamped - entry->fraction);
    entry->fraction = clamped;
}

void UploadRunProgress::finish(const QUuid &id)
{
    setFraction(id, 1.0);
    ++m_finishedCount;
}

void UploadRunProgress::refresh()
{
    if (m_entries.isEmpty()) {
        m_overall = 0;
        return;
    }
    // Sums kept by difference can drift below zero by a rounding step.
    const double done = std::max(0.0, m_doneBytes);
    // When all sizes are 0, files are counted instead: 1 finished of 4 gives 0.25.
    m_overall = m_totalBytes > 0 ? clamp01(done / m_totalBytes) : double(m_finishedCount) / double(m_entries.size());

    const QDateTime sampleTime = now();
    const double elapsed = double(m_lastSampleAt.msecsTo(sampleTime)) / 1000.0;
    // The sample point stays put on this return, so bytes keep adding up until the interval has
    // passed.
    if (elapsed < kSpeedSampleInterval)
        return;
    const double delta = done - m_lastSampleBytes;
    if (delta > 0) {
        const double rate = delta * 8.0 / 1'000'000.0 / elapsed;
        // New rates count for 30 percent: 500,000 bytes in 0.5 s is 8 Mbps, and after 4 that gives
        // 5.2. The first rate is taken whole.
        m_speedMbps = m_speedMbps != 0 ? rate * 0.3 + m_speedMbps * 0.7 : rate;
    }
    m_lastSampleBytes = done;
    m_lastSampleAt = sampleTime;
}

// A true result uses up the slot, so call it only when ready to publish.
bool UploadRunProgress::takePublishSlot()
{
    const double uptime = double(Clock::current().monotonic().count()) / 1000.0;
    if (uptime - m_lastPublishUptime < kPublishInterval)
        return false;
    m_lastPublishUptime = uptime;
    return true;
}

double AdaptiveConcurrency::batchSpeed(qint64 bytes, double seconds)
{
    return seconds > 0 ? double(bytes) * 8.0 / 1'000'000.0 / seconds : 0;
}

int AdaptiveConcurrency::adapted(int limit, qsizetype batchSize, const QStringList &failureMessages, double speed,
                                 double lastSpeed, bool noSpeed)
{
    const qsizetype n = std::max<qsizetype>(1, batchSize);
    const qsizetype k = failureMessages.size();
    const bool transient = std::any_of(failureMessages.cbegin(), failureMessages.cend(), [](const QString &message) {
        const QString lower = message.toLower();
        return std::any_of(kTransientMarkers.cbegin(), kTransientMarkers.cend(),
                           [&lower](const QString &marker) { return lower.contains(marker); });
    });
    // At least two failures are needed: a batch of 3 needs 2, a batch of 10 needs 4. Fewer, if
    // none is transient, leave the limit as it is.
    const qsizetype required = std::max<qsizetype>(2, qsizetype(std::ceil(double(n) * 0.35)));
    if (transient || k >= required)
        return std::max(minimum, limit - 2);
    if (k > 0)
        return limit;
    if (noSpeed || lastSpeed <= 0 || speed <= 0)
        return std::min(maximum, limit + 1);
    // After a batch at 20 Mbps, 22 raises the limit by 2, 20 by 1, and 17 lowers it by 2.
    const double ratio = speed / lastSpeed;
    if (ratio >= 1.08)
        return std::min(maximum, limit + 2);
    if (ratio < 0.88)
        return std::max(minimum, limit - 2);
    return std::min(maximum, limit + 1);
}

void AdaptiveConcurrency::afterBatch(qsizetype batchSize, const QStringList &failureMessages, double speed)
{
    // Must run before lastBatchSpeed is replaced, or the batch would be compared with itself. A
    // batch without a measured speed leaves the earlier reference standing.
    limit = adapted(limit, batchSize, failureMessages, speed, lastBatchSpeed, noSpeedYet);
    if (speed > 0) {
        lastBatchSpeed = speed;
        noSpeedYet = false;
    }
}

} // namespace trovara
