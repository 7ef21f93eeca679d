#include "core/common/leftovers.h"

#include "core/common/app_paths.h"
#include "core/common/durable_file.h"
#include "core/common/local_files.h"

#include <QFileInfo>

namespace trovara::Leftovers {

int sweep(const QString &settingsFile)
{
    int removed = DurableFile::removeLeftovers(AppPaths::persistenceDirectory());
    const QString own = AppPaths::trovaraDirectory();
    removed += DurableFile::removeLeftovers(own);
    for (const char *sub : {"BIBAnalyzer", "LUTs", "Watermarks", "Logs"})
        removed += DurableFile::removeLeftovers(own + QLatin1Char('/') + QLatin1String(sub));
    const QFileInfo settings(settingsFile);
    removed += DurableFile::removeLeftovers(settings.absolutePath());
    // A settings file linked in from elsewhere is written beside its target: only its own
    // temporaries go there.
    if (settings.isSymLink()) {
        const QFileInfo target(settings.canonicalFilePath());
        if (!target.filePath().isEmpty())
            removed += DurableFile::removeLeftovers(target.absolutePath(), DurableFile::Depth::thisFolder,
                                                    target.fileName());
    }
    return removed + LocalFiles::removeStaleLinks();
}

} // namespace trovara::Leftovers
