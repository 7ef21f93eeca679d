// What the watched folder and the camera found, kept until it is uploaded.

#include "core/upload/upload_store.h"

#include "core/common/trovara_logger.h"
#include "core/upload/queue_order.h"

#include <QFileInfo>

namespace trovara {

namespace {

// Names listed in a word before "dan N lainnya".
constexpr qsizetype kNamesShown = 10;

// Builds a comma-separated list of bare file names, cut at kNamesShown. Twelve paths give ten
// names followed by " dan 2 lainnya"; exactly ten give no suffix, and an empty list gives an empty
// string.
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

// The middle clause depends on list.copy: a non-empty value is named as the place the file was
// kept, an empty one yields the text saying that the file stays as it is and no new list is
// stored.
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

// The intake list and the queue are compared by path string, so both sides must use the form
// QueueOrder::standardizedPath gives. Order and count follow the input.
QStringList standardizedPaths(const QList<QUrl> &urls)
{
    QStringList paths;
    paths.reserve(urls.size());
    for (const QUrl &url : urls)
        paths.append(QueueOrder::standardizedPath(url));
    return paths;
}

} // namespace

void UploadStore::addFoundFiles(const QList<QUrl> &urls)
{
    // Handed to the disk before the files are queued: a quit from here on finds them again.
    m_autoIntake.add(standardizedPaths(urls));
    addFiles(urls);
}

// Lists the files without queueing them, unlike addFoundFiles. The stored callback is moved on to
// the intake list and is not called here.
void UploadStore::keepFoundFiles(const QList<QUrl> &urls, std::function<void()> stored)
{
    m_autoIntake.add(standardizedPaths(urls), std::move(stored));
}

// Paths the queue still holds stay listed; followAutoIntake deals with those as their items
// change.
void UploadStore::forgetFoundFiles(const QList<QUrl> &urls)
{
    QStringList forgotten;
    for (const QString &path : standardizedPaths(urls)) {
        if (!m_queue.containsPath(path))
            forgotten.append(path);
    }
    m_autoIntake.remove(forgotten);
}

void UploadStore::queueFoundFilesAgain()
{
    // Must come before paths(), which supplies the list handed to the coroutine.
    m_autoIntake.load();
    queueFoundFilesAgainTask(QPointer<UploadStore>(this), m_autoIntake.paths());
}

// Both parameters are taken by value because the coroutine can outlive the call that started it;
// references could dangle after the first suspension.
QCoro::Task<> UploadStore::queueFoundFilesAgainTask(QPointer<UploadStore> self, QStringList paths)
{
    QStringList words;
    for (const UnreadableRecord &unreadable : self->m_autoIntake.unreadable())
        words.append(unreadableListWord(unreadable));
    if (!paths.isEmpty()) {
        QList<QUrl> urls;
        urls.reserve(paths.size());
        for (const QString &path : std::as_const(paths))
            urls.append(QUrl::fromLocalFile(path));
        co_await self->addFilesBatch(urls);
        // The store may be destroyed while the batch is being added. QPointer is then null, and no
        // member may be touched.
        if (!self)
            co_return;
        QStringList missing;
        for (const QString &path : std::as_const(paths)) {
            // Missing means the batch did not bring the path into the queue although it is still
            // listed. A path dropped from the list during the wait is not reported as missing.
            if (!self->m_queue.containsPath(path) && self->m_autoIntake.contains(path))
                missing.append(path);
        }
        self->m_autoIntake.remove(missing);
        for (const QString &path : std::as_const(paths)) {
            // Filled after the removal above, so the set holds just the paths whose upload is
            // still outstanding.
            if (self->m_autoIntake.contains(path))
                self->m_foundFilesBack.insert(path);
        }
        // The automatic upload is armed only by the photographer's start, never by a start of
        // the program: these wait for it.
        if (const qsizetype queued = paths.size() - missing.size(); queued > 0) {
            words.append(QStringLiteral("Upload otomatis: %1 foto yang belum ter-upload saat Trovara ditutup masuk "
                                        "antrean lagi. Foto ini menunggu sampai Anda menekan Mulai Upload; upload "
                                        "otomatis tidak berjalan sendiri setelah Trovara dibuka lagi.")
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
    // With an upload running or armed, the changed handler in setUpAutoIntake would clear the
    // standing message anyway, so the status message is enough.
    if (self->m_isUploading || self->m_autoUploadArmed)
        co_return;
    self->m_foundFilesBackMessage = word;
    self->markChanged();
}

// Decides for followAutoIntake whether an item's photo needs no further upload. A duplicate counts
// only if its fingerprint is in the upload records or its holder in the queue is completed; while
// that holder is still waiting the answer is false, as the holder could yet fail.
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
    // The word about photos brought back stands until the photographer starts an upload.
    connect(this, &UploadStore::changed, this, [this] {
        if (!m_foundFilesBackMessage.isEmpty() && (m_isUploading || m_autoUploadArmed)) {
            // Cleared before markChanged(), so a nested run of this handler finds an empty message
            // and stops.
            m_foundFilesBackMessage.clear();
            m_foundFilesBack.clear();
            markChanged();
        }
    });
    connect(this, &UploadStore::itemsChanged, this, [this] {
        // The flag folds a burst of changes into one pass: a hundred signals before the event loop
        // runs queue a single followAutoIntake.
        if (m_autoIntake.isEmpty() || m_autoIntakeFollowScheduled)
            return;
        m_autoIntakeFollowScheduled = true;
        QMetaObject::invokeMethod(this, &UploadStore::followAutoIntake, Qt::QueuedConnection);
    });
}

void UploadStore::followAutoIntake()
{
    // Reset first, so that a change arriving during this pass can schedule another.
    m_autoIntakeFollowScheduled = false;
    if (!m_autoIntake.follow(m_queue, [this](const UploadItem &item) { return isUploadedOrKnown(item); }))
        return;
    // ... or until none of the photos it speaks of is left to upload.
    if (m_foundFilesBack.isEmpty())
        return;
    // Whatever has left the intake list no longer needs the message; it goes once the set is
    // empty.
    m_foundFilesBack.removeIf([this](const QString &path) { return !m_autoIntake.contains(path); });
    if (m_foundFilesBack.isEmpty()) {
        m_foundFilesBackMessage.clear();
        markChanged();
    }
}

} // namespace trovara
