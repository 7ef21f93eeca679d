/*
 * Checks the event recap in two halves: a ledger of delivery records kept on disk per owner, and
 * the functions that turn such records into labelled, counted rows. The ledger tests share one
 * fixture that empties the large data store and sets a manual clock, because merging and loading
 * read the time and the files behind the caller's back. The recap functions get the current time
 * as an argument and are tested on records built in memory. Both halves rely on the same notion of
 * a placeholder name, which yields to a proper event name but never replaces one.
 */
#include "file_size_limit.h"
#include "manual_clock.h"
#include "test_util.h"

#include "core/common/json_util.h"
#include "core/common/storage_notices.h"
#include "core/hires/hi_res_event_recap.h"
#include "core/hires/hi_res_event_recap_ledger_store.h"
#include "core/session/trovara_large_data_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace trovara::test {
namespace {

using Status = HiResRequest::Status;
using Record = HiResEventRecapLedgerRecord;
namespace Ledger = HiResEventRecapLedgerStore;
namespace Recap = HiResEventRecapAggregation;

// Noon leaves hours on either side, so offsets of a few minutes stay within the same local day.
// The system time zone matters because the period cutoffs are local midnights.
const QDateTime kNow(QDate(2026, 3, 15), QTime(12, 0), QTimeZone::systemTimeZone());

HiResRequest request(const QString &contentID, Status status, const QDateTime &requestedAt,
                     std::optional<QString> eventName = std::nullopt, std::optional<QString> eventID = std::nullopt)
{
    HiResRequest r;
    r.contentID = contentID;
    r.status = status;
    r.requestedAt = requestedAt;
    r.treeEventName = std::move(eventName);
    r.treeEventID = std::move(eventID);
    return r;
}

// The request time is also used as the update time. Tests in which the order or the change of
// updates counts overwrite updatedAt afterwards.
Record record(const QString &contentID, Status status, const QDateTime &requestedAt,
              std::optional<QString> eventName = std::nullopt, std::optional<QString> eventID = std::nullopt,
              std::optional<QDateTime> completedAt = std::nullopt)
{
    return Record{contentID, std::nullopt, std::move(eventName), std::move(eventID), std::nullopt,
                  requestedAt, completedAt, status, requestedAt};
}

// Writes the records straight to the owner's key without going through merge, so a test can start
// from a state that merging would reorder, restamp or cut.
void store(const QString &owner, const QList<Record> &records)
{
    QJsonArray array;
    for (const Record &r : records)
        array.append(r.toJson());
    TrovaraLargeDataStore::set(json::compact(array), Ledger::storageKey(owner));
}

// Lists the copies set aside next to the ledger file: its own name followed by ".unreadable-" and
// a suffix. The entries are bare file names, so a caller has to join them with the directory
// before opening one.
QStringList unreadableCopies(const QString &owner)
{
    const QFileInfo file(TrovaraLargeDataStore::filePath(Ledger::storageKey(owner)));
    return file.dir().entryList({file.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
}

// Gives each ledger test an empty store and a known time. Most of the tests use the same owner, so
// records left by one would otherwise turn up in the next.
class RecapLedger : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.set(kNow);
        QDir(TrovaraLargeDataStore::directory()).removeRecursively();
    }
    // Merge and load take no time argument; pruning and update stamps follow this clock.
    ManualClock clock;
};

TEST_F(RecapLedger, DefaultAndEmptyOwnersHaveNoLedgerAndWriteNothing)
{
    // Both owners stand for nobody in particular, so merge returns an empty list even though it
    // was given a valid request, and saving hidden keys reports failure instead of dropping them
    // silently.
    for (const QString& owner : {QStringLiteral("default"), QString()}) {
        EXPECT_TRUE(Ledger::merge(owner, {request(QStringLiteral("c1"), Status::completed, kNow)}).isEmpty());
        EXPECT_TRUE(Ledger::load(owner).isEmpty());
        EXPECT_TRUE(Ledger::loadHiddenRecapKeys(owner).isEmpty());
        EXPECT_FALSE(Ledger::saveHiddenRecapKeys(owner, {QStringLiteral("id:1")}));
    }
    EXPECT_FALSE(QFileInfo::exists(TrovaraLargeDataStore::filePath(Ledger::storageKey(QStringLiteral("default")))));
}

TEST_F(RecapLedger, OwnersDifferingInCaseAndBlanksShareOneLedger)
{
    // The owner is trimmed and lowercased before it becomes a storage key, so "  Acc-7 " and
    // "acc-7" meet in one file. The content ID is only seen to be trimmed here: " c1 " is stored
    // as "c1".
    Ledger::merge(QStringLiteral("  Acc-7 "), {request(QStringLiteral(" c1 "), Status::waiting, kNow)});
    const auto records = Ledger::load(QStringLiteral("acc-7"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].contentID, QStringLiteral("c1"));
}

TEST_F(RecapLedger, LoadDropsFinishedRecordsOlderThanAMonthButKeepsPendingOnes)
{
    const QString owner = QStringLiteral("acc");
    // For a finished record the completion time decides, not the request time: "old-done" ended 40
    // days ago and goes, while "late-done" was requested 45 days ago but ended yesterday and
    // stays. "old-wait" is pending, so its 90 days do not count. A blank content ID is dropped
    // even when the record is new and pending.
    store(owner, {record(QStringLiteral("old-done"), Status::completed, kNow.addDays(-45), {}, {}, kNow.addDays(-40)),
                  record(QStringLiteral("old-wait"), Status::waiting, kNow.addDays(-90)),
                  record(QStringLiteral("late-done"), Status::completed, kNow.addDays(-45), {}, {}, kNow.addDays(-1)),
                  record(QStringLiteral("   "), Status::waiting, kNow)});
    const auto kept = Ledger::load(owner);
    QStringList ids;
    for (const Record &r : kept)
        ids << r.contentID;
    // Compares the order too: the survivors stay as they were stored, although "old-wait" has the
    // older update time.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("old-wait"), QStringLiteral("late-done")}));
    // The pruned list was written back.
    const auto stored = json::parse(*TrovaraLargeDataStore::data(Ledger::storageKey(owner)));
    EXPECT_EQ(stored->toArray().size(), 2);
}

TEST_F(RecapLedger, MergeUpdatesStoredRecordsFieldByField)
{
    const QString owner = QStringLiteral("acc");
    // Lies three days before the clock, so a time that was kept can be told from one that was
    // stamped by the merge.
    const QDateTime earlier = kNow.addDays(-3);
    // "Canopy ID 77" counts as a placeholder name although the record has an identifier, which
    // lets one merge show the name being replaced and the identifier being kept.
    Record stored = record(QStringLiteral("c1"), Status::waiting, earlier, QStringLiteral("Canopy ID 77"), QStringLiteral("E77"));
    stored.updatedAt = earlier;
    Record done = record(QStringLiteral("c2"), Status::completed, earlier, QStringLiteral("Jakarta Run"), {}, earlier);
    done.updatedAt = earlier;
    Record same = record(QStringLiteral("c3"), Status::waiting, earlier, QStringLiteral("Bali Marathon"));
    same.updatedAt = earlier;
    store(owner, {stored, done, same});
    clock.set(kNow);

    HiResRequest named = request(QStringLiteral("c1"), Status::completed, kNow, QStringLiteral("Bandung Ride"), QStringLiteral("e99"));
    named.fileName = QStringLiteral("IMG_1.jpg");
    // Despite the variable's name, this request was made a day before the stored one. It tries to
    // undo three things at once: the completed status, the proper name and the request time.
    HiResRequest failedLater = request(QStringLiteral("c2"), Status::failed, earlier.addDays(-1), QStringLiteral("12345"));
    // Repeats the stored values exactly. Merging must compare before it stamps, or every pass over
    // unchanged requests would make the record look freshly updated.
    HiResRequest unchanged = request(QStringLiteral("c3"), Status::waiting, earlier, QStringLiteral("Bali Marathon"));
    const auto result = Ledger::merge(owner, {named, failedLater, unchanged});
    QHash<QString, Record> byID;
    for (const Record &r : result)
        byID.insert(r.contentID, r);

    // A placeholder name gives way; the stored identifier stays; completion takes the request time.
    EXPECT_EQ(byID[QStringLiteral("c1")].treeEventName, QStringLiteral("Bandung Ride"));
    EXPECT_EQ(byID[QStringLiteral("c1")].treeEventID, QStringLiteral("E77"));
    EXPECT_EQ(byID[QStringLiteral("c1")].fileName, QStringLiteral("IMG_1.jpg"));
    EXPECT_EQ(byID[QStringLiteral("c1")].status, Status::completed);
    EXPECT_EQ(byID[QStringLiteral("c1")].completedAt, kNow);
    // The smaller of the two request times wins: three days ago against now keeps the stored one
    // here, while for "c2" four days ago against three takes the incoming one.
    EXPECT_EQ(byID[QStringLiteral("c1")].requestedAt, earlier);
    EXPECT_EQ(byID[QStringLiteral("c1")].updatedAt, kNow);
    // A completed record keeps its status and time; a placeholder never replaces a name; the
    // earlier request time is taken.
    EXPECT_EQ(byID[QStringLiteral("c2")].status, Status::completed);
    EXPECT_EQ(byID[QStringLiteral("c2")].completedAt, earlier);
    EXPECT_EQ(byID[QStringLiteral("c2")].treeEventName, QStringLiteral("Jakarta Run"));
    EXPECT_EQ(byID[QStringLiteral("c2")].requestedAt, earlier.addDays(-1));
    // Nothing changed: the update time stays.
    EXPECT_EQ(byID[QStringLiteral("c3")].updatedAt, earlier);
    // What merge returns is what it saved, in the same order. Nothing is pruned on the way back
    // because the finished records are at most three days old.
    EXPECT_EQ(Ledger::load(owner), result);
}

TEST_F(RecapLedger, MergeOrdersGivenContentFirstAndKeepsTenThousand)
{
    const QString owner = QStringLiteral("acc");
    QList<Record> many;
    // Fills the ledger exactly to its limit, with update times one second apart. "old-0" is the
    // newest and the highest number the oldest, so the expected order is unambiguous.
    for (int i = 0; i < Ledger::maximumRecords; ++i) {
        Record r = record(QStringLiteral("old-%1").arg(i), Status::waiting, kNow.addDays(-2));
        r.updatedAt = kNow.addSecs(-i);
        many.append(r);
    }
    store(owner, many);
    // The new request is eight days older than the stored ones, so its first place cannot come
    // from its request time; it is there because it was handed to this merge.
    const auto result = Ledger::merge(owner, {request(QStringLiteral("fresh"), Status::waiting, kNow.addDays(-10))});
    // One record more than the limit goes in. With N as the limit, the stored names run up to N -
    // 1; that last one is cut and N - 2 becomes the final entry.
    ASSERT_EQ(result.size(), Ledger::maximumRecords);
    EXPECT_EQ(result.first().contentID, QStringLiteral("fresh"));
    EXPECT_EQ(result[1].contentID, QStringLiteral("old-0"));
    // The oldest update fell off the end.
    EXPECT_EQ(result.last().contentID, QStringLiteral("old-%1").arg(Ledger::maximumRecords - 2));
}

TEST_F(RecapLedger, UnreadableRecordsAreSkippedAndTheFileIsCopiedAsideBeforeItIsWritten)
{
    const QString owner = QStringLiteral("acc");
    const QString key = Ledger::storageKey(owner);
    // One readable record between two kinds of damage: an object whose status is unknown and an
    // element that is no object at all. Each must be skipped by itself without costing the good
    // one.
    QJsonArray array{record(QStringLiteral("good"), Status::waiting, kNow).toJson(),
                     QJsonObject{{QStringLiteral("contentID"), QStringLiteral("bad")}, {QStringLiteral("status"), QStringLiteral("lost")}},
                     42};
    const QByteArray damaged = json::compact(array);
    TrovaraLargeDataStore::set(damaged, key);

    const auto loaded = Ledger::load(owner);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].contentID, QStringLiteral("good"));
    EXPECT_EQ(*TrovaraLargeDataStore::data(key), damaged) << "loading alone never rewrites an unreadable file";
    EXPECT_TRUE(unreadableCopies(owner).isEmpty());

    // Saving the merged list overwrites the file with readable records only, so the two damaged
    // elements would be lost unless the old bytes were copied first.
    Ledger::merge(owner, {request(QStringLiteral("next"), Status::waiting, kNow)});
    const QStringList copies = unreadableCopies(owner);
    ASSERT_EQ(copies.size(), 1);
    QFile copy(QFileInfo(TrovaraLargeDataStore::filePath(key)).dir().filePath(copies[0]));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The copy has to match byte for byte; writing the parsed content out again would already have
    // lost the damaged parts.
    EXPECT_EQ(copy.readAll(), damaged);
    // The readable record was carried over into the new file, which now holds "good" and "next".
    EXPECT_EQ(Ledger::load(owner).size(), 2);

    // Not JSON at all: nothing is read, and the bytes survive the next write too.
    TrovaraLargeDataStore::set("not json", key);
    // A file that cannot be parsed loads as an empty ledger, not as an error, so the following
    // merge starts from nothing.
    EXPECT_TRUE(Ledger::load(owner).isEmpty());
    Ledger::merge(owner, {request(QStringLiteral("again"), Status::waiting, kNow)});
    // The earlier copy is still there, so a second copy for the same owner must get a name of its
    // own instead of replacing the first.
    EXPECT_EQ(unreadableCopies(owner).size(), 2);
}

