#pragma once

#include "core/common/clock.h"

#include <QList>
#include <QTimeZone>

#include <chrono>

namespace trovara::test {

// A clock the test moves by hand. Sleeps return at once after moving time forward by the
// requested amount (or, with `holdSleeps`, wait until `advance` passes their deadline).
// Installs itself as the process clock for its lifetime.
class ManualClock : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc()));
    ~ManualClock() override;

    QDateTime now() const override { return m_now; }
    std::chrono::milliseconds monotonic() const override { return m_monotonic; }
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancellationToken token) override;

    void set(const QDateTime &time) { m_now = time; }
    void advance(std::chrono::milliseconds by);

    // Durations asked for by every sleep, in order.
    QList<std::chrono::milliseconds> sleeps;
    bool holdSleeps = false;

private:
    QDateTime m_now;
    std::chrono::milliseconds m_monotonic{0};
    CancellationState m_advanced;
};

} // namespace trovara::test
