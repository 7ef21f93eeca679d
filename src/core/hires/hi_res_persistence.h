#pragma once

#include "core/hires/hi_res_request.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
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

// One large-data value written by a coalesced save: every schedule restarts the delay and only
// the newest snapshot reaches the disk. Encoding and writing run on a thread of their own; a
// generation raised under the lock keeps a job that already started from writing after a newer
// schedule or a flush. Scheduling and flushing happen on the thread that owns the object.
class CoalescedSave : public QObject
{
    Q_OBJECT
public:
    using Encoder = std::function<std::optional<QByteArray>()>;

    CoalescedSave(QString key, std::chrono::milliseconds delay, QObject *parent = nullptr);
    // Drops a pending snapshot unwritten and waits for a write under way.
    ~CoalescedSave() override;

    // `encode` captures the snapshot; it runs off this thread.
    void schedule(Encoder encode);
    // Writes a pending snapshot now, on this thread; nothing when none is pending.
    void flush();
    bool isPending() const;
    // Blocks until no snapshot is pending and no write is under way (for tools and tests).
    void waitForIdle();

private:
    struct State
    {
        std::mutex lock;
        quint64 generation = 0;
        Encoder pending;
        bool alive = true;
    };

    void submit();

    QString m_key;
    std::shared_ptr<State> m_state;
    QTimer m_timer;
    QThreadPool m_writer;
};

// The stored request list and the completed-content ledger as the store reads and writes them.
namespace HiResStoredValues {

struct DecodedRequests
{
    QList<HiResRequest> requests;
    // Elements that could not be read (each logged); the whole value when it was no JSON array.
    int skipped = 0;
    bool unreadableAsAWhole = false;
};
// Element by element: a bad element is skipped, the others are kept in order.
DecodedRequests decodeRequests(const QByteArray &bytes);
// The list with both remote image addresses cleared, as one JSON array.
std::optional<QByteArray> encodeRequestSnapshot(const QList<HiResRequest> &requests);

QHash<QString, QDateTime> decodeLedger(const QByteArray &bytes, int *skipped = nullptr);
QByteArray encodeLedger(const QHash<QString, QDateTime> &ledger);

// Copies the stored file of `key` aside (beside it, with the time in its name) so an unreadable
// value is kept before the next save replaces it. Returns the copy's path, or empty.
QString keepUnreadableCopy(const QString &key);

} // namespace HiResStoredValues

// A remembered file or folder. On this platform a bookmark is the absolute path as UTF-8: there is
// no sandbox whose access it has to carry.
namespace HiResBookmark {
QByteArray make(const QString &path);
std::optional<QString> resolve(const QByteArray &bookmark);
} // namespace HiResBookmark

} // namespace trovara
