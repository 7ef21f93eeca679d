#pragma once

#include <QString>
#include <QUrl>

namespace trovara::QueueOrder {

// Natural file-name order: case-insensitive, runs of digits compared by value (IMG_2 before
// IMG_10). Names that compare equal return 0, so a stable sort keeps their given order.
int compareFileNames(const QString &a, const QString &b);
inline bool fileNameLess(const QString &a, const QString &b) { return compareFileNames(a, b) < 0; }

// A key that, compared as plain text, orders names as compareFileNames does: a run of digits
// becomes '0', its length without leading zeros, then those digits; letters are case folded.
QString sortKey(const QString &fileName);

// The path of a local file URL with "." and ".." resolved and no trailing separator; symlinks are
// left alone. Every path the queue stores or compares is in this form.
QString standardizedPath(const QUrl &fileURL);
QString standardizedPath(const QString &path);

} // namespace trovara::QueueOrder
