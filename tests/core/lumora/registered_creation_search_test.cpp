// Finding the creation of a registration whose reply was lost, before the file is sent again.
#include "lumora/fake_lumora.h"
#include "lumora/fake_lumora_upload.h"
#include "manual_clock.h"
#include "test_util.h"

#include "core/imaging/trovara_image_io.h"
#include "core/lumora/lost_reply_search.h"
#include "core/lumora/registered_creation_search.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;

namespace trovara {
void PrintTo(RegisteredCreationSearch::CreationMatch match, std::ostream *out)
{
    *out << (match == RegisteredCreationSearch::CreationMatch::yes      ? "yes"
                 : match == RegisteredCreationSearch::CreationMatch::no ? "no"
                                                                        : "cannot tell");
}
} // namespace trovara

namespace {

const QString kList = QStringLiteral("/gs/v5/creations");
const QString kLink = QStringLiteral("/gs/v3/creations/link");
const QString kRegister = QStringLiteral("/gs/v4/creations");
const QDateTime kSent(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc());

// Sent at kSent by both clocks: its link's reply said kSent, and it left at once.
SentRegistration registration()
{
    return {QJMediaKind::photo, QStringLiteral("IMG_0001.jpg"), 5000, QStringLiteral("creations/acc-1001/7.jpg"), kSent,
            std::nullopt, kSent, 0};
}

QJsonObject listed(const QString &id, const QString &title, const QDateTime &createdAt)
{
    return {{QStringLiteral("content_id"), id},
            {QStringLiteral("content_type"), QStringLiteral("photo")},
            {QStringLiteral("title"), title},
            {QStringLiteral("created_at"), createdAt.toString(Qt::ISODateWithMs)}};
}

QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    object.insert(key, value);
    return object;
}

QJsonObject without(QJsonObject object, const QString &key)
{
    object.remove(key);
    return object;
}

} // namespace

