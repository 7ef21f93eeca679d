/*
 * Runs gphoto2 cameras on a dedicated thread: each public call is posted to a worker object, and
 * results return as the backend's signals. A one-second timer compares the attached devices with
 * those already announced and reports the differences. Opening a session needs a device from that
 * list; it initialises the driver, walks the camera's folders and then lets a second timer collect
 * the camera's events. Timers and posted calls share one event loop, so the worker's tables and
 * library handles need no lock, but a long listing or transfer delays everything behind it. The
 * worker is deleted on its own thread, before that thread is stopped.
 */
#include "core/camera/gphoto_camera_backend.h"

#include "core/camera/camera_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTimer>

#include <gphoto2/gphoto2.h>

#include <cstdlib>

namespace trovara {

namespace {

constexpr int kBrowseIntervalMs = 1000;
constexpr int kEventIntervalMs = 250;
// The root is depth 0 and a folder is descended from only while its depth is below this, so files
// are listed down to depth 8. With the file limit below, this keeps the walk finite even if a
// driver reports folders that contain themselves.
constexpr int kMaxFolderDepth = 8;
constexpr int kMaxCatalogueFiles = 200000;
// Must match the name in the library's driver list exactly, because initCamera() finds the driver
// by it.
const char *const kFolderDriverModel = "Directory Browse";

// Turns a library result into the text shown to the user. Codes with a meaning of their own are
// matched first, the rest of the port errors share one text, and anything else carries the
// library's own description.
QString resultText(int result)
{
    switch (result) {
    case GP_ERROR_FILE_NOT_FOUND:
    case GP_ERROR_DIRECTORY_NOT_FOUND:
        return QStringLiteral("file tidak lagi ada di kamera");
    case GP_ERROR_CAMERA_BUSY:
        return QStringLiteral("kamera sedang sibuk");
    case GP_ERROR_MODEL_NOT_FOUND:
        return QStringLiteral("model kamera tidak dikenali");
    case GP_ERROR_NOT_SUPPORTED:
        return QStringLiteral("kamera tidak mendukung permintaan ini");
    case GP_ERROR:
        return QStringLiteral("kamera tidak dapat dibaca");
    case GP_ERROR_TIMEOUT:
        return QStringLiteral("kamera tidak menjawab");
    case GP_ERROR_NO_MEMORY:
        return QStringLiteral("memori tidak cukup");
    default:
        break;
    }
    // Library errors are negative, so the bounds look reversed: this covers -7 down to -62.
    // GP_ERROR_TIMEOUT, -10, lies inside the range and gets its own text only because the switch
    // runs first.
    if (result <= GP_ERROR_IO && result >= GP_ERROR_IO_USB_FIND - 10)
        return QStringLiteral("kamera tidak lagi terhubung");
    return QStringLiteral("kamera tidak dapat mengirim data (") + QString::fromUtf8(gp_result_as_string(result))
        + QLatin1Char(')');
}

// The root already ends in a slash: "/" and "DCIM" give "/DCIM", while "/DCIM" and "100" give
// "/DCIM/100". A doubled slash would make a different path for the same file.
QString joinPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

} // namespace

QString GPhotoCameraBackend::usbIdentity(const QString &model, const QString &port, const QString &usbDevicesRoot)
{
    // "usb:BBB,DDD" names the bus and device number, which change at every plug-in.
    static const QRegularExpression address(QStringLiteral("^usb:(\\d+),(\\d+)$"));
    const QRegularExpressionMatch match = address.match(port);
    // Ports of another form, such as "disk:" paths, have no USB descriptor to read.
    if (!match.hasMatch())
        return model;
    // Compared as numbers because the port pads with zeros and the kernel does not: "usb:001,004"
    // becomes 1 and 4, matching files that hold "1" and "4".
    const int bus = match.captured(1).toInt();
    const int device = match.captured(2).toInt();
    const auto readValue = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(256)).trimmed() : QString();
    };
    const QFileInfoList entries = QDir(usbDevicesRoot).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString folder = entry.absoluteFilePath();
        // A folder without these files reads as empty text and so as 0, which matches no attached
        // device since USB device numbers start at 1.
        if (readValue(folder + QStringLiteral("/busnum")).toInt() != bus
            || readValue(folder + QStringLiteral("/devnum")).toInt() != device)
            continue;
        // With serial 123 the result is the model followed by " #123". Two bodies of one model
        // without serials get the same identity.
        const QString serial = readValue(folder + QStringLiteral("/serial"));
        return serial.isEmpty() ? model : model + QStringLiteral(" #") + serial;
    }
    return model;
}

