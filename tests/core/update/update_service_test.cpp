/*
 * Checks how the update service compares versions, builds its manifest addresses from environment
 * variables, and fetches and reads the manifest. One local fake answers for both the direct
 * address and the Drive download at /uc, and tests swap its replies to make either fail. The
 * addresses are tried in order until one gives a readable manifest, and the failures are joined if
 * none does. checkForUpdates is a task, so its result is read after it has been run to the end.
 */
#include "update/fake_update_manifest.h"
#include "test_util.h"

#include "core/common/endpoints.h"
#include "core/update/trovara_update_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace trovara {
namespace {

using test::FakeReply;
using test::FakeUpdateManifest;

const char *const kURLKey = "TrovaraUpdateManifestURL";
const char *const kDriveKey = "TrovaraUpdateManifestDriveFileID";
const char *const kVersionKey = "CFBundleShortVersionString";

// Environment variables belong to the whole process, so SetUp gives each test a known set and
// TearDown removes them again.
class UpdateServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake has to run first, as its address goes into the variable below.
        ASSERT_TRUE(fake.start());
        // The running version that manifests are measured against: 99.1 is newer, 31.6.0 is not.
        qputenv(kVersionKey, "31.6");
        qunsetenv(kURLKey);
        qunsetenv(kDriveKey);
        // Drive links are built on this address, so those requests reach the fake and not Google.
        qputenv(Endpoints::kGoogleDriveWebUrlVar, fake.driveWebURL().toString().toUtf8());
    }
    void TearDown() override
    {
        qunsetenv(kVersionKey);
        qunsetenv(kURLKey);
        qunsetenv(kDriveKey);
        qunsetenv(Endpoints::kGoogleDriveWebUrlVar);
    }
    // Gives the service two addresses; the direct one is tried first and Drive second.
    void configureBoth()
    {
        qputenv(kURLKey, fake.manifestURL().toString().toUtf8());
        qputenv(kDriveKey, FakeUpdateManifest::driveFileID.toUtf8());
    }
    // Both addresses share one host, so the path tells which of them was asked.
    int manifestRequests() { return fake.peer().count("GET", FakeUpdateManifest::manifestPath); }
    int driveRequests() { return fake.peer().count("GET", QStringLiteral("/uc")); }

    FakeUpdateManifest fake;
    TrovaraUpdateService service;
};

