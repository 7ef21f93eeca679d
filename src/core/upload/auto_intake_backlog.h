#pragma once

#include "core/lumora/upload_item.h"
#include "core/upload/upload_queue.h"
#include "core/upload/upload_record_writer.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace trovara {

// The photos the watched folder and the camera handed to the queue and that are not uploaded yet,
// kept on disk so that a quit or a crash loses none of them: the next start queues them again,
// where the records recognise any that did go up. A photo leaves the list once the queue has it
// uploaded (or known as uploaded), or the photographer takes it out of the queue. What is added is
// written at once; what leaves is written when the owner flushes (a photo kept a moment too long
// is only queued again and recognised). A stored list that cannot be read is set aside under
// another name, never written over. GUI thread only.
class AutoIntakeBacklog
{
public:
    static inline const QString storageKey = QStringLiteral("Trovara.autoIntakeBacklog.v1");

    // Reads the stored list, the first time only.
    void load();
    bool isLoaded() const { return m_loaded; }
    // The stored list that could not be read, and the name it was set aside under (none when it
    // could not be moved: it is then left as it is, and this launch's list is not stored).
    const std::optional<UnreadableRecord> &unreadable() const { return m_unreadable; }

    bool isEmpty() const { return m_paths.isEmpty(); }
    bool contains(const QString &path) const { return m_index.contains(path); }
    // Standardized paths, in the order they were found.
    const QStringList &paths() const { return m_paths; }

    // Written at once.
    void add(const QStringList &paths);
    void remove(const QStringList &paths);
    // Writes what left since the last write.
    void flush();
    bool hasUnwrittenChanges() const { return m_unwritten; }

    // Looks at what changed in the queue since the last look: a photo of the list leaves once it
    // is `settled`, or once it was in the queue and is no longer there. Returns whether any left.
    bool follow(const UploadQueue &queue, const std::function<bool(const UploadItem &)> &settled);

    static QByteArray encode(const QStringList &paths);
    // The paths of a stored list; none when the bytes are not one.
    static std::optional<QStringList> decode(const QByteArray &bytes);

private:
    void save();

    QStringList m_paths;
    QSet<QString> m_index;
    // Paths that have been in the queue: one not there any more was taken out.
    QSet<QString> m_queued;
    UploadQueue::Cursor m_cursor;
    bool m_loaded = false;
    bool m_unwritten = false;
    bool m_writable = true;
    std::optional<UnreadableRecord> m_unreadable;
};

} // namespace trovara
