#pragma once

// libvips is used only inside the imaging sources.
#include <vips/vips8>

#include <atomic>
#include <mutex>

namespace trovara {

// How many warnings libvips has logged so far in this process. It logs one for every file whose
// data its readers complained about, also when it went on decoding.
inline std::atomic<quint64> &vipsWarnings()
{
    static std::atomic<quint64> count{0};
    return count;
}

inline constexpr char vipsProgramName[] = "trovara";

// Starts libvips once per process. The operation cache is off: files change on disk between
// calls under the same name (a replaced watermark, a camera file), and each image is used once.
inline bool ensureVips()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        ready = vips_init(vipsProgramName) == 0;
        if (ready) {
            vips_cache_set_max(0);
            g_log_set_handler(
                "VIPS", G_LOG_LEVEL_WARNING,
                [](const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer data) {
                    ++vipsWarnings();
                    g_log_default_handler(domain, level, message, data);
                },
                nullptr);
        }
    });
    return ready;
}

} // namespace trovara