TEST_F(RecapLedger, HiddenKeysAreStoredSorted)
{
    const QString owner = QStringLiteral("acc");
    // A QSet has no fixed order, so without sorting the same keys could produce different bytes
    // from one run to the next. Comparing the exact text below depends on it.
    ASSERT_TRUE(Ledger::saveHiddenRecapKeys(owner, {QStringLiteral("name:b"), QStringLiteral("id:a"), QStringLiteral("unknown")}));
    EXPECT_EQ(*TrovaraLargeDataStore::data(Ledger::hiddenStorageKey(owner)), QByteArray(R"(["id:a","name:b","unknown"])"));
    EXPECT_EQ(Ledger::loadHiddenRecapKeys(QStringLiteral(" ACC ")).size(), 3);
    // Valid JSON of the wrong shape: an object where an array is expected reads as no hidden keys.
    TrovaraLargeDataStore::set("{}", Ledger::hiddenStorageKey(owner));
    EXPECT_TRUE(Ledger::loadHiddenRecapKeys(owner).isEmpty());
}

// A name is either a placeholder, and then has no normalised form, or a proper name that can serve
// as a grouping key. Both functions are run on the same inputs so that they cannot drift apart.
TEST(RecapNames, PlaceholdersAndNormalisedNames)
{
    struct Case
    {
        std::optional<QString> name;
        bool placeholder;
        std::optional<QString> normalized;
    };
    // Placeholders are missing or blank names, "Canopy ID" with a number, the fixed labels for an
    // unknown event in whatever case, digits alone after trimming, and media file names. "Run 5.0
    // km" shows that a dot and digits alone do not make a file name. Normalising trims, joins runs
    // of blanks including the no-break space, lowercases and strips accents: "BALI  Fun Rún"
    // becomes "bali fun run".
    const QList<Case> cases = {
        {std::nullopt, true, std::nullopt},
        {QStringLiteral("   "), true, std::nullopt},
        {QStringLiteral("Canopy ID 1234"), true, std::nullopt},
        {QStringLiteral("canopy/event belum dikenali"), true, std::nullopt},
        {QStringLiteral("Tanpa Event"), true, std::nullopt},
        {QStringLiteral("  20240101 "), true, std::nullopt},
        {QStringLiteral("DSC_0001.JPG"), true, std::nullopt},
        {QStringLiteral("clip.mov"), true, std::nullopt},
        {QStringLiteral("  Jakarta\u00A0 Marathon   2026 "), false, QStringLiteral("jakarta marathon 2026")},
        {QStringLiteral("BALI  Fun Rún"), false, QStringLiteral("bali fun run")},
        {QStringLiteral("Run 5.0 km"), false, QStringLiteral("run 5.0 km")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Ledger::isPlaceholder(c.name), c.placeholder) << c.name.value_or(QStringLiteral("<none>")).toStdString();
        HiResRequest r;
        r.treeEventName = c.name;
        EXPECT_EQ(Recap::normalizedLumoraEventName(r), c.normalized) << c.name.value_or(QStringLiteral("<none>")).toStdString();
    }
    // Folding makes accents, case and repeated blanks irrelevant, so two spellings of an event
    // compare equal.
    EXPECT_EQ(Recap::foldedName(QStringLiteral("Bàli Fun")), Recap::foldedName(QStringLiteral("bali  FUN")));
}

