/*
 * Gives the hi-res tests a photo writer and a GoogleTest fixture that runs a HiResMonitorStore
 * against a local fake of Lumora. SetUp starts the fake server, points the API address variable at
 * it and clears all stored state; a test then plants settings or saved requests and only
 * afterwards builds the store. The store reaches the fixture through the callbacks of its
 * environment, which read the fixture's members at call time, so a test can change the token or
 * the upload records under a running store.
 */
#pragma once

#include "lumora/fake_lumora.h"
#include "lumora/fake_lumora_hires.h"
#include "manual_clock.h"
#include "test_util.h"

#include "core/common/endpoints.h"
#include "core/common/json_util.h"
#include "core/common/user_defaults.h"
#include "core/hires/hi_res_monitor_store.h"
#include "core/session/trovara_large_data_store.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace trovara::test {

// Camera metadata written into a test photo.
struct TestExif
{
    std::optional<std::string> dateTimeOriginal;
    std::optional<std::string> make;
    std::optional<std::string> model;
    int orientation = 0; // 0: none written
};

// A small JPEG or PNG (by the extension of `path`) of `width` x `height`, with the given EXIF.
inline QString writePhoto(const QString &path, int width, int height, const TestExif &exif = {})
{
    // Parent folders are created here, so callers can pass nested paths such as
    // "originals/day2/IMG_9.JPG".
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, x < width / 2 ? QColor(200, 40, 40) : QColor(40, 40, 200));
    // The suffix is compared in lower case, and whatever is not "png" is written as JPEG.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const char *format = suffix == QLatin1String("png") ? "PNG" : "JPEG";
    // A failed save returns an empty string, not an error, so a caller that doesn't check it
    // passes an empty path on.
    if (!image.save(path, format, 90))
        return {};
    // With a default TestExif the file is left as Qt saved it, which gives tests a photo without
    // camera metadata. Each field is written only when set, so a test can also leave out just one
    // of them.
    if (exif.dateTimeOriginal || exif.make || exif.model || exif.orientation) {
        auto file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        file->readMetadata();
        Exiv2::ExifData &data = file->exifData();
        if (exif.dateTimeOriginal)
            data["Exif.Photo.DateTimeOriginal"] = *exif.dateTimeOriginal;
        if (exif.make)
            data["Exif.Image.Make"] = *exif.make;
        if (exif.model)
            data["Exif.Image.Model"] = *exif.model;
        // The cast selects Exiv2's unsigned short value, the type EXIF defines for Orientation; a
        // plain int would be stored as a different type.
        if (exif.orientation)
            data["Exif.Image.Orientation"] = uint16_t(exif.orientation);
        file->writeMetadata();
    }
    return path;
}

inline const TestExif kCanonExif{"2026:01:01 08:30:00", "Canon", "Canon EOS R6", 0};

