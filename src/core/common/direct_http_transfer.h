#pragma once

#include "core/common/http_client.h"

namespace trovara {

// One HTTP/1.1 request, run on a shared network thread and written to the socket in large pieces. Made for bulk uploads: the network access manager hands a body to
// its own thread 16 KB at a time with a cross-thread round trip per piece, which keeps a TLS upload
// far below what the link carries.
//
// The contract is HttpClient::send's (status first, idle and total time-outs, body cap while
// reading, cancellation aborting at once, upload progress on the calling thread, latest value
// wins), except that redirects are never followed: a 3xx comes back as the answer. A reply that
// is not well-formed HTTP/1.1 is a lost connection, as the network access manager reports it; a
// header with a line break fails before anything is sent. `bodyDevice` must be random-access; it
// is read on the network thread, so nothing else may use it until the reply ends.
//
// Connections are kept alive and reused per origin (scheme, host, port, and for https the TLS
// configuration): a few idle ones per origin for a short while. One goes back only after a reply
// read to its end (by length, chunked end or no body) without "Connection: close"; never after an
// error, time-out or cancellation. When a reused connection fails before any byte of the reply,
// which is how a peer that dropped an idle connection looks, the request goes once more on a new
// connection.
class DirectHttpTransfer
{
public:
    static QCoro::Task<HttpResponse> send(HttpRequest request);
};

} // namespace trovara
