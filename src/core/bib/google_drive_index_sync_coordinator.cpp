/*
 * Indexes the photos of a Google Drive folder for bib analysis as one background run at a time.
 * start trims and checks its input, raises the running flag and hands a copy of the labels to a
 * coroutine, which lists the folder, drops files the store already has, then downloads and
 * enqueues the rest in turn. Screens follow along through the status text and the changed signal.
 * A run that ends while the coordinator lives must go through finish, or start would refuse later
 * runs.
 */
#include "core/bib/google_drive_index_sync_coordinator.h"

#include "core/bib/bib_analyzer_store.h"
#include "core/bib/bib_dates.h"
#include "core/common/clock.h"
#include "core/common/endpoints.h"
#include "core/common/http_client.h"
#include "core/drive/google_drive_service.h"

#include <QCoroTimer>
#include <QTimer>

#include <chrono>

namespace trovara {

namespace {

// The lookup and the hand-over must both use this prefix, so that the store is asked about a file
// under the key it was given.
const QString kDrivePrefix = QStringLiteral("gdrive:");

QString number(qsizetype n)
{
    return QString::number(n);
}

} // namespace

GoogleDriveIndexSyncCoordinator &GoogleDriveIndexSyncCoordinator::shared()
{
    static auto *instance = new GoogleDriveIndexSyncCoordinator();
    return *instance;
}

GoogleDriveIndexSyncCoordinator::GoogleDriveIndexSyncCoordinator(QObject *parent)
    : QObject(parent)
{
}

void GoogleDriveIndexSyncCoordinator::setStatus(const QString &status)
{
    m_status = status;
    Q_EMIT changed();
}

QString GoogleDriveIndexSyncCoordinator::remoteLink(const QString &fileID)
{
    return appendPath(Endpoints::googleDriveWebUrl(), QStringLiteral("/file/d/") + fileID + QStringLiteral("/view"))
        .toString();
}

QString GoogleDriveIndexSyncCoordinator::previewLink(const QString &fileID)
{
    const QUrl thumbnail = appendPath(Endpoints::googleDriveWebUrl(), QStringLiteral("/thumbnail"));
    return withQuery(thumbnail, {{QStringLiteral("id"), fileID}, {QStringLiteral("sz"), QStringLiteral("w1280")}})
        .toString();
}

QDateTime GoogleDriveIndexSyncCoordinator::uploadTime(const std::optional<QString> &modifiedTime,
                                                      const QDateTime &fallback)
{
    if (!modifiedTime)
        return fallback;
    return BIBDates::parseISO8601(*modifiedTime).value_or(fallback);
}

void GoogleDriveIndexSyncCoordinator::start(const QString &folderID, const QString &folderName,
                                            const QString &eventSlug, const QString &eventName,
                                            GoogleDriveService *drive, BIBAnalyzerStore *bibStore)
{
    // The request is dropped, not queued; the running sync keeps its own folder, and its next
    // progress line replaces this notice.
    if (m_isRunning) {
        setStatus(stillRunningStatus);
        return;
    }
    const QString id = folderID.trimmed();
    const QString name = folderName.trimmed();
    const QString slug = eventSlug.trimmed();
    const QString event = eventName.trimmed();
    if (id.isEmpty() || slug.isEmpty() || !drive || !bibStore)
        return;
    const Run run{id, name.isEmpty() ? id : name, event.isEmpty() ? slug : event};
    // Raised before the timer fires, so a second start in the same turn is already refused.
    m_isRunning = true;
    setStatus(QStringLiteral("Membaca metadata foto dari folder %1…").arg(run.folderLabel));
    // Begins on the next turn, so even a listing that fails at once ends after this call.
    QTimer::singleShot(0, this, [self = QPointer(this), drive = QPointer(drive), bibStore = QPointer(bibStore), run] {
        sync(self, drive, bibStore, run);
    });
}

void GoogleDriveIndexSyncCoordinator::finish(const QString &status)
{
    // Cleared before the status is set, so a listener of changed that asks isRunning sees the run
    // as over.
    m_isRunning = false;
    setStatus(status);
}

// Static, with guarded pointers and a Run held by value, because the coroutine can outlast the
// coordinator: after a wait, self is tested before anything is reached through it.
QCoro::Task<> GoogleDriveIndexSyncCoordinator::sync(QPointer<GoogleDriveIndexSyncCoordinator> self,
                                                    QPointer<GoogleDriveService> drive,
                                                    QPointer<BIBAnalyzerStore> bibStore, Run run)
{
    const bool recursive = true;
    const auto listed = co_await drive->listImageFilesForIndex(run.folderID, recursive);
    if (!self)
        co_return;
    if (!drive || !bibStore) {
        // The last text stays on show, but the flag must still drop and the signal go out so that
        // a later start is accepted.
        self->finish(self->m_status);
        co_return;
    }
    if (!listed) {
        self->finish(QStringLiteral("Sinkronisasi gagal: %1. Pilihan folder tetap tersimpan dan folder asli tidak dihapus.")
                         .arg(listed.error().description()));
        co_return;
    }
    const QList<GoogleDriveIndexFile> &files = *listed;
    if (files.isEmpty()) {
        self->finish(QStringLiteral("Tidak ada foto pada folder yang dipilih. Folder asli di Google Drive tetap aman."));
        co_return;
    }
    // Decided for the whole listing before the first download, so a file seen twice goes twice.
    QList<GoogleDriveIndexFile> fresh;
    for (const GoogleDriveIndexFile &file : files) {
        if (!bibStore->containsGoogleDriveFile(kDrivePrefix + file.id))
            fresh.append(file);
    }
    const qsizetype skipped = files.size() - fresh.size();
    if (fresh.isEmpty()) {
        self->finish(QStringLiteral("Selesai. Tidak ada file baru; %1 foto lama/Publish dilewati. Folder asli tidak diubah.")
                         .arg(number(files.size())));
        co_return;
    }

    qsizetype succeeded = 0;
    qsizetype failed = 0;
    QString lastFailure;
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        const GoogleDriveIndexFile &file = fresh.at(i);
        // The reference to file stays valid across this wait because fresh lives in the coroutine
        // and no longer changes.
        const auto downloaded = co_await drive->downloadImageForIndex(file);
        if (!self)
            co_return;
        if (!drive || !bibStore) {
            self->finish(self->m_status);
            co_return;
        }
        if (downloaded) {
            // Counted as a success once handed over, whatever the analysis makes of it later.
            // Without a readable modification time the photo gets the present moment.
            bibStore->enqueueUploadedPhoto(*downloaded, file.name, remoteLink(file.id), previewLink(file.id),
                                           kDrivePrefix + file.id, run.folderLabel,
                                           uploadTime(file.modifiedTime, now()));
            ++succeeded;
        } else {
            // A failed download does not end the run. The latest reason is kept for the closing
            // line, even when later files succeed.
            ++failed;
            lastFailure = file.name + QStringLiteral(": ") + downloaded.error().description();
        }
        // One arg call fills all the places together, so a folder label that itself contains %2 is
        // shown as it is. After 5 of 8 files with one failure this reads 5/8, 4 succeeded, 1
        // failed.
        self->setStatus(QStringLiteral("Sinkronisasi %1 • %2/%3 file baru • berhasil %4 • dilewati %5 • gagal %6")
                            .arg(run.folderLabel, number(i + 1), number(fresh.size()), number(succeeded),
                                 number(skipped), number(failed)));
        // Lets the screens breathe between files of a long run.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return;
    }
    QString outcome = QStringLiteral("Selesai untuk event %1. %2 file baru masuk antrean OCR BIB/indeks wajah; %3 foto "
                                     "lama/Publish dilewati; gagal %4. Folder asli di Google Drive tetap utuh.")
                          .arg(run.eventLabel, number(succeeded), number(skipped), number(failed));
    if (!lastFailure.isEmpty())
        outcome += QStringLiteral(" Kegagalan terakhir: ") + lastFailure;
    self->finish(outcome);
}

} // namespace trovara
