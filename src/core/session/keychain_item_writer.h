#pragma once

#include "core/session/keychain_service.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace trovara {

// Keeps one keyring item up to date for an object on the GUI thread without waiting on the keyring
// there: a keyring write is a round trip to another process. Changes are gathered for `delay`, then
// the newest value is written on a thread of its own. Writes go one at a time in the order they were
// taken; a value whose write has not started is replaced by a newer one, so a burst of changes costs
// one write. The owner's thread takes snapshots, flushes and hears of failures.
class KeychainItemWriter : public QObject
{
    Q_OBJECT
public:
    // The value to write, taken on the owner's thread when a write is due; nothing erases the item.
    using Snapshot = std::function<std::optional<QByteArray>()>;

    KeychainItemWriter(KeychainService keychain, QString key, std::chrono::milliseconds delay, Snapshot snapshot,
                       QObject *parent = nullptr);
    // Waits for the write under way; a change still gathering is dropped, so the owner flushes first.
    ~KeychainItemWriter() override;

    // The value changed: it is written within the delay. A running delay is never restarted, so a
    // steady stream of changes still reaches the keyring.
    void changed();
    // The value changed and goes to the writer at once (still off this thread).
    void changedNow();
    // Takes the pending change now and waits until every write handed in has been made.
    void flush();
    bool isPending() const { return m_timer.isActive(); }

Q_SIGNALS:
    // A write that failed, on the owner's thread; a newer change tries again.
    void failed(KeychainError error);

private:
    struct Queue
    {
        std::mutex lock;
        // The newest value not yet taken by the writer: outer empty when none waits.
        std::optional<std::optional<QByteArray>> waiting;
        bool running = false;
    };

    void drain();

    KeychainService m_keychain;
    QString m_key;
    Snapshot m_snapshot;
    QTimer m_timer;
    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
    QThreadPool m_thread;
};

} // namespace trovara
