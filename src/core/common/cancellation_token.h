#pragma once

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace trovara {

class CancellationState : public QObject
{
    Q_OBJECT
public:
    bool cancelled = false;
Q_SIGNALS:
    void cancelRequested();
};

// Shared flag that long work checks after every suspension. Copies share one state;
// cancelling also fires `cancelRequested` so in-flight replies and sleeps end at once.
// Lives on the thread that created it; cancel it from that thread.
class CancellationToken
{
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;

    // The QObject whose `cancelRequested` signal fires on cancel; for connecting aborts.
    CancellationState *state() const { return m_state.get(); }

    // A token that is never cancelled, for callers that do not need one.
    static CancellationToken none();

private:
    std::shared_ptr<CancellationState> m_state;
};

// Sleeps for `duration` on the event loop; returns false when the token was cancelled first.
QCoro::Task<bool> cancellableSleep(std::chrono::milliseconds duration, CancellationToken token);

} // namespace trovara