TEST(UpdateVersionTest, ComparesDottedNumbersPositionByPosition)
{
    struct Case
    {
        const char *candidate;
        const char *reference;
        bool newer;
    };
    // Places are compared as numbers, so 1.10 is newer than 1.9, and a missing place counts as 0,
    // so 2.0 equals 2. Empty places are dropped: read as 0, 1..3 would be older than 1.3. A place
    // that is no number does not make a version newer, so 1.2.beta does not beat 1.2 but 1.2.1
    // beats 1.2.beta.
    const Case cases[] = {
        {"1.10", "1.9", true},     {"1.9", "1.10", false},  {"2.0", "2", false},       {"2", "2.0", false},
        {"31.6.1", "31.6", true},  {"31.6", "31.6.1", false}, {"1.2.beta", "1.2", false}, {"1..3", "1.3", false},
        {"1.3", "1..3", false},    {"1.2.1", "1.2.beta", true}, {"0.0.1", "0.0.0", true}, {"0.0.0", "0.0.0", false},
        {"0.-1", "0.0.0", false},  {"+2", "1", true},       {"31.7", "31.6", true},    {"", "0.0.0", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrovaraUpdateService::isVersion(QString::fromUtf8(c.candidate), QString::fromUtf8(c.reference)), c.newer)
            << c.candidate << " vs " << c.reference;
}

TEST_F(UpdateServiceTest, ManifestAddressesAreHttpsOnlyConfiguredFirstWithoutDuplicates)
{
    // The form a bare file ID is turned into before it can be requested.
    const QString drive = fake.driveWebURL().toString() + QStringLiteral("/uc?export=download&id=")
                          + FakeUpdateManifest::driveFileID;
    struct Case
    {
        QByteArray url;
        QByteArray driveID;
        QStringList expected;
    };
    // GANTI_FILE_ID_MANIFEST counts as no ID. Spaces and newlines around a value are trimmed, and
    // an unusable direct address does not keep Drive from being used. In the last case both
    // settings lead to the same address, which is listed once.
    const QList<Case> cases = {
        {"", "", {}},
        {"", "GANTI_FILE_ID_MANIFEST", {}},
        {"http://updates.trovara.example/update.json", "", {}},
        {"  https://updates.trovara.example/update.json \n", "", {QStringLiteral("https://updates.trovara.example/update.json")}},
        {"not an address", FakeUpdateManifest::driveFileID.toUtf8(), {drive}},
        {"https://updates.trovara.example/update.json", FakeUpdateManifest::driveFileID.toUtf8(),
         {QStringLiteral("https://updates.trovara.example/update.json"), drive}},
        {drive.toUtf8(), " " + FakeUpdateManifest::driveFileID.toUtf8(), {drive}},
    };
    for (const Case &c : cases) {
        qputenv(kURLKey, c.url);
        qputenv(kDriveKey, c.driveID);
        QStringList got;
        // The lists are compared in order, since the order decides which address is tried first.
        for (const QUrl &u : TrovaraUpdateService::manifestURLs())
            got.append(u.toString());
        EXPECT_EQ(got, c.expected) << c.url.constData() << " / " << c.driveID.constData();
    }

    // The Drive form is refused too when its host is not https.
    qputenv(kURLKey, "");
    // The Drive ID of the last case is still set, so Drive is the one candidate left and the empty
    // list must come from its http host.
    qputenv(Endpoints::kGoogleDriveWebUrlVar, "http://127.0.0.1:9");
    EXPECT_TRUE(TrovaraUpdateService::manifestURLs().isEmpty());
}

TEST_F(UpdateServiceTest, NotConfiguredMakesNoRequestAndNeverStartsChecking)
{
    // Both settings are filled but neither is usable: one is not https, the other counts as no ID.
    qputenv(kURLKey, "http://127.0.0.1/update.json");
    qputenv(kDriveKey, "GANTI_FILE_ID_MANIFEST");
    // Planted as the result of an earlier check, so that its removal can be seen.
    service.setUpdateInfo(TrovaraUpdateInfo{QStringLiteral("40.0"), {}, false, {}, {}, {}});
    bool sawChecking = false;
    // Samples the flag at every change, because a short spell of checking would be over by the
    // time run() returns.
    QObject::connect(&service, &TrovaraUpdateService::changed, [&] { sawChecking |= service.isChecking(); });
    test::run(service.checkForUpdates());
    EXPECT_FALSE(sawChecking);
    EXPECT_EQ(service.lastError(), QStringLiteral("Alamat manifest update belum dikonfigurasi."));
    EXPECT_FALSE(service.updateInfo());
    EXPECT_TRUE(fake.peer().requests().isEmpty());
}

TEST_F(UpdateServiceTest, FallsBackToTheDriveAddressWhenTheFirstFails)
{
    configureBoth();
    fake.peer().on("GET", FakeUpdateManifest::manifestPath, FakeReply::raw(404, "missing", "text/plain"));
    test::run(service.checkForUpdates());
    ASSERT_TRUE(service.updateInfo());
    EXPECT_EQ(service.updateInfo()->latestVersion, QStringLiteral("99.1"));
    EXPECT_EQ(service.updateInfo()->changelog.size(), 2);
    EXPECT_EQ(service.updateInfo()->macURL, QUrl(QStringLiteral("https://downloads.trovara.example/Trovara-99.1.tar.gz")));
    // The 404 of the first address is not reported once the second has delivered.
    EXPECT_FALSE(service.lastError());
    EXPECT_FALSE(service.isChecking());
    EXPECT_EQ(manifestRequests(), 1);
    ASSERT_EQ(driveRequests(), 1);
    const auto request = fake.peer().requests("GET", QStringLiteral("/uc")).first();
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Cache-Control"), "no-cache");
}

TEST_F(UpdateServiceTest, TheFirstReadableManifestDecidesEvenWhenItIsNotNewer)
{
    configureBoth();
    service.setUpdateInfo(TrovaraUpdateInfo{QStringLiteral("40.0"), {}, false, {}, {}, {}});
    // 31.6.0 equals the running 31.6, so the planted 40.0 has to go and no error is shown. The
    // manifest is changed before the routes are installed, so that the reply carries it.
    fake.manifest[QStringLiteral("latest_version")] = QStringLiteral("31.6.0");
    fake.installDefaultRoutes();
    test::run(service.checkForUpdates());
    EXPECT_FALSE(service.updateInfo());
    EXPECT_FALSE(service.lastError());
    EXPECT_EQ(manifestRequests(), 1);
    // A readable manifest ends the search even when it offers nothing new; Drive is for failures.
    EXPECT_EQ(driveRequests(), 0);
}

TEST_F(UpdateServiceTest, UnreadableManifestsFailTheirAddressAndJoinTheFailureTexts)
{
    // Works on a copy, so each reply differs from a good manifest in a single member and
    // fake.manifest stays whole.
    const auto without = [this](const QString &key) {
        QJsonObject m = fake.manifest;
        m.remove(key);
        return FakeReply::json(200, m);
    };
    const auto with = [this](const QString &key, const QJsonValue &value) {
        QJsonObject m = fake.manifest;
        m[key] = value;
        return FakeReply::json(200, m);
    };
    // Covers a missing required member, a wrong type such as 1 for a boolean or 2 among the
    // changelog texts, a download address that is not https or has no host, JSON that breaks off,
    // and an array in place of the object.
    const QList<FakeReply> unreadable = {
        without(QStringLiteral("changelog")),
        without(QStringLiteral("force_update")),
        without(QStringLiteral("latest_version")),
        with(QStringLiteral("force_update"), 1),
        with(QStringLiteral("changelog"), QJsonArray{QStringLiteral("a"), 2}),
        with(QStringLiteral("mac_url"), QStringLiteral("")),
        with(QStringLiteral("mac_url"), 7),
        with(QStringLiteral("mac_url"), QStringLiteral("htt2s://downloads.trovara.example/t.tar.gz")),
        with(QStringLiteral("mac_url"), QStringLiteral("http://downloads.trovara.example/t.tar.gz")),
        with(QStringLiteral("mac_url"), QStringLiteral("https:///t.tar.gz")),
        with(QStringLiteral("title"), false),
        FakeReply::raw(200, "{\"latest_version\": \"99.1\""),
        FakeReply::json(200, QJsonArray{}),
    };
    configureBoth();
    for (const FakeReply &reply : unreadable) {
        fake.peer().on("GET", FakeUpdateManifest::manifestPath, reply);
        // Drive fails for a different reason, so that the two texts can be told apart.
        fake.peer().on("GET", QStringLiteral("/uc"), FakeReply::raw(500, "oops", "text/plain"));
        test::run(service.checkForUpdates());
        EXPECT_FALSE(service.updateInfo());
        ASSERT_TRUE(service.lastError());
        const QStringList parts = service.lastError()->split(QStringLiteral(" | "));
        ASSERT_EQ(parts.size(), 2) << qPrintable(*service.lastError());
        EXPECT_TRUE(parts[0].startsWith(QStringLiteral("127.0.0.1: The data couldn’t be read"))) << qPrintable(parts[0]);
        EXPECT_EQ(parts[1], QStringLiteral("127.0.0.1: The server responded with an error (HTTP 500)."));
    }

    // Optional members may be missing or null; unknown members are ignored.
    QJsonObject minimal{{QStringLiteral("latest_version"), QStringLiteral("32")},
                        {QStringLiteral("force_update"), true},
                        {QStringLiteral("changelog"), QJsonArray{}},
                        {QStringLiteral("title"), QJsonValue::Null},
                        {QStringLiteral("win_url"), 3}};
    // Drive still answers 500 from the loop above, so a success has to come from this reply.
    fake.peer().on("GET", FakeUpdateManifest::manifestPath, FakeReply::json(200, minimal));
    test::run(service.checkForUpdates());
    ASSERT_TRUE(service.updateInfo());
    // 32 is newer than 31.6 by its first number. The null title reads as absent, and the number in
    // win_url does no harm.
    EXPECT_EQ(*service.updateInfo(), (TrovaraUpdateInfo{QStringLiteral("32"), {}, true, {}, {}, {}}));
    EXPECT_FALSE(service.lastError());
}

TEST_F(UpdateServiceTest, TimeOutsOfBothAddressesNameEachHost)
{
    configureBoth();
    // The stalled replies do not come, so the test runs as long as this limit lets it.
    service.setRequestTimeout(std::chrono::milliseconds(200));
    fake.peer().on("GET", FakeUpdateManifest::manifestPath, FakeReply::stall());
    fake.peer().on("GET", QStringLiteral("/uc"), FakeReply::stall());
    test::run(service.checkForUpdates());
    // A timeout counts as a failure of its address, so Drive is still tried and both texts appear.
    EXPECT_EQ(service.lastError(), QStringLiteral("127.0.0.1: Waktu permintaan habis. | 127.0.0.1: Waktu permintaan habis."));
    EXPECT_FALSE(service.isChecking());
}

TEST_F(UpdateServiceTest, ASecondCheckWhileOneRunsChangesNothing)
{
    qputenv(kURLKey, fake.manifestURL().toString().toUtf8());
    // The delay keeps the first check under way while the second is started.
    fake.peer().on("GET", FakeUpdateManifest::manifestPath, FakeReply::json(200, fake.manifest).withDelay(std::chrono::milliseconds(150)));
    auto first = service.checkForUpdates();
    // Without this wait the second call might come before the first has begun checking.
    ASSERT_TRUE(test::waitUntil([&] { return service.isChecking(); }));
    // Returns while the first check is still running, and leaves its flag and its error alone.
    test::run(service.checkForUpdates());
    EXPECT_TRUE(service.isChecking());
    EXPECT_FALSE(service.lastError());
    test::run(std::move(first));
    EXPECT_FALSE(service.isChecking());
    EXPECT_TRUE(service.updateInfo());
    // The second call sent no request of its own.
    EXPECT_EQ(manifestRequests(), 1);

    service.clearUpdate();
    EXPECT_FALSE(service.updateInfo());
}

TEST(UpdateInfoTest, WritesBackTheSameKeysLeavingOutAbsentMembers)
{
    const TrovaraUpdateInfo full{QStringLiteral("31.7"), QStringLiteral("31.0"), true, QStringLiteral("Baru"),
                                 {QStringLiteral("a"), QStringLiteral("b")}, QUrl(QStringLiteral("https://x.example/d"))};
    // Goes through the bytes and back, so that writing and reading have to agree on every member.
    const QByteArray bytes = QJsonDocument(full.toJson()).toJson();
    EXPECT_EQ(TrovaraUpdateInfo::fromJson(bytes), full);

    // force_update and changelog are written even when false or empty, because a manifest without
    // them is refused on reading. The expected names are in alphabetical order, as
    // QJsonObject::keys() returns them sorted.
    const QJsonObject sparse = TrovaraUpdateInfo{QStringLiteral("1"), {}, false, {}, {}, {}}.toJson();
    EXPECT_EQ(sparse.keys(), (QStringList{QStringLiteral("changelog"), QStringLiteral("force_update"),
                                         QStringLiteral("latest_version")}));
}

} // namespace
} // namespace trovara
