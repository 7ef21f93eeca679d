/*
 * Tests the MTP service at two levels. The listing tests feed captured tool output to the static
 * parsers and need no process or clock. The fixture tests run the service against scripted tools,
 * with a hand-moved clock for its ticks and time limits, and observe the destination folder, the
 * status text and the imports announced on the shared hub. The tools are real child processes, so
 * the tests wait for their results in real time even though the service's own time stands still.
 */
#include "fake_mtp_tools.h"
#include "manual_clock.h"
#include "test_util.h"

#include "core/camera/mtp_service.h"
#include "core/common/notification_hub.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace trovara::test {

using Entry = MTPService::MTPEntry;

TEST(MTPListing, IsReadRecordByRecord)
{
    const struct
    {
        const char *listing;
        QList<Entry> entries;
    } cases[] = {
        // The tool's own layout: the name on a later line of the record.
        {"File ID: 42\n   Filename: IMG_0001.JPG\n   File size 12 (0x0C) bytes\n   Parent ID: 7\n"
         "File ID: 43\n   Filename: clip.MOV\n",
         {{QStringLiteral("42"), QStringLiteral("IMG_0001.JPG")}, {QStringLiteral("43"), QStringLiteral("clip.MOV")}}},
        {"File ID: 42 Filename: IMG_0001.JPG\n", {{QStringLiteral("42"), QStringLiteral("IMG_0001.JPG")}}},
        // A record without a name is dropped; the next one still counts.
        {"File ID: 1\n   File size 3 bytes\nFile ID: 2\n   Filename: B.JPG\n", {{QStringLiteral("2"), QStringLiteral("B.JPG")}}},
        // Identifiers are decimal digits only: nothing else ever reaches mtp-getfile's arguments.
        {"File ID: -h\n   Filename: A.JPG\nFile ID: 0x1F\n   Filename: C.JPG\n", {}},
        {"   Filename: orphan.JPG\n", {}},
        {"mtp-files: No Devices have been found\n", {}},
    };
    // The trace prints the listing with a failure, since the cases share one assertion. The order
    // of the entries is compared as well.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.listing);
        EXPECT_EQ(MTPService::parseFiles(QString::fromUtf8(c.listing)), c.entries);
    }
}

