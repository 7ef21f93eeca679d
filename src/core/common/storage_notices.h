#pragma once

#include "core/common/cancellation_token.h"
#include "core/common/durable_file.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace trovara {

class Clock;

// The stored files that could not be written, so that the photographer learns at once, whichever
// screen is open, which folder is full or closed to writing; and the work held while a stored file
// cannot be read. The writers of the program's stored
// files report every write; a failure stands until a later write of the same file succeeds.
//
// It is the one place a failed write is tried again: a writer that hands in a retry with its
// failure has the write tried again without waiting for its own next occasion: at once whenever
// another file of the same folder was written (there is room again), and otherwise after a pause
// that grows from 2 s to a minute. So no notice outlives the full disk by more than that. Any
// thread; `changed` and the retries come on the GUI thread.
class StorageNotices : public QObject
{
    Q_OBJECT
public:
    // Writes the file again and reports the outcome as any write does, or hands the write to the
    // writer's own thread, which reports it. False when nothing is left to write (the data went,
    // or a newer write took its place): the notice then goes.
    using Retry = std::function<bool()>;

    static StorageNotices &shared();

    // The outcome of a write of `path`: none when it succeeded.
    void report(const QString &path, const std::optional<StorageFailure> &failure, Retry retry = {});
    void report(const QString &path, const Result<void, StorageFailure> &written, Retry retry = {})
    {
        report(path, written ? std::nullopt : std::optional<StorageFailure>(written.error()), std::move(retry));
    }

    // The oldest failure still standing.
    std::optional<StorageFailure> current() const;
    // What the photographer is told of it; empty when every file was written.
    QString message() const;

    // Work that waits while a stored file cannot be read, told under its holder's key: what waits
    // and what to do. An empty message lets go.
    void setHold(const QString &holder, const QString &message);
    // What the holds say, each once, in the order they were set; empty when nothing waits.
    QString holdMessage() const;

    static constexpr std::chrono::milliseconds firstRetryPause{2000};
    static constexpr std::chrono::milliseconds longestRetryPause{60'000};

Q_SIGNALS:
    void changed();

private:
    StorageNotices();

    struct Standing
    {
        StorageFailure failure;
        Retry retry;
        // Tells a report from the one before it for the same file.
        quint64 report = 0;
        std::chrono::milliseconds failedAt{0};
    };

    // Runs the retries standing for `folder` (all of them without one). Notices' thread only.
    void retry(const std::optional<QString> &folder);
    // Retries every standing write after the pause (on the clock every component reads).
    void armRetryTimer();
    static QCoro::Task<> retryAfter(StorageNotices *self, std::chrono::milliseconds pause, CancellationToken token);
    bool anyRetryLocked() const;

    mutable QMutex m_mutex;
    QList<Standing> m_failures;
    QList<std::pair<QString, QString>> m_holds;
    quint64 m_reports = 0;
    // The pause under way before the next retry of every standing write.
    std::optional<CancellationToken> m_retryWait;
    const Clock *m_retryClock = nullptr;
    std::chrono::milliseconds m_retryPause = firstRetryPause;
};

} // namespace trovara
