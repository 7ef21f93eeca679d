/*
 * Appends lines to a shared file, reads them back and drops them from its front, keeping each step
 * correct when a crash or another process intervenes. Both ways of adding go through
 * `writeAfterLines`, which opens, locks, repairs the end of the file, writes and flushes, and cuts
 * the file back on failure. Reading and dropping work on the descriptor that a `Lock` taken by the
 * caller has opened. Since dropping may replace the file, `open` and `Lock` compare the descriptor
 * with the path before relying on it.
 */
#include "core/upload/upload_record_journal.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trovara {

// A start missing here would make `isCutLine` treat a cut line of that kind as foreign, so it
// would be kept.
const QList<QByteArray> &UploadRecordJournal::recordLineStarts()
{
    static const QList<QByteArray> starts{"[\"f\",\"", "[\"o\",\"", "[\"c\",\""};
    return starts;
}

UploadRecordJournal::UploadRecordJournal(QString path, QList<QByteArray> lineStarts)
    : m_path(std::move(path))
    , m_lineStarts(std::move(lineStarts))
{
}

UploadRecordJournal::~UploadRecordJournal()
{
    close();
}

void UploadRecordJournal::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_writable = false;
}

// Reports no failure: after 16 replaced files the journal is left closed, which the caller sees as
// a negative descriptor.
UploadRecordJournal::Lock::Lock(UploadRecordJournal &journal, bool exclusive)
{
    // A fold may put a new file in place while this waits for the old one's lock.
    for (int attempt = 0; attempt < 16; ++attempt) {
        if (!journal.open(exclusive))
            return;
        while (::flock(journal.m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR)
                return;
        }
        // The lock belongs to the open file, not the path. If `dropBefore` swapped the file during
        // the wait, lines appended here would go to a file no longer at the path.
        if (journal.holdsTheFileAtThePath()) {
            m_fd = journal.m_fd;
            return;
        }
        ::flock(journal.m_fd, LOCK_UN);
        journal.close();
    }
}

UploadRecordJournal::Lock::~Lock()
{
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
}

// Inode numbers are unique within one device, so both are compared. A deleted file counts as a
// mismatch, which makes `open` create it anew.
bool UploadRecordJournal::holdsTheFileAtThePath() const
{
    struct stat held{};
    struct stat current{};
    return m_fd >= 0 && ::fstat(m_fd, &held) == 0 && ::stat(QFile::encodeName(m_path).constData(), &current) == 0
        && held.st_ino == current.st_ino && held.st_dev == current.st_dev;
}

Result<void, StorageFailure> UploadRecordJournal::open(bool forWriting)
{
    if (m_fd >= 0 && (m_writable || !forWriting) && holdsTheFileAtThePath())
        return {};
    close();
    const QByteArray name = QFile::encodeName(m_path);
    // Asked before the open, because O_CREAT makes the file and the answer would then be lost.
    const bool existed = ::access(name.constData(), F_OK) == 0;
    m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    m_writable = m_fd >= 0;
    m_openError = 0;
    if (m_writable) {
        // A new file's name lives in its folder, so flushing the file alone might not keep it
        // after a crash.
        if (!existed)
            DurableFile::syncFolder(QFileInfo(m_path).absolutePath());
        return {};
    }
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    // A folder closed to writing still lets the lines be read.
    if (!forWriting && existed) {
        m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd >= 0)
            return {};
    }
    // A journal that is there and cannot be opened is not the same as none.
    if (existed)
        m_openError = error;
    return Err{failure(error)};
}

// A tail shorter than a start is compared over its own length: `["` passes, `{"` fails at its
// first byte. A tail of zeros alone passes too, as its text is empty.
bool UploadRecordJournal::isCutLine(QByteArrayView tail, const QList<QByteArray> &starts)
{
    // Every line this program writes starts with one of `starts`; a crash can cut it anywhere.
    qsizetype received = tail.indexOf('\0');
    if (received < 0)
        received = tail.size();
    if (std::any_of(tail.begin() + received, tail.end(), [](char c) { return c != '\0'; }))
        return false;
    const QByteArrayView text = tail.first(received);
    const bool knownStart = std::any_of(starts.begin(), starts.end(), [&text](QByteArrayView start) {
        const qsizetype n = std::min(text.size(), start.size());
        return text.first(n) == start.first(n);
    });
    // Control characters are always escaped in what this program writes.
    return knownStart && std::none_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x20; });
}

Result<void, StorageFailure> UploadRecordJournal::readExactly(char *into, qint64 size, qint64 offset) const
{
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::pread(m_fd, into + got, size_t(size - got), offset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Err{failure(errno)};
        // Shorter than its size said: the disk did not give the bytes back.
        if (n == 0)
            return Err{failure(EIO)};
        got += n;
    }
    return {};
}

