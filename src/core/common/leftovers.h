#pragma once

#include <QString>
#include <QStringList>

namespace trovara::Leftovers {

// Removes what writes cut short by an earlier kill left in the program's own folders: temporaries
// of its stored files (never one a running write holds) and links whose files are gone. Only the
// folders the program writes its files in are looked at: the data folders, the settings' folder
// and `ownFolders`, which the parts that keep files of their own name (the LUT library, the
// watermarks, the bib index, the log); never those that hold the photographer's photos (the tether
// downloads), whose names are the camera's. Blocking: a link's file may sit on a slow or vanished
// disk, so call it off the GUI thread. `settingsFile` is the settings' path (UserDefaults, which is
// read on the GUI thread). Returns how many went.
int sweep(const QStringList &ownFolders, const QString &settingsFile);

} // namespace trovara::Leftovers
