#pragma once

#include <QString>

namespace trovara::AppPaths {

// The user's data folder (XDG data home), where the "Trovara" folders live.
QString applicationSupport();
// applicationSupport() + "/Trovara": LUTs, watermarks, logs, indexes.
QString trovaraDirectory();
// applicationSupport() + "/TrovaraPersistence": the large-data files.
QString persistenceDirectory();
// The user's Pictures folder (camera downloads).
QString picturesDirectory();

// Reduces a name that came from outside (a camera, a reply) to one safe path component:
// no separators, no "." or "..", no control characters. Empty when nothing usable is left.
QString safeFileName(const QString &name);

// True when `path` resolves to a location strictly inside `directory` (symlinks resolved).
bool isInside(const QString &path, const QString &directory);

} // namespace trovara::AppPaths
