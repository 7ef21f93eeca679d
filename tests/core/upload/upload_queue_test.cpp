/*
 * Tests the upload queue in memory, with made-up paths and no files. The queue keeps more than its
 * list of items: a name order, lookups by id and by path, counts by status, the holder of each
 * fingerprint and a feed of changes. The tests append, edit and remove items, then check that
 * these still agree with the list. The name order rests on QueueOrder, whose sort keys are first
 * checked against its direct comparison.
 */
#include "core/upload/queue_order.h"
#include "core/upload/upload_queue.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

using namespace trovara;

namespace {

// The UUID gives items of the same name different paths; with equal paths append would leave the
// second one out.
UploadItem named(const QString &name, UploadStatus status = UploadStatus::pending)
{
    return UploadItem::make(name, QStringLiteral("/shoot/") + name + QStringLiteral("-") + QUuid::createUuid().toString(),
                            100, status);
}

QStringList inNameOrder(const UploadQueue &queue)
{
    QStringList names;
    for (const int index : queue.nameOrder())
        names.append(queue.at(index).fileName);
    return names;
}

} // namespace

TEST(QueueOrder, SortKeysOrderNamesAsTheNaturalComparisonDoes)
{
    // Chosen for the edges of the order: '/' and ':' are the characters just before '0' and just
    // after '9', IMG_2 and IMG_002 tie, 3 comes before 22 inside a1b3c3 and a1b22c3, and the
    // twenty-digit and longer numbers do not fit in 64 bits.
    const QStringList names{QStringLiteral("IMG_10.jpg"), QStringLiteral("img_2.JPG"), QStringLiteral("IMG_2.jpg"),
                            QStringLiteral("IMG_002.jpg"), QStringLiteral("IMG_0.jpg"), QStringLiteral("IMG_000.jpg"),
                            QStringLiteral("IMG_.jpg"), QStringLiteral("IMG-1.jpg"), QStringLiteral("IMG:1.jpg"),
                            QStringLiteral("IMG/1.jpg"), QStringLiteral("a1b22c3"), QStringLiteral("a1b3c3"),
                            QStringLiteral("Ärger 5"), QStringLiteral("ärger 10"), QStringLiteral("99999999999999999999"),
                            QStringLiteral("100000000000000000000"), QStringLiteral("z"), QString()};
    for (const QString &a : names) {
        for (const QString &b : names) {
            const int natural = QueueOrder::compareFileNames(a, b);
            const int byKey = QueueOrder::sortKey(a).compare(QueueOrder::sortKey(b));
            // Only the signs have to agree. Checking "less" and "equal" settles "greater" too, and
            // each pair is met in both directions.
            EXPECT_EQ(natural < 0, byKey < 0) << a.toStdString() << " vs " << b.toStdString();
            EXPECT_EQ(natural == 0, byKey == 0) << a.toStdString() << " vs " << b.toStdString();
        }
    }
}

TEST(UploadQueue, NameOrderMergedOnAppendEqualsAFullStableSort)
{
    UploadQueue queue;
    QList<UploadItem> all;
    auto *random = QRandomGenerator::global();
    // 600 items draw on 200 possible names, so many names are sure to repeat, within a batch and
    // across batches.
    for (int batch = 0; batch < 20; ++batch) {
        QList<UploadItem> added;
        for (int i = 0; i < 30; ++i)
            added.append(named(QStringLiteral("DSC_%1.jpg").arg(random->bounded(200))));
        all.append(added);
        queue.append(added);
    }
    QList<UploadItem> sorted = all;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const UploadItem &a, const UploadItem &b) { return QueueOrder::fileNameLess(a.fileName, b.fileName); });
    QStringList expected;
    for (const UploadItem &item : sorted)
        expected.append(item.fileName);
    EXPECT_EQ(inNameOrder(queue), expected);
    // Equal names keep queue order.
    for (size_t rank = 1; rank < queue.nameOrder().size(); ++rank) {
        // The comparison of names above cannot show two equal names swapped, so their queue
        // indexes are compared here.
        const int before = queue.nameOrder()[rank - 1];
        const int after = queue.nameOrder()[rank];
        if (queue.at(before).fileName == queue.at(after).fileName) {
            EXPECT_LT(before, after);
        }
        // nameRank is the inverse of nameOrder: the item at place `rank` must give that rank back.
        EXPECT_EQ(queue.nameRank(after), int(rank));
    }

    // Removing keeps the order of the rest and every index true.
    queue.retain([](const UploadItem &item) { return !item.fileName.endsWith(QStringLiteral("7.jpg")); });
    // The same condition as in retain, applied to the expected names: DSC_7, DSC_17 and so on up
    // to DSC_197 go.
    expected.removeIf([](const QString &name) { return name.endsWith(QStringLiteral("7.jpg")); });
    EXPECT_EQ(inNameOrder(queue), expected);
    for (qsizetype i = 0; i < queue.size(); ++i) {
        EXPECT_EQ(queue.indexOf(queue.at(i).id), i);
        EXPECT_TRUE(queue.containsPath(queue.at(i).filePath));
    }
}

