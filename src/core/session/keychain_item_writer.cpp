/*
 * Writes the latest value of one keyring item from a one-thread pool, so the owner's thread does
 * not wait for the keyring. changed() starts the timer, changedNow() puts a snapshot in the shared
 * queue, and drain() empties that queue in the pool. The queue's mutex guards both the waiting
 * value and the running flag.
 */
#include "core/session/keychain_item_writer.h"

namespace trovara {

KeychainItemWriter::KeychainItemWriter(KeychainService keychain, QString key, std::chrono::milliseconds delay,
                                       Snapshot snapshot, QObject *parent)
    : QObject(parent)
    , m_keychain(std::move(keychain))
    , m_key(std::move(key))
    , m_snapshot(std::move(snapshot))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delay);
    connect(&m_timer, &QTimer::timeout, this, &KeychainItemWriter::changedNow);
    m_thread.setMaxThreadCount(1);
}

KeychainItemWriter::~KeychainItemWriter()
{
    // drain() uses the members of this object, so it has to end before they are destroyed.
    m_thread.waitForDone();
}

void KeychainItemWriter::changed()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void KeychainItemWriter::changedNow()
{
    m_timer.stop();
    // Taken before the lock, so the owner's callback does not run while the mutex is held.
    std::optional<QByteArray> value = m_snapshot();
    std::lock_guard lock(m_queue->lock);
    m_queue->waiting = std::move(value);
    if (m_queue->running)
        return; // the running job takes it after its current write
    m_queue->running = true;
    // The destructor waits for the job, so `this` outlives it; a failure it posts is dropped with
    // the object.
    m_thread.start([this] { drain(); });
}

void KeychainItemWriter::drain()
{
    for (;;) {
        std::optional<QByteArray> value;
        {
            std::lock_guard lock(m_queue->lock);
            if (!m_queue->waiting) {
                // Cleared under the same lock that found nothing waiting, so changedNow() either
                // hands its value to this job or starts a new one.
                m_queue->running = false;
                return;
            }
            value = std::move(*m_queue->waiting);
            // Moving the inner value out leaves the outer optional filled; without the reset the
            // next round would take it again.
            m_queue->waiting.reset();
        }
        if (!value) {
            m_keychain.remove(m_key);
            continue;
        }
        const auto saved = m_keychain.saveData(*value, m_key);
        if (!saved) {
            const KeychainError error = saved.error();
            QMetaObject::invokeMethod(this, [this, error] { Q_EMIT failed(error); }, Qt::QueuedConnection);
        }
    }
}

void KeychainItemWriter::flush()
{
    if (m_timer.isActive())
        changedNow();
    m_thread.waitForDone();
}

} // namespace trovara