// Owns every library object; lives on the backend's thread and answers through the backend's
// signals, which reach their receivers on the main thread.
class GPhotoWorker : public QObject
{
public:
    // Runs on the creating thread, before the move, so the timers are only set up here and are
    // started later from the worker's own thread.
    explicit GPhotoWorker(CameraBackend *out)
        : m_out(out)
        , m_context(gp_context_new())
    {
        // Children, so they move to the worker's thread with it.
        m_browseTimer = new QTimer(this);
        m_browseTimer->setInterval(kBrowseIntervalMs);
        connect(m_browseTimer, &QTimer::timeout, this, &GPhotoWorker::browse);
        m_eventTimer = new QTimer(this);
        m_eventTimer->setInterval(kEventIntervalMs);
        connect(m_eventTimer, &QTimer::timeout, this, &GPhotoWorker::pollEvents);
    }

    // Must run on the worker's thread, where the timers live. Sessions end first because leaving a
    // camera still uses the context, which is released last.
    ~GPhotoWorker() override
    {
        const QStringList open = m_sessions.keys();
        for (const QString &id : open)
            endSession(id);
        if (m_ports)
            gp_port_info_list_free(m_ports);
        if (m_abilities)
            gp_abilities_list_free(m_abilities);
        gp_context_unref(m_context);
    }

    // Forgetting the known devices makes the next pass announce every attached one again, followed
    // by a new enumerationFinished. The direct call to browse() spares the first answer a wait of
    // one timer interval.
    void startBrowsing()
    {
        m_enumerated = false;
        m_devices.clear();
        browse();
        m_browseTimer->start();
    }

    // Sessions end and devices are forgotten without sessionClosed or deviceRemoved being sent.
    void stopBrowsing()
    {
        m_browseTimer->stop();
        const QStringList open = m_sessions.keys();
        for (const QString &id : open)
            endSession(id);
        m_devices.clear();
    }

    // The id is the library's port path, so it serves both as the key of the tables and as the
    // port to open. A session already open on it is ended first, without a signal, to free the
    // port for the new one.
    void openSession(const QString &id)
    {
        if (m_sessions.contains(id))
            endSession(id);
        const auto device = m_devices.constFind(id);
        if (device == m_devices.constEnd()) {
            Q_EMIT m_out->sessionOpened(id, QStringLiteral("kamera tidak lagi terhubung"));
            return;
        }
        Camera *camera = nullptr;
        const int result = initCamera(device->model, id, &camera);
        if (result < GP_OK) {
            Q_EMIT m_out->sessionOpened(id, resultText(result));
            return;
        }
        QList<CameraFile> files;
        // The catalogue is read before the session is stored, so a camera whose root cannot be
        // listed is released here and leaves no half-open entry behind.
        const int listed = listFolder(camera, QStringLiteral("/"), 0, &files);
        if (listed < GP_OK) {
            gp_camera_exit(camera, m_context);
            gp_camera_unref(camera);
            Q_EMIT m_out->sessionOpened(id, resultText(listed));
            return;
        }
        m_sessions.insert(id, Session{camera, true});
        // Receivers learn that the session is open before its files arrive; an empty text means
        // success.
        Q_EMIT m_out->sessionOpened(id, QString());
        Q_EMIT m_out->catalogueComplete(id, files);
        // pollEvents() stops this timer when no session is left, so the first session after that
        // has to start it again.
        if (!m_eventTimer->isActive())
            m_eventTimer->start();
    }

