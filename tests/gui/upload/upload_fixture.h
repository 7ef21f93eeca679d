#pragma once

#include "../shell/screenshot.h"
#include "../shell/shell_fixture.h"
#include "manual_clock.h"

#include "core/common/notification_hub.h"
#include "core/session/trovara_large_data_store.h"
#include "core/upload/folder_auto_detect_manager.h"
#include "core/upload/upload_client.h"
#include "core/upload/upload_record_writer.h"
#include "core/upload/upload_settings.h"
#include "core/upload/upload_store.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

namespace trovara::test {

// Records every upload it is given and answers with a success, or holds them until released.
class RecordingUploadClient : public UploadClient
{
public:
    struct State
    {
        QList<LumoraUploadArguments> calls;
        bool hold = false;
        // File names whose upload fails.
        QSet<QString> failing;
        CancellationToken release;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    QCoro::Task<Result<LumoraUploadResult, QString>> upload(LumoraUploadArguments arguments, UploadProgressHandler onProgress,
                                                            CancellationToken) override
    {
        return answer(state, std::move(arguments), std::move(onProgress));
    }

private:
    static QCoro::Task<Result<LumoraUploadResult, QString>> answer(std::shared_ptr<State> state,
                                                                   LumoraUploadArguments arguments,
                                                                   UploadProgressHandler onProgress)
    {
        state->calls.append(arguments);
        if (onProgress)
            onProgress(0.5, QStringLiteral("Mengunggah"));
        if (state->hold) {
            const CancellationToken release = state->release;
            co_await cancellableSleep(std::chrono::hours(1), release);
        }
        if (state->failing.contains(arguments.fileURL.fileName()))
            co_return Err{QStringLiteral("Koneksi ke Lumora terputus.")};
        LumoraUploadResult result;
        result.photoID = QStringLiteral("photo-") + arguments.fileURL.fileName();
        result.remoteURL = QStringLiteral("https://lumora.example/p/") + arguments.fileURL.fileName();
        result.uploadedBytes = 1000;
        result.storageTransferDuration = 0.1;
        co_return result;
    }
};

// The fake Lumora, a signed-in session store and a fresh upload store with a recording client.
class UploadScreenTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        UserDefaults::standard().remove(QStringLiteral("Trovara.uploadMethod.v1"));
        UserDefaults::standard().remove(UploadSettings::autoDetectFolderEnabled.key());
        UserDefaults::standard().remove(UploadSettings::autoDetectFolderPath.key());
        startUploadStore();
    }

    void TearDown() override
    {
        uploads->release.cancel();
        folderDetector.reset();
        uploadStore.reset();
        ShellTest::TearDown();
    }

    void signIn(const QString &name = QStringLiteral("Ana Sari Dewi"))
    {
        storeSession(name);
        sessions = makeStore();
        ASSERT_TRUE(waitUntil([&] { return sessions->isLoggedIn() && !sessions->isLoading(); }));
        // Each test starts without an earlier test's Canopy and price.
        sessions->saveLastUploadSelection(std::nullopt, std::nullopt);
    }
    void signedOut() { sessions = makeStore(); }

    // `count` small files named by `pattern` (with %1 the number) in a folder of their own.
    QString makeFolder(int count, const QString &pattern = QStringLiteral("IMG_%1.jpg"))
    {
        const QString path = folders.path() + QStringLiteral("/f") + QString::number(++m_folderCount);
        QDir().mkpath(path);
        for (int i = 1; i <= count; ++i) {
            QFile file(path + QLatin1Char('/') + pattern.arg(i));
            file.open(QIODevice::WriteOnly);
            // Unique content: fingerprints of earlier tests' uploads must not make these duplicates.
            file.write(QUuid::createUuid().toByteArray() + QByteArray(100 + i, 'x'));
        }
        return path;
    }
    QList<QUrl> filesIn(const QString &folder)
    {
        QList<QUrl> urls;
        for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name))
            urls.append(QUrl::fromLocalFile(folder + QLatin1Char('/') + name));
        return urls;
    }
    void queue(const QList<QUrl> &urls) { run(uploadStore->addFilesBatch(urls)); }

    // A fresh upload store with a recording client, and a folder detector feeding it.
    void startUploadStore()
    {
        uploadStore = std::make_unique<UploadStore>();
        auto client = std::make_shared<RecordingUploadClient>();
        uploads = client->state;
        uploadStore->setUploadClientFactory([client] { return client; });
        folderDetector = std::make_unique<FolderAutoDetectManager>();
        folderDetector->configure(uploadStore.get());
    }

    // A fresh upload store, and its recording client, over a records journal that cannot be read.
    QString restartWithUnreadableJournal()
    {
        folderDetector.reset();
        uploadStore.reset();
        const QString journal = UploadRecordWriter::defaultJournalPath();
        QFile file(journal);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("*** nicht lesbar ***\n{{{ ]]]\n");
        file.close();
        startUploadStore();
        return journal;
    }
    // The copies the store set aside of records it could not read.
    static void removeUnreadableCopies()
    {
        const QString folder = TrovaraLargeDataStore::directory();
        for (const QString &copy : QDir(folder).entryList({QStringLiteral("*.unreadable-*")}))
            QFile::remove(folder + QLatin1Char('/') + copy);
    }

    static Canopy canopy(const QString &name = QStringLiteral("Jakarta Marathon 2025"))
    {
        Canopy tree;
        tree.id = QStringLiteral("jkt-marathon-2025");
        tree.name = name;
        tree.lines = {QStringLiteral("Gelora Bung Karno"), QStringLiteral("Jakarta")};
        tree.eventStartDate = QStringLiteral("2025-10-12T05:00:00+07:00");
        tree.locationName = QStringLiteral("Gelora Bung Karno");
        return tree;
    }

    std::unique_ptr<SessionStore> sessions;
    std::unique_ptr<UploadStore> uploadStore;
    std::unique_ptr<FolderAutoDetectManager> folderDetector;
    std::shared_ptr<RecordingUploadClient::State> uploads;
    QTemporaryDir folders;

private:
    int m_folderCount = 0;
};

} // namespace trovara::test