// The hi-res store against the fake marketplace, on a clock the test moves, with its own upload
// records and a signed-in token that tests may take away.
class HiResStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before a store exists, so that its pauses wait for the test to advance the clock and
        // not for real time.
        clock.holdSleeps = true;
        // A fatal failure here skips the test body, but TearDown still runs; resetting an empty
        // store pointer does no harm.
        ASSERT_TRUE(lumora.start());
        qputenv(Endpoints::kLumoraApiUrlVar, lumora.api().url().toString().toUtf8());
        resetState();
    }

    void TearDown() override
    {
        // The store goes first because its environment callbacks hold a pointer to this fixture.
        store.reset();
        qunsetenv(Endpoints::kLumoraApiUrlVar);
    }

    // A clean slate: no settings, no stored values, no originals.
    void resetState()
    {
        // The old store is destroyed before its settings and files are removed, so the next one is
        // built from empty storage.
        store.reset();
        UserDefaults &defaults = UserDefaults::standard();
        for (const QString &key : {HiResMonitorStore::enabledKey, HiResMonitorStore::intervalKey, HiResMonitorStore::lutEnabledKey,
                                   HiResMonitorStore::watermarkEnabledKey, HiResMonitorStore::originalFolderBookmarkKey,
                                   HiResMonitorStore::driveOriginalFolderIDKey, HiResMonitorStore::driveOriginalFolderNameKey,
                                   HiResMonitorStore::dismissedContentIDsKey})
            defaults.remove(key);
        QDir(TrovaraLargeDataStore::directory()).removeRecursively();
        uploadOriginals.clear();
        // Taken from the running fake, so this must come after lumora.start().
        token = lumora.accessToken;
        lumora.hiRes().clear();
        lumora.api().clearRequests();
    }

    HiResMonitorEnvironment environment()
    {
        HiResMonitorEnvironment env;
        // The token is read at each call and not captured, so token.reset() signs out a store that
        // already exists.
        env.accessToken = [this] { return token; };
        env.remoteAccountID = [] { return std::optional<QString>(QStringLiteral("acc-1001")); };
        // A remote ID without an entry yields nullopt, which leaves the store to look for the
        // original elsewhere, such as in the chosen folder.
        env.findOriginalFile = [this](const QString &remoteID) -> std::optional<QString> {
            if (uploadOriginals.contains(remoteID))
                return uploadOriginals.value(remoteID);
            return std::nullopt;
        };
        env.canopyMetadataForRemoteID = [this](const QString &remoteID) -> std::optional<UploadedCanopyMetadata> {
            if (uploadedCanopies.contains(remoteID))
                return uploadedCanopies.value(remoteID);
            return std::nullopt;
        };
        env.canopyMetadataForOriginalPath = [](const QString &) { return std::optional<UploadedCanopyMetadata>(); };
        // Short save delays let a test see the saved result without a long wait.
        env.requestSaveDelay = std::chrono::milliseconds(30);
        env.ledgerSaveDelay = std::chrono::milliseconds(20);
        return env;
    }

    // Builds the store from whatever is saved at this moment, so settings and storeRequests() come
    // before this call. A second call builds the new store before the old one is destroyed.
    HiResMonitorStore &makeStore()
    {
        store = std::make_unique<HiResMonitorStore>(environment());
        return *store;
    }

    // Writes the stored request list as the program would find it at start.
    static void storeRequests(const QList<HiResRequest> &requests)
    {
        QJsonArray array;
        for (const HiResRequest &r : requests)
            array.append(r.toJson());
        TrovaraLargeDataStore::set(QJsonDocument(array).toJson(QJsonDocument::Compact), HiResMonitorStore::requestsKey);
    }

    // Reads the saved list and not the store's memory; it gives an empty array when nothing is
    // saved.
    static QJsonArray storedRequests()
    {
        const auto bytes = TrovaraLargeDataStore::data(HiResMonitorStore::requestsKey);
        return bytes ? QJsonDocument::fromJson(*bytes).array() : QJsonArray();
    }

    // An empty fileName keeps the name that HiResRequest::make() chose.
    static HiResRequest request(const QString &contentID, HiResRequest::Status status = HiResRequest::Status::waiting,
                                const QString &fileName = QString())
    {
        HiResRequest r = HiResRequest::make(contentID, status);
        if (!fileName.isEmpty())
            r.fileName = fileName;
        return r;
    }

    // Needs a store. Returns null for an unknown ID; the pointer refers to an entry of the store's
    // list, so read it before the list changes.
    const HiResRequest *find(const QString &contentID) const
    {
        for (const HiResRequest &r : store->requests()) {
            if (r.contentID == contentID)
                return &r;
        }
        return nullptr;
    }

    // A request Lumora lists: the photo `fileName` with the camera metadata of `exif`.
    void raise(const QString &contentID, const QString &fileName, const TestExif &exif = kCanonExif)
    {
        FakeLumoraHiRes::Request r;
        r.contentID = contentID;
        r.fileName = fileName;
        r.canopyID = QStringLiteral("tree-7");
        r.canopyName = QStringLiteral("Jakarta Marathon 2026");
        // Metadata missing from `exif` stays unset in the request too, so a test can raise one
        // that Lumora describes incompletely.
        if (exif.dateTimeOriginal)
            r.dateTimeOriginal = QString::fromStdString(*exif.dateTimeOriginal);
        if (exif.make)
            r.make = QString::fromStdString(*exif.make);
        if (exif.model)
            r.model = QString::fromStdString(*exif.model);
        // Fixed figures that are independent of any file on disk; the discovery test expects this
        // width in the store's request.
        r.width = 1200;
        r.height = 800;
        r.size = 2048;
        lumora.hiRes().raise(r);
    }

    QString folderPath(const QString &name) { return folders.filePath(name); }

    ManualClock clock;
    FakeLumora lumora;
    QTemporaryDir folders;
    // Empty means signed out.
    std::optional<QString> token;
    // Remote photo ID to the local path of its original.
    QHash<QString, QString> uploadOriginals;
    QHash<QString, UploadedCanopyMetadata> uploadedCanopies;
    // Declared last and therefore destroyed first, while the members its callbacks use still
    // exist.
    std::unique_ptr<HiResMonitorStore> store;
};

} // namespace trovara::test