TEST(RegisteredCreationSearch, TakesOnlyTheRegistrationsOwnCreation)
{
    using Match = RegisteredCreationSearch::CreationMatch;
    const QJsonObject own = with(with(listed(QStringLiteral("ph-9"), QStringLiteral("IMG_0001.jpg"), kSent.addSecs(2)),
                                      QStringLiteral("size"), 5000),
                                 QStringLiteral("upload_key"), QStringLiteral("creations/acc-1001/7.jpg"));
    const QJsonObject sized = without(own, QStringLiteral("upload_key"));
    const QJsonObject titledOnly = without(sized, QStringLiteral("size"));
    const auto stamped = [](const QJsonObject &item, const QDateTime &at) {
        return with(item, QStringLiteral("created_at"), at.toString(Qt::ISODateWithMs));
    };
    // Our clock is kSent as each leaves; Lumora's stated time and how long after it the
    // registration left (1.2 s) place it on Lumora's clock.
    const auto lumoraAt = [](qint64 offsetSeconds) {
        SentRegistration r = registration();
        r.lumoraTime = kSent.addSecs(offsetSeconds);
        r.sinceLumoraTimeMs = 1200;
        return r;
    };
    SentRegistration older = registration();
    older.lumoraTime.reset();
    SentRegistration sameSize = registration();
    sameSize.title = QStringLiteral("img_0001.JPG");
    sameSize.uploadKey = QStringLiteral("creations/acc-1001/8.jpg");
    SentRegistration otherSize = sameSize;
    otherSize.size = 4321;
    struct Case
    {
        const char *what;
        QJsonObject item;
        SentRegistration registration;
        Match expected;
        // This program's other registrations of the title.
        QList<SentRegistration> others;
    };
    const Case cases[] = {
        {"its title, size, key and time", own, registration(), Match::yes},
        {"its title in other case and with blanks", with(own, QStringLiteral("title"), QStringLiteral(" img_0001.JPG ")),
         registration(), Match::yes},
        {"its size written as text", with(own, QStringLiteral("size"), QStringLiteral("5000")), registration(), Match::yes},
        {"its storage key alone, whatever its time",
         without(without(own, QStringLiteral("size")), QStringLiteral("created_at")), registration(), Match::yes},
        {"its title and time only: its own if no other is", stamped(titledOnly, kSent.addSecs(5)), registration(),
         Match::candidate},
        // Another home's photo of the name, made a moment before, may be stamped so.
        {"its title only, stamped within the clocks' resolution of its leaving", stamped(titledOnly, kSent.addMSecs(1500)),
         registration(), Match::cannotTell},
        {"its title only, stamped a second before it left", stamped(titledOnly, kSent.addSecs(-1)), registration(),
         Match::cannotTell},
        {"its size without a time", without(sized, QStringLiteral("created_at")),
         registration(), Match::cannotTell},
        {"stamped 1.5 s before Lumora's time as it left", stamped(sized, kSent.addMSecs(-1500)), registration(), Match::yes},
        {"stamped 3 s before", stamped(sized, kSent.addSecs(-3)), registration(), Match::no},
        {"made a minute before, the old allowance", stamped(sized, kSent.addSecs(-60)), registration(), Match::no},
        // Our clock ahead of Lumora's by 3 minutes, 2 and 7 hours, or behind by 2 hours.
        {"Lumora 3 min behind, made as it left", stamped(sized, kSent.addSecs(-180).addMSecs(1500)), lumoraAt(-180), Match::yes},
        {"Lumora 2 h behind, made as it left", stamped(sized, kSent.addSecs(-7200).addMSecs(1500)), lumoraAt(-7200), Match::yes},
        {"Lumora 7 h behind, made as it left", stamped(sized, kSent.addSecs(-25200).addMSecs(1500)), lumoraAt(-25200), Match::yes},
        {"Lumora 7 h behind, made 5 s before it left", stamped(sized, kSent.addSecs(-25205)), lumoraAt(-25200), Match::no},
        {"Lumora 2 h ahead, made an hour before it left", stamped(sized, kSent.addSecs(3600)), lumoraAt(7200), Match::no},
        {"Lumora 2 h ahead, made as it left", stamped(sized, kSent.addSecs(7201)), lumoraAt(7200), Match::yes},
        {"kept without Lumora's time", sized, older, Match::cannotTell},
        {"kept without Lumora's time, its storage key listed", own, older, Match::yes},
        {"another of ours of that title is out", titledOnly, registration(), Match::mayBeAnothersOfOurs, {sameSize}},
        {"another of ours of that title and size is out", sized, registration(),
         Match::mayBeAnothersOfOurs, {sameSize}},
        {"another of ours of that title, another size", sized, registration(),
         Match::yes, {otherSize}},
        {"another of ours of that title, its key listed", own, registration(), Match::yes, {sameSize}},
        {"a similar title", with(own, QStringLiteral("title"), QStringLiteral("IMG_0001 - copy.jpg")), registration(), Match::no},
        {"a video of that title", with(own, QStringLiteral("content_type"), QStringLiteral("video")), registration(), Match::no},
        {"another size", with(own, QStringLiteral("size"), 5001), registration(), Match::no},
        {"another storage object", with(own, QStringLiteral("upload_key"), QStringLiteral("creations/acc-1001/8.jpg")),
         registration(), Match::no},
        {"a creation an earlier upload holds", with(own, QStringLiteral("content_id"), QStringLiteral("ph-known")),
         registration(), Match::no},
        {"no identifier", without(own, QStringLiteral("content_id")), registration(), Match::no},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QList<SentRegistration> others = c.others;
        const RecoveryGuard guard = RecoveryGuard::forRegistration(
            c.registration, [](const QString &id) { return id == QLatin1String("ph-known"); },
            [others](const QString &) { return others; });
        EXPECT_EQ(RegisteredCreationSearch::matches(c.item, c.registration, guard), c.expected);
        EXPECT_EQ(RegisteredCreationSearch::adopt(c.item, c.registration, guard).has_value(), c.expected == Match::yes);
    }

    // The creation becomes the upload's result; only lasting addresses are kept.
    const RecoveryGuard guard = RecoveryGuard::forRegistration(registration(), {});
    QJsonObject item = with(own, QStringLiteral("creation_id"), QStringLiteral("cr-9"));
    item.insert(QStringLiteral("file_id"), QStringLiteral("fi-9"));
    item.insert(QStringLiteral("thumbnail_url"), QStringLiteral("https://cdn.lumora.example/thumbs/ph-9.jpg"));
    item.insert(QStringLiteral("original_url"), QStringLiteral("https://cdn.lumora.example/o/ph-9.jpg?X-Amz-Signature=abc"));
    const auto result = RegisteredCreationSearch::adopt(item, registration(), guard);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->photoID, QStringLiteral("ph-9"));
    EXPECT_EQ(result->creationID, QStringLiteral("cr-9"));
    EXPECT_EQ(result->fileID, QStringLiteral("fi-9"));
    EXPECT_EQ(result->thumbnailURL, QStringLiteral("https://cdn.lumora.example/thumbs/ph-9.jpg"));
    EXPECT_FALSE(result->remoteURL);
    EXPECT_EQ(result->uploadedBytes, 5000);
}

