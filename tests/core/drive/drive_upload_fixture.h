#pragma once

#include "drive_fixture.h"

#include "core/imaging/lut_manager.h"
#include "core/imaging/watermark_manager.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace trovara::test {

// A signed-in Drive service with a destination folder on the fake Drive, its own LUT and watermark
// managers (both off), and a sink that collects what would go to the bib analysis.
class DriveUploadTest : public DriveTest
{
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        clock.holdSleeps = false;
        luts = std::make_unique<LUTManager>(*defaults);
        watermarks = std::make_unique<WatermarkManager>(*defaults);
        fullScope = google.scope;
        folderID = google.drive().addFolder(QStringLiteral("Lari Pagi"));
        storeTokens();
        remake();
        files = std::make_unique<QTemporaryDir>();
    }

    // A new service over what the keyring and defaults hold now, wired as the coordinator does.
    void remake()
    {
        GoogleDriveConfiguration configuration = google.configuration();
        if (sessionSaveDelay)
            configuration.sessionSaveDelay = *sessionSaveDelay;
        GoogleDriveService &drive = make(std::move(configuration));
        drive.setGradingSources(luts.get(), watermarks.get());
        drive.setUploadedPhotoSink([this](const GoogleDriveUploadedPhoto &photo) { handedToBib.append(photo); });
        drive.setUploadConcurrencyCapOverride(6);
        // Fails when the test has taken the session away; the destination is chosen all the same.
        const auto folders = run(drive.refreshFolders());
        Q_UNUSED(folders);
        drive.chooseDestinationFolder(folderID);
    }

    // The state of a fresh test, for tests that run a table of cases.
    void resetCase()
    {
        service.reset();
        FakeDrive &drive = google.drive();
        google.apis().clearRequests();
        google.broker().clearRequests();
        drive.sessions.clear();
        drive.chunkHook = {};
        drive.fileReadHook = {};
        drive.probeReplies.clear();
        drive.incompleteSearch = false;
        drive.uploadDelay = std::chrono::milliseconds(0);
        drive.installRoutes();
        drive.files.removeIf([](const FakeDrive::File &f) { return f.mimeType != FakeDrive::folderMimeType; });
        drive.file(folderID)->trashed = false;
        google.scope = fullScope;
        keychain().remove(GoogleDriveService::resumableSessionsKeychainKey);
        defaults->remove(GoogleDriveService::uploadedFingerprintsKey);
        handedToBib.clear();
        files = std::make_unique<QTemporaryDir>();
        storeTokens();
        remake();
    }

    // A file of `size` bytes of noise (so no two files share content) under the test's folder.
    QString makeFile(const QString &name, qint64 size, quint32 seed = 0)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(seed ? seed : quint32(qHash(name)) + 1);
        for (qint64 i = 0; i < size; i += 4) {
            const quint32 word = generator.generate();
            std::memcpy(bytes.data() + i, &word, size_t(std::min<qint64>(4, size - i)));
        }
        const QString path = files->filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Queues the files by hand and runs the queue until nothing is waiting or uploading.
    void uploadAll(const QStringList &paths)
    {
        service->chooseFilesForManualUpload(paths);
        service->startQueueUpload();
        ASSERT_TRUE(waitUntil([&] { return !service->isProcessing() && !busy(); }, 20000)) << service->statusMessage().toStdString();
    }
    bool busy() const
    {
        return std::any_of(service->queue().cbegin(), service->queue().cend(), [](const GoogleDriveQueueItem &item) {
            return item.status == GoogleDriveQueueItem::waiting || item.status == GoogleDriveQueueItem::uploading;
        });
    }
    const GoogleDriveQueueItem &item(int index) const { return service->queue().at(index); }
    QStringList statuses() const
    {
        QStringList out;
        for (const auto &i : service->queue())
            out.append(i.status);
        return out;
    }
    // The files the fake Drive holds in the destination folder, by name.
    const FakeDrive::File *driveFile(const QString &name)
    {
        for (const auto &f : google.drive().files) {
            if (f.name == name && f.parents.contains(folderID))
                return &f;
        }
        return nullptr;
    }
    int uploadRequests() { return google.apis().count("POST", FakeDrive::uploadPath) + google.apis().count("PUT", FakeDrive::uploadPath); }

    // How long the service gathers session changes before writing them; its own default when none.
    std::optional<std::chrono::milliseconds> sessionSaveDelay;
    QString fullScope;
    std::unique_ptr<LUTManager> luts;
    std::unique_ptr<WatermarkManager> watermarks;
    QString folderID;
    std::unique_ptr<QTemporaryDir> files;
    QList<GoogleDriveUploadedPhoto> handedToBib;
};

} // namespace trovara::test