// Blank fields count as missing, so "  " as the remote identifier falls through to the email, and
// a blank email falls through to "default". That last key is the one under which the ledger keeps
// nothing, so an account without either has no stored recap.
TEST(RecapOwner, RemoteIdentifierElseEmailElseDefault)
{
    LumoraAccount account;
    EXPECT_EQ(Recap::ownerKey(std::nullopt), QStringLiteral("default"));
    account.remoteID = QStringLiteral("  ACC-9 ");
    account.email = QStringLiteral("Foto@Example.com");
    EXPECT_EQ(Recap::ownerKey(account), QStringLiteral("acc-9"));
    account.remoteID = QStringLiteral("  ");
    EXPECT_EQ(Recap::ownerKey(account), QStringLiteral("foto@example.com"));
    account.email = QStringLiteral(" ");
    EXPECT_EQ(Recap::ownerKey(account), QStringLiteral("default"));
}

// The key decides which row a request belongs to and the label only what the row is called. An
// identifier gives an "id:" key in lowercase, otherwise a proper name gives a "name:" key, and
// with neither the request goes to the shared "unknown" row.
TEST(RecapIdentity, KeysAndLabels)
{
    Canopy last;
    last.id = QStringLiteral("e-last");
    last.name = QStringLiteral("Last Chosen");
    // Known names per event identifier, lowercased and normalised. "e-one" has a single name,
    // which can safely stand in for a missing one; "e-two" has two, so neither is chosen.
    const QHash<QString, QSet<QString>> names = {{QStringLiteral("e-one"), {QStringLiteral("solo run")}},
                                                 {QStringLiteral("e-two"), {QStringLiteral("a"), QStringLiteral("b")}}};
    // Leads from the normalised name back to its written form, so the label reads "Solo Run" and
    // not "solo run".
    const QHash<QString, QString> display = {{QStringLiteral("solo run"), QStringLiteral("Solo Run")}};
    struct Case
    {
        std::optional<QString> name;
        std::optional<QString> id;
        QString key;
        QString label;
    };
    // The labels come in turn from the request's own name, the last chosen canopy, the only known
    // name, the identifier and the fixed text. "E-Two" keeps its capitals in the label although
    // its key is lowercase.
    const QList<Case> cases = {
        {QStringLiteral(" Jakarta Run "), QStringLiteral("  E-ABC "), QStringLiteral("id:e-abc"), QStringLiteral("Jakarta Run")},
        {std::nullopt, QStringLiteral("E-LAST"), QStringLiteral("id:e-last"), QStringLiteral("Last Chosen")},
        {QStringLiteral("IMG_1.jpg"), QStringLiteral("e-one"), QStringLiteral("id:e-one"), QStringLiteral("Solo Run")},
        {std::nullopt, QStringLiteral("E-Two"), QStringLiteral("id:e-two"), QStringLiteral("Canopy ID E-Two")},
        {QStringLiteral("Bali Fun"), std::nullopt, QStringLiteral("name:bali fun"), QStringLiteral("Bali Fun")},
        {QStringLiteral("123"), QStringLiteral(" "), QStringLiteral("unknown"), QStringLiteral("Canopy/Event belum dikenali")},
    };
    for (const Case &c : cases) {
        HiResRequest r;
        r.treeEventName = c.name;
        r.treeEventID = c.id;
        const HiResEventIdentity identity = Recap::lumoraEventIdentity(r, names, display, last);
        EXPECT_EQ(identity.key, c.key);
        EXPECT_EQ(identity.label, c.label);
    }
}