// Cameras repeat names and an account may be shared: a video is told apart from an older one of
// its title by the list as Lumora showed it before the registration left, and by Lumora's clock,
// never by ours; it is then its own if no other can be. Where nothing tells them apart, the answer
// is "cannot tell".
TEST(RegisteredCreationSearch, TellsAVideoApartByTheListBeforeItsRegistration)
{
    using Match = RegisteredCreationSearch::CreationMatch;
    // Lumora's clock read an hour behind ours as the registration left.
    const QDateTime lumoraThen = kSent.addSecs(-3600);
    const auto video = [](const QString &id, const std::optional<QDateTime> &createdAt) {
        QJsonObject item{{QStringLiteral("content_id"), id},
                         {QStringLiteral("content_type"), QStringLiteral("video")},
                         {QStringLiteral("title"), QStringLiteral("VID_03.mp4")}};
        if (createdAt)
            item.insert(QStringLiteral("created_at"), createdAt->toString(Qt::ISODateWithMs));
        return item;
    };
    const auto sent = [](std::optional<ListedBefore> before) {
        return SentRegistration{QJMediaKind::video, QStringLiteral("VID_03.mp4"), 9000, QString(), kSent,
                                std::move(before)};
    };
    const ListedBefore read{lumoraThen, {QStringLiteral("vc-a")}, false};
    struct Case
    {
        const char *what;
        QJsonObject item;
        SentRegistration registration;
        Match expected;
    };
    const Case cases[] = {
        {"made after Lumora's time then, an hour before ours", video(QStringLiteral("vc-b"), lumoraThen.addSecs(5)),
         sent(read), Match::candidate},
        {"stamped 1.5 s before Lumora's time then", video(QStringLiteral("vc-b"), lumoraThen.addMSecs(-1500)), sent(read),
         Match::candidate},
        {"listed then", video(QStringLiteral("vc-a"), lumoraThen.addSecs(5)), sent(read), Match::no},
        {"made a minute before, by both clocks", video(QStringLiteral("vc-c"), kSent.addSecs(-60)),
         sent(ListedBefore{kSent, {}, false}), Match::no},
        {"without a creation time, not listed in a list read whole", video(QStringLiteral("vc-b"), std::nullopt),
         sent(ListedBefore{std::nullopt, {QStringLiteral("vc-a")}, true}), Match::candidate},
        {"without a creation time, and the list was not read whole", video(QStringLiteral("vc-b"), std::nullopt),
         sent(read), Match::cannotTell},
        {"the list could not be read before it left", video(QStringLiteral("vc-b"), kSent.addSecs(5)),
         sent(std::nullopt), Match::cannotTell},
        {"an earlier upload's", video(QStringLiteral("vc-known"), lumoraThen.addSecs(5)), sent(read), Match::no},
        {"a photo of that title",
         with(video(QStringLiteral("vc-b"), lumoraThen.addSecs(5)), QStringLiteral("content_type"),
              QStringLiteral("photo")),
         sent(read), Match::no},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const RecoveryGuard guard = RecoveryGuard::forRegistration(
            c.registration, [](const QString &id) { return id == QLatin1String("vc-known"); });
        EXPECT_EQ(RegisteredCreationSearch::matches(c.item, c.registration, guard), c.expected);
        EXPECT_EQ(RegisteredCreationSearch::adopt(c.item, c.registration, guard).has_value(), c.expected == Match::yes);
    }
}

// What a registration keeps of the list before it and of Lumora's time is stored with it; a record
// stored before either was kept, or with either damaged, reads as one without it.
TEST(RegisteredCreationSearch, WhatTellsACreationApartIsKeptWithItsRegistration)
{
    SentRegistration video{QJMediaKind::video,
                           QStringLiteral("VID_03.mp4"),
                           9000,
                           QString(),
                           kSent,
                           ListedBefore{kSent.addMSecs(-1500), {QStringLiteral("vc-a"), QStringLiteral("cr-a")}, true},
                           kSent.addSecs(-25200),
                           830};
    EXPECT_EQ(SentRegistration::fromJson(video.toJson()), video);

    QJsonObject older = video.toJson();
    older.remove(QStringLiteral("listedBefore"));
    older.remove(QStringLiteral("lumoraTime"));
    older.remove(QStringLiteral("sinceLumoraTimeMs"));
    const auto read = SentRegistration::fromJson(older);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, QStringLiteral("VID_03.mp4"));
    EXPECT_FALSE(read->listedBefore);
    EXPECT_FALSE(read->lumoraTime);

    QJsonObject damaged = video.toJson();
    damaged.insert(QStringLiteral("listedBefore"), QJsonObject{{QStringLiteral("sameTitle"), QStringLiteral("vc-a")}});
    damaged.insert(QStringLiteral("sinceLumoraTimeMs"), QStringLiteral("soon"));
    const auto kept = SentRegistration::fromJson(damaged);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->listedBefore);
    EXPECT_FALSE(kept->lumoraTime);
}

TEST(RegisteredCreationSearch, ReadsThePagesListOfCreations)
{
    const QJsonObject a{{QStringLiteral("title"), QStringLiteral("a")}, {QStringLiteral("tags"), QJsonArray{QJsonObject{}, QJsonObject{}}}};
    const QJsonObject b{{QStringLiteral("title"), QStringLiteral("b")}};
    struct Case
    {
        const char *what;
        QByteArray reply;
        std::optional<qsizetype> items;
    };
    const auto doc = [](const QJsonValue &value) {
        return value.isArray() ? QJsonDocument(value.toArray()).toJson() : QJsonDocument(value.toObject()).toJson();
    };
    const Case cases[] = {
        {"a list beside an empty one, its items holding lists of their own",
         doc(QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("filters"), QJsonArray{}},
                                                              {QStringLiteral("items"), QJsonArray{a, b}}}}}),
         2},
        {"a bare list", doc(QJsonArray{b}), 1},
        {"an empty page", doc(QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("items"), QJsonArray{}}}}}), 0},
        {"not JSON", "<html>", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto items = RegisteredCreationSearch::listedItems(c.reply);
        EXPECT_EQ(items ? std::optional<qsizetype>(items->size()) : std::nullopt, c.items);
    }

    // How many there are in all: beside the items, never an item's own figure.
    const QJsonObject withTotal{{QStringLiteral("title"), QStringLiteral("c")}, {QStringLiteral("total"), 7}};
    struct Total
    {
        const char *what;
        QByteArray reply;
        std::optional<qint64> total;
    };
    const Total totals[] = {
        {"beside the items", doc(QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("items"), QJsonArray{b}},
                                                                               {QStringLiteral("total"), 35}}}}),
         35},
        {"in a page block, as text", doc(QJsonObject{{QStringLiteral("items"), QJsonArray{b}},
                                                     {QStringLiteral("meta"), QJsonObject{{QStringLiteral("total_count"), QStringLiteral("41")}}}}),
         41},
        {"only an item's own", doc(QJsonObject{{QStringLiteral("items"), QJsonArray{withTotal}}}), std::nullopt},
        {"not JSON", "<html>", std::nullopt},
    };
    for (const Total &t : totals) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(RegisteredCreationSearch::listedTotal(t.reply), t.total);
    }
}

class CreationSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lumora.start());
        QImage image(64, 48, QImage::Format_RGB888);
        image.fill(QColor(30, 120, 200));
        QFile out(files.filePath(QStringLiteral("IMG_0001.jpg")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(*TrovaraImageIO::encodeJPEG(image, 90));
        photo = QUrl::fromLocalFile(out.fileName());
    }

    LumoraUploadService service() { return LumoraUploadService(lumora.api().url(), QStringLiteral("https://www.lumora.example")); }

    // Lists `count` creations of other photos made after the registration, newest first.
    void listOthers(int count)
    {
        for (int i = 0; i < count; ++i)
            lumora.uploads().addListedPhoto(listed(QStringLiteral("ph-o%1").arg(i), QStringLiteral("DSC_%1.jpg").arg(i),
                                                   kSent.addSecs(10 + i)));
    }

    RegisteredCreationSearch::Walk walk(const SentRegistration &r, const FakePeer::Handler &listing = {})
    {
        if (listing)
            lumora.api().onHandler("GET", kList, listing);
        return run(RegisteredCreationSearch::find(service(), r, lumora.accessToken, RecoveryGuard::forRegistration(r, {})));
    }
    std::optional<LumoraUploadResult> find(const SentRegistration &r)
    {
        const auto found = walk(r).looks.first();
        EXPECT_TRUE(found.ok()) << found.error().errorDescription().toStdString();
        return found.ok() ? *found : std::nullopt;
    }

    LumoraUploadArguments arguments()
    {
        LumoraUploadArguments a;
        a.fileURL = photo;
        a.tree.id = QStringLiteral("tree-42");
        a.tree.locationJSON = QStringLiteral(R"({"name":"Gelora Bung Karno"})");
        a.basePrice = 10000;
        a.accessToken = lumora.accessToken;
        a.currencyID = QStringLiteral("IDR");
        a.unsettledRegistration = registration();
        a.onRegistration = [this](RegistrationEvent event, const SentRegistration &) { events.append(event); };
        return a;
    }

    ManualClock clock{kSent.addSecs(300)};
    FakeLumora lumora;
    QTemporaryDir files;
    QUrl photo;
    QList<RegistrationEvent> events;
};

// Newest first: the pages are read until the list has gone past Lumora's time as the registration
// left (or ends), never further: a creation of its title and time is its own if no other is.
TEST_F(CreationSearchTest, ReadsPagesUntilTheCreationOrAnOlderOne)
{
    lumora.uploads().addListedPhoto(listed(QStringLiteral("ph-old"), QStringLiteral("IMG_0001.jpg"), kSent.addSecs(-7200)));
    lumora.uploads().addListedPhoto(listed(QStringLiteral("ph-1"), QStringLiteral("IMG_0001.jpg"), kSent.addSecs(4)));
    listOthers(30);
    const auto found = find(registration());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->photoID, QStringLiteral("ph-1"));
    EXPECT_EQ(lumora.api().count("GET", kList), 2);

    // Another photo's registration: nothing of it from page 1 down to the older creations.
    lumora.api().clearRequests();
    SentRegistration other = registration();
    other.title = QStringLiteral("IMG_0002.jpg");
    EXPECT_FALSE(find(other));
    EXPECT_EQ(lumora.api().count("GET", kList), 2);

}

