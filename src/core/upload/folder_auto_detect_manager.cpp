#include "core/upload/folder_auto_detect_manager.h"

#include "core/common/clock.h"
#include "core/common/local_files.h"
#include "core/common/service_call_log.h"
#include "core/upload/queue_order.h"
#include "core/upload/upload_settings.h"
#include "core/upload/upload_store.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <sys/inotify.h>
#include <unistd.h>

namespace trovara {

namespace {
constexpr std::chrono::milliseconds kScanInterval{1000};
}

FolderAutoDetectManager &FolderAutoDetectManager::shared()
{
    static auto *manager = [] {
        ServiceCallLog::record(QStringLiteral("FolderAutoDetectManager.shared"));
        return new FolderAutoDetectManager;
    }();
    return *manager;
}

FolderAutoDetectManager::FolderAutoDetectManager(QObject *parent)
    : QObject(parent)
{
    m_thread.setMaxThreadCount(1);
    m_isEnabled = UploadSettings::autoDetectFolderEnabled.value();
    const QString path = UploadSettings::autoDetectFolderPath.value();
    if (!path.isEmpty())
        m_monitoredFolderURL = QUrl::fromLocalFile(QueueOrder::standardizedPath(path));
}

FolderAutoDetectManager::~FolderAutoDetectManager()
{
    stopTimer();
    m_thread.waitForDone();
}

bool FolderAutoDetectManager::isSupportedExtension(const QString &fileName)
{
    static const QStringList supported = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("heic"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("webp"),
    };
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && supported.contains(fileName.mid(dot + 1).toLower());
}

namespace {

// Supported regular files directly inside the folder, hidden ones left out, with their
// signatures, in listing order.
QList<QPair<QString, FolderAutoDetectManager::FileSignature>> supportedFiles(const QString &folder)
{
    QList<QPair<QString, FolderAutoDetectManager::FileSignature>> files;
    // Listed by hand: a name that is not valid UTF-8 is reached through its link, not passed over.
    for (const LocalFiles::Entry &entry : LocalFiles::list(folder)) {
        if (entry.isHidden || !entry.isFile || !FolderAutoDetectManager::isSupportedExtension(entry.fileName))
            continue;
        files.append({entry.path, FolderAutoDetectManager::FileSignature{entry.size, entry.modified}});
    }
    return files;
}

QList<QUrl> urlsOf(const QStringList &paths)
{
    QList<QUrl> urls;
    urls.reserve(paths.size());
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

} // namespace

struct FolderAutoDetectManager::Watch
{
    Watch(QString folder, FirstLook first)
        : folder(std::move(folder))
        , first(first)
    {
    }

