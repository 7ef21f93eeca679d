/*
 * Builds the paths of the program's folders and checks names and paths that are to be used with
 * folders. The folder functions only return strings and create nothing on disk; safeFileName()
 * works on text alone, while isInside() asks the file system to resolve links.
 */
#include "core/common/app_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace trovara::AppPaths {

QString applicationSupport()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base;
}

QString trovaraDirectory()
{
    return applicationSupport() + QStringLiteral("/Trovara");
}

QString persistenceDirectory()
{
    return applicationSupport() + QStringLiteral("/TrovaraPersistence");
}

QString picturesDirectory()
{
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::homePath() + QStringLiteral("/Pictures");
    return pictures;
}

QString safeFileName(const QString &name)
{
    QString last = name;
    last.replace(QLatin1Char('\\'), QLatin1Char('/'));
    last = last.section(QLatin1Char('/'), -1);
    QString out;
    out.reserve(last.size());
    for (const QChar c : std::as_const(last)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            continue;
        out.append(c);
    }
    out = out.trimmed();
    // Tested after the clean-up, because removing control characters and spaces can leave a bare
    // ".." behind. A name ending in a separator, such as "DCIM/", has an empty last part and gives
    // an empty result.
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        return {};
    return out;
}

bool isInside(const QString &path, const QString &directory)
{
    const QString dir = QFileInfo(directory).canonicalFilePath();
    if (dir.isEmpty())
        return false;
    QFileInfo info(path);
    // A file that does not exist yet is judged by its folder.
    const QString resolved = info.exists() ? info.canonicalFilePath()
                                           : QFileInfo(info.absolutePath()).canonicalFilePath() + QLatin1Char('/')
                                                 + info.fileName();
    if (resolved.isEmpty())
        return false;
    // The added slash keeps "/data/ab" from passing as inside "/data/a"; the directory itself does
    // not count.
    return resolved.startsWith(dir + QLatin1Char('/')) && resolved.size() > dir.size() + 1;
}

} // namespace trovara::AppPaths