// The cases fix an order of preference: the model line wins over the manufacturer line, and output
// with neither gives a general name. No value at all means that the tool reported no device.
TEST(MTPListing, TheDeviceIsNamedByItsModelLine)
{
    const struct
    {
        const char *output;
        std::optional<QString> name;
    } cases[] = {
        {"libmtp version: 1.1.20\n\nListing raw device(s)\n   No raw devices found.\n", std::nullopt},
        {"Listing raw device(s)\n   Found 1 device(s):\nDevice info:\n   Manufacturer: Uji Inc.\n   Model: EOS R50\n",
         QStringLiteral("Model: EOS R50")},
        {"Device info:\n   Manufacturer: Uji Inc.\n", QStringLiteral("Manufacturer: Uji Inc.")},
        {"something else entirely\n", QStringLiteral("Perangkat MTP")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(MTPService::deviceNameFromDetect(QString::fromUtf8(c.output)), c.name);
    }
}

class MTP : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Sleeps stay pending until the test advances the clock, so no tick comes unasked.
        clock.holdSleeps = true;
        hub = QObject::connect(&NotificationHub::shared(), &NotificationHub::posted,
                               [this](const QString &name, const QVariant &object, const QVariantMap &info) {
                                   if (name != Notifications::tetherPhotoImported)
                                       return;
                                   announced.append(object.toUrl());
                                   // The file's address is sent twice, as the object and under
                                   // "url", and the two must agree.
                                   EXPECT_EQ(info.value(QStringLiteral("url")).toUrl(), object.toUrl());
                               });
    }
    // The hub outlives the fixture and the handler uses its members, so the connection must be cut
    // here.
    void TearDown() override { QObject::disconnect(hub); }

    QStringList folder() const
    {
        // Hidden files are listed too, because a partial download has a name that starts with a
        // dot.
        return QDir(destination.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // The tests create their service as a local variable, so it is gone before this clock is
    // destroyed.
    ManualClock clock{QDateTime(QDate(2026, 3, 14), QTime(8, 30), QTimeZone::utc())};
    QTemporaryDir destination;
    QList<QUrl> announced;
    QMetaObject::Connection hub;
};

// Three files are listed but only two are media. The text file counts towards the 3 in the status
// and is not downloaded. The path in the first name is cut to its last part for the local file.
TEST_F(MTP, DownloadsNewMediaOnceEachAndAFullImportAgain)
{
    FakeMtpTools tools;
    tools.write(QStringLiteral("files.txt"), "File ID: 11\n   Filename: DCIM/100CANON/IMG_0001.JPG\n"
                                             "File ID: 12\n   Filename: clip.MOV\nFile ID: 13\n   Filename: notes.txt\n");
    tools.object(QStringLiteral("11"), "jpeg bytes");
    tools.object(QStringLiteral("12"), "movie bytes");
    MTPService mtp(destination.path());
    ASSERT_TRUE(mtp.isAvailable());

    mtp.start();
    ASSERT_TRUE(waitUntil([&] { return !mtp.isScanning() && announced.size() == 2; }));
    EXPECT_TRUE(mtp.isConnected());
    EXPECT_EQ(mtp.deviceName(), QStringLiteral("Model: Uji X1"));
    EXPECT_EQ(mtp.status(), QStringLiteral("MTP aktif • 3 media terdeteksi."));
    EXPECT_EQ(folder(), (QStringList{QStringLiteral("IMG_0001.JPG"), QStringLiteral("clip.MOV")}));
    EXPECT_EQ(announced.first(), QUrl::fromLocalFile(destination.path() + QStringLiteral("/IMG_0001.JPG")));

    // The next tick sees the same files and takes nothing.
    clock.advance(2s);
    // The call count must come first in meaning: before the tick starts its scan isScanning() is
    // false as well, so that alone would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return tools.count(QStringLiteral("mtp-files")) == 2 && !mtp.isScanning(); }));
    EXPECT_EQ(announced.size(), 2);

    // A full import takes files that were already fetched. The count goes from 2 to 4, and the
    // copies get the suffix _1 so that the first ones are not overwritten.
    test::run(mtp.importAll());
    EXPECT_EQ(announced.size(), 4);
    EXPECT_EQ(folder(), (QStringList{QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0001_1.JPG"),
                                     QStringLiteral("clip.MOV"), QStringLiteral("clip_1.MOV")}));
    mtp.stop();
    EXPECT_EQ(mtp.status(), QStringLiteral("MTP dihentikan."));
    EXPECT_FALSE(mtp.isConnected());
    // Stopping ends the connection but keeps the download count.
    EXPECT_EQ(mtp.downloadedCount(), 4);
}

TEST_F(MTP, ScansNeverNestAndAFetchThatHangsLeavesNothingBehind)
{
    FakeMtpTools tools;
    tools.write(QStringLiteral("files.txt"), "File ID: 1\n   Filename: A.JPG\nFile ID: 2\n   Filename: B.JPG\n");
    tools.object(QStringLiteral("1"), "a");
    tools.object(QStringLiteral("2"), "b");
    // The hold file stops the first scan inside its listing, and hang.1 later stops it inside the
    // fetch of A.JPG.
    tools.write(QStringLiteral("files.hold"), "");
    tools.write(QStringLiteral("hang.1"), "");
    MTPService mtp(destination.path());
    mtp.start();
    ASSERT_TRUE(waitUntil([&] { return tools.count(QStringLiteral("mtp-files")) == 1; }));
    // Ticks while the listing is still running start nothing.
    clock.advance(2s);
    clock.advance(2s);
    // Real time for a wrongly started mtp-detect to reach the log; without it the check could pass
    // too early.
    spin(50);
    EXPECT_EQ(tools.count(QStringLiteral("mtp-detect")), 1);

    tools.remove(QStringLiteral("files.hold"));
    ASSERT_TRUE(waitUntil([&] { return tools.count(QStringLiteral("mtp-getfile")) == 1; }));
    // Half-written under a hidden name meanwhile.
    ASSERT_TRUE(waitUntil([&] { return folder().size() == 1; }));
    EXPECT_TRUE(folder().first().startsWith(QLatin1Char('.')));
    // Moves the service's clock past the limit for one fetch. The script itself would sleep for
    // 600 real seconds.
    clock.advance(MTPService::getFileTimeout);
    ASSERT_TRUE(waitUntil([&] { return !mtp.isScanning(); }));
    // The hung fetch was ended and its partial file removed; the next photo still came through.
    EXPECT_EQ(folder(), QStringList{QStringLiteral("B.JPG")});
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.first().fileName(), QStringLiteral("B.JPG"));
    mtp.stop();
}

TEST_F(MTP, NoDeviceAndNoToolsAreSaidPlainly)
{
    {
        FakeMtpTools tools;
        tools.write(QStringLiteral("detect.txt"), "libmtp version: 1.1.20\n\nListing raw device(s)\n   No raw devices found.\n");
        MTPService mtp(destination.path());
        mtp.start();
        ASSERT_TRUE(waitUntil([&] { return tools.count(QStringLiteral("mtp-detect")) == 1 && !mtp.isScanning(); }));
        EXPECT_FALSE(mtp.isConnected());
        EXPECT_EQ(mtp.status(), QStringLiteral("Tidak ada perangkat MTP yang dapat diakses."));
        // Without a device the scan ends after detection and does not ask for a listing.
        EXPECT_EQ(tools.count(QStringLiteral("mtp-files")), 0);
        mtp.stop();
    }
    FakeMtpTools none(false);
    MTPService mtp(destination.path());
    EXPECT_FALSE(mtp.isAvailable());
    mtp.start();
    // Read directly after start(), without a wait: missing tools are reported before any process
    // would run.
    EXPECT_EQ(mtp.status(),
              QStringLiteral("MTP belum tersedia. Instal libmtp-tools (mtp-detect/mtp-files) untuk perangkat MTP."));
    test::run(mtp.importAll());
    EXPECT_EQ(mtp.status(), QStringLiteral("MTP tidak tersedia di komputer ini."));
}

} // namespace trovara::test