    void closeSession(const QString &id)
    {
        if (!m_sessions.contains(id))
            return;
        endSession(id);
        Q_EMIT m_out->sessionClosed(id, QString());
    }

    // Fetches the whole file into memory, then writes it. Every path through here ends in one
    // downloadFinished carrying the request's id.
    void download(quint64 requestId, const QString &id, const CameraFile &file, const QString &directory,
                  const QString &fileName)
    {
        const auto session = m_sessions.constFind(id);
        if (session == m_sessions.constEnd()) {
            Q_EMIT m_out->downloadFinished(requestId, id, file, QString(), QStringLiteral("kamera tidak lagi terhubung"));
            return;
        }
        // Splits the path at its last slash: "/DCIM/100/A.JPG" gives "/DCIM/100" and "A.JPG". For
        // "/A.JPG" the slash is at 0 and the folder has to be "/", not empty; a path without a
        // slash is also taken from the root.
        const qsizetype slash = file.path.lastIndexOf(QLatin1Char('/'));
        const QByteArray folder = (slash <= 0 ? QStringLiteral("/") : file.path.left(slash)).toUtf8();
        const QByteArray name = file.path.mid(slash + 1).toUtf8();
        ::CameraFile *data = nullptr;
        gp_file_new(&data);
        const int result =
            gp_camera_file_get(session->camera, folder.constData(), name.constData(), GP_FILE_TYPE_NORMAL, data, m_context);
        if (result < GP_OK) {
            gp_file_unref(data);
            Q_EMIT m_out->downloadFinished(requestId, id, file, QString(), resultText(result));
            return;
        }
        const char *bytes = nullptr;
        unsigned long size = 0;
        gp_file_get_data_and_size(data, &bytes, &size);
        // fromRawData() does not copy, so the bytes still belong to the library's file object,
        // which may be released only after the write.
        const CameraFiles::Written written = CameraFiles::writeExclusively(
            directory, fileName, QByteArray::fromRawData(bytes, qsizetype(size)), QLatin1Char('-'), 9999);
        gp_file_unref(data);
        Q_EMIT m_out->downloadFinished(requestId, id, file, written.path, written.error);
    }

private:
    // A device as announced, with the driver model name that initCamera() needs to open it.
    struct Attached
    {
        CameraDevice device;
        QString model;
    };
    struct Session
    {
        Camera *camera = nullptr;
        // Cleared when waiting for events fails; it stays so until the session is opened again.
        bool events = true;
    };

    // The driver list is loaded once and kept. After a failure the pointer is reset, so the next
    // call tries again instead of using an empty list.
    bool loadAbilities()
    {
        if (m_abilities)
            return true;
        gp_abilities_list_new(&m_abilities);
        if (gp_abilities_list_load(m_abilities, m_context) < GP_OK) {
            gp_abilities_list_free(m_abilities);
            m_abilities = nullptr;
            return false;
        }
        return true;
    }

    void reloadPorts()
    {
        if (m_ports)
            gp_port_info_list_free(m_ports);
        gp_port_info_list_new(&m_ports);
        gp_port_info_list_load(m_ports);
    }

