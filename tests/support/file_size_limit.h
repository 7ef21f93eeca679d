#pragma once

#include <algorithm>
#include <csignal>

#include <sys/resource.h>

namespace trovara::test {

// While it lives, any write that would take a file of this process past `bytes` fails with EFBIG,
// as a full disk fails it, without root or a small file system. SIGXFSZ is ignored meanwhile so
// the write returns the error instead of ending the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        set(bytes);
    }
    ~FileSizeLimit()
    {
        lift();
        std::signal(SIGXFSZ, m_savedHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    void set(rlim_t bytes)
    {
        rlimit limit = m_saved;
        limit.rlim_cur = std::min(bytes, m_saved.rlim_max);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Room again.
    void lift() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = SIG_DFL;
};

} // namespace trovara::test