TEST(UploadQueue, EditsKeepCountsAndFingerprintHolders)
{
    UploadQueue queue;
    queue.append({named(QStringLiteral("a.jpg")), named(QStringLiteral("b.jpg")), named(QStringLiteral("c.jpg"))});
    EXPECT_EQ(queue.count(UploadStatus::pending), 3);
    const QUuid a = queue.at(0).id;
    const QUuid b = queue.at(1).id;
    const QUuid c = queue.at(2).id;
    const auto carry = [&queue](const QUuid &id, const QString &fingerprint) {
        queue.edit(id, [&fingerprint](UploadItem &item) { item.fingerprint = fingerprint; });
    };
    // c, at index 2, takes the fingerprint before b, at index 1, so a holder chosen by time would
    // be c.
    carry(c, QStringLiteral("f1"));
    carry(b, QStringLiteral("f1"));
    // The first carrier in queue order holds the fingerprint, whatever order they took it in.
    EXPECT_EQ(queue.fingerprintHolder(QStringLiteral("f1"))->id, b);
    queue.edit(b, [](UploadItem &item) { item.status = UploadStatus::duplicate; });
    EXPECT_EQ(queue.fingerprintHolder(QStringLiteral("f1"))->id, c) << "a duplicate holds nothing";
    queue.edit(a, [](UploadItem &item) { item.status = UploadStatus::completed; });
    // Only c is still pending: b became a duplicate and a completed.
    EXPECT_EQ(queue.count(UploadStatus::pending), 1);
    EXPECT_EQ(queue.count(UploadStatus::duplicate), 1);
    EXPECT_EQ(queue.count(UploadStatus::completed), 1);
    queue.retain([&c](const UploadItem &item) { return item.id != c; });
    // b still carries f1 but is a duplicate, so with c gone nobody holds it.
    EXPECT_EQ(queue.fingerprintHolder(QStringLiteral("f1")), nullptr);
    // An edit of an id that is no longer in the queue returns false.
    EXPECT_FALSE(queue.edit(c, [](UploadItem &) {}));
}

TEST(UploadQueue, AppendingLeavesOutPathsTheQueueOrTheListHasAlready)
{
    UploadQueue queue;
    const UploadItem a = named(QStringLiteral("a.jpg"));
    EXPECT_EQ(queue.append({a}), 1);
    // It has an id of its own and only the path is a's, so it is the path that makes an item
    // known.
    UploadItem again = named(QStringLiteral("a.jpg"));
    again.filePath = a.filePath;
    const UploadItem b = named(QStringLiteral("b.jpg"));
    UploadItem twice = named(QStringLiteral("b.jpg"));
    twice.filePath = b.filePath;
    const UploadItem c = named(QStringLiteral("c.jpg"));
    // Four are given and two taken: `again` has the path of a, `twice` that of b earlier in the
    // same list. The return value counts those taken.
    EXPECT_EQ(queue.append({again, b, twice, c}), 2);
    EXPECT_EQ(queue.size(), 3);
    // Items left out use up no index: b and c follow a directly, at 1 and 2.
    EXPECT_EQ(queue.indexOf(b.id), 1);
    EXPECT_EQ(queue.indexOf(twice.id), -1);
    EXPECT_EQ(queue.indexOf(c.id), 2);
    EXPECT_EQ(queue.count(UploadStatus::pending), 3);
    EXPECT_EQ(queue.append({again}), 0);
}

