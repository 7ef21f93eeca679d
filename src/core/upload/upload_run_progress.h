#pragma once

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace trovara {

// The progress and speed of one run: byte-weighted progress over every item the run admitted,
// a speed sampled at most every 0.25 s and smoothed (0.3 new, 0.7 previous), and the 0.1 s
// throttle of progress shown on screen. Sums are kept as items move, so each step costs the same
// at 100,000 items as at ten. Time comes from Clock::current().
class UploadRunProgress
{
public:
    // A run's admitted items count from now, none yet.
    void begin();
    // Forgets the run's items; the figures shown stay.
    void end();

    // An item the run takes on, at 0 (again at 0 when already admitted).
    void admit(const QUuid &id, qint64 fileSize);
    bool isAdmitted(const QUuid &id) const { return m_entries.contains(id); }
    // The item's fraction, clamped to 0...1; an item not admitted is ignored.
    void setFraction(const QUuid &id, double fraction);
    // The item's outcome is recorded: it counts whole and as finished.
    void finish(const QUuid &id);

    // Recomputes the overall progress and, at most every 0.25 s, the speed.
    void refresh();

    // Whether a progress report may reach the screens now (at most every 0.1 s over all items);
    // taking it starts the next interval.
    bool takePublishSlot();
    // The next report passes at once.
    void resetPublishThrottle() { m_lastPublishUptime = 0; }

    void setOverall(double value) { m_overall = value; }
    void setSpeedMbps(double value) { m_speedMbps = value; }
    double overall() const { return m_overall; }
    double speedMbps() const { return m_speedMbps; }
    int finishedCount() const { return m_finishedCount; }
    qsizetype admittedCount() const { return m_entries.size(); }

private:
    struct Entry
    {
        double size = 0;
        double fraction = 0;
    };

    QHash<QUuid, Entry> m_entries;
    double m_totalBytes = 0;
    double m_doneBytes = 0;
    int m_finishedCount = 0;
    double m_overall = 0;
    double m_speedMbps = 0;
    QDateTime m_lastSampleAt;
    double m_lastSampleBytes = 0;
    double m_lastPublishUptime = 0;
};

// The run's concurrency limit, adapted after every batch: down by 2 after a transient failure,
// after failures in 35 % of the batch (at least 2) or a slowdown below 0.88; unchanged after fewer
// failures; up by 2 after a speed-up of 1.08 or more, else up by 1. Kept within 2...10.
struct AdaptiveConcurrency
{
    static constexpr int starting = 4;
    static constexpr int minimum = 2;
    static constexpr int maximum = 10;

    int limit = starting;
    double lastBatchSpeed = 0;
    bool noSpeedYet = true;

    // Megabits per second over what the batch sent to storage; 0 without a measured time.
    static double batchSpeed(qint64 bytes, double seconds);
    static int adapted(int limit, qsizetype batchSize, const QStringList &failureMessages, double batchSpeed,
                       double lastBatchSpeed, bool noSpeedYet);
    // Adapts the limit to a finished batch, then remembers its speed when it had one.
    void afterBatch(qsizetype batchSize, const QStringList &failureMessages, double batchSpeed);
};

} // namespace trovara
