#include "upload_test_support.h"

#include "core/upload/folder_auto_detect_manager.h"
#include "core/upload/upload_settings.h"

using namespace trovara;
using namespace trovara::test;

class FolderAutoDetect : public UploadStoreTest
{
protected:
    void SetUp() override
    {
        UploadStoreTest::SetUp();
        // The looks a test asks for are the only ones.
        clock.holdSleeps = true;
        UserDefaults::standard().remove(UploadSettings::autoDetectFolderEnabled.key());
        UserDefaults::standard().remove(UploadSettings::autoDetectFolderPath.key());
        watched = dir.filePath(QStringLiteral("watched"));
        QDir().mkpath(watched);
    }

    QString put(const QString &name, const QByteArray &bytes = "photo")
    {
        return write(QStringLiteral("watched/") + name, name.toUtf8() + bytes);
    }
    void saveSettings(bool enabled, const QString &folder)
    {
        UserDefaults::standard().set(UploadSettings::autoDetectFolderEnabled.key(), enabled);
        UserDefaults::standard().set(UploadSettings::autoDetectFolderPath.key(), folder);
    }
    // Lets the store take in what the detector handed it.
    void settle(UploadStore &store) { ASSERT_TRUE(waitUntil([&] { return !store.isDiscoveringFiles(); })); }
    // One look at the folder, taken in; also waits for the looks asked before it.
    static void scan(FolderAutoDetectManager &detector)
    {
        const quint64 ticket = detector.scanForNewFiles();
        ASSERT_TRUE(waitUntil([&] { return detector.hasScanned(ticket); }));
    }

    ManualClock clock;
    QString watched;
};

TEST_F(FolderAutoDetect, OnlyFilesAddedAfterStartThatStoppedChangingAreHandedOnOnce)
{
    put(QStringLiteral("before.jpg"));
    saveSettings(true, watched + QStringLiteral("/sub/.."));
    UploadStore store;
    FolderAutoDetectManager detector;
    EXPECT_TRUE(detector.isEnabled());
    detector.configure(&store);
    EXPECT_TRUE(detector.isMonitoring());
    EXPECT_EQ(store.selectedFolderPath(), watched);
    scan(detector);

    put(QStringLiteral("IMG_10.jpg"));
    put(QStringLiteral("img_2.jpg"));
    put(QStringLiteral("IMG_9.JPG"));
    for (const QString &name : {QStringLiteral("clip.mov"), QStringLiteral("photo.cr3"), QStringLiteral("notes.txt"),
                               QStringLiteral(".hidden.jpg"), QStringLiteral("sub/inner.jpg")})
        put(name);
    const QString growing = put(QStringLiteral("copying.jpg"), "half");

    scan(detector);
    settle(store);
    EXPECT_TRUE(store.items().isEmpty()) << "a file is handed on once it looks the same at two scans";
    QFile more(growing);
    ASSERT_TRUE(more.open(QIODevice::Append));
    more.write("and the rest");
    more.close();
    scan(detector);
    // Until the store's own progress text replaces it.
    EXPECT_EQ(store.statusMessage(), QStringLiteral("Auto Detect: 3 foto baru masuk antrean"));
    settle(store);
    EXPECT_EQ(names(store.items()), (QStringList{QStringLiteral("img_2.jpg"), QStringLiteral("IMG_9.JPG"), QStringLiteral("IMG_10.jpg")}));
    EXPECT_EQ(detector.detectedCount(), 3);

    scan(detector);
    settle(store);
    EXPECT_EQ(store.totalCount(), 4);
    EXPECT_EQ(store.items().last().fileName, QStringLiteral("copying.jpg"));

    // A known file that changes is not new; one that went away and came back is.
    ASSERT_TRUE(more.open(QIODevice::Append));
    more.write("edited");
    more.close();
    QFile::remove(dir.filePath(QStringLiteral("watched/IMG_9.JPG")));
    scan(detector);
    store.remove(*find(store, QStringLiteral("IMG_9.JPG")));
    put(QStringLiteral("IMG_9.JPG"));
    scan(detector);
    scan(detector);
    settle(store);
    EXPECT_EQ(names(store.items()).count(QStringLiteral("copying.jpg")), 1);
    EXPECT_EQ(names(store.items()).count(QStringLiteral("IMG_9.JPG")), 1);
    EXPECT_EQ(detector.detectedCount(), 5);
}