TEST(UploadQueue, ARoomMadeElsewhereTakesTheItemsOnlyWhenItHoldsTheReservedRoom)
{
    UploadQueue queue;
    queue.append({named(QStringLiteral("b.jpg")), named(QStringLiteral("a.jpg"))});
    queue.reserve(40);
    // Copied item by item: a shared copy would make the queue copy its items rather than move them.
    const QList<UploadItem> before(queue.items().cbegin(), queue.items().cend());
    EXPECT_FALSE(queue.adoptRoom(UploadQueue::preparedRoom(10))) << "a smaller room would lose the reservation";
    QList<UploadItem> room = UploadQueue::preparedRoom(42);
    EXPECT_TRUE(room.isEmpty());
    // Compared after the move to show that the queue now lives in this very buffer and not in a
    // copy of it.
    const UploadItem *roomStart = room.constData();
    ASSERT_TRUE(queue.adoptRoom(std::move(room)));
    EXPECT_EQ(queue.items().constData(), roomStart);
    EXPECT_EQ(queue.items(), before);
    EXPECT_GE(queue.items().capacity(), 42);
    queue.append({named(QStringLiteral("c.jpg"))});
    // Ids, paths and name order must still lead to the right items after the change of buffer and
    // one more append.
    EXPECT_EQ(queue.indexOf(before.at(1).id), 1);
    EXPECT_TRUE(queue.containsPath(before.at(0).filePath));
    EXPECT_EQ(inNameOrder(queue), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
}

TEST(UploadQueue, TheFeedTellsEditsAppendsAndRemovals)
{
    UploadQueue queue;
    UploadQueue::Cursor cursor;
    EXPECT_TRUE(queue.changesSince(cursor).reset) << "a new follower reads everything";
    queue.append({named(QStringLiteral("a.jpg")), named(QStringLiteral("b.jpg")), named(QStringLiteral("c.jpg"))});
    // changesSince also moves the cursor on, so each call tells only what happened since the one
    // before.
    UploadQueue::Changes changes = queue.changesSince(cursor);
    EXPECT_FALSE(changes.reset);
    EXPECT_EQ(changes.appendedFrom, 0);

    queue.editAt(2, [](UploadItem &item) { item.progress = 0.5; });
    queue.editAt(0, [](UploadItem &item) { item.progress = 0.5; });
    queue.editAt(2, [](UploadItem &item) { item.progress = 0.6; });
    queue.append({named(QStringLiteral("d.jpg"))});
    // Index 3 was appended after the last look, so this edit is covered by appendedFrom and stays
    // out of `edited`.
    queue.editAt(3, [](UploadItem &item) { item.progress = 0.1; });
    changes = queue.changesSince(cursor);
    EXPECT_EQ(changes.edited, (std::vector<int>{0, 2})) << "once each, ascending; new items are told as new";
    EXPECT_EQ(changes.appendedFrom, 3);
    EXPECT_TRUE(queue.changesSince(cursor).edited.empty());

    queue.retain([](const UploadItem &item) { return item.fileName != QStringLiteral("a.jpg"); });
    // After a removal the indexes a follower holds may point at other items, so it is told to
    // start again rather than given a list.
    EXPECT_TRUE(queue.changesSince(cursor).reset) << "indexes moved";

    // A follower that fell far behind reads everything again.
    for (int i = 0; i < 40'000; ++i)
        queue.editAt(0, [i](UploadItem &item) { item.progress = i / 40'000.0; });
    // All 40,000 edits hit one item, so it is the number of edits missed, not of items changed,
    // that leads to a reset.
    EXPECT_TRUE(queue.changesSince(cursor).reset);
}
