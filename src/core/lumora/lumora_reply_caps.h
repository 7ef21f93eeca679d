#pragma once

#include <QtGlobal>

namespace trovara::LumoraReplyCaps {

// The largest reply each marketplace call reads. The transport refuses more while it arrives, so an
// oversized or endless reply costs no more memory than this, however many calls are in flight.

// A record the marketplace made or hands out: tokens, an upload link, a registration, a fee.
inline constexpr qint64 record = 256 * 1024;
// An account's profile, or one creation's details.
inline constexpr qint64 profile = 1024 * 1024;
// A page of a list: creators, creations.
inline constexpr qint64 list = 2 * 1024 * 1024;

} // namespace trovara::LumoraReplyCaps