// What is in the folder at a start is taken as seen. A photo that landed before a quit or a crash
// and was not uploaded comes back through the store, once: handed on, seen by one look only, or
// landed a moment before the end with no look since; one added while the program was not running
// is left alone.
TEST_F(FolderAutoDetect, APhotoThatLandedBeforeAQuitOrACrashIsQueuedOnceAtTheNextStart)
{
    enum class End { quit, crash };
    const struct
    {
        const char *what;
        int looks;
        End end;
    } cases[] = {
        {"handed on, then a quit", 2, End::quit},
        {"seen by one look, then a quit", 1, End::quit},
        {"seen by one look, then a crash", 1, End::crash},
        {"no look since it landed, then a quit", 0, End::quit},
        {"no look since it landed, then a crash", 0, End::crash},
    };
    saveSettings(true, watched);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UploadStoreTest::SetUp();
        QFile::remove(dir.filePath(QStringLiteral("watched/IMG_2.jpg")));
        QFile::remove(dir.filePath(QStringLiteral("watched/IMG_1.jpg")));
        {
            auto store = std::make_unique<UploadStore>();
            auto detector = std::make_unique<FolderAutoDetectManager>();
            detector->configure(store.get());
            scan(*detector);
            const QString photo = put(QStringLiteral("IMG_1.jpg"));
            for (int look = 0; look < c.looks; ++look)
                scan(*detector);
            if (c.end == End::quit) {
                detector->stopForApplicationTermination();
                store->stopForApplicationTermination();
            } else {
                // Nothing is written at a crash: what was kept must be on the disk already.
                ASSERT_TRUE(waitUntil([&] { return storedFoundPaths().contains(photo); }));
                detector.reset();
            }
        }
        put(QStringLiteral("IMG_2.jpg"));

        UploadStore store;
        FolderAutoDetectManager detector;
        detector.configure(&store);
        store.queueFoundFilesAgain();
        ASSERT_TRUE(waitUntil([&] { return store.totalCount() == 1; }));
        scan(detector);
        scan(detector);
        scan(detector);
        settle(store);
        EXPECT_EQ(names(store.items()), QStringList{QStringLiteral("IMG_1.jpg")});
        detector.stopForApplicationTermination();
        store.stopForApplicationTermination();
    }
}