// Seven days include today, so from 15 March the cutoff is midnight on 9 March, six days back. The
// month is different: it goes back to the same time of day, noon on 15 February, not to midnight.
TEST(RecapPeriods, CutoffsFollowTheLocalCalendar)
{
    EXPECT_EQ(Recap::cutoffDate(HiResRecapPeriod::today, kNow), QDateTime(QDate(2026, 3, 15), QTime(0, 0), QTimeZone::systemTimeZone()));
    EXPECT_EQ(Recap::cutoffDate(HiResRecapPeriod::sevenDays, kNow), QDateTime(QDate(2026, 3, 9), QTime(0, 0), QTimeZone::systemTimeZone()));
    EXPECT_EQ(Recap::cutoffDate(HiResRecapPeriod::oneMonth, kNow), kNow.addMonths(-1));
}

class RecapRows : public ::testing::Test
{
protected:
    QList<HiResEventRecap> rows(const QList<Record> &records, HiResRecapPeriod period, const QSet<QString> &hidden = {},
                                const std::optional<Canopy> &last = std::nullopt)
    {
        return Recap::eventRecaps(records, period, kNow, hidden, last);
    }
    // Flattens each row to "id=name#count", so that one list comparison covers identity, label,
    // count and order together.
    static QStringList summary(const QList<HiResEventRecap> &rows)
    {
        QStringList out;
        for (const HiResEventRecap &row : rows)
            out << row.id + QLatin1Char('=') + row.eventName + QLatin1Char('#') + QString::number(row.completedCount);
        return out;
    }
};

