/*
 * Tests LumoraHiResDiscoveryService from the inside out: the readers that pick a value from
 * several candidates, the walk that finds items anywhere in a reply, and the paged listing against
 * a fake API. The first two work on literal JSON, without a server. The paging tests share a
 * fixture that serves pages of chosen sizes, so the item total and the request count show where
 * the listing stopped.
 */
#include "hires_fixture.h"

#include "core/hires/hi_res_original_matching.h"
#include "core/hires/lumora_hi_res_discovery_service.h"

using namespace trovara;
using S = LumoraHiResDiscoveryService;

namespace {

// Text that is not JSON gives an empty object, so a typing error in a literal shows up as missing
// items, not as a parse failure.
QJsonValue parse(const QByteArray &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// Indexes items by content ID. If an ID comes twice the later item replaces the earlier, so the
// size counts distinct IDs.
QHash<QString, HiResDiscoveryItem> itemsOf(const QByteArray &reply)
{
    QHash<QString, HiResDiscoveryItem> out;
    for (const HiResDiscoveryItem &item : S::itemsInReply(parse(reply)))
        out.insert(item.contentID, item);
    return out;
}

// Lets a candidate list be written in place; std::nullopt stands for a value that is not there.
JsonCandidates values(std::initializer_list<JsonCandidate> list)
{
    return JsonCandidates(list);
}

} // namespace

TEST(HiResDiscoveryReaders, FirstStringAndFirstIntSkipWhatDoesNotQualify)
{
    // The number and the blank text are passed over. The text that qualifies is returned with its
    // spaces, not trimmed.
    EXPECT_EQ(S::firstString(values({std::nullopt, QJsonValue(42), QJsonValue(QStringLiteral("  ")), QJsonValue(QStringLiteral(" A "))})),
              QStringLiteral(" A "));
    EXPECT_FALSE(S::firstString(values({QJsonValue(42)})));
    // Fractions are cut towards zero, so 12.9 gives 12 and -12.9 gives -12. Text must be a whole
    // number from end to end: a sign is fine, but a space, a decimal point or a unit disqualifies
    // it and the next candidate is tried. Twenty nines exceed a qint64 and give nothing instead of
    // a clamped value.
    const struct
    {
        JsonCandidates candidates;
        std::optional<qint64> expected;
    } ints[] = {
        {values({QJsonValue(QString()), QJsonValue(QStringLiteral("x")), QJsonValue(QStringLiteral("12"))}), 12},
        {values({QJsonValue(12.9)}), 12},
        {values({QJsonValue(-12.9)}), -12},
        {values({QJsonValue(QStringLiteral("+7"))}), 7},
        {values({QJsonValue(QStringLiteral(" 7"))}), std::nullopt},
        {values({QJsonValue(QStringLiteral("7.0"))}), std::nullopt},
        {values({QJsonValue(true)}), 1},
        {values({QJsonValue(QStringLiteral("2048 bytes")), QJsonValue(QStringLiteral("2048"))}), 2048},
        {values({QJsonValue(QStringLiteral("99999999999999999999"))}), std::nullopt},
    };
    for (const auto &c : ints)
        EXPECT_EQ(S::firstInt(c.candidates), c.expected);
}

TEST(HiResDiscoveryReaders, EventPriorityAndCoverRules)
{
    // For an ID key its presence is enough, even with null as the value.
    EXPECT_EQ(S::eventMetadataPriority(parse(R"({"treeId":null})").toObject()), 150);
    // A name key needs text: the number 5 leaves the object at 20, the same as an empty one.
    EXPECT_EQ(S::eventMetadataPriority(parse(R"({"tree_name":5})").toObject()), 20);
    EXPECT_EQ(S::eventMetadataPriority(parse(R"({"event_title":"x"})").toObject()), 120);
    EXPECT_EQ(S::eventMetadataPriority(parse(R"({"gallery_name":"x"})").toObject()), 90);
    EXPECT_EQ(S::eventMetadataPriority(parse(R"({"tagId":1})").toObject()), 60);
    EXPECT_EQ(S::eventMetadataPriority(QJsonObject()), 20);

    // Only the first non-blank text of a list is tested.
    const QJsonObject root = parse(R"({"tree_photo_url":"cover.jpg","cover_image_url":"https://a.example/c.jpg"})").toObject();
    EXPECT_FALSE(S::eventCoverURL(root, {}));
    const QJsonObject nested = parse(R"({"cover":{"url":"https://b.example/c.jpg"}})").toObject();
    // Once the root yields no cover, the further objects are tried. The absent one is skipped, and
    // the address is found one level down, under "cover".
    EXPECT_EQ(S::eventCoverURL(root, {std::nullopt, nested}), QStringLiteral("https://b.example/c.jpg"));
    EXPECT_FALSE(S::eventCoverURL(QJsonObject(), {parse(R"({"url":"HTTPS://b.example/c.jpg"})").toObject()}));
}

TEST(HiResDiscoveryReaders, MeaningfulEventNames)
{
    // Placeholders are found in any case and also inside longer text, as the "x canopy/event"
    // entry shows. A camera file name is no event name either.
    for (const char *placeholder : {"  ", "Canopy ID 123", "CANOPY ID 9", "x canopy/event belum dikenali", "Tidak Diketahui", "IMG_0001.JPG"})
        EXPECT_FALSE(HiResMonitorStore::isMeaningfulEventName(QString::fromUtf8(placeholder))) << placeholder;
    // A dot alone does not make a file name: "5.5K" has to pass.
    for (const char *name : {"Jakarta Marathon 2026", "Bali 5.5K Fun Run"})
        EXPECT_TRUE(HiResMonitorStore::isMeaningfulEventName(QString::fromUtf8(name))) << name;
}

TEST(HiResDiscoveryWalk, RecognisesItemsWhereverTheyStand)
{
    // Five entries give four items, since an "id" with nothing else to mark it as an item is not
    // enough. In the fourth entry content_id is a number, so it is skipped and "id" supplies the
    // key.
    const auto items = itemsOf(R"({"result":{"data":[
        {"content_id":"c-1","purchase_status":"resend",
         "content":{"file_name":"IMG_0001.JPG","width":"6000","height":4000,"size":"2048","url":"https://cdn/o1.jpg",
                    "metadata":{"exif":{"DateTimeOriginal":"2026:01:01 08:30:00","Make":"Canon","Model":"R6"}}},
         "canopy":{"id":"cn-1","name":"Canopy Name"},"event_name":"Event Name"},
        {"id":"c-2","title":"IMG_0002.JPG","thumbnail_url":"https://cdn/t2.jpg","tag":{"tag_name":"Tag Object"},"tag_name":"Own Tag"},
        {"id":"not-an-item"},
        {"content_id":42,"id":"c-3","name":"IMG_0003.JPG"},
        {"content_id":" c-4 ","file_name":"x.jpg","tree_photo_url":"cover.png"}
    ]}})");
    ASSERT_EQ(items.size(), 4);
    const HiResDiscoveryItem &first = items.value(QStringLiteral("c-1"));
    EXPECT_EQ(first.fileName, QStringLiteral("IMG_0001.JPG"));
    // Width and size come as text in this reply and must still be read as numbers.
    EXPECT_EQ(first.width, 6000);
    EXPECT_EQ(first.size, 2048);
    EXPECT_EQ(first.captureDate, QStringLiteral("2026:01:01 08:30:00"));
    EXPECT_EQ(first.cameraModel, QStringLiteral("R6"));
    EXPECT_EQ(first.purchaseStatus, QStringLiteral("resend"));
    // The item has no thumbnail address of its own, so the address of its content serves instead.
    EXPECT_EQ(first.thumbnailURL, QStringLiteral("https://cdn/o1.jpg"));
    // An explicit Canopy object outranks the item's own event keys.
    EXPECT_EQ(first.treeEventName, QStringLiteral("Canopy Name"));
    EXPECT_EQ(first.treeEventID, QStringLiteral("cn-1"));
    // The item's own tag name (60) outranks the tag object (55).
    EXPECT_EQ(items.value(QStringLiteral("c-2")).treeEventName, QStringLiteral("Own Tag"));
    EXPECT_TRUE(items.contains(QStringLiteral("c-3")));
    // Content IDs keep their spaces; a cover without a web scheme is no cover.
    EXPECT_TRUE(items.contains(QStringLiteral(" c-4 ")));
    EXPECT_FALSE(items.value(QStringLiteral(" c-4 ")).treeEventCoverURL);
}

TEST(HiResDiscoveryWalk, SubObjectsWinAndEventMembersAreNeverWalked)
{
    auto items = itemsOf(R"([{"content_id":"c-1","file_name":"outer.jpg","content":{"content_id":"c-1","file_name":"inner.jpg"}},
                              {"content_id":"c-2","content":{"id":"c-3","file_name":"sub.jpg"}},
                              {"event_list":[{"content_id":"c-9","file_name":"hidden.jpg"}]}])");
    // The same ID stands on the outer object and on its content; the inner file name must be the
    // one kept.
    EXPECT_EQ(items.value(QStringLiteral("c-1")).fileName, QStringLiteral("inner.jpg"));
    // An item whose content has another ID counts as two: c-2 for the outer object and c-3 for the
    // content.
    EXPECT_TRUE(items.contains(QStringLiteral("c-2")));
    EXPECT_TRUE(items.contains(QStringLiteral("c-3")));
    // The entry under event_list is a complete item, so only the key above it can keep it out.
    EXPECT_FALSE(items.contains(QStringLiteral("c-9")));
}

TEST(HiResDiscoveryWalk, ADeepReplyIsWalkedOnlyToTheBound)
{
    // Qt's parser accepts 200 levels, so the empty result comes from the bound of the walk and not
    // from a failed parse. The two depths, 200 and 10, only bracket the bound; they do not fix its
    // exact value.
    QByteArray deep = R"({"content_id":"top","file_name":"a.jpg"})";
    for (int i = 0; i < 200; ++i)
        deep = "{\"next\":" + deep + "}";
    EXPECT_TRUE(S::itemsInReply(parse(deep)).isEmpty());
    QByteArray shallow = R"({"content_id":"top","file_name":"a.jpg"})";
    for (int i = 0; i < 10; ++i)
        shallow = "{\"next\":" + shallow + "}";
    EXPECT_EQ(S::itemsInReply(parse(shallow)).size(), 1);
}

TEST(HiResDiscoveryWalk, ShapeOfAReplyWithoutItems)
{
    // The shape names keys and counts but no values. For text that is not JSON it gives just the
    // length: "<html>" has 6 bytes.
    EXPECT_EQ(S::jsonShape("[]"), QStringLiteral("array[count=0,first=empty]"));
    EXPECT_EQ(S::jsonShape(R"({"result":{"data":[]}})"),
              QStringLiteral("object{keys=result; result=object{keys=data; data=array[count=0,first=empty]}}"));
    EXPECT_EQ(S::jsonShape("<html>"), QStringLiteral("non-JSON, bytes=6"));
}

class HiResDiscoveryPages : public test::HiResStoreTest
{
protected:
    // Page n holds `sizes[n-1]` items named p<n>-<i>.
    void servePages(const QList<int> &sizes, QHash<int, QString> repeated = {})
    {
        // The handler runs after servePages has returned, so it captures both arguments by copy.
        lumora.api().onHandler("GET", QStringLiteral("/gs/v5/creations"), [sizes, repeated](const test::RecordedRequest &r) {
            const int page = r.query.queryItemValue(QStringLiteral("page")).toInt();
            QJsonArray items;
            // A page past the end of the list gets size 0 from value() and is served empty. The
            // file name carries the page number, so a test can tell which copy of a repeated item
            // was kept.
            for (int i = 0; i < sizes.value(page - 1); ++i)
                items.append(QJsonObject{{QStringLiteral("content_id"), QStringLiteral("p%1-%2").arg(page).arg(i)},
                                         {QStringLiteral("file_name"), QStringLiteral("page%1.jpg").arg(page)}});
            // The repeated ID comes on top of the page's own items, so that page holds one more
            // entry than its size says.
            if (repeated.contains(page))
                items.append(QJsonObject{{QStringLiteral("content_id"), repeated.value(page)},
                                         {QStringLiteral("file_name"), QStringLiteral("page%1.jpg").arg(page)}});
            return test::FakeReply::json(200, QJsonObject{{QStringLiteral("data"), items}});
        });
    }

    Result<QList<HiResDiscoveryItem>, HiResUploadError> discover()
    {
        return test::run(S().discover(lumora.accessToken));
    }
};

TEST_F(HiResDiscoveryPages, ReadsFullPagesUpToTwentyAndSendsTheListingQuery)
{
    // 25 full pages are on offer and 20 are read, so 20 x 100 = 2000 items come back.
    servePages(QList<int>(25, 100));
    const auto all = discover();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 2000);
    const auto requests = lumora.api().requests("GET", QStringLiteral("/gs/v5/creations"));
    ASSERT_EQ(requests.size(), 20);
    EXPECT_EQ(requests.first().rawQuery, QStringLiteral("page=1&limit=100&filter=resend&sort_by=title&sort_dir=desc"));
    EXPECT_EQ(requests.first().header("Authorization"), "Bearer " + lumora.accessToken.toUtf8());
    EXPECT_EQ(requests.first().header("Accept"), "application/json, text/plain, */*");

    // A short page ends the listing, also when duplicates made it short; a later page wins.
    lumora.api().clearRequests();
    // Page one sends 99 items and a second p1-5: 100 entries but 99 distinct ones. That counts as
    // short, so the two full pages behind it are not requested.
    servePages({99, 100, 100}, {{1, QStringLiteral("p1-5")}});
    EXPECT_EQ(discover()->size(), 99);
    EXPECT_EQ(lumora.api().count("GET", QStringLiteral("/gs/v5/creations")), 1);
    lumora.api().clearRequests();
    // Page one is full, so page two is read. It adds five new items and repeats p1-3, which makes
    // 105 and not 106.
    servePages({100, 5}, {{2, QStringLiteral("p1-3")}});
    const auto merged = discover();
    EXPECT_EQ(merged->size(), 105);
    for (const HiResDiscoveryItem &item : *merged) {
        if (item.contentID == QLatin1String("p1-3")) {
            EXPECT_EQ(item.fileName, QStringLiteral("page2.jpg"));
        }
    }
}

TEST_F(HiResDiscoveryPages, FailuresOfAnyPageFailTheWholeListing)
{
    // The replies are used in order: the first listing takes the array, the second meets the 502.
    lumora.api().onSequence("GET", QStringLiteral("/gs/v5/creations"),
                            {test::FakeReply::json(200, QJsonArray{QJsonObject{{QStringLiteral("content_id"), QStringLiteral("x")}}}),
                             test::FakeReply::raw(502, QByteArray(), "text/plain")});
    // One item on page one ends the listing: nothing fails.
    EXPECT_TRUE(discover());
    const auto failed = discover();
    ASSERT_FALSE(failed);
    // The 502 has an empty body, so a fixed text stands in for the server's detail.
    EXPECT_EQ(failed.error().errorDescription(), QStringLiteral("Lumora HTTP 502: Tidak ada detail dari server."));

    lumora.api().on("GET", QStringLiteral("/gs/v5/creations"), test::FakeReply::raw(200, "<html>not json</html>", "text/html"));
    // A 200 reply that is not JSON counts as a listing without items, not as an error.
    EXPECT_TRUE(discover()->isEmpty());
    lumora.api().on("GET", QStringLiteral("/gs/v5/creations"), test::FakeReply::drop());
    const auto dropped = discover();
    ASSERT_FALSE(dropped);
    // A dropped connection brings no HTTP status, so it must be reported as a transport failure.
    EXPECT_EQ(dropped.error().kind, HiResUploadError::Kind::transport);
}