// A photo seen and not handed on that the detector lets go of (gone before the next look, or
// watching stopped or moved) is not queued at the next start either.
TEST_F(FolderAutoDetect, APhotoSeenAndLetGoBeforeItWasHandedOnIsNotQueuedAtTheNextStart)
{
    const struct
    {
        const char *what;
        std::function<void(FolderAutoDetectManager &)> letGo;
    } cases[] = {
        {"deleted before the next look",
         [this](FolderAutoDetectManager &detector) {
             QFile::remove(dir.filePath(QStringLiteral("watched/IMG_1.jpg")));
             scan(detector);
         }},
        {"detection switched off", [](FolderAutoDetectManager &detector) { detector.setEnabled(false); }},
        {"the folder cleared", [](FolderAutoDetectManager &detector) { detector.stopAndClearFolder(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UploadStoreTest::SetUp();
        saveSettings(true, watched);
        {
            UploadStore store;
            FolderAutoDetectManager detector;
            detector.configure(&store);
            scan(detector);
            const QString photo = put(QStringLiteral("IMG_1.jpg"));
            scan(detector);
            ASSERT_TRUE(waitUntil([&] { return storedFoundPaths().contains(photo); }));
            c.letGo(detector);
            detector.stopForApplicationTermination();
            store.stopForApplicationTermination();
        }
        EXPECT_EQ(storedFoundPaths(), QStringList());
        QFile::remove(dir.filePath(QStringLiteral("watched/IMG_1.jpg")));
    }
}

TEST_F(FolderAutoDetect, APhotoWhoseNameIsNotUtf8IsHandedOnToo)
{
    saveSettings(true, watched);
    UploadStore store;
    FolderAutoDetectManager detector;
    detector.configure(&store);
    scan(detector);
    const QString asRead = QFileInfo(writeRawName(watched, "DSC\xe9\xff01.JPG", "photo")).fileName();
    scan(detector);
    scan(detector);
    settle(store);
    ASSERT_EQ(names(store.items()), QStringList{asRead});
    EXPECT_EQ(detector.detectedCount(), 1);
    QFile file(store.items().first().filePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("photo"));
}

TEST_F(FolderAutoDetect, ChoosingAFolderQueuesWhatIsThereOnlyWhenAsked)
{
    put(QStringLiteral("a.jpg"));
    put(QStringLiteral("b.png"));
    UploadStore store;
    FolderAutoDetectManager detector;
    detector.configure(&store);
    detector.setEnabled(true);
    EXPECT_FALSE(detector.isMonitoring()) << "no folder yet";

    detector.setFolder(QUrl::fromLocalFile(watched), true);
    scan(detector);
    settle(store);
    EXPECT_EQ(names(store.items()), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.png")}));
    EXPECT_EQ(UserDefaults::standard().stringValue(UploadSettings::autoDetectFolderPath.key()), watched);
    scan(detector);
    scan(detector);
    settle(store);
    EXPECT_EQ(store.totalCount(), 2) << "the scan after choosing finds nothing new";

    // Not asked to queue, with detection on: the scans hand on everything present.
    UploadStore other;
    FolderAutoDetectManager second;
    second.configure(&other);
    second.setFolder(QUrl::fromLocalFile(watched), false);
    EXPECT_TRUE(other.items().isEmpty());
    // The look asked at once and the next one (a look asked during another may be answered by it).
    scan(second);
    scan(second);
    EXPECT_EQ(other.statusMessage(), QStringLiteral("Auto Detect: 2 foto baru masuk antrean"));
    settle(other);
    EXPECT_EQ(other.totalCount(), 2);

    // With detection off nothing is queued; switching on remembers what is there.
    detector.setEnabled(false);
    detector.setFolder(QUrl::fromLocalFile(watched), detector.isEnabled());
    put(QStringLiteral("c.jpg"));
    detector.setEnabled(true);
    scan(detector);
    scan(detector);
    settle(store);
    EXPECT_EQ(store.totalCount(), 2);
}

TEST_F(FolderAutoDetect, SwitchAndFolderChangesDisarmAsTheyShould)
{
    UploadStore store;
    FolderAutoDetectManager detector;
    EXPECT_FALSE(detector.isEnabled());
    EXPECT_FALSE(detector.monitoredFolderURL());
    detector.configure(&store);

    store.armAutoUpload(options());
    detector.setFolder(std::nullopt, false);
    EXPECT_TRUE(store.isAutoUploadArmed());
    EXPECT_EQ(store.selectedFolderPath(), QStringLiteral("Belum ada folder dipilih"));

    detector.setEnabled(true);
    EXPECT_TRUE(UserDefaults::standard().boolValue(UploadSettings::autoDetectFolderEnabled.key()));
    EXPECT_FALSE(store.isAutoUploadArmed()) << "switched on without a folder";

    store.armAutoUpload(options());
    detector.setFolder(QUrl::fromLocalFile(watched), false);
    detector.stopAndClearFolder();
    EXPECT_FALSE(store.isAutoUploadArmed());
    EXPECT_FALSE(UserDefaults::standard().contains(UploadSettings::autoDetectFolderPath.key()));
    EXPECT_TRUE(detector.isEnabled());
}

TEST_F(FolderAutoDetect, ASavedFolderThatIsGoneSwitchesDetectionOff)
{
    const QString gone = dir.filePath(QStringLiteral("gone"));
    saveSettings(true, gone);
    UploadStore store;
    FolderAutoDetectManager detector;
    detector.configure(&store);
    EXPECT_EQ(store.selectedFolderPath(), gone);
    EXPECT_FALSE(detector.isEnabled());
    EXPECT_FALSE(UserDefaults::standard().boolValue(UploadSettings::autoDetectFolderEnabled.key()));
    EXPECT_EQ(UserDefaults::standard().stringValue(UploadSettings::autoDetectFolderPath.key()), gone);
    EXPECT_FALSE(detector.isMonitoring());

    // At quit the saved switch and folder stay for the next start.
    detector.stopForApplicationTermination();
    EXPECT_TRUE(UserDefaults::standard().contains(UploadSettings::autoDetectFolderPath.key()));
}
