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

UploadRecordJournal::UploadRecordJournal(QString path)
    : m_path(std::move(path))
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
    const bool existed = ::access(name.constData(), F_OK) == 0;
    m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    m_writable = m_fd >= 0;
    if (m_writable) {
        if (!existed)
            DurableFile::syncFolder(QFileInfo(m_path).absolutePath());
        return {};
    }
    const int error = errno;
    // A folder closed to writing still lets the lines be read.
    if (!forWriting && existed) {
        m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd >= 0)
            return {};
    }
    return Err{failure(error)};
}

qint64 UploadRecordJournal::lastLineEnd(qint64 size) const
{
    char buffer[65536];
    qint64 end = size;
    while (end > 0) {
        const qint64 start = std::max<qint64>(0, end - qint64(sizeof buffer));
        const ssize_t got = ::pread(m_fd, buffer, size_t(end - start), start);
        if (got != end - start)
            return 0;
        for (qint64 i = got - 1; i >= 0; --i) {
            if (buffer[i] == '\n')
                return start + i + 1;
        }
        end = start;
    }
    return 0;
}

Result<void, StorageFailure> UploadRecordJournal::append(const QByteArray &lines)
{
    if (lines.isEmpty())
        return {};
    if (auto opened = open(true); !opened)
        return opened;
    const Lock lock(*this, true);
    if (m_fd < 0 || !m_writable)
        return Err{failure(EBADF)};
    struct stat st{};
    if (::fstat(m_fd, &st) != 0)
        return Err{failure(errno)};
    // A line cut by a crash is dropped before the next one goes after it.
    qint64 at = st.st_size;
    if (at > 0) {
        char last = 0;
        if (::pread(m_fd, &last, 1, at - 1) != 1 || last != '\n') {
            at = lastLineEnd(at);
            if (::ftruncate(m_fd, at) != 0)
                return Err{failure(errno)};
        }
    }
    const auto undo = [this, at](int errorNumber) -> Result<void, StorageFailure> {
        // Shrinking needs no room: a full disk takes back what it let through.
        if (::ftruncate(m_fd, at) == 0)
            m_size = at;
        return Err{failure(errorNumber)};
    };
    qint64 written = 0;
    while (written < lines.size()) {
        const ssize_t n = ::pwrite(m_fd, lines.constData() + written, size_t(lines.size() - written), at + written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return undo(n < 0 ? errno : EIO);
        written += n;
    }
    if (::fdatasync(m_fd) != 0)
        return undo(errno);
    if (::fstat(m_fd, &st) != 0)
        return undo(errno);
    if (st.st_size != at + lines.size())
        return undo(0);
    m_size = st.st_size;
    return {};
}

QByteArray UploadRecordJournal::read(qint64 offset, qint64 *end)
{
    if (end)
        *end = offset;
    struct stat st{};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        m_size = 0;
        return {};
    }
    m_size = st.st_size;
    if (st.st_size <= offset)
        return {};
    QByteArray bytes(qsizetype(st.st_size - offset), Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(m_fd, bytes.data() + got, size_t(bytes.size() - got), offset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(qsizetype(got));
    bytes.truncate(bytes.lastIndexOf('\n') + 1);
    if (end)
        *end = offset + bytes.size();
    return bytes;
}

Result<void, StorageFailure> UploadRecordJournal::dropBefore(qint64 offset)
{
    if (m_fd < 0)
        return {};
    const QByteArray rest = read(offset);
    if (rest.isEmpty()) {
        if (::ftruncate(m_fd, 0) != 0 || ::fdatasync(m_fd) != 0)
            return Err{failure(errno)};
        m_size = 0;
        return {};
    }
    // The rest goes into a new file put in place of this one; the others notice and open it.
    if (auto written = DurableFile::write(m_path, rest); !written)
        return written;
    m_size = rest.size();
    return {};
}

} // namespace trovara
