#include "core/common/leftovers.h"

#include "core/common/app_paths.h"
#include "core/common/durable_file.h"
#include "core/common/local_files.h"

#include <QFileInfo>

namespace trovara::Leftovers {

int sweep(const QStringList &ownFolders, const QString &settingsFile)
{
    int removed = DurableFile::removeLeftovers(AppPaths::persistenceDirectory());
    removed += DurableFile::removeLeftovers(AppPaths::trovaraDirectory());
    for (const QString &folder : ownFolders)
        removed += DurableFile::removeLeftovers(folder);
    const QFileInfo settings(settingsFile);
    removed += DurableFile::removeLeftovers(settings.absolutePath());
    // A settings file linked in from elsewhere is written beside its target: only its own
    // temporaries go there.
    if (settings.isSymLink()) {
        const QFileInfo target(settings.canonicalFilePath());
        if (!target.filePath().isEmpty())
            removed += DurableFile::removeLeftovers(target.absolutePath(), target.fileName());
    }
    return removed + LocalFiles::removeStaleLinks();
}

} // namespace trovara::Leftovers
