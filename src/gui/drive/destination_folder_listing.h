#pragma once

#include "core/drive/google_drive_records.h"

#include <QList>
#include <QString>

#include <vector>

namespace trovara {

// How the destination picker lists the account's folders: a search across every folder by name,
// the subfolders of the opened folder, or the top level of the account. Indexes into `folders`,
// always in the order of `folders`.
namespace DestinationFolderListing {

// A search is any text that is not blank.
bool isSearchActive(const QString &searchText);

// The folders the picker lists for the search text and the opened folders (outermost first).
std::vector<int> filteredDestinationFolders(const QList<GoogleDriveFolder> &folders, const QString &searchText,
                                            const QList<GoogleDriveFolder> &navigationPath);

// The path that opens `folder`: its loaded ancestors by first parent, outermost first, then the
// folder itself. A loop in the parent data ends the walk.
QList<GoogleDriveFolder> navigationPathTo(const GoogleDriveFolder &folder, const QList<GoogleDriveFolder> &folders);

} // namespace DestinationFolderListing
} // namespace trovara
