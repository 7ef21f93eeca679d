/*
 * Plays a camera library from in-memory tables of cameras, sessions and errors. The code under
 * test calls the overridden methods, which log the call, change the tables at once and queue the
 * answering signals through later(); the test changes the same tables with attach(), detach() and
 * shoot(). State moves at the call while signals follow in queued order, so a test must run the
 * event loop before it looks for an answer. Downloads can also be parked and finished when the
 * test chooses.
 */
#pragma once

#include "core/camera/camera_backend.h"
#include "core/camera/camera_files.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>

namespace trovara::test {

// A scripted camera library: cameras are attached and detached by the test, sessions hand out the
// catalogue as it stands when they open, and downloads write the scripted bytes (or fail as told).
// Every answer is delivered on a later event-loop turn, as the real one delivers from its thread.
class FakeCameraBackend : public CameraBackend
{
public:
    struct Camera
    {
        CameraDevice device;
        QList<CameraFile> files;
        QString openError;
    };

    // The name is the last part of the path, so "/DCIM/100/A.JPG" gives "A.JPG". The arguments
    // take created before size, the reverse of their order in CameraFile.
    static CameraFile photo(const QString &path, qint64 created, qint64 size = 1000)
    {
        return CameraFile{path, path.section(QLatin1Char('/'), -1), size, created};
    }

    static Camera camera(const QString &id, const QString &name, QList<CameraFile> files = {})
    {
        return Camera{CameraDevice{id, id, name, true, false}, std::move(files), {}};
    }
    // A body that gives no serial number: it is known by its model name alone.
    static Camera bodyWithoutSerial(const QString &id, const QString &model, QList<CameraFile> files = {})
    {
        return Camera{CameraDevice{id, model, model, true, false}, std::move(files), {}};
    }

    void startBrowsing() override
    {
        calls << QStringLiteral("startBrowsing");
        browsing = true;
        // Queued calls run in posting order, so enumerationFinished arrives after deviceAdded for
        // the cameras attached now. Each device is copied because the table may change before its
        // call runs.
        for (const Camera &c : std::as_const(cameras)) {
            const CameraDevice device = c.device;
            later([this, device] { Q_EMIT deviceAdded(device); });
        }
        later([this] { Q_EMIT enumerationFinished(); });
    }

    void stopBrowsing() override
    {
        calls << QStringLiteral("stopBrowsing");
        browsing = false;
        // Open sessions end here without a sessionClosed signal.
        sessions.clear();
    }

    void openSession(const QString &id) override
    {
        calls << QStringLiteral("open:") + id;
        const auto c = cameras.constFind(id);
        // The end iterator must be ruled out before openError is read through it. An empty
        // openError means the camera opens.
        const QString error = c == cameras.constEnd() ? QStringLiteral("kamera tidak lagi terhubung") : c->openError;
        if (!error.isEmpty()) {
            later([this, id, error] { Q_EMIT sessionOpened(id, error); });
            return;
        }
        // The session counts as open before sessionOpened is delivered. A photo shot in between is
        // not in the copied list, but its filesAdded is queued behind catalogueComplete.
        sessions.insert(id);
        const QList<CameraFile> files = c->files;
        later([this, id, files] {
            Q_EMIT sessionOpened(id, QString());
            Q_EMIT catalogueComplete(id, files);
        });
    }

    void closeSession(const QString &id) override
    {
        calls << QStringLiteral("close:") + id;
        // Closing a session twice, or after detach(), emits nothing.
        if (sessions.remove(id))
            later([this, id] { Q_EMIT sessionClosed(id, QString()); });
    }

    void download(quint64 requestId, const QString &id, const CameraFile &file, const QString &directory,
                  const QString &fileName) override
    {
        calls << QStringLiteral("download:") + file.path;
        const auto finish = [this, requestId, id, file, directory, fileName] {
            QString error;
            // Checked when the download finishes, not when it is requested, so detaching the
            // camera while a download is held makes that download fail.
            if (!sessions.contains(id))
                error = QStringLiteral("kamera tidak lagi terhubung");
            else if (downloadErrors.contains(file.path))
                error = downloadErrors.take(file.path);
            CameraFiles::Written written;
            if (error.isEmpty()) {
                written = CameraFiles::writeExclusively(directory, fileName, "photo:" + file.path.toUtf8(),
                                                        QLatin1Char('-'), 9999);
                error = written.error;
            }
            Q_EMIT downloadFinished(requestId, id, file, written.path, error);
        };
        if (holdDownloads)
            held.append(finish);
        else
            later(finish);
    }

    // Script.
    void attach(const Camera &c)
    {
        cameras.insert(c.device.id, c);
        if (browsing) {
            const CameraDevice device = c.device;
            later([this, device] { Q_EMIT deviceAdded(device); });
        }
    }
    void detach(const QString &id)
    {
        cameras.remove(id);
        sessions.remove(id);
        if (browsing)
            later([this, id] { Q_EMIT deviceRemoved(id); });
    }
    // A file shot on the camera; announced as an event when a session is open.
    void shoot(const QString &id, const CameraFile &file)
    {
        cameras[id].files.append(file);
        if (sessions.contains(id))
            later([this, id, file] {
                Q_EMIT filesAdded(id, {file});
                Q_EMIT cameraEvent(id);
            });
    }
    void releaseHeldDownloads()
    {
        // The list is emptied before the callbacks run. A download requested by a handler while
        // holding is still on therefore joins a new list and does not change the one being walked.
        const auto all = std::exchange(held, {});
        for (const auto &finish : all)
            finish();
    }
    int count(const QString &prefix) const
    {
        return int(std::count_if(calls.begin(), calls.end(), [&](const QString &c) { return c.startsWith(prefix); }));
    }

    QHash<QString, Camera> cameras;
    QSet<QString> sessions;
    // Camera path to error text. An entry is taken out when used, so a retry of the same path is
    // not failed by it again.
    QHash<QString, QString> downloadErrors;
    bool holdDownloads = false;
    QList<std::function<void()>> held;
    bool browsing = false;
    QStringList calls;

private:
    void later(std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }
};

} // namespace trovara::test