TEST_F(RecapRows, PeriodsCountDeliveriesOncePerContent)
{
    const QString run = QStringLiteral("Jakarta Run");
    // 00:05 on 9 March is five minutes inside the seven-day period, and 23:59 on 8 March just
    // outside it. A plain 168 hours back from noon would start at noon on 8 March and wrongly let
    // the second one in.
    const QDateTime sixDaysEarly = QDateTime(kNow.date().addDays(-6), QTime(0, 5), kNow.timeZone());
    const QDateTime sevenDaysLate = QDateTime(kNow.date().addDays(-7), QTime(23, 59), kNow.timeZone());
    // Content "a" appears twice and must count once. It was requested 40 days ago but completed a
    // minute ago, so deliveries are dated by their completion. "E1" and "e1" must end in the same
    // row.
    const QList<Record> records = {
        record(QStringLiteral("a"), Status::completed, kNow.addDays(-40), run, QStringLiteral("E1"), kNow.addSecs(-60)),
        record(QStringLiteral("a"), Status::completed, kNow.addDays(-40), run, QStringLiteral("E1"), kNow.addSecs(-30)),
        record(QStringLiteral("f"), Status::failed, kNow.addDays(-1), QStringLiteral("Bali Fun")),
        record(QStringLiteral("b"), Status::completed, sixDaysEarly, run, QStringLiteral("e1"), sixDaysEarly),
        record(QStringLiteral("c"), Status::completed, sevenDaysLate, run, QStringLiteral("E1"), sevenDaysLate),
    };
    // Only "a" was completed today, and the failed request from yesterday is outside the period.
    // Seven days add "b" and show the failed one as a row with a count of zero; a month adds "c"
    // and makes three.
    EXPECT_EQ(summary(rows(records, HiResRecapPeriod::today)), QStringList{QStringLiteral("id:e1=Jakarta Run#1")});
    EXPECT_EQ(summary(rows(records, HiResRecapPeriod::sevenDays)),
              (QStringList{QStringLiteral("id:e1=Jakarta Run#2"), QStringLiteral("name:bali fun=Bali Fun#0")}));
    EXPECT_EQ(summary(rows(records, HiResRecapPeriod::oneMonth)).first(), QStringLiteral("id:e1=Jakarta Run#3"));
    // Hiding takes out the whole row by its key and leaves the other one.
    EXPECT_TRUE(rows(records, HiResRecapPeriod::sevenDays, {QStringLiteral("id:e1")}).size() == 1);
}