// Registrations whose replies were lost at different times are settled by one walk, newest first,
// that ends once the list is older than the oldest of them: no walk from the top for each.
TEST_F(CreationSearchTest, OneWalkSettlesEveryOpenRegistrationDownToTheOldest)
{
    const auto sent = [](const QString &title, int seconds) {
        SentRegistration r = registration();
        r.title = title;
        r.uploadKey.clear();
        r.sentAt = kSent.addSecs(seconds);
        r.lumoraTime = r.sentAt;
        return r;
    };
    const auto open1 = [&sent](const QString &title, int seconds) {
        const SentRegistration r = sent(title, seconds);
        return OpenRegistration{r, RecoveryGuard::forRegistration(r, {})};
    };
    const QList<OpenRegistration> open{
        open1(QStringLiteral("IMG_A.jpg"), 0),
        open1(QStringLiteral("IMG_B.jpg"), 100),
        open1(QStringLiteral("IMG_D.jpg"), 150),
        open1(QStringLiteral("IMG_C.jpg"), 200),
    };
    // Newest first: C, 25 others, B, 30 others, A, 30 others... and below them all an older
    // creation of A's title, made before its registration (89 in all: five pages).
    lumora.uploads().addListedPhoto(listed(QStringLiteral("ph-old"), QStringLiteral("IMG_A.jpg"), kSent.addSecs(-7200)));
    int other = 0;
    const auto others = [&](int count, int from) {
        for (int i = 0; i < count; ++i, ++other)
            lumora.uploads().addListedPhoto(listed(QStringLiteral("ph-o%1").arg(other), QStringLiteral("DSC_%1.jpg").arg(other),
                                                   kSent.addSecs(from + i)));
    };
    lumora.uploads().addListedPhoto(listed(QStringLiteral("ph-A"), QStringLiteral("IMG_A.jpg"), kSent.addSecs(4)));
    others(30, 10);
    lumora.uploads().addListedPhoto(listed(QStringLiteral("ph-B"), QStringLiteral("IMG_B.jpg"), kSent.addSecs(104)));
    others(30, 110);
    lumora.uploads().addListedPhoto(listed(QStringLiteral("ph-C"), QStringLiteral("IMG_C.jpg"), kSent.addSecs(204)));
    others(25, 210);

    const auto walked = run(RegisteredCreationSearch::walk(service(), open, lumora.accessToken));
    ASSERT_EQ(walked.looks.size(), 4);
    const QStringList expected{QStringLiteral("ph-A"), QStringLiteral("ph-B"), QString(), QStringLiteral("ph-C")};
    for (qsizetype i = 0; i < open.size(); ++i) {
        SCOPED_TRACE(open.at(i).registration.title.toStdString());
        const auto &look = walked.looks.at(i);
        ASSERT_TRUE(look.ok()) << look.error().errorDescription().toStdString();
        EXPECT_EQ(*look ? (*look)->photoID : QString(), expected.at(i));
    }
    EXPECT_EQ(walked.pages, 5);
    EXPECT_EQ(lumora.api().count("GET", kList), 5);
}

// A list that pages properly is read to the registration's creation however long it is.
TEST_F(CreationSearchTest, AListThatPagesIsNeverGivenUpForItsLength)
{
    // 8,000 creations made a second apart since the registration; its own is told by its size.
    lumora.api().onHandler("GET", kList, [](const RecordedRequest &r) {
        const int page = r.query.queryItemValue(QStringLiteral("page")).toInt();
        QJsonArray items;
        for (int i = 0; page <= 400 && i < 20; ++i) {
            const bool lost = page == 320 && i == 7;
            QJsonObject item = listed(lost ? QStringLiteral("ph-lost") : QStringLiteral("p%1-%2").arg(page).arg(i),
                                      lost ? QStringLiteral("IMG_0001.jpg") : QStringLiteral("DSC.jpg"),
                                      kSent.addSecs(8000 - (page - 1) * 20 - i));
            item.insert(QStringLiteral("size"), 5000);
            items.append(item);
        }
        return FakeReply::json(200, QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("items"), items}}}});
    });
    const auto found = find(registration());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->photoID, QStringLiteral("ph-lost"));
    EXPECT_EQ(lumora.api().count("GET", kList), 320);
}

// A photo whose registration's reply was lost: a creation of its title is taken only where no other
// may be its own, and "none" only once the list shows a creation Lumora made after it left; until
// then the outcome stays unknown (a later look may settle it). Lumora's clock says when.
TEST_F(CreationSearchTest, NoneOnlyOnceTheListShowsACreationMadeAfterTheRegistrationLeft)
{
    using Pending = RegisteredCreationSearch::Pending;
    const QJsonObject later = listed(QStringLiteral("ph-later"), QStringLiteral("DSC_2.jpg"), kSent.addSecs(30));
    const QJsonObject ours = listed(QStringLiteral("ph-ours"), QStringLiteral("IMG_0001.jpg"), kSent.addSecs(5));
    // Another home's photo of the same name, on the same account.
    const QJsonObject theirsBefore = listed(QStringLiteral("ph-theirs"), QStringLiteral("IMG_0001.JPG"), kSent.addSecs(-5));
    const QJsonObject theirsJustBefore = listed(QStringLiteral("ph-theirs"), QStringLiteral("IMG_0001.JPG"), kSent.addSecs(-1));
    const QJsonObject theirsAfter = listed(QStringLiteral("ph-theirs"), QStringLiteral("IMG_0001.JPG"), kSent.addSecs(6));
    const QJsonObject older = listed(QStringLiteral("ph-older"), QStringLiteral("DSC_1.jpg"), kSent.addSecs(-60));
    struct Case
    {
        const char *what;
        QJsonArray items;
        std::optional<int> total;
        QString found;
        std::optional<Pending> unknown;
    };
    const Case cases[] = {
        {"another home's made 5 s before it left, and one made since", {later, theirsBefore, older}, {}, QString(), {}},
        {"another home's made 5 s before it left, nothing made since", {theirsBefore, older}, {}, QString(),
         Pending::notPastIt},
        {"another home's made a second before it left, and one made since", {later, theirsJustBefore, older}, {},
         QString(), Pending::cannotTellApart},
        {"nothing made since, the list read to its end", {older}, 1, QString(), Pending::notPastIt},
        {"its own, the only one of its title since it left", {later, ours, older}, {}, QStringLiteral("ph-ours"), {}},
        {"its own and another home's, both since it left", {later, theirsAfter, ours, older}, {}, QString(),
         Pending::cannotTellApart},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto walked = walk(registration(), [c](const RecordedRequest &r) {
            QJsonObject data{{QStringLiteral("items"),
                              r.query.queryItemValue(QStringLiteral("page")) == QLatin1String("1") ? c.items : QJsonArray()}};
            if (c.total)
                data.insert(QStringLiteral("total"), *c.total);
            return FakeReply::json(200, QJsonObject{{QStringLiteral("data"), data}});
        });
        const auto &look = walked.looks.first();
        if (c.unknown) {
            EXPECT_FALSE(look.ok()) << "settled " << (look.ok() && *look ? (*look)->photoID.toStdString() : "none");
            EXPECT_EQ(walked.pending.value(0), *c.unknown);
            continue;
        }
        ASSERT_TRUE(look.ok()) << look.error().errorDescription().toStdString();
        EXPECT_EQ(*look ? (*look)->photoID : QString(), c.found);
    }
}

