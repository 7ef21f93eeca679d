#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <coroutine>
#include <memory>

namespace trovara {

// Awaits the next emission of a signal (or the sender's destruction). Unlike a queued per-emission
// resume, the coroutine is resumed exactly once however often the signal fires, and never from
// inside the emission itself, so the emitter may be destroyed by the resumed code.
template<typename Sender, typename Signal>
class SignalAwaiter
{
public:
    SignalAwaiter(Sender *sender, Signal signal)
        : m_sender(sender)
        , m_signal(signal)
    {
    }

    bool await_ready() const noexcept { return m_sender.isNull(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto state = std::make_shared<State>();
        state->handle = handle;
        // Resumption is posted to the awaiting thread, whichever thread emits.
        state->context = new QObject;
        auto fire = [state](auto &&...) {
            if (state->fired.exchange(true))
                return;
            QObject::disconnect(state->signalConnection);
            QObject::disconnect(state->destroyedConnection);
            QMetaObject::invokeMethod(
                state->context,
                [state] {
                    state->context->deleteLater();
                    state->handle.resume();
                },
                Qt::QueuedConnection);
        };
        state->signalConnection = QObject::connect(m_sender.data(), m_signal, m_sender.data(), fire, Qt::DirectConnection);
        state->destroyedConnection = QObject::connect(m_sender.data(), &QObject::destroyed, fire);
    }

    void await_resume() const noexcept {}

private:
    struct State
    {
        std::coroutine_handle<> handle;
        std::atomic<bool> fired{false};
        QObject *context = nullptr;
        QMetaObject::Connection signalConnection;
        QMetaObject::Connection destroyedConnection;
    };

    QPointer<Sender> m_sender;
    Signal m_signal;
};

template<typename Sender, typename Signal>
SignalAwaiter<Sender, Signal> nextSignal(Sender *sender, Signal signal)
{
    return SignalAwaiter<Sender, Signal>(sender, signal);
}

} // namespace trovara
