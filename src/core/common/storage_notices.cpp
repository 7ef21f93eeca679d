/*
 * Keeps a list of standing write failures and drives their retries. A writer's report changes the
 * list under the mutex, then queues the signal, the folder's retries and the timer to this
 * object's thread. There a coroutine sleeps out the pause and runs the retries, whose own reports
 * feed back into the list, and the pause doubles while any still wait. The mutex guards both
 * lists, the report counter and the pause length; the pause's token and clock are used outside it,
 * by code meant for this object's thread. Holds share only the mutex and the signal.
 */
#include "core/common/storage_notices.h"

#include "core/common/clock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <algorithm>

namespace trovara {

StorageNotices::StorageNotices()
{
    // Signals from writer threads are delivered where the screens live.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

StorageNotices &StorageNotices::shared()
{
    // Never deleted, so a store that writes while static objects are being destroyed can still
    // report here.
    static StorageNotices *notices = new StorageNotices;
    return *notices;
}

namespace {

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

// The caller holds m_mutex, which is not recursive. Failures reported without a retry do not
// count, so they never keep the timer going.
bool StorageNotices::anyRetryLocked() const
{
    return std::any_of(m_failures.cbegin(), m_failures.cend(), [](const Standing &s) { return bool(s.retry); });
}

void StorageNotices::report(const QString &path, const std::optional<StorageFailure> &failure, Retry retry)
{
    QString folder;
    bool changedNotice = false;
    bool retryFolder = false;
    {
        QMutexLocker lock(&m_mutex);
        // Entries are found by the path inside the failure, so a failure must carry the same path
        // it is reported under, or a later success would not clear it.
        const auto standing = std::find_if(m_failures.begin(), m_failures.end(),
                                           [&path](const Standing &s) { return s.failure.path == path; });
        if (failure) {
            if (standing == m_failures.end()) {
                m_failures.append({*failure, std::move(retry), ++m_reports, Clock::current().monotonic()});
                changedNotice = true;
            } else {
                // Compared before the entry is overwritten. The same failure again renews its
                // number and time without a signal, and the entry keeps its place in the list.
                changedNotice = standing->failure != *failure;
                *standing = {*failure, std::move(retry), ++m_reports, Clock::current().monotonic()};
            }
        } else {
            if (standing != m_failures.end()) {
                m_failures.erase(standing);
                changedNotice = true;
            }
            // The folder took a write: what waits for room there goes now.
            if (anyRetryLocked()) {
                folder = folderOf(path);
                retryFolder = std::any_of(m_failures.cbegin(), m_failures.cend(), [&folder](const Standing &s) {
                    return s.retry && folderOf(s.failure.path) == folder;
                });
            }
            // Starts the growing pause over. While retries still wait, a pause already under way
            // runs its full length.
            if (retryFolder || !anyRetryLocked())
                m_retryPause = firstRetryPause;
        }
    }
    if (changedNotice)
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT changed(); }, Qt::QueuedConnection);
    if (retryFolder)
        QMetaObject::invokeMethod(
            this, [this, folder] { this->retry(folder); }, Qt::QueuedConnection);
    if (failure || changedNotice)
        QMetaObject::invokeMethod(
            this, [this] { armRetryTimer(); }, Qt::QueuedConnection);
}

void StorageNotices::armRetryTimer()
{
    QMutexLocker lock(&m_mutex);
    const bool waiting = anyRetryLocked();
    const std::chrono::milliseconds pause = m_retryPause;
    lock.unlock();
    if (!waiting) {
        // Nothing waits any more: the pause under way is called off.
        if (m_retryWait)
            std::exchange(m_retryWait, std::nullopt)->cancel();
        return;
    }
    // A pause on a clock that has since been replaced (a test's) would never end.
    if (m_retryWait && m_retryClock == &Clock::current())
        return;
    if (m_retryWait)
        m_retryWait->cancel();
    m_retryWait = CancellationToken();
    m_retryClock = &Clock::current();
    retryAfter(this, pause, *m_retryWait);
}

QCoro::Task<> StorageNotices::retryAfter(StorageNotices *self, std::chrono::milliseconds pause, CancellationToken token)
{
    const bool slept = co_await Clock::current().sleep(pause, token);
    // A cancelled pause leaves m_retryWait alone, since it may already hold the token of a newer
    // pause.
    if (!slept || token.isCancelled())
        co_return;
    // Cleared first, or armRetryTimer would take this finished pause for one under way and never
    // start the next.
    self->m_retryWait.reset();
    self->retry(std::nullopt);
    QMutexLocker lock(&self->m_mutex);
    const bool waiting = self->anyRetryLocked();
    // Successive failed rounds wait 2, 4, 8, 16, 32 and then 60 s, as 64 is cut to the longest
    // pause.
    self->m_retryPause = waiting ? std::min(self->m_retryPause * 2, longestRetryPause) : firstRetryPause;
    lock.unlock();
    if (waiting)
        self->armRetryTimer();
}

void StorageNotices::retry(const std::optional<QString> &folder)
{
    struct Due
    {
        QString path;
        Retry retry;
        quint64 report;
    };
    QList<Due> due;
    {
        // A folder that takes small writes may still refuse a large one: a file that just failed
        // waits its pause even when the folder has written another.
        const std::chrono::milliseconds recently = Clock::current().monotonic() - firstRetryPause;
        QMutexLocker lock(&m_mutex);
        for (const Standing &s : std::as_const(m_failures)) {
            // With a folder, a file that failed at 10 s is passed over at 11 s (the limit is then
            // 9 s) and taken from 12 s on. The timer passes no folder and takes every entry that
            // has a retry.
            if (s.retry && (!folder || (folderOf(s.failure.path) == *folder && s.failedAt <= recently)))
                due.append({s.failure.path, s.retry, s.report});
        }
    }
    // Outside the lock: a retry reports its outcome through `report`.
    for (const Due &d : std::as_const(due)) {
        if (d.retry())
            continue;
        bool cleared = false;
        {
            QMutexLocker lock(&m_mutex);
            // Nothing was left to write, so the notice goes, but only if its number still matches:
            // if report 7 was copied above and the file has since failed again as report 8, the
            // newer entry stays.
            const auto standing = std::find_if(m_failures.begin(), m_failures.end(), [&d](const Standing &s) {
                return s.failure.path == d.path && s.report == d.report;
            });
            if (standing != m_failures.end()) {
                m_failures.erase(standing);
                cleared = true;
            }
        }
        if (cleared)
            Q_EMIT changed();
    }
}

std::optional<StorageFailure> StorageNotices::current() const
{
    QMutexLocker lock(&m_mutex);
    return m_failures.isEmpty() ? std::nullopt : std::optional<StorageFailure>(m_failures.first().failure);
}

void StorageNotices::setHold(const QString &holder, const QString &message)
{
    {
        QMutexLocker lock(&m_mutex);
        // One message per holder. An unchanged message, or letting go of a hold never set, returns
        // without a signal; a new text keeps the holder's place in the order.
        const auto standing = std::find_if(m_holds.begin(), m_holds.end(),
                                           [&holder](const auto &hold) { return hold.first == holder; });
        if (standing == m_holds.end()) {
            if (message.isEmpty())
                return;
            m_holds.append({holder, message});
        } else if (message.isEmpty()) {
            m_holds.erase(standing);
        } else if (standing->second == message) {
            return;
        } else {
            standing->second = message;
        }
    }
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT changed(); }, Qt::QueuedConnection);
}

QString StorageNotices::holdMessage() const
{
    QMutexLocker lock(&m_mutex);
    QStringList messages;
    for (const auto &hold : m_holds) {
        // Holders waiting for the same reason are told once: messages A, B, A give "A B".
        if (!messages.contains(hold.second))
            messages.append(hold.second);
    }
    return messages.join(QLatin1Char(' '));
}

QString StorageNotices::message() const
{
    const std::optional<StorageFailure> failure = current();
    if (!failure)
        return {};
    // Adds advice that fits the kind of failure; the general kind has only its description.
    switch (failure->kind) {
    case StorageFailure::Kind::full:
        return failure->description() + QStringLiteral(" Kosongkan ruang disk di sana.");
    case StorageFailure::Kind::notWritable:
        return failure->description()
            + (failure->fileRefused ? QStringLiteral(" Periksa izin file itu.") : QStringLiteral(" Periksa izin folder itu."));
    case StorageFailure::Kind::unreadable:
        return failure->description() + QStringLiteral(" Periksa file itu; perubahan disimpan begitu file dapat dibaca.");
    case StorageFailure::Kind::failed:
        break;
    }
    return failure->description();
}

} // namespace trovara