// A list that does not page as asked is never read without end: a page that lists nothing new, or
// nothing older than the pages before it, or no creation times to tell, ends the walk with the
// outcome unknown.
TEST_F(CreationSearchTest, EveryWalkEnds)
{
    const auto page = [](const QJsonArray &items) {
        return FakeReply::json(200, QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("items"), items}}}});
    };
    // Fifty pages at most, then an empty one: a walk that never ends reads all of them.
    const auto creations = [page](std::function<QJsonObject(int page, int i)> item) {
        return [page, item](const RecordedRequest &r) {
            const int number = r.query.queryItemValue(QStringLiteral("page")).toInt();
            QJsonArray items;
            for (int i = 0; number <= 50 && i < 20; ++i)
                items.append(item(number, i));
            return page(items);
        };
    };
    auto made = std::make_shared<int>(0);
    struct Case
    {
        const char *what;
        FakePeer::Handler listing;
        QString why;
    };
    const Case cases[] = {
        {"every page the first, while creations are made",
         [page, made](const RecordedRequest &) {
             if (++*made > 50)
                 return page({});
             QJsonArray items;
             for (int i = 0; i < 20; ++i)
                 items.append(listed(QStringLiteral("ph-%1").arg(*made - i), QStringLiteral("DSC.jpg"),
                                     kSent.addSecs(100 + *made - i)));
             return page(items);
         },
         QStringLiteral("Halaman daftar creation dari Lumora tidak lebih lama dari halaman sebelumnya")},
        {"pages in the wrong order",
         creations([](int number, int i) {
             return listed(QStringLiteral("p%1-%2").arg(number).arg(i), QStringLiteral("DSC.jpg"),
                           kSent.addSecs(100 + number * 20 - i));
         }),
         QStringLiteral("Halaman daftar creation dari Lumora tidak lebih lama dari halaman sebelumnya")},
        {"no creation times",
         creations([](int number, int i) {
             return without(listed(QStringLiteral("p%1-%2").arg(number).arg(i), QStringLiteral("DSC.jpg"), kSent),
                            QStringLiteral("created_at"));
         }),
         QStringLiteral("Lumora tidak mencantumkan waktu pembuatan creation")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lumora.api().clearRequests();
        const auto walked = walk(registration(), c.listing);
        const auto &look = walked.looks.first();
        ASSERT_FALSE(look.ok());
        EXPECT_EQ(look.error().errorDescription(), c.why + QStringLiteral(", jadi daftar creation tidak terbaca sampai habis"));
        EXPECT_EQ(lumora.api().count("GET", kList), 2);
    }
}

