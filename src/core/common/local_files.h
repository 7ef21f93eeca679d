#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace trovara::LocalFiles {

// One entry of a local folder. A name that is not valid UTF-8 (cards written by other systems
// carry such names) cannot be reached through a QString path: such an entry gets a path to a link
// of the same name, invalid bytes replaced, in the program's own folder, which every reader can
// open. Only when that link cannot be made does `failure` say why; `path` then names where the
// link would be, which is no file, and resolveUnreadableName tries it again.
struct Entry
{
    QString path;
    QString fileName;
    bool isFile = false; // a regular file, links followed
    bool isDir = false;
    bool isSymLink = false;
    bool isHidden = false;
    qint64 size = 0;
    // Seconds since 1970; 0 when unknown.
    double modified = 0;
    QString failure;
};

// The direct entries of `folder`, "." and ".." left out, in no particular order. Empty when the
// folder cannot be read.
QList<Entry> list(const QString &folder);

// A path that does not exist as written and whose name holds U+FFFD, the way an unreadable name
// reads, resolved to the entry of its folder whose name reads so (or, for the path of a link that
// could not be made, to the file it stands for): its link path, or the reason it cannot be opened.
// Nothing when no entry's name reads so.
std::optional<Entry> resolveUnreadableName(const QString &path);

// Where the links live: inside the program's own folder.
QString linkDirectory();

// Removes the links whose file is gone (its folder deleted, its card taken out: a later listing
// makes the link again) and what a kill left half made. Returns how many went.
int removeStaleLinks();

} // namespace trovara::LocalFiles