    // Lists what is attached now, with the port path as id. Ports other than "usb:" and "disk:"
    // are dropped. If the drivers cannot be loaded the result is empty, without the sandbox folder
    // too.
    QList<Attached> detect()
    {
        QList<Attached> found;
        if (!loadAbilities())
            return found;
        reloadPorts();
        CameraList *list = nullptr;
        gp_list_new(&list);
        if (gp_abilities_list_detect(m_abilities, m_ports, list, m_context) >= GP_OK) {
            for (int i = 0; i < gp_list_count(list); ++i) {
                const char *model = nullptr;
                const char *port = nullptr;
                gp_list_get_name(list, i, &model);
                gp_list_get_value(list, i, &port);
                const QString id = QString::fromUtf8(port);
                const QString name = QString::fromUtf8(model);
                if (id.startsWith(QLatin1String("usb:")))
                    found.append({CameraDevice{id, GPhotoCameraBackend::usbIdentity(name, id, QStringLiteral("/sys/bus/usb/devices")), name, true, false}, name});
                else if (id.startsWith(QLatin1String("disk:")))
                    found.append({CameraDevice{id, id, name, false, true}, name});
            }
        }
        gp_list_free(list);
        // Looked at in every pass, so a folder created or deleted while browsing appears or
        // disappears like a camera being plugged or unplugged.
        const QString sandbox = qEnvironmentVariable(GPhotoCameraBackend::kSandboxCameraDirVar);
        if (!sandbox.isEmpty() && QFileInfo(sandbox).isDir()) {
            const QString id = QStringLiteral("disk:") + QFileInfo(sandbox).absoluteFilePath();
            const QString model = QString::fromLatin1(kFolderDriverModel);
            // Stands in for a camera on USB.
            found.append({CameraDevice{id, id, model, true, false}, model});
        }
        return found;
    }

    // Compares the devices found with those announced. Removals go out before additions: a camera
    // replugged from "usb:001,004" to "usb:001,005" is reported as one device gone and then
    // another arrived.
    void browse()
    {
        const QList<Attached> found = detect();
        QHash<QString, Attached> now;
        for (const Attached &attached : found)
            now.insert(attached.device.id, attached);
        const QStringList known = m_devices.keys();
        for (const QString &id : known) {
            if (now.contains(id))
                continue;
            // The camera is released before receivers hear of the removal; deviceRemoved stands
            // for the end of the session, and no sessionClosed follows.
            if (m_sessions.contains(id))
                endSession(id);
            m_devices.remove(id);
            Q_EMIT m_out->deviceRemoved(id);
        }
        for (const Attached &attached : found) {
            // Also covers an id found twice in one pass: the first entry is stored and announced,
            // the second skipped.
            if (m_devices.contains(attached.device.id))
                continue;
            m_devices.insert(attached.device.id, attached);
            Q_EMIT m_out->deviceAdded(attached.device);
        }
        // Sent once per startBrowsing(), after the first pass, even when no camera was found.
        if (!m_enumerated) {
            m_enumerated = true;
            Q_EMIT m_out->enumerationFinished();
        }
    }

    // Finds driver and port, then connects. On success the caller owns the camera and must exit
    // and unref it; on failure `out` is left untouched and the library's error is returned.
    int initCamera(const QString &model, const QString &port, Camera **out)
    {
        if (!loadAbilities())
            return GP_ERROR_MODEL_NOT_FOUND;
        const int modelIndex = gp_abilities_list_lookup_model(m_abilities, model.toUtf8().constData());
        if (modelIndex < GP_OK)
            return modelIndex;
        CameraAbilities abilities;
        gp_abilities_list_get_abilities(m_abilities, modelIndex, &abilities);
        if (!m_ports)
            reloadPorts();
        int portIndex = gp_port_info_list_lookup_path(m_ports, port.toUtf8().constData());
        // The port list may predate the device, so a miss is final only after one reload.
        if (portIndex < GP_OK) {
            reloadPorts();
            portIndex = gp_port_info_list_lookup_path(m_ports, port.toUtf8().constData());
            if (portIndex < GP_OK)
                return portIndex;
        }
        GPPortInfo portInfo;
        gp_port_info_list_get_info(m_ports, portIndex, &portInfo);
        Camera *camera = nullptr;
        gp_camera_new(&camera);
        gp_camera_set_abilities(camera, abilities);
        gp_camera_set_port_info(camera, portInfo);
        const int result = gp_camera_init(camera, m_context);
        if (result < GP_OK) {
            gp_camera_unref(camera);
            return result;
        }
        *out = camera;
        return GP_OK;
    }