    const QString folder;
    const FirstLook first;
    bool started = false;
    // The supported files seen at the last look (or remembered at the first): never new, whatever
    // their size or time.
    QSet<QString> known;
    // New files seen at the last look, not handed on until a look finds them unchanged.
    QHash<QString, FileSignature> settling;
};

bool FolderAutoDetectManager::folderExists() const
{
    return m_monitoredFolderURL && QFileInfo::exists(m_monitoredFolderURL->toLocalFile());
}

void FolderAutoDetectManager::configure(UploadStore *uploadStore)
{
    ServiceCallLog::record(QStringLiteral("FolderAutoDetectManager.configure"));
    m_uploadStore = uploadStore;
    if (m_monitoredFolderURL) {
        if (m_uploadStore)
            m_uploadStore->setSelectedFolder(*m_monitoredFolderURL);
        if (folderExists()) {
            // Files that were there before the program started are never queued: the first
            // look remembers them.
            rewatch(FirstLook::remember);
            if (m_isEnabled)
                startMonitoring();
        } else {
            m_isEnabled = false;
            UploadSettings::autoDetectFolderEnabled.set(false);
        }
    }
    Q_EMIT changed();
}

void FolderAutoDetectManager::setFolder(const std::optional<QUrl> &url, bool queueExistingFiles)
{
    stopTimer();
    m_detectedCount = 0;
    if (!url) {
        m_monitoredFolderURL.reset();
        rewatch(FirstLook::handOn);
        UploadSettings::autoDetectFolderPath.remove();
        if (m_uploadStore)
            m_uploadStore->clearSelectedFolder();
        Q_EMIT changed();
        return;
    }
    const QString path = QueueOrder::standardizedPath(*url);
    m_monitoredFolderURL = QUrl::fromLocalFile(path);
    UploadSettings::autoDetectFolderPath.set(path);
    if (m_uploadStore)
        m_uploadStore->setSelectedFolder(*m_monitoredFolderURL);
    // Not asked to queue what is there, nothing is remembered: the looks hand on all of it.
    rewatch(queueExistingFiles ? FirstLook::queue : FirstLook::handOn);
    if (m_isEnabled)
        startMonitoring();
    else if (queueExistingFiles)
        look();
    Q_EMIT changed();
}

void FolderAutoDetectManager::setEnabled(bool enabled)
{
    m_isEnabled = enabled;
    UploadSettings::autoDetectFolderEnabled.set(enabled);
    if (enabled && m_monitoredFolderURL) {
        rewatch(FirstLook::remember);
        if (isMonitoring())
            look();
        else
            startMonitoring();
    } else {
        stopTimer();
        rewatch(FirstLook::remember);
        if (m_uploadStore)
            m_uploadStore->disarmAutoUpload();
    }
    Q_EMIT changed();
}

void FolderAutoDetectManager::stopAndClearFolder()
{
    stopTimer();
    m_monitoredFolderURL.reset();
    rewatch(FirstLook::remember);
    m_detectedCount = 0;
    UploadSettings::autoDetectFolderPath.remove();
    if (m_uploadStore) {
        m_uploadStore->clearSelectedFolder();
        m_uploadStore->disarmAutoUpload();
    }
    Q_EMIT changed();
}

void FolderAutoDetectManager::stopForApplicationTermination()
{
    ServiceCallLog::record(QStringLiteral("FolderAutoDetectManager.stopForApplicationTermination"));
    // A photo that landed a moment ago and whose notice is still waiting is kept too.
    if (m_noticesFd >= 0)
        readNotices();
    stopTimer();
    // What was seen and not handed on stays in the store's list for the next start.
    rewatch(FirstLook::remember, false);
    m_watch.reset();
}

void FolderAutoDetectManager::rewatch(FirstLook first, bool forgetUnsettled)
{
    if (forgetUnsettled && m_uploadStore && !m_sighted.isEmpty())
        m_uploadStore->forgetFoundFiles(urlsOf(m_sighted.keys()));
    m_sighted.clear();
    m_watch = m_monitoredFolderURL ? std::make_shared<Watch>(m_monitoredFolderURL->toLocalFile(), first) : nullptr;
}

void FolderAutoDetectManager::startMonitoring()
{
    if (m_scanLoop || !folderExists())
        return;
    m_scanLoop = CancellationToken();
    scanLoop(QPointer(this), *m_scanLoop);
    startNotices();
    scanForNewFiles();
}

void FolderAutoDetectManager::startNotices()
{
    if (m_noticesFd >= 0 || !m_monitoredFolderURL)
        return;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return;
    // A new name: made here, or moved in (a copy finished under a temporary name).
    if (::inotify_add_watch(fd, QFile::encodeName(m_monitoredFolderURL->toLocalFile()).constData(),
                            IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        ::close(fd);
        return;
    }
    m_noticesFd = fd;
    m_notices = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notices, &QSocketNotifier::activated, this, &FolderAutoDetectManager::readNotices);
}

void FolderAutoDetectManager::stopNotices()
{
    delete m_notices;
    m_notices = nullptr;
    if (m_noticesFd >= 0)
        ::close(m_noticesFd);
    m_noticesFd = -1;
}

void FolderAutoDetectManager::readNotices()
{
    alignas(struct inotify_event) char buffer[16384];
    QStringList fresh;
    bool watchGone = false;
    for (;;) {
        const ssize_t got = ::read(m_noticesFd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_IGNORED)
                watchGone = true;
            if (event->len == 0 || (event->mask & IN_ISDIR))
                continue;
            const QByteArray raw(event->name);
            const QString name = QFile::decodeName(raw);
            // A name that does not read as it is stored is reached through a link the look makes.
            if (raw.startsWith('.') || QFile::encodeName(name) != raw || !isSupportedExtension(name))
                continue;
            // As the look writes it.
            const QString path = QFileInfo(m_monitoredFolderURL->toLocalFile()).absoluteFilePath() + QLatin1Char('/') + name;
            if (!m_sighted.contains(path))
                fresh.append(path);
        }
    }
    // The folder went (deleted, moved, unmounted): the looks carry on, and the notices start
    // again once it is back.
    if (watchGone)
        stopNotices();
    // Only while a watching has taken in its first look: before that, what is there is remembered.
    if (fresh.isEmpty() || !m_watch || !m_uploadStore || m_looksTakenIn == 0)
        return;
    for (const QString &path : std::as_const(fresh))
        m_sighted.insert(path, m_looksStarted);
    m_uploadStore->keepFoundFiles(urlsOf(fresh));
}

QCoro::Task<> FolderAutoDetectManager::scanLoop(QPointer<FolderAutoDetectManager> self, CancellationToken token)
{
    while (true) {
        const bool slept = co_await Clock::current().sleep(kScanInterval, token);
        if (!slept || !self || token.isCancelled())
            co_return;
        self->scanForNewFiles();
    }
}

void FolderAutoDetectManager::stopTimer()
{
    if (m_scanLoop)
        m_scanLoop->cancel();
    m_scanLoop.reset();
    stopNotices();
}

quint64 FolderAutoDetectManager::scanForNewFiles()
{
    if (!m_isEnabled || !folderExists())
        return m_looksAsked;
    if (isMonitoring())
        startNotices();
    return look();
}

quint64 FolderAutoDetectManager::look()
{
    ++m_looksAsked;
    // Looks never overlap: one asked for during another follows it and answers both.
    if (m_looking)
        m_lookAgain = true;
    else
        startLook();
    return m_looksAsked;
}

void FolderAutoDetectManager::startLook()
{
    m_looking = true;
    m_lookAgain = false;
    const quint64 answers = m_looksAsked;
    const quint64 started = ++m_looksStarted;
    const std::shared_ptr<Watch> watch = m_watch;
    const auto done = [this, watch, answers, started](const Look &found) {
        m_looking = false;
        if (watch)
            takeIn(watch, found, started);
        m_looksTakenIn = answers;
        if (m_lookAgain)
            startLook();
    };
    if (!watch) {
        QMetaObject::invokeMethod(this, [done] { done(Look{}); }, Qt::QueuedConnection);
        return;
    }
    QtConcurrent::run(&m_thread, [watch] { return lookAt(*watch); }).then(this, done);
}

FolderAutoDetectManager::Look FolderAutoDetectManager::lookAt(Watch &watch)
{
    Look found;
    // A folder that is gone leaves what was remembered as it is, for when it is back.
    if (!QFileInfo::exists(watch.folder))
        return found;
    const auto present = supportedFiles(watch.folder);
    found.looked = true;
    if (!watch.started && watch.first != FirstLook::handOn) {
        watch.started = true;
        watch.known.reserve(present.size());
        for (const auto &file : present) {
            watch.known.insert(file.first);
            if (watch.first == FirstLook::queue)
                found.present.append(file.first);
        }
        return found;
    }
    watch.started = true;
    QSet<QString> known;
    QHash<QString, FileSignature> settling;
    known.reserve(present.size());
    for (const auto &[path, signature] : present) {
        if (watch.known.contains(path)) {
            known.insert(path);
            continue;
        }
        const auto previous = watch.settling.constFind(path);
        if (previous == watch.settling.cend()) {
            found.sighted.append(path);
            settling.insert(path, signature);
        } else if (*previous == signature) {
            known.insert(path);
            found.settled.append(path);
        } else {
            settling.insert(path, signature);
        }
    }
    watch.known = std::move(known);
    watch.settling = std::move(settling);
    found.settling = QSet<QString>(watch.settling.keyBegin(), watch.settling.keyEnd());
    return found;
}

void FolderAutoDetectManager::takeIn(const std::shared_ptr<Watch> &watch, const Look &found, quint64 look)
{
    // A look at a folder or a watching that has since changed tells nothing, nor does a look at
    // a folder that is not there.
    if (watch != m_watch || !found.looked)
        return;
    if (m_uploadStore && !found.present.isEmpty())
        m_uploadStore->addFoundFiles(urlsOf(found.present));
    for (const QString &path : found.settled)
        m_sighted.remove(path);
    // Kept from the first sighting: a quit before the next look finds it again at the start.
    QStringList sighted;
    for (const QString &path : found.sighted) {
        if (!m_sighted.contains(path))
            sighted.append(path);
        m_sighted.insert(path, look);
    }
    // What was kept before this look began and that it found neither settling nor settled is gone,
    // or was there before (a name deleted and made again between two looks): let go.
    QStringList gone;
    for (auto it = m_sighted.begin(); it != m_sighted.end();) {
        if (it.value() < look && !found.settling.contains(it.key())) {
            gone.append(it.key());
            it = m_sighted.erase(it);
        } else {
            ++it;
        }
    }
    if (m_uploadStore) {
        if (!sighted.isEmpty())
            m_uploadStore->keepFoundFiles(urlsOf(sighted));
        if (!gone.isEmpty())
            m_uploadStore->forgetFoundFiles(urlsOf(gone));
    }
    if (found.settled.isEmpty())
        return;

    m_detectedCount += int(found.settled.size());
    Q_EMIT changed();
    if (!m_uploadStore)
        return;
    QStringList newFiles = found.settled;
    std::stable_sort(newFiles.begin(), newFiles.end(), [](const QString &a, const QString &b) {
        return QueueOrder::fileNameLess(QFileInfo(a).fileName(), QFileInfo(b).fileName());
    });
    m_uploadStore->addFoundFiles(urlsOf(newFiles));
    m_uploadStore->setStatusMessage(QStringLiteral("Auto Detect: %1 foto baru masuk antrean").arg(newFiles.size()));
}

} // namespace trovara
