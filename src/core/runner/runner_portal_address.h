#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace trovara {

// The runner portal's addresses: the fixed base address the admin console and the bulk face
// indexer talk to, and the rule every portal base address must pass before a request goes out
// (https, or plain http only for this machine; a bare host, no page path).
namespace RunnerPortalAddress {

// Trimmed of white space and line breaks, then of "/" at both ends.
QString normalized(const QString &text);

// The normalised text as a base address when it passes the rule: scheme lower-cased, no path,
// query or fragment. None otherwise.
std::optional<QUrl> parseBase(const QString &text);

// The fixed base address (TROVARA_RUNNER_PORTAL_URL, else the built-in one). An empty URL when
// the configured value does not pass the rule, so that nothing is ever sent to it.
QUrl apiBase();

// "scheme://host[:port]", the base as text without a trailing "/" (also the Origin header value).
QString text(const QUrl &base);

// The public search page of an event: the base, "/" and the one query item "event".
QUrl publicEventURL(const QString &slug, const QUrl &base = apiBase());

} // namespace RunnerPortalAddress
} // namespace trovara
