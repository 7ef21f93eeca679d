#pragma once

#include "core/lumora/upload_item.h"
#include "core/upload/upload_queue.h"
#include "core/upload/upload_record_writer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace trovara {

// The photos the watched folder and the camera found and that are not uploaded yet, kept on disk
// so that a quit or a crash loses none of them: the next start queues them again, where the
// records recognise any that did go up. A photo leaves the list once the queue has it uploaded (or
// known as uploaded), or the photographer takes it out of the queue.
//
// The list is answered from memory on the GUI thread; the disk is written on a thread of its own.
// Each change is a line appended to a journal beside the list and flushed to the disk, so one more
// photo costs the same with none or 20,000 waiting; once the journal holds as many lines as the
// list, the list is written whole (in the form earlier versions read) and the journal emptied.
// A stored list or journal that cannot be read is set aside under another name, never written
// over. GUI thread only.
class AutoIntakeBacklog
{
public:
    static inline const QString storageKey = QStringLiteral("Trovara.autoIntakeBacklog.v1");
    // The list file, and its journal beside it.
    static QString listPath();
    static QString journalPath();

    // Paths in the order they were first found; each once.
    class Paths
    {
    public:
        bool contains(const QString &path) const { return m_order.contains(path); }
        bool isEmpty() const { return m_order.isEmpty(); }
        qsizetype size() const { return m_order.size(); }
        // False when it was there already (it keeps its place).
        bool insert(const QString &path);
        bool remove(const QString &path) { return m_order.remove(path); }
        QStringList ordered() const;

    private:
        QHash<QString, quint64> m_order;
        quint64 m_next = 0;
    };

    AutoIntakeBacklog();
    // Waits for the writes handed in.
    ~AutoIntakeBacklog();
    AutoIntakeBacklog(const AutoIntakeBacklog &) = delete;
    AutoIntakeBacklog &operator=(const AutoIntakeBacklog &) = delete;

    // Reads the stored list and its journal, the first time only.
    void load();
    bool isLoaded() const { return m_loaded; }
    // The stored files that could not be read, each with the name it was set aside under (none
    // when it could not be moved: it is then left as it is, and this launch's list is not stored).
    const QList<UnreadableRecord> &unreadable() const { return m_unreadable; }

    bool isEmpty() const { return m_paths.isEmpty(); }
    bool contains(const QString &path) const { return m_paths.contains(path); }
    // Standardized paths, in the order they were found.
    QStringList paths() const { return m_paths.ordered(); }

    // In the list at once, and on the disk a moment later: `stored` is called (on this thread)
    // once every change handed in so far is on the disk. A write that fails is tried again (see
    // StorageNotices) and `stored` waits for it; it is never called when the list is not stored.
    void add(const QStringList &paths, std::function<void()> stored = {});
    void remove(const QStringList &paths);
    // At the end of the program: waits for the writes, and writes the list whole when its journal
    // holds anything, so that the list file alone holds it.
    void finish();
    // Blocks until nothing handed in is left unwritten (or its write failed).
    void waitForWrites();

    // Looks at what changed in the queue since the last look: a photo of the list leaves once it
    // is `settled`, or once it was in the queue and is no longer there. Returns whether any left.
    bool follow(const UploadQueue &queue, const std::function<bool(const UploadItem &)> &settled);

    // The list file's form.
    static QByteArray encode(const QStringList &paths);
    // The paths of a stored list; none when the bytes are not one.
    static std::optional<QStringList> decode(const QByteArray &bytes);
    // What the list and its journal hold, read without changing anything: the paths that could be
    // read, and the files that could not (not set aside).
    struct Stored
    {
        Paths paths;
        QList<UnreadableRecord> unreadable;
    };
    static Stored readStored();
    // One journal line: the path came into the list, or left it.
    static QByteArray line(bool added, const QString &path);
    // Plays the journal's lines over `paths` in order; false at the first line that is not one of
    // this program's (what came before it stays played).
    static bool replay(const QByteArray &journal, Paths &paths);

    // What the writer thread shares with this one.
    struct Writer;

private:
    // Hands journal lines to the writer thread.
    void hand(const QByteArray &lines, qsizetype count, std::function<void()> stored);

    Paths m_paths;
    // Paths that have been in the queue: one not there any more was taken out.
    QSet<QString> m_queued;
    UploadQueue::Cursor m_cursor;
    bool m_loaded = false;
    QList<UnreadableRecord> m_unreadable;
    // Receives what the writer reports, on this thread.
    QObject m_context;
    std::shared_ptr<Writer> m_writer;
    // Declared last: it is waited for before anything else goes.
    QThreadPool m_thread;
};

} // namespace trovara