    std::optional<CameraFile> fileAt(Camera *camera, const QString &folder, const QString &name)
    {
        CameraFileInfo info;
        const int result = gp_camera_file_get_info(camera, folder.toUtf8().constData(), name.toUtf8().constData(),
                                                   &info, m_context);
        CameraFile file;
        file.path = joinPath(folder, name);
        file.name = name;
        // A failed query is no reason to drop the file: it is still returned with its path and
        // name.
        if (result >= GP_OK) {
            // The library marks which fields the driver filled in; the others hold no usable
            // value, so size and time are taken only when flagged.
            if (info.file.fields & GP_FILE_INFO_SIZE)
                file.size = qint64(info.file.size);
            if (info.file.fields & GP_FILE_INFO_MTIME)
                file.creationTime = qint64(info.file.mtime);
        }
        return file;
    }

    // Appends a folder's files, then descends into its subfolders. Only a failure to list the
    // files of the starting folder reaches the caller; results from deeper calls are ignored, so
    // an unreadable subfolder costs its own branch and not the catalogue.
    int listFolder(Camera *camera, const QString &folder, int depth, QList<CameraFile> *files)
    {
        CameraList *list = nullptr;
        gp_list_new(&list);
        const QByteArray path = folder.toUtf8();
        int result = gp_camera_folder_list_files(camera, path.constData(), list, m_context);
        if (result < GP_OK) {
            gp_list_free(list);
            return result;
        }
        // The limit counts the shared list, so it holds for the whole walk and not per folder.
        for (int i = 0; i < gp_list_count(list) && files->size() < kMaxCatalogueFiles; ++i) {
            const char *name = nullptr;
            gp_list_get_name(list, i, &name);
            if (const auto file = fileAt(camera, folder, QString::fromUtf8(name)))
                files->append(*file);
        }
        // The list is reused for the folder names. Names returned by it point into its storage,
        // which is why they were converted to strings before this.
        gp_list_reset(list);
        result = gp_camera_folder_list_folders(camera, path.constData(), list, m_context);
        if (result >= GP_OK && depth < kMaxFolderDepth) {
            QStringList folders;
            for (int i = 0; i < gp_list_count(list); ++i) {
                const char *name = nullptr;
                gp_list_get_name(list, i, &name);
                folders.append(joinPath(folder, QString::fromUtf8(name)));
            }
            for (const QString &child : std::as_const(folders))
                listFolder(camera, child, depth + 1, files);
        }
        gp_list_free(list);
        return GP_OK;
    }

    // Drains waiting events from each session and reports them in batches: two new files and one
    // other event give one filesAdded with both files and one cameraEvent.
    void pollEvents()
    {
        if (m_sessions.isEmpty()) {
            m_eventTimer->stop();
            return;
        }
        const QStringList ids = m_sessions.keys();
        for (const QString &id : ids) {
            Session &session = m_sessions[id];
            if (!session.events)
                continue;
            QList<CameraFile> added;
            bool any = false;
            // At most 32 waits of 10 ms each per round, so a camera that keeps sending events
            // cannot hold up the other sessions, browsing and queued requests for good.
            for (int n = 0; n < 32; ++n) {
                CameraEventType type = GP_EVENT_TIMEOUT;
                void *data = nullptr;
                const int result = gp_camera_wait_for_event(session.camera, 10, &type, &data, m_context);
                if (result < GP_OK) {
                    // Drivers without events (the folder driver) are read per session only.
                    session.events = false;
                    break;
                }
                // A timeout means the camera has nothing more to report for now, so it does not
                // count as an event.
                if (type == GP_EVENT_TIMEOUT) {
                    std::free(data);
                    break;
                }
                if (type == GP_EVENT_FILE_ADDED && data) {
                    const auto *where = static_cast<CameraFilePath *>(data);
                    if (const auto file =
                            fileAt(session.camera, QString::fromUtf8(where->folder), QString::fromUtf8(where->name)))
                        added.append(*file);
                }
                any = true;
                // The library hands over the event data to the caller. It is freed only after
                // fileAt() has used the folder and name inside it.
                std::free(data);
            }
            if (!added.isEmpty())
                Q_EMIT m_out->filesAdded(id, added);
            if (any)
                Q_EMIT m_out->cameraEvent(id);
        }
    }

