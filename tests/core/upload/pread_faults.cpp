/*
 * Stands in front of libc's pread, pread64 and read and makes reads of one file fail or come back
 * empty. PreadFaults notes the file's device and inode, and each read compares them with those of
 * its descriptor before going on to the real function. The settings are shared by the whole
 * program, so one file can be faulted at a time.
 */
#include "pread_faults.h"

#include <QFile>

#include <atomic>
#include <cerrno>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<dev_t> g_device{0};
std::atomic<ino_t> g_inode{0};
std::atomic<int> g_fault{0};
std::atomic<bool> g_allReads{false};
std::atomic<int> g_faults{0};

using PreadFunction = ssize_t (*)(int, void *, size_t, off_t);
using ReadFunction = ssize_t (*)(int, void *, size_t);

PreadFunction realPread()
{
    // Looked up at the first call and kept, since every read that goes through needs it.
    static const auto real = reinterpret_cast<PreadFunction>(::dlsym(RTLD_NEXT, "pread"));
    return real;
}

ReadFunction realRead()
{
    static const auto real = reinterpret_cast<ReadFunction>(::dlsym(RTLD_NEXT, "read"));
    return real;
}

// Whether a read of `fd` meets the fault; when it does, what the read returns.
bool faulted(int fd, ssize_t *result, bool pread)
{
    struct stat st{};
    // The switch and the kind of read are tested first, so fstat is spent only on reads that could
    // meet the fault.
    if (!g_armed || (!pread && !g_allReads) || ::fstat(fd, &st) != 0 || st.st_dev != g_device || st.st_ino != g_inode)
        return false;
    ++g_faults;
    if (g_fault == int(trovara::test::PreadFaults::Fault::end)) {
        *result = 0;
    } else {
        errno = EIO;
        *result = -1;
    }
    return true;
}

} // namespace

// Every pread and read of this program comes here first.
extern "C" ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    ssize_t result = 0;
    return faulted(fd, &result, true) ? result : realPread()(fd, buffer, count, offset);
}

extern "C" ssize_t read(int fd, void *buffer, size_t count)
{
    ssize_t result = 0;
    return faulted(fd, &result, false) ? result : realRead()(fd, buffer, count);
}

extern "C" ssize_t pread64(int fd, void *buffer, size_t count, off_t offset)
{
    return pread(fd, buffer, count, offset);
}

namespace trovara::test {

PreadFaults::PreadFaults(const QString &path, Fault fault, Reads reads)
{
    struct stat st{};
    // The file must exist by now: without its inode this instance arms nothing and leaves the
    // earlier count standing.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    g_device = st.st_dev;
    g_inode = st.st_ino;
    g_fault = int(fault);
    g_allReads = reads == Reads::all;
    g_faults = 0;
    // Set last, so a read that finds the switch on also finds the new device, inode and fault.
    g_armed = true;
}

PreadFaults::~PreadFaults()
{
    g_armed = false;
}

int PreadFaults::faults()
{
    return g_faults;
}

} // namespace trovara::test
