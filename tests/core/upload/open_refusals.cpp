/*
 * Puts its own open, open64, openat and openat64 in front of libc's, so that one chosen path can
 * be made to fail. A call passes through openThrough, which asks refused() and either returns -1
 * with EACCES or goes on to the next definition of the same symbol. The path, the switch and the
 * count are globals shared by the whole program, so one path is refused at a time: a second
 * OpenRefusals takes over from the first, and the end of either switches refusing off.
 */
#include "open_refusals.h"

#include <QFile>
#include <QMutex>

#include <atomic>
#include <cerrno>
#include <cstdarg>

#include <dlfcn.h>
#include <fcntl.h>

namespace {

// Read before the mutex is taken, so opens on any thread skip the lock while nothing is being
// refused.
std::atomic<bool> g_armed{false};
std::atomic<int> g_refusals{0};
QMutex g_mutex;
QByteArray g_path;

bool refused(const char *path)
{
    if (!g_armed || !path)
        return false;
    QMutexLocker lock(&g_mutex);
    // The bytes must match exactly: another spelling of the path, or a link to the same file, is
    // not refused.
    if (g_path != path)
        return false;
    ++g_refusals;
    errno = EACCES;
    return true;
}

// Opens the path through the next definition of `symbol` (libc's), with the mode the variadic
// arguments carry when the flags ask for one.
template<typename... Folder>
int openThrough(const char *symbol, const char *path, int flags, va_list args, Folder... folder)
{
    // The mode may be read only if the caller passed one. O_TMPFILE shares bits with O_DIRECTORY,
    // so the whole value is compared; testing for any common bit would make a plain folder open
    // read an argument that is not there.
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
    if (refused(path))
        return -1;
    // The pack is empty for open and a single int for openat, which gives each its right
    // signature.
    const auto next = reinterpret_cast<int (*)(Folder..., const char *, int, ...)>(::dlsym(RTLD_NEXT, symbol));
    return next(folder..., path, flags, mode);
}

} // namespace

// Every open of this program comes here first.
#define TROVARA_REFUSING_OPEN(name)                                                                  \
    extern "C" int name(const char *path, int flags, ...)                                           \
    {                                                                                                \
        va_list args;                                                                                \
        va_start(args, flags);                                                                       \
        const int fd = openThrough(#name, path, flags, args);                                        \
        va_end(args);                                                                                \
        return fd;                                                                                   \
    }
#define TROVARA_REFUSING_OPENAT(name)                                                                \
    extern "C" int name(int folder, const char *path, int flags, ...)                               \
    {                                                                                                \
        va_list args;                                                                                \
        va_start(args, flags);                                                                       \
        const int fd = openThrough(#name, path, flags, args, folder);                                \
        va_end(args);                                                                                \
        return fd;                                                                                   \
    }
// The name serves both as the function defined and as the symbol looked up, so open64 goes on to
// libc's open64, not to open.
TROVARA_REFUSING_OPEN(open)
TROVARA_REFUSING_OPEN(open64)
TROVARA_REFUSING_OPENAT(openat)
TROVARA_REFUSING_OPENAT(openat64)

namespace trovara::test {

OpenRefusals::OpenRefusals(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    // encodeName gives the bytes QFile itself hands to open, which is what refused() compares.
    g_path = QFile::encodeName(path);
    g_refusals = 0;
    g_armed = true;
}

OpenRefusals::~OpenRefusals()
{
    // The count is left as it is, so refusals() can still be read until the next instance sets it
    // to 0.
    g_armed = false;
}

int OpenRefusals::refusals()
{
    return g_refusals;
}

} // namespace trovara::test