// A write of nothing that reports no error becomes EIO, so the loop cannot spin. Size 0 succeeds
// at once, which `endLastLine` relies on.
Result<void, StorageFailure> UploadRecordJournal::writeExactly(const char *from, qint64 size, qint64 offset) const
{
    qint64 written = 0;
    while (written < size) {
        const ssize_t n = ::pwrite(m_fd, from + written, size_t(size - written), offset + written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Err{failure(n < 0 ? errno : EIO)};
        written += n;
    }
    return {};
}

// Searches backwards in blocks of 65536 bytes: for 100000 bytes, first 34464 to 100000, then 0 to
// 34464. Gives 0 when there is no line feed.
Result<qint64, StorageFailure> UploadRecordJournal::lastLineEnd(qint64 size) const
{
    char buffer[65536];
    qint64 end = size;
    while (end > 0) {
        const qint64 start = std::max<qint64>(0, end - qint64(sizeof buffer));
        if (auto read = readExactly(buffer, end - start, start); !read)
            return Err{read.error()};
        for (qint64 i = end - start - 1; i >= 0; --i) {
            if (buffer[i] == '\n')
                return start + i + 1;
        }
        end = start;
    }
    return qint64(0);
}

// With `line` and its line feed (5 bytes), a following `["f"` is cut off and 5 returned; a
// following `abc` gets a line feed at 8 and 9 is returned. The caller flushes either repair.
Result<qint64, StorageFailure> UploadRecordJournal::endOfLines()
{
    struct stat st{};
    if (::fstat(m_fd, &st) != 0)
        return Err{failure(errno)};
    const qint64 size = st.st_size;
    if (size == 0)
        return qint64(0);
    char last = 0;
    if (auto read = readExactly(&last, 1, size - 1); !read)
        return Err{read.error()};
    if (last == '\n')
        return size;
    const auto lineEnd = lastLineEnd(size);
    if (!lineEnd)
        return lineEnd;
    QByteArray tail(qsizetype(size - *lineEnd), Qt::Uninitialized);
    if (auto read = readExactly(tail.data(), tail.size(), *lineEnd); !read)
        return Err{read.error()};
    if (isCutLine(tail, m_lineStarts)) {
        // It was never on the disk whole, so never reported written: it goes.
        if (::ftruncate(m_fd, *lineEnd) != 0)
            return Err{failure(errno)};
        return *lineEnd;
    }
    if (auto ended = writeExactly("\n", 1, size); !ended)
        return Err{ended.error()};
    return size + 1;
}

Result<void, StorageFailure> UploadRecordJournal::append(const QByteArray &lines)
{
    if (lines.isEmpty())
        return {};
    return writeAfterLines(lines);
}

// Adding nothing still runs the repair in `endOfLines` and flushes it.
Result<void, StorageFailure> UploadRecordJournal::endLastLine()
{
    return writeAfterLines(QByteArray());
}

Result<void, StorageFailure> UploadRecordJournal::writeAfterLines(const QByteArray &lines)
{
    // Opened ahead of the lock because `Lock` discards the reason an open failed.
    if (auto opened = open(true); !opened)
        return opened;
    const Lock lock(*this, true);
    if (m_fd < 0 || !m_writable)
        return Err{failure(EBADF)};
    const auto end = endOfLines();
    if (!end)
        return Err{end.error()};
    // Taken after the repair, so undoing a failed write leaves the repaired end in place.
    const qint64 at = *end;
    const auto undo = [this, at](const StorageFailure &failure) -> Result<void, StorageFailure> {
        // Shrinking needs no room: a full disk takes back what it let through.
        if (::ftruncate(m_fd, at) == 0)
            m_size = at;
        return Err{failure};
    };
    if (auto written = writeExactly(lines.constData(), lines.size(), at); !written)
        return undo(written.error());
    if (::fdatasync(m_fd) != 0)
        return undo(failure(errno));
    struct stat st{};
    if (::fstat(m_fd, &st) != 0)
        return undo(failure(errno));
    // With the end at 100 and 40 bytes added, the size must be 140. No system call failed here, so
    // there is no errno to pass on.
    if (st.st_size != at + lines.size())
        return undo(failure(0));
    m_size = st.st_size;
    return {};
}

// Does not open the file itself. No descriptor reads as an empty journal unless an existing file
// refused to open.
Result<QByteArray, StorageFailure> UploadRecordJournal::readFrom(qint64 offset)
{
    if (m_fd < 0) {
        m_size = 0;
        if (m_openError != 0)
            return Err{failure(m_openError)};
        return QByteArray();
    }
    struct stat st{};
    if (::fstat(m_fd, &st) != 0)
        return Err{failure(errno)};
    m_size = st.st_size;
    if (st.st_size <= offset)
        return QByteArray();
    QByteArray bytes(qsizetype(st.st_size - offset), Qt::Uninitialized);
    if (auto read = readExactly(bytes.data(), bytes.size(), offset); !read)
        return Err{read.error()};
    return bytes;
}

Result<QByteArray, StorageFailure> UploadRecordJournal::read(qint64 offset, qint64 *end)
{
    if (end)
        *end = offset;
    auto bytes = readFrom(offset);
    if (!bytes)
        return bytes;
    // Without a line feed, lastIndexOf gives -1 and nothing is kept. From offset 10, `ab`, a line
    // feed and `cd` yield three bytes and an end of 13.
    bytes->truncate(bytes->lastIndexOf('\n') + 1);
    if (end)
        *end = offset + bytes->size();
    return bytes;
}

// Offsets taken earlier no longer apply afterwards: what stood at `offset` now stands at 0.
Result<void, StorageFailure> UploadRecordJournal::dropBefore(qint64 offset)
{
    if (m_fd < 0)
        return {};
    // Everything after the offset stays, a last line without its line feed too.
    const auto rest = readFrom(offset);
    if (!rest)
        return Err{rest.error()};
    if (rest->isEmpty()) {
        // Emptying in place keeps the same file, so descriptors held elsewhere stay valid.
        if (::ftruncate(m_fd, 0) != 0 || ::fdatasync(m_fd) != 0)
            return Err{failure(errno)};
        m_size = 0;
        return {};
    }
    // The rest goes into a new file put in place of this one; the others notice and open it.
    if (auto written = DurableFile::write(m_path, *rest); !written)
        return written;
    // The descriptor still refers to the replaced file until the next `open` notices.
    m_size = rest->size();
    return {};
}

} // namespace trovara