// A marketplace that answers every page with the first (or pages shorter than asked for): a
// repeated page leaves creations unseen, whatever its size, and the search cannot say "none";
// only where the list's own total shows that every creation was listed has it shown everything.
TEST_F(CreationSearchTest, AListThatDoesNotPageLeavesTheOutcomeUnknown)
{
    struct Case
    {
        const char *what;
        bool ignoresPage;
        int pageSize;
        bool hidesTotal;
        bool signsLinks;
        // Creations made after the registration's, and whether its own is listed.
        int newer;
        bool listed;
        enum { found, none, unknown } outcome;
    };
    const Case cases[] = {
        {"a list that pages", false, 0, false, false, 24, true, Case::found},
        {"full pages, every one the first", true, 0, false, false, 24, true, Case::unknown},
        {"full pages without a total", true, 0, true, false, 24, true, Case::unknown},
        {"full pages, every one the first, its links signed for each request", true, 0, true, true, 24, true,
         Case::unknown},
        {"pages of 10 short of the total", true, 10, false, false, 24, true, Case::unknown},
        {"pages of 10 without a total", true, 10, true, false, 24, true, Case::unknown},
        {"pages of 10 without a total, the lost one among them", true, 10, true, false, 9, true, Case::found},
        {"a short list, every page the first", true, 0, false, false, 4, false, Case::none},
        {"a full page, every one the first, whose total is what it lists", true, 0, false, false, 20, false, Case::none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeLumora peer;
        ASSERT_TRUE(peer.start());
        peer.uploads().listingIgnoresPage = c.ignoresPage;
        peer.uploads().listingPageSize = c.pageSize;
        peer.uploads().listingHidesTotal = c.hidesTotal;
        peer.uploads().listingSignsLinks = c.signsLinks;
        if (c.listed)
            peer.uploads().addListedPhoto(
                with(listed(QStringLiteral("ph-lost"), QStringLiteral("IMG_0001.jpg"), kSent.addSecs(1)), QStringLiteral("size"), 5000));
        for (int i = 0; i < c.newer; ++i)
            peer.uploads().addListedPhoto(listed(QStringLiteral("ph-o%1").arg(i), QStringLiteral("DSC_%1.jpg").arg(i),
                                                 kSent.addSecs(10 + i)));
        const LumoraUploadService service(peer.api().url(), QStringLiteral("https://www.lumora.example"));
        const auto found = run(RegisteredCreationSearch::find(service, registration(), peer.accessToken,
                                                               RecoveryGuard::forRegistration(registration(), {})))
                               .looks.first();
        // Every case is judged, also after one that went wrong.
        const auto outcome = !found.ok() ? Case::unknown : *found ? Case::found : Case::none;
        EXPECT_EQ(outcome, c.outcome) << (found.ok() ? std::string() : found.error().errorDescription().toStdString());
        if (outcome != c.outcome)
            continue;
        if (outcome == Case::found)
            EXPECT_EQ((*found)->photoID, QStringLiteral("ph-lost"));
        if (outcome == Case::unknown) {
            EXPECT_EQ(found.error().errorDescription(),
                      QStringLiteral("Lumora mengulang halaman yang sama, jadi daftar creation tidak terbaca sampai habis"));
            EXPECT_EQ(peer.api().count("GET", kList), 2);
        }
    }
}

// A retried or restarted upload of a file whose registration was left unsettled: the creation
// list decides, before anything is prepared, linked, stored or registered.
TEST_F(CreationSearchTest, AnUploadLooksForItsEarlierCreationFirst)
{
    // Listed: taken as the upload's result, nothing else is sent.
    QJsonObject earlier = with(listed(QStringLiteral("ph-earlier"), QStringLiteral("IMG_0001.jpg"), kSent.addSecs(1)),
                               QStringLiteral("creation_id"), QStringLiteral("cr-earlier"));
    lumora.uploads().addListedPhoto(with(earlier, QStringLiteral("size"), 5000));
    const auto adopted = run(service().upload(arguments(), [](double, QString) {}));
    ASSERT_TRUE(adopted.ok()) << adopted.error().errorDescription().toStdString();
    EXPECT_EQ(adopted->photoID, QStringLiteral("ph-earlier"));
    EXPECT_EQ(adopted->creationID, QStringLiteral("cr-earlier"));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(lumora.api().count("POST", kLink) + lumora.api().count("POST", kRegister), 0);

    // The list cannot be read: the file is not registered, and still may be on the Canopy.
    lumora.api().clearRequests();
    lumora.api().on("GET", kList, FakeReply::raw(500, "<html>down</html>", "text/html"));
    const auto unknown = run(service().upload(arguments(), [](double, QString) {}));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().errorDescription(),
              QStringLiteral("Pemeriksaan daftar creation di Lumora gagal (Lumora HTTP 500: GET /gs/v5/creations gagal). "
                             "Foto ini mungkin sudah masuk ke Canopy, jadi belum didaftarkan lagi."));
    EXPECT_EQ(lumora.api().count("GET", kList), 3);
    EXPECT_EQ(lumora.api().count("POST", kLink) + lumora.api().count("POST", kRegister), 0);
    EXPECT_EQ(events, QList<RegistrationEvent>{RegistrationEvent::undecided});
    events.clear();

    // Not listed (the one listed has another size), and Lumora has made another creation since:
    // the file is uploaded and registered, once.
    lumora.uploads().addListedPhoto(listed(QStringLiteral("ph-later"), QStringLiteral("DSC_1.jpg"), kSent.addSecs(60)));
    lumora.installDefaultRoutes();
    lumora.api().clearRequests();
    SentRegistration another = registration();
    another.size = 4999;
    LumoraUploadArguments a = arguments();
    a.unsettledRegistration = another;
    const auto uploaded = run(service().upload(a, [](double, QString) {}));
    ASSERT_TRUE(uploaded.ok()) << uploaded.error().errorDescription().toStdString();
    EXPECT_NE(uploaded->photoID, QStringLiteral("ph-earlier"));
    EXPECT_EQ(lumora.api().count("POST", kRegister), 1);
    EXPECT_EQ(events, (QList<RegistrationEvent>{RegistrationEvent::notFound, RegistrationEvent::sent}));
}

