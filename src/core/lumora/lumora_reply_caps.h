#pragma once

#include <QString>
#include <QtGlobal>

namespace trovara::LumoraReplyCaps {

// The largest reply a marketplace call reads: far above anything Lumora sends (a page of 20
// creations, a profile, a registration), and the transport refuses more while it arrives, so an
// endless reply costs at most this much per call in flight.
inline constexpr qint64 reply = 16LL * 1024 * 1024;

// What a call whose reply passed the cap reports: an unreadable reply, never a lost connection,
// so nothing sends the call again on its account.
inline QString tooLargeText()
{
    return QStringLiteral("ukuran respons melebihi batas 16 MB.");
}

} // namespace trovara::LumoraReplyCaps
