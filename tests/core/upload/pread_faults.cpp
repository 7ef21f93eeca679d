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
std::atomic<int> g_faults{0};

using PreadFunction = ssize_t (*)(int, void *, size_t, off_t);

PreadFunction realPread()
{
    static const auto real = reinterpret_cast<PreadFunction>(::dlsym(RTLD_NEXT, "pread"));
    return real;
}

} // namespace

// Every pread of this program comes here first.
extern "C" ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    struct stat st{};
    if (g_armed && ::fstat(fd, &st) == 0 && st.st_dev == g_device && st.st_ino == g_inode) {
        ++g_faults;
        if (g_fault == int(trovara::test::PreadFaults::Fault::end))
            return 0;
        errno = EIO;
        return -1;
    }
    return realPread()(fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void *buffer, size_t count, off_t offset)
{
    return pread(fd, buffer, count, offset);
}

namespace trovara::test {

PreadFaults::PreadFaults(const QString &path, Fault fault)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    g_device = st.st_dev;
    g_inode = st.st_ino;
    g_fault = int(fault);
    g_faults = 0;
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
