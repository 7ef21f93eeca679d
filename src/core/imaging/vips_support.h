#pragma once

// libvips is used only inside the imaging sources.
#include <vips/vips8>

#include <mutex>

namespace trovara {

// Starts libvips once per process. The operation cache is off: files change on disk between
// calls under the same name (a replaced watermark, a camera file), and each image is used once.
inline bool ensureVips()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        ready = vips_init("trovara") == 0;
        if (ready)
            vips_cache_set_max(0);
    });
    return ready;
}

} // namespace trovara
