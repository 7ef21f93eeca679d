// What the watched folder and the camera found, kept until it is uploaded.

#include "core/upload/upload_store.h"

#include "core/common/trovara_logger.h"
#include "core/upload/queue_order.h"

#include <QFileInfo>

namespace trovara {

namespace {

constexpr std::chrono::milliseconds kAutoIntakeWriteInterval{1000};
// Names listed in a word before "dan N lainnya".
constexpr qsizetype kNamesShown = 10;

QString fileNames(const QStringList &paths)
{
    QStringList names;
    for (qsizetype i = 0; i < paths.size() && i < kNamesShown; ++i)
        names.append(QFileInfo(paths.at(i)).fileName());
    QString text = names.join(QStringLiteral(", "));
    if (paths.size() > kNamesShown)
        text += QStringLiteral(" dan %1 lainnya").arg(paths.size() - kNamesShown);
    return text;
}

QString unreadableListWord(const UnreadableRecord &list)
{
    QString word = QStringLiteral("Daftar foto upload otomatis yang belum ter-upload tidak dapat dibaca: %1 (%2)")
                       .arg(list.path, list.reasonText());
    if (!list.copy.isEmpty())
        word += QStringLiteral("; file itu disimpan sebagai %1").arg(list.copy);
    else
        word += QStringLiteral("; file itu dibiarkan apa adanya dan daftar baru tidak disimpan");
    return word +
        QStringLiteral(". Foto di dalamnya tidak masuk antrean lagi: periksa folder pantauan dan folder kamera.");
}

} // namespace

void UploadStore::addFoundFiles(const QList<QUrl> &urls)
{
    m_autoIntake.load();
    QStringList paths;
    paths.reserve(urls.size());
    for (const QUrl &url : urls)
        paths.append(QueueOrder::standardizedPath(url));
    // On the disk before the files are queued: a quit from here on finds them again.
    m_autoIntake.add(paths);
    addFiles(urls);
}

void UploadStore::queueFoundFilesAgain()
{
    m_autoIntake.load();
    queueFoundFilesAgainTask(QPointer<UploadStore>(this), m_autoIntake.paths());
}

QCoro::Task<> UploadStore::queueFoundFilesAgainTask(QPointer<UploadStore> self, QStringList paths)
{
    QStringList words;
    if (const std::optional<UnreadableRecord> &unreadable = self->m_autoIntake.unreadable())
        words.append(unreadableListWord(*unreadable));
    if (!paths.isEmpty()) {
        QList<QUrl> urls;
        urls.reserve(paths.size());
        for (const QString &path : std::as_const(paths))
            urls.append(QUrl::fromLocalFile(path));
        co_await self->addFilesBatch(urls);
        if (!self)
            co_return;
        QStringList missing;
        for (const QString &path : std::as_const(paths)) {
            if (!self->m_queue.containsPath(path) && self->m_autoIntake.contains(path))
                missing.append(path);
        }
        self->m_autoIntake.remove(missing);
        self->m_autoIntake.flush();
        if (const qsizetype queued = paths.size() - missing.size(); queued > 0) {
            words.append(QStringLiteral("Upload otomatis: %1 foto yang belum ter-upload saat Trovara ditutup masuk "
                                        "antrean lagi. Tekan Mulai Upload untuk melanjutkan.")
                             .arg(queued));
        }
        if (!missing.isEmpty()) {
            words.append(QStringLiteral("%1 foto dari upload otomatis tidak ditemukan lagi di disk dan dilewati: %2.")
                             .arg(missing.size())
                             .arg(fileNames(missing)));
        }
    }
    if (words.isEmpty())
        co_return;
    const QString word = words.join(QLatin1Char(' '));
    TrovaraLogger::shared().log(QStringLiteral("[Upload]"), word);
    self->setStatusMessage(word);
}

bool UploadStore::isUploadedOrKnown(const UploadItem &item) const
{
    if (item.status == UploadStatus::completed)
        return true;
    if (item.status != UploadStatus::duplicate || !item.fingerprint || item.fingerprint->isEmpty())
        return false;
    if (m_records.uploadedFileName(*item.fingerprint))
        return true;
    const UploadItem *holder = m_queue.fingerprintHolder(*item.fingerprint);
    return holder && holder->status == UploadStatus::completed;
}

void UploadStore::setUpAutoIntake()
{
    m_autoIntakeWrite.setSingleShot(true);
    m_autoIntakeWrite.setInterval(kAutoIntakeWriteInterval);
    connect(&m_autoIntakeWrite, &QTimer::timeout, this, [this] { m_autoIntake.flush(); });
    connect(this, &UploadStore::itemsChanged, this, [this] {
        if (m_autoIntake.isEmpty() || m_autoIntakeFollowScheduled)
            return;
        m_autoIntakeFollowScheduled = true;
        QMetaObject::invokeMethod(this, &UploadStore::followAutoIntake, Qt::QueuedConnection);
    });
}

void UploadStore::followAutoIntake()
{
    m_autoIntakeFollowScheduled = false;
    const bool left = m_autoIntake.follow(m_queue, [this](const UploadItem &item) { return isUploadedOrKnown(item); });
    if (left && !m_autoIntakeWrite.isActive())
        m_autoIntakeWrite.start();
}

} // namespace trovara
