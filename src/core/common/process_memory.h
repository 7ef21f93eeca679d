#pragma once

#include <malloc.h>

namespace trovara {

// Called first thing in main(), before any thread starts. Every thread that decodes photos (the
// pool's, libvips' workers, the develop bands) would otherwise take a malloc arena of its own and
// keep there the buffers it freed: about 60 MB more resident per photo in flight, long after the
// photos were done. Two shared arenas keep memory near what is live at no measurable cost.
inline void boundMallocArenas()
{
    mallopt(M_ARENA_MAX, 2);
}

} // namespace trovara
