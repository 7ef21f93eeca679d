#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

namespace trovara {

// A camera as the backend's browser sees it, before any session is opened.
struct CameraDevice
{
    QString id;       // the port the camera is reached through; unique while it stays attached
    QString identity; // what stays the same when the camera is attached again
    QString name;
    bool usb = false;     // reached over USB (PTP), not as a mounted volume
    bool mounted = false; // offered as a mounted file system
};

// One file in a camera's catalogue.
struct CameraFile
{
    QString path; // folder and name on the camera; what a download asks for
    QString name; // the name the camera gives, unchecked
    qint64 size = 0;
    std::optional<qint64> creationTime; // seconds since 1970
};

// What the tether service needs of a camera library: a browser that reports cameras coming and
// going, short sessions that read the catalogue, events while a session is open, and downloads
// that write a file completely or not at all. Requests return at once; every answer arrives as a
// signal on the thread the backend lives on, in the order the work happened.
class CameraBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void startBrowsing() = 0;
    virtual void stopBrowsing() = 0;
    // Answered by `sessionOpened`, then (on success) `catalogueComplete`.
    virtual void openSession(const QString &deviceId) = 0;
    // Answered by `sessionClosed`.
    virtual void closeSession(const QString &deviceId) = 0;
    // Writes the file into `directory` as `fileName`, or under the next free numbered name when that
    // is taken; never overwrites and never leaves a partial file. Answered by `downloadFinished`.
    virtual void download(quint64 requestId, const QString &deviceId, const CameraFile &file,
                          const QString &directory, const QString &fileName) = 0;

Q_SIGNALS:
    void deviceAdded(const trovara::CameraDevice &device);
    void deviceRemoved(const QString &deviceId);
    // The first look for attached cameras is done.
    void enumerationFinished();
    // `error` is empty on success.
    void sessionOpened(const QString &deviceId, const QString &error);
    void catalogueComplete(const QString &deviceId, const QList<trovara::CameraFile> &files);
    // New files announced by the camera while a session is open.
    void filesAdded(const QString &deviceId, const QList<trovara::CameraFile> &files);
    // Any other event the camera sent while a session is open.
    void cameraEvent(const QString &deviceId);
    void sessionClosed(const QString &deviceId, const QString &error);
    // `writtenPath` is the complete file; empty with an error.
    void downloadFinished(quint64 requestId, const QString &deviceId, const trovara::CameraFile &file,
                          const QString &writtenPath, const QString &error);
    void deviceError(const QString &deviceId, const QString &error);
};

} // namespace trovara

Q_DECLARE_METATYPE(trovara::CameraDevice)
Q_DECLARE_METATYPE(trovara::CameraFile)