// A registration kept without Lumora's time (by an earlier version, or with the list unread
// before it left): a listed creation of its title may be its own or an older one, so the search
// says neither "found" nor "none", and the list is not read at all.
TEST_F(CreationSearchTest, ARegistrationKeptWithoutLumorasTimeLeavesTheOutcomeUnknown)
{
    lumora.uploads().addListedPhoto(listed(QStringLiteral("vc-1"), QStringLiteral("IMG_0001.jpg"), kSent.addSecs(1)));
    struct Case
    {
        const char *what;
        SentRegistration registration;
    };
    SentRegistration photo = registration();
    photo.lumoraTime.reset();
    const Case cases[] = {
        {"a video", SentRegistration{QJMediaKind::video, QStringLiteral("VID_03.mp4"), 9000, QString(), kSent}},
        {"a photo", photo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lumora.api().clearRequests();
        const auto walked = walk(c.registration);
        const auto &found = walked.looks.first();
        ASSERT_FALSE(found.ok()) << "took " << (*found ? (*found)->photoID.toStdString() : std::string("none"));
        const QString kind = c.registration.mediaKind == QJMediaKind::video ? QStringLiteral("video") : QStringLiteral("foto");
        EXPECT_EQ(found.error().errorDescription(),
                  QStringLiteral("Pendaftaran %1 ini tercatat tanpa waktu Lumora (oleh versi Trovara sebelumnya, atau "
                                 "Lumora tidak menyebutkannya), jadi creation-nya tidak dapat dibedakan dari %1 lain "
                                 "dengan judul yang sama")
                      .arg(kind));
        EXPECT_FALSE(walked.mayChange(0));
        EXPECT_EQ(lumora.api().count("GET", kList), 0);
    }
}

// A marketplace that lists new creations late answers the first looks without the earlier
// creation: the list is asked again after short pauses, within a minute, before the file is
// registered again; and it is registered again only where the list by then shows a creation made
// after the registration left, yet not its own.
TEST_F(CreationSearchTest, AListThatShowsCreationsLateIsAskedAgainBeforeTheFileIsRegisteredAgain)
{
    const QJsonObject earlier = with(
        with(listed(QStringLiteral("ph-late"), QStringLiteral("IMG_0001.jpg"), kSent.addSecs(1)),
             QStringLiteral("size"), 5000),
        QStringLiteral("creation_id"), QStringLiteral("cr-late"));
    const QJsonObject later = listed(QStringLiteral("ph-other"), QStringLiteral("DSC_1.jpg"), kSent.addSecs(30));
    const auto page = [](const QJsonArray &items) {
        return FakeReply::json(200, QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("items"), items}}}});
    };
    enum Outcome { adopted, registered, held };
    struct Case
    {
        const char *what;
        // Looks answered with an empty list, then what the list shows.
        int emptyLists;
        QJsonArray shown;
        Outcome outcome;
    };
    const Case cases[] = {
        {"listed at the third look", 2, {later, earlier}, adopted},
        {"never listed, a later creation is", 2, {later}, registered},
        {"nothing made since it left is ever listed", 1000, {}, held},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lumora.installDefaultRoutes();
        lumora.api().clearRequests();
        events.clear();
        clock.sleeps.clear();
        auto asked = std::make_shared<int>(0);
        lumora.api().onHandler("GET", kList, [asked, c, page](const RecordedRequest &r) {
            if (r.query.queryItemValue(QStringLiteral("page")) != QLatin1String("1"))
                return page({});
            return (*asked)++ < c.emptyLists ? page({}) : page(c.shown);
        });
        const auto result = run(service().upload(arguments(), [](double, QString) {}));
        std::chrono::milliseconds waited{0};
        for (const auto pause : std::as_const(clock.sleeps))
            waited += pause;
        EXPECT_LE(waited, std::chrono::minutes(1));
        int looks = 0;
        for (const RecordedRequest &r : lumora.api().requests("GET", kList))
            looks += r.query.queryItemValue(QStringLiteral("page")) == QLatin1String("1");
        EXPECT_EQ(looks, c.outcome == adopted ? 3 : 1 + int(LostReplySearch::kRechecks.size()));
        EXPECT_EQ(lumora.api().count("POST", kRegister), c.outcome == registered ? 1 : 0);
        if (c.outcome == held) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().errorDescription(),
                      QStringLiteral("Pemeriksaan daftar creation di Lumora gagal (Lumora belum mencantumkan creation apa "
                                     "pun yang dibuat setelah foto ini didaftarkan). Foto ini mungkin sudah masuk ke "
                                     "Canopy, jadi belum didaftarkan lagi."));
            EXPECT_EQ(events, QList<RegistrationEvent>{RegistrationEvent::undecided});
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
        EXPECT_EQ(result->photoID == QLatin1String("ph-late"), c.outcome == adopted);
        EXPECT_EQ(events.size(), c.outcome == adopted ? 0 : 2);
    }
}