TEST_F(RecapRows, RowsOrderByCountThenActivityThenName)
{
    QList<Record> records;
    // The index makes each content ID distinct, as in "Zeta0" and "Zeta1"; deliveries of the same
    // content would collapse into one. All completion times are equal, so only count and name can
    // decide the order.
    const auto deliver = [&](const QString &event, int count) {
        for (int i = 0; i < count; ++i)
            records << record(event + QString::number(i), Status::completed, kNow.addSecs(-600), event, std::nullopt, kNow.addSecs(-60));
    };
    deliver(QStringLiteral("Zeta"), 2);
    deliver(QStringLiteral("bravo"), 5);
    deliver(QStringLiteral("Alpha"), 5);
    // The two events with five deliveries tie on activity as well, so the name puts Alpha before
    // bravo. Zeta was added first and still comes last with two.
    EXPECT_EQ(summary(rows(records, HiResRecapPeriod::today)),
              (QStringList{QStringLiteral("name:alpha=Alpha#5"), QStringLiteral("name:bravo=bravo#5"), QStringLiteral("name:zeta=Zeta#2")}));
}

TEST_F(RecapRows, PlaceholderLabelsGiveWayToTheFirstProperName)
{
    Canopy last;
    last.id = QStringLiteral("E5");
    last.name = QStringLiteral("Chosen Canopy");
    last.coverURL = QStringLiteral("https://cdn.example/cover.jpg");
    // "a" opens the E9 row without a name, then "b" and "c" offer different ones. "c" is the more
    // recent, yet the name from "b" stays, because a proper label is not replaced again.
    const QList<Record> records = {
        record(QStringLiteral("a"), Status::completed, kNow.addSecs(-300), std::nullopt, QStringLiteral("E9"), kNow.addSecs(-300)),
        record(QStringLiteral("b"), Status::waiting, kNow.addSecs(-200), QStringLiteral("Surabaya Night Run"), QStringLiteral("e9")),
        record(QStringLiteral("c"), Status::waiting, kNow.addSecs(-100), QStringLiteral("Other Name"), QStringLiteral("E9")),
        record(QStringLiteral("d"), Status::waiting, kNow.addSecs(-100), std::nullopt, QStringLiteral("e5")),
        record(QStringLiteral("e"), Status::waiting, kNow.addSecs(-100), QStringLiteral("IMG_2.jpg")),
    };
    const auto result = rows(records, HiResRecapPeriod::today, {}, last);
    QHash<QString, HiResEventRecap> byID;
    for (const HiResEventRecap &row : result)
        byID.insert(row.id, row);
    // Two names are known for E9, so its first row starts as "Canopy ID E9" and takes the first proper name.
    EXPECT_EQ(byID[QStringLiteral("id:e9")].eventName, QStringLiteral("Surabaya Night Run"));
    // Only "a" is completed; the waiting requests give the row its name but do not raise its
    // count.
    EXPECT_EQ(byID[QStringLiteral("id:e9")].completedCount, 1);
    EXPECT_EQ(byID[QStringLiteral("id:e5")].eventName, QStringLiteral("Chosen Canopy"));
    // The e5 record has neither name nor cover, so both come from the last chosen canopy, matched
    // by identifier regardless of case.
    EXPECT_EQ(byID[QStringLiteral("id:e5")].coverURL, last.coverURL);
    EXPECT_EQ(byID[QStringLiteral("unknown")].eventName, QStringLiteral("Canopy/Event belum dikenali"));
}

