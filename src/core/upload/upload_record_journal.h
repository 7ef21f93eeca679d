#pragma once

#include "core/common/durable_file.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>

namespace trovara {

// The changes made to the per-account upload records since they were last written whole, one
// line each, appended and flushed to the disk per batch: a write the size of the change instead of
// the size of the records. Replayed over the records when they are read; the lines folded into the
// records are then taken off its front. Whoever appends, reads or cuts it holds its lock, so two
// writers (the fold beside the writer, a second window of the program) take turns. One object per
// thread; each has a descriptor of its own, so their locks exclude each other. Another stored list
// kept the same way names the starts of its own lines.
class UploadRecordJournal
{
public:
    // How every line of the upload records' journal starts.
    static const QList<QByteArray> &recordLineStarts();

    explicit UploadRecordJournal(QString path, QList<QByteArray> lineStarts = recordLineStarts());
    ~UploadRecordJournal();

    UploadRecordJournal(const UploadRecordJournal &) = delete;
    UploadRecordJournal &operator=(const UploadRecordJournal &) = delete;

    const QString &path() const { return m_path; }

    // Holds the journal's lock for its lifetime: exclusive to change it, shared to read it. Without
    // a journal file there is nothing to hold.
    class Lock
    {
    public:
        Lock(UploadRecordJournal &journal, bool exclusive);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        int m_fd = -1;
    };

    // Adds the lines (each ending with a line feed) after the last whole line and flushes them to
    // the disk. On failure none of them stays in the file, and the file is never shorter than
    // before. Takes the lock itself.
    Result<void, StorageFailure> append(const QByteArray &lines);
    // Ends a last line that is not one of this program's cut by a crash (see `isCutLine`) with a
    // line feed, so that it is read, and kept, as a line of its own. Takes the lock itself.
    Result<void, StorageFailure> endLastLine();
    // The bytes from `offset` to the end, a last line without its line feed included. Hold the lock.
    Result<QByteArray, StorageFailure> readFrom(qint64 offset);
    // The whole lines from `offset` on; a line cut by a crash at the end is left out. `end` is
    // where the last of them ends. Hold the lock.
    Result<QByteArray, StorageFailure> read(qint64 offset = 0, qint64 *end = nullptr);
    // Keeps only the lines after `offset`, once those before it are in the records. Hold the
    // exclusive lock.
    Result<void, StorageFailure> dropBefore(qint64 offset);
    // Its size on disk when it was last appended to or read.
    qint64 size() const { return m_size; }

    // Whether `tail`, what follows the last line feed, can be a line of this program cut by a
    // crash: the start of a line as it is written, perhaps followed by zeros where the disk had
    // not received the rest. Anything else was written by someone else and is kept.
    static bool isCutLine(QByteArrayView tail, const QList<QByteArray> &lineStarts = recordLineStarts());

    // The lines of `journal`, in order, each without its line feed.
    template<typename Visit>
    static void forEachLine(const QByteArray &journal, Visit &&visit)
    {
        qsizetype start = 0;
        for (qsizetype end = journal.indexOf('\n'); end >= 0; end = journal.indexOf('\n', start)) {
            visit(QByteArrayView(journal).sliced(start, end - start));
            start = end + 1;
        }
    }

private:
    // Opens (creating) the file unless the descriptor held is still the file at the path, and
    // writable when that is wanted.
    Result<void, StorageFailure> open(bool forWriting);
    bool holdsTheFileAtThePath() const;
    void close();
    StorageFailure failure(int errorNumber) const { return StorageFailure::ofFileInPlace(errorNumber, m_path); }
    // Exactly `size` bytes at `offset`, or a failure: a read that comes back short is one.
    Result<void, StorageFailure> readExactly(char *into, qint64 size, qint64 offset) const;
    Result<void, StorageFailure> writeExactly(const char *from, qint64 size, qint64 offset) const;
    // The end of the last whole line at or before `size`.
    Result<qint64, StorageFailure> lastLineEnd(qint64 size) const;
    // Writes the lines where the next line goes and flushes them to the disk; takes them back on
    // failure.
    Result<void, StorageFailure> writeAfterLines(const QByteArray &lines);
    // Where the next line goes: after the last whole line, once a line cut by a crash behind it
    // is taken off, or after a line feed that ends someone else's last line. Hold the exclusive lock.
    Result<qint64, StorageFailure> endOfLines();

    QString m_path;
    QList<QByteArray> m_lineStarts;
    int m_fd = -1;
    bool m_writable = false;
    // Why a journal that is there could not be opened (0 when it opened, or is not there).
    int m_openError = 0;
    // Read by the fold beside the writer.
    std::atomic<qint64> m_size{0};
};

} // namespace trovara
