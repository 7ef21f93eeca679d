#pragma once

#include <QString>

namespace trovara {

// The temporary file one video export writes, "Trovara-<UUID>.<ext>" in the temporary folder.
// Beside it a lock file of the same name with ".lock" is held locked for as long as the export
// exists, so that a start of the program can tell the exports of a process that was killed from
// those another running instance is still writing. Removed, with its lock, when destroyed.
class VideoExportFile
{
public:
    VideoExportFile(const QString &folder, const QString &extension);
    ~VideoExportFile();
    VideoExportFile(const VideoExportFile &) = delete;
    VideoExportFile &operator=(const VideoExportFile &) = delete;

    const QString &path() const { return m_path; }

    // Removes from `folder` every export (and lock) that no running process holds; returns how
    // many exports went. Called once at start.
    static int removeStale(const QString &folder);

private:
    QString m_path;
    QString m_lockPath;
    int m_lockDescriptor = -1;
};

} // namespace trovara