TEST(RecapUploadEvent, UploadRecordsFillOnlyWhatTheRequestLacks)
{
    const UploadedCanopyMetadata byContent{QStringLiteral(" E-UP "), QStringLiteral(" Upload Event "),
                                           QStringLiteral("https://cdn.example/up.jpg"), {}, {}, {}};
    const UploadedCanopyMetadata byTree{QStringLiteral("E-OWN"), QStringLiteral("Tree Name"),
                                        QStringLiteral("https://cdn.example/tree.jpg"), {}, {}, {}};
    // Captures the account handed to the lookup, to show that it is passed on.
    std::optional<QString> activeAccount;
    HiResUploadEventLookup lookup;
    lookup.setActiveRemoteAccountID = [&](const std::optional<QString> &id) { activeAccount = id; };
    // The two lookups answer with different events, so each filled field shows which of them it
    // came from.
    lookup.forRemoteID = [&](const QString &id) -> std::optional<UploadedCanopyMetadata> {
        return id == QLatin1String("known") ? std::optional(byContent) : std::nullopt;
    };
    lookup.forTreeID = [&](const QString &id) -> std::optional<UploadedCanopyMetadata> {
        return id == QLatin1String("E-OWN") ? std::optional(byTree) : std::nullopt;
    };

    HiResRequest placeholder = request(QStringLiteral("known"), Status::waiting, kNow, QStringLiteral("Canopy ID 5"));
    const HiResRequest filled = Recap::requestWithResolvedUploadEvent(placeholder, lookup, QStringLiteral("acc-1"));
    EXPECT_EQ(activeAccount, QStringLiteral("acc-1"));
    EXPECT_EQ(filled.treeEventName, QStringLiteral("Upload Event"));
    EXPECT_EQ(filled.treeEventID, QStringLiteral("E-UP"));
    EXPECT_EQ(filled.treeEventCoverURL, QStringLiteral("https://cdn.example/up.jpg"));

    // The content lookup would find a record for this request too, but its own event identifier is
    // set, so the cover must come from the event with that identifier. Taking the other would show
    // the picture of a different event. The blank cover address counts as missing.
    HiResRequest proper = request(QStringLiteral("known"), Status::waiting, kNow, QStringLiteral("My Event"), QStringLiteral("E-OWN"));
    proper.treeEventCoverURL = QStringLiteral("  ");
    const HiResRequest kept = Recap::requestWithResolvedUploadEvent(proper, lookup, std::nullopt);
    EXPECT_EQ(kept.treeEventName, QStringLiteral("My Event"));
    EXPECT_EQ(kept.treeEventID, QStringLiteral("E-OWN"));
    EXPECT_EQ(kept.treeEventCoverURL, QStringLiteral("https://cdn.example/tree.jpg"));

    // Fed to the ledger: a request that names its event keeps it, old finished ones stay out.
    const QList<HiResRequest> fed = Recap::requestsForLedger(
        {placeholder, request(QStringLiteral("old"), Status::failed, kNow.addDays(-40)),
         request(QStringLiteral("old-wait"), Status::waiting, kNow.addDays(-40))},
        kNow, lookup, std::nullopt);
    // The failed request has no completion time, so it is judged by its request time of 40 days
    // ago and left out. The waiting one is as old but still pending.
    ASSERT_EQ(fed.size(), 2);
    EXPECT_EQ(fed[0].treeEventName, QStringLiteral("Upload Event"));
    EXPECT_EQ(fed[1].contentID, QStringLiteral("old-wait"));
}

