/*
 * Works out which folders a picker lists and which path leads to a folder, from flat folder
 * records linked by parent IDs. A search beats the opened path, and without either the top level
 * is listed.
 */
#include "gui/drive/destination_folder_listing.h"

#include <QHash>
#include <QSet>

namespace trovara::DestinationFolderListing {

bool isSearchActive(const QString &searchText)
{
    return !searchText.trimmed().isEmpty();
}

std::vector<int> filteredDestinationFolders(const QList<GoogleDriveFolder> &folders, const QString &searchText,
                                            const QList<GoogleDriveFolder> &navigationPath)
{
    std::vector<int> rows;
    const QString query = searchText.trimmed();
    if (!query.isEmpty()) {
        // Case folded, accents kept: "cafe" does not find "café".
        for (int i = 0; i < folders.size(); ++i) {
            if (folders[i].name.contains(query, Qt::CaseInsensitive))
                rows.push_back(i);
        }
        return rows;
    }
    if (!navigationPath.isEmpty()) {
        // Just the innermost folder counts here, and a folder with several parents is listed under
        // each of them.
        const QString &current = navigationPath.last().id;
        for (int i = 0; i < folders.size(); ++i) {
            if (folders[i].parents && folders[i].parents->contains(current))
                rows.push_back(i);
        }
        return rows;
    }
    // A folder whose parent is not loaded counts as top level, since browsing down from a listed
    // folder could not reach it.
    QSet<QString> loaded;
    loaded.reserve(folders.size());
    for (const GoogleDriveFolder &folder : folders)
        loaded.insert(folder.id);
    for (int i = 0; i < folders.size(); ++i) {
        const auto &parents = folders[i].parents;
        bool topLevel = !parents || parents->isEmpty();
        for (int p = 0; !topLevel && p < parents->size(); ++p) {
            const QString &parent = parents->at(p);
            topLevel = parent == QLatin1String("root") || !loaded.contains(parent);
        }
        if (topLevel)
            rows.push_back(i);
    }
    return rows;
}

QList<GoogleDriveFolder> navigationPathTo(const GoogleDriveFolder &folder, const QList<GoogleDriveFolder> &folders)
{
    // When an ID occurs twice, the first record wins.
    QHash<QString, int> firstByID;
    firstByID.reserve(folders.size());
    for (int i = 0; i < folders.size(); ++i) {
        if (!firstByID.contains(folders[i].id))
            firstByID.insert(folders[i].id, i);
    }

    QList<GoogleDriveFolder> chain{folder};
    QSet<QString> seen{folder.id};
    const GoogleDriveFolder *current = &folder;
    while (current->parents && !current->parents->isEmpty()) {
        const QString parent = current->parents->first();
        const auto found = firstByID.constFind(parent);
        if (found == firstByID.cend())
            break;
        // If A and B are each other's parent, opening A gives the path B, A: the next parent is A
        // again, already seen, so the walk stops.
        if (seen.contains(parent))
            break;
        seen.insert(parent);
        current = &folders[*found];
        chain.prepend(*current);
    }
    return chain;
}

} // namespace trovara::DestinationFolderListing