    // Sends no signal; callers decide what receivers are told. For an unknown id, take() yields a
    // session with a null camera and nothing happens.
    void endSession(const QString &id)
    {
        const Session session = m_sessions.take(id);
        if (!session.camera)
            return;
        gp_camera_exit(session.camera, m_context);
        gp_camera_unref(session.camera);
    }

    CameraBackend *m_out;
    GPContext *m_context = nullptr;
    CameraAbilitiesList *m_abilities = nullptr;
    GPPortInfoList *m_ports = nullptr;
    QTimer *m_browseTimer = nullptr;
    QTimer *m_eventTimer = nullptr;
    // Devices announced so far, by port path; the sessions below use the same key.
    QHash<QString, Attached> m_devices;
    QHash<QString, Session> m_sessions;
    bool m_enumerated = false;
};

GPhotoCameraBackend::GPhotoCameraBackend(QObject *parent)
    : CameraBackend(parent)
{
    // The signals cross from the worker's thread to their receivers, and queued delivery has to
    // know these types to copy them.
    qRegisterMetaType<CameraDevice>();
    qRegisterMetaType<CameraFile>();
    qRegisterMetaType<QList<CameraFile>>();
    m_thread.setObjectName(QStringLiteral("camera"));
}

// Deleting is posted to the worker's thread and waited for, and must come before quit(), as a
// stopped event loop would not run it. Calling this from the worker's thread would deadlock. After
// aboutToQuit the thread is already stopped and nothing is left to do.
GPhotoCameraBackend::~GPhotoCameraBackend()
{
    if (m_thread.isRunning()) {
        QMetaObject::invokeMethod(m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
}

// Creates the worker and starts its thread at the first request that needs them, so a program that
// never uses a camera pays for neither.
GPhotoWorker *GPhotoCameraBackend::worker()
{
    if (m_worker)
        return m_worker;
    // The backend is passed as the signals' sender, not as parent: an object with a parent cannot
    // be moved to another thread.
    m_worker = new GPhotoWorker(this);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    // The program's shared backend is never destroyed: let the camera go before the process ends.
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            if (!m_thread.isRunning())
                return;
            QMetaObject::invokeMethod(m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
            // Later calls to stopBrowsing() and closeSession() then find no worker and do nothing.
            m_worker = nullptr;
            m_thread.quit();
            m_thread.wait();
        });
    }
    return m_worker;
}

void GPhotoCameraBackend::startBrowsing()
{
    QMetaObject::invokeMethod(worker(), &GPhotoWorker::startBrowsing, Qt::QueuedConnection);
}

void GPhotoCameraBackend::stopBrowsing()
{
    // Without a worker there is nothing to stop, so none is created for it.
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, &GPhotoWorker::stopBrowsing, Qt::QueuedConnection);
}

void GPhotoCameraBackend::openSession(const QString &deviceId)
{
    QMetaObject::invokeMethod(worker(), [w = m_worker, deviceId] { w->openSession(deviceId); }, Qt::QueuedConnection);
}

void GPhotoCameraBackend::closeSession(const QString &deviceId)
{
    // The id is copied into the closure because the caller's string may be gone by the time the
    // worker runs it.
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, [w = m_worker, deviceId] { w->closeSession(deviceId); }, Qt::QueuedConnection);
}

// Requests wait in the worker's event loop, so transfers run one at a time and browsing and event
// polling pause meanwhile.
void GPhotoCameraBackend::download(quint64 requestId, const QString &deviceId, const CameraFile &file,
                                   const QString &directory, const QString &fileName)
{
    QMetaObject::invokeMethod(
        worker(), [w = m_worker, requestId, deviceId, file, directory, fileName] {
            w->download(requestId, deviceId, file, directory, fileName);
        },
        Qt::QueuedConnection);
}

} // namespace trovara