// The ledger and the hidden rows the disk refused read as written and reach their files once
// another file of the folder could be written, with no merge or hide to carry them; a row hidden
// while the first was still unwritten keeps it.
TEST_F(RecapLedger, WritesTheDiskRefusedReachTheirFilesOnceThereIsRoom)
{
    const QString owner = QStringLiteral("acc");
    // Puts "c1" on disk while writing still works, so the ledger later has both an old and a new
    // record to show.
    Ledger::merge(owner, {request(QStringLiteral("c1"), Status::waiting, kNow)});
    ASSERT_FALSE(StorageNotices::shared().current());
    {
        // Writes fail only while this object lives; the end of the block lifts the limit again.
        FileSizeLimit full(4);
        // False tells that the file was not written, but the keys are still held: the load that
        // follows must return "id:a", or saving the set with "id:b" added would lose it.
        EXPECT_FALSE(Ledger::saveHiddenRecapKeys(owner, {QStringLiteral("id:a")}));
        QSet<QString> hidden = Ledger::loadHiddenRecapKeys(owner);
        hidden.insert(QStringLiteral("id:b"));
        Ledger::saveHiddenRecapKeys(owner, hidden);
        Ledger::merge(owner, {request(QStringLiteral("c2"), Status::completed, kNow)});
    }
    ASSERT_TRUE(StorageNotices::shared().current());

    // A retry is not due before this pause has passed, so the clock has to move before the next
    // write can set it off.
    clock.advance(StorageNotices::firstRetryPause);
    TrovaraLargeDataStore::set("[]", QStringLiteral("Trovara.other.v1"));
    // The notice goes away once the held writes have succeeded, which need not have happened by
    // the time the call above returns.
    ASSERT_TRUE(waitUntil([] { return !StorageNotices::shared().current(); }));
    // Opens the file directly, because the store also answers with data it has not managed to
    // write and would hide a failed retry.
    QFile hiddenFile(TrovaraLargeDataStore::filePath(Ledger::hiddenStorageKey(owner)));
    ASSERT_TRUE(hiddenFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(hiddenFile.readAll(), QByteArray(R"(["id:a","id:b"])"));
    QFile ledgerFile(TrovaraLargeDataStore::filePath(Ledger::storageKey(owner)));
    ASSERT_TRUE(ledgerFile.open(QIODevice::ReadOnly));
    const QJsonArray stored = QJsonDocument::fromJson(ledgerFile.readAll()).array();
    EXPECT_EQ(stored.size(), 2);
    TrovaraLargeDataStore::remove(QStringLiteral("Trovara.other.v1"));
}

} // namespace
} // namespace trovara::test
