/*
 * Checks the queue screen in layers. The figure functions get a Snapshot made from hand-built
 * items, the running tally is compared with a fresh count, the list model reads an UploadQueue
 * through a callback, and the whole view runs over the upload store of the fixture. In the model
 * tests an edit of the queue shows in the rows after sync(), setFilter() or setSearchText(). In
 * the view tests changes of the store reach the labels with a delay, so a test spins or waits
 * before it reads them.
 */
#include "upload_fixture.h"

#include "gui/design/lazy_list_view.h"
#include "gui/design/symbol_button.h"
#include "gui/design/symbol_label.h"
#include "gui/design/trovara_button.h"
#include "gui/design/trovara_card_frame.h"
#include "gui/design/trovara_page_title.h"
#include "gui/upload/queue_figures.h"
#include "gui/upload/queue_item_delegate.h"
#include "gui/upload/queue_list_model.h"
#include "gui/upload/queue_view.h"
#include "gui/upload/upload_empty_states.h"

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

namespace trovara {
namespace {

using namespace QueueFigures;

// The path differs from the name by its "/q/" prefix, which lets a search test prove that paths
// are not searched.
UploadItem item(const QString &name, UploadStatus status, qint64 size = 1000, double progress = 0)
{
    UploadItem i = UploadItem::make(name, QStringLiteral("/q/") + name, size, status);
    i.progress = progress;
    return i;
}

// The totals come from the items, while speed, upload state and announced count are set freely, so
// a test can combine them without a real run.
Snapshot snapshotOf(const QList<UploadItem> &items, bool uploading = false, double mbps = 0, int expected = 0)
{
    Snapshot s;
    s.totals = QueueTotals::of(items);
    s.isUploading = uploading;
    s.uploadSpeedMbps = mbps;
    s.expectedTotalCount = expected;
    return s;
}

TEST(QueueFigures, RemainingTimeAtTheCurrentSpeed)
{
    // At 8 Mbps one million bytes take a second. 90,000,001 bytes are a little over 90 seconds and
    // are rounded up to 91, shown as 1m 31d; 3,900,000,000 bytes are 3900 seconds, shown as 1j 5m
    // without seconds.
    const struct
    {
        qint64 bytes;
        const char *text;
    } cases[] = {{10'000'000, "10d"}, {90'000'001, "1m 31d"}, {3'600'000'000, "1j 0m"}, {3'900'000'000, "1j 5m"}, {0, "0d"}};
    for (const auto &c : cases) {
        // Pending and failed sizes count whole; completed ones not at all.
        const QList<UploadItem> items = {item(QStringLiteral("a.jpg"), UploadStatus::pending, c.bytes / 2),
                                         item(QStringLiteral("b.jpg"), UploadStatus::failed, c.bytes - c.bytes / 2),
                                         item(QStringLiteral("c.jpg"), UploadStatus::completed, 5'000'000)};
        // The second size is the total minus the first half, so an odd number of bytes loses
        // nothing: 45,000,000 and 45,000,001 make 90,000,001.
        EXPECT_EQ(remainingTimeText(snapshotOf(items, true, 8)), QString::fromLatin1(c.text)) << c.bytes;
    }
    // Without a speed there is nothing to divide by, so a text stands in for the time; a finished
    // queue and an empty one each have their own.
    const QList<UploadItem> waiting = {item(QStringLiteral("a.jpg"), UploadStatus::pending)};
    EXPECT_EQ(remainingTimeText(snapshotOf(waiting, true, 0)), QStringLiteral("Menunggu upload"));
    const QList<UploadItem> done = {item(QStringLiteral("a.jpg"), UploadStatus::completed)};
    EXPECT_EQ(remainingTimeText(snapshotOf(done)), QStringLiteral("Selesai"));
    EXPECT_EQ(remainingTimeText(snapshotOf({})), QStringLiteral("—"));
}

TEST(QueueFigures, ProgressCountsFailuresAndAnnouncedFiles)
{
    QList<UploadItem> items;
    for (int i = 0; i < 8; ++i)
        items.append(item(QStringLiteral("ok%1.jpg").arg(i), UploadStatus::completed));
    items.append(item(QStringLiteral("x.jpg"), UploadStatus::failed));
    items.append(item(QStringLiteral("y.jpg"), UploadStatus::failed));
    // Eight completed of ten: failed files stay in the total but add no progress.
    EXPECT_DOUBLE_EQ(queueProgress(snapshotOf(items)), 0.8);
    EXPECT_EQ(percent(queueProgress(snapshotOf(items))), 80);
    // A scan has announced more files than are queued: they count in the total.
    EXPECT_DOUBLE_EQ(queueProgress(snapshotOf(items, false, 0, 40)), 0.2);
    // The progress of 1.7 counts as 1 at most, so the sum is 8 + 1 over 11 files.
    items.append(item(QStringLiteral("z.jpg"), UploadStatus::uploading, 1000, 1.7));
    EXPECT_DOUBLE_EQ(queueProgress(snapshotOf(items)), 9.0 / 11);
    // An empty queue gives 0 instead of a division by zero.
    EXPECT_EQ(queueProgress(snapshotOf({})), 0);
    // 12.5 percent is rounded up.
    EXPECT_EQ(percent(0.125), 13);

    // While files are being discovered, the header shows the announced 200, not the 11 items
    // already queued.
    Snapshot scanning = snapshotOf(items, false, 0, 200);
    scanning.isDiscoveringFiles = true;
    EXPECT_EQ(headerSubtitle(scanning), QStringLiteral("Membaca file • 200 file terdeteksi"));
    EXPECT_EQ(queueStatusLine(scanning), QStringLiteral("Membaca metadata di background…"));
    // The waiting file is z.jpg, whose status is uploading; the other ten are completed or failed.
    EXPECT_EQ(queueStatusLine(snapshotOf(items)), QStringLiteral("Siap untuk upload • 1 file menunggu"));
    EXPECT_EQ(uploadSpeedText(12.34), QStringLiteral("12.3 Mbps"));
    // Seconds are rounded before they are split, so 59.5 becomes a full minute. Minutes are not
    // turned into hours, and a duration of zero is shown like a missing one.
    EXPECT_EQ(uploadDurationText(59.5), QStringLiteral("01:00"));
    EXPECT_EQ(uploadDurationText(62 * 60 + 5), QStringLiteral("62:05"));
    EXPECT_EQ(uploadDurationText(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(uploadDurationText(0.0), QStringLiteral("—"));
}

TEST(QueueFigures, TheTallyFollowsTheQueueAsCountingAfreshWould)
{
    // The tally carries its sums from one call to the next, so the steps below build on each other
    // and their order matters. Counting the items anew gives the expected values each time.
    UploadQueue queue;
    QueueTally tally;
    const auto same = [&](const char *step) {
        SCOPED_TRACE(step);
        const QueueTotals followed = tally.follow(queue);
        const QueueTotals counted = QueueTotals::of(queue.items());
        EXPECT_EQ(followed.counts, counted.counts);
        EXPECT_EQ(followed.bytes, counted.bytes);
        EXPECT_DOUBLE_EQ(followed.inFlightProgress, counted.inFlightProgress);
    };
    // A file of zero bytes and one already in flight are among the first items, so counts, bytes
    // and progress each have something to go wrong.
    queue.assign({item(QStringLiteral("a.jpg"), UploadStatus::pending, 100),
                  item(QStringLiteral("b.jpg"), UploadStatus::pending, 0),
                  item(QStringLiteral("c.jpg"), UploadStatus::uploading, 300, 0.25)});
    same("assigned");
    queue.editAt(0, [](UploadItem &i) {
        i.status = UploadStatus::preparing;
        i.progress = 0.1;
    });
    queue.editAt(2, [](UploadItem &i) { i.progress = 0.75; });
    same("progress moved on");
    // The progress of 2.0 is out of range on purpose: both ways of counting have to treat it
    // alike.
    queue.append({item(QStringLiteral("d.jpg"), UploadStatus::pending, 400),
                  item(QStringLiteral("e.jpg"), UploadStatus::uploading, 50, 2.0)});
    queue.editAt(2, [](UploadItem &i) {
        i.status = UploadStatus::completed;
        i.progress = 1;
    });
    same("appended and finished");
    // Two changes of one item fall between two calls. The tally last saw it as preparing and must
    // end with it as pending, leaving no trace of the failure in between.
    queue.editAt(0, [](UploadItem &i) { i.status = UploadStatus::failed; });
    queue.editAt(0, [](UploadItem &i) { i.status = UploadStatus::pending; });
    same("failed and retried before a redraw");
    // Removing c.jpg shifts the later items to lower indexes, so what the tally remembers by
    // position has to move too.
    queue.retain([](const UploadItem &i) { return i.fileName != QStringLiteral("c.jpg"); });
    same("one removed");
}

class QueueModelTest : public ::testing::Test
{
protected:
    // The queue as the store keeps it; `items` reads it, `edit` changes one item through it.
    UploadQueue queue;
    // The model gets a function instead of a copy, so it can read the queue at any later time. It
    // must be declared after the queue it reads.
    QueueListModel model{[this]() -> const UploadQueue & { return queue; }};
    // A reference, so it shows the queue's present state. Its indexes are queue positions, which
    // differ from the model's rows once items are sorted.
    const QList<UploadItem> &items = queue.items();

    void set(const QList<UploadItem> &all) { queue.assign(all); }
    // Items can be read but not written through the reference above, so a change has to go through
    // the queue, where the model can find it.
    template<typename Change>
    void edit(int index, Change change)
    {
        queue.editAt(index, change);
    }

    QStringList shown() const
    {
        QStringList names;
        for (int r = 0; r < model.rowCount(); ++r)
            names.append(model.itemAt(r).fileName);
        return names;
    }
};

TEST_F(QueueModelTest, OrdersFiltersAndSearches)
{
    set({item(QStringLiteral("IMG_10.jpg"), UploadStatus::pending), item(QStringLiteral("done.jpg"), UploadStatus::completed),
         item(QStringLiteral("IMG_2.jpg"), UploadStatus::pending), item(QStringLiteral("dup.jpg"), UploadStatus::duplicate),
         item(QStringLiteral("bad.jpg"), UploadStatus::failed), item(QStringLiteral("DSC_0001.JPG"), UploadStatus::uploading),
         item(QStringLiteral("img_2.jpg"), UploadStatus::pending)});
    // Waiting items come first, then the uploading, failed, duplicate and completed ones, which is
    // why DSC_0001 follows the IMG files. Within a group numbers count as numbers, 2 before 10,
    // and case makes no difference.
    model.sync();
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("IMG_2.jpg"), QStringLiteral("img_2.jpg"), QStringLiteral("IMG_10.jpg"),
                                    QStringLiteral("DSC_0001.JPG"), QStringLiteral("bad.jpg"), QStringLiteral("dup.jpg"),
                                    QStringLiteral("done.jpg")}));
    // The three pending items and the uploading one.
    model.setFilter(QueueFilter::waiting);
    EXPECT_EQ(model.rowCount(), 4);
    model.setFilter(QueueFilter::failed);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("bad.jpg")});
    model.setFilter(QueueFilter::all);
    // The search text is trimmed and compared without case. "/q/" is part of each path but of no
    // name, so it finds nothing, and a text of blanks is no search at all.
    model.setSearchText(QStringLiteral("  dsc "));
    EXPECT_EQ(shown(), QStringList{QStringLiteral("DSC_0001.JPG")});
    model.setSearchText(QStringLiteral("/q/"));
    EXPECT_EQ(model.rowCount(), 0);
    model.setSearchText(QStringLiteral("   "));
    EXPECT_EQ(model.rowCount(), 7);
}

TEST_F(QueueModelTest, ProgressUpdatesOnlyTheChangedRowsAndStatusChangesReorder)
{
    // The items are all pending with rising numbers, so each row equals its queue index and the
    // rows below can be compared directly.
    QList<UploadItem> fifty;
    for (int i = 0; i < 50; ++i)
        fifty.append(item(QStringLiteral("F%1.jpg").arg(i), UploadStatus::pending));
    set(fifty);
    model.sync();
    // The spies are made after the first sync, so filling the model is not counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    edit(10, [](UploadItem &i) { i.progress = 0.3; });
    edit(11, [](UploadItem &i) { i.progress = 0.3; });
    edit(40, [](UploadItem &i) { i.progress = 0.6; });
    model.sync();
    // Rows 10 and 11 touch and are reported as one range; row 40 is a range of its own.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 10);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 11);
    EXPECT_EQ(changed.at(1).at(0).value<QModelIndex>().row(), 40);
    // With no edit in between, a second sync reports nothing.
    model.sync();
    EXPECT_EQ(changed.size(), 2);

    // A finished item moves to the end without rebuilding the list.
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    edit(0, [](UploadItem &i) { i.status = UploadStatus::completed; });
    model.sync();
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(layout.size(), 0);
    ASSERT_EQ(moved.size(), 1);
    // The item went from row 0 to the last row, so the one behind it in the queue moved up to row
    // 0.
    EXPECT_EQ(model.itemAt(49).fileName, QStringLiteral("F0.jpg"));
    EXPECT_EQ(model.rowOf(items[1].id), 0);
}

TEST_F(QueueModelTest, NewItemsGoInWhereTheyBelongWithoutLayingTheListOutAgain)
{
    set({item(QStringLiteral("IMG_2.jpg"), UploadStatus::pending),
         item(QStringLiteral("IMG_8.jpg"), UploadStatus::pending),
         item(QStringLiteral("done.jpg"), UploadStatus::completed)});
    model.sync();
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Two land between the waiting ones, one after them; a finished one among the finished.
    queue.append({item(QStringLiteral("IMG_1.jpg"), UploadStatus::pending),
                  item(QStringLiteral("IMG_5.jpg"), UploadStatus::pending),
                  item(QStringLiteral("IMG_6.jpg"), UploadStatus::pending),
                  item(QStringLiteral("IMG_9.jpg"), UploadStatus::pending),
                  item(QStringLiteral("aaa.jpg"), UploadStatus::completed)});
    // An edit in the same sync as the new items: IMG_8 changes while its row is also pushed down.
    edit(1, [](UploadItem &i) { i.progress = 0.5; });
    model.sync();
    EXPECT_EQ(reset.size(), 0);
    // Items falling between the same two rows go in as one range: IMG_5 with IMG_6, and IMG_9
    // with aaa (the last waiting and the first finished).
    EXPECT_EQ(inserted.size(), 3);
    EXPECT_EQ(shown(),
              (QStringList{QStringLiteral("IMG_1.jpg"), QStringLiteral("IMG_2.jpg"), QStringLiteral("IMG_5.jpg"),
                           QStringLiteral("IMG_6.jpg"), QStringLiteral("IMG_8.jpg"), QStringLiteral("IMG_9.jpg"),
                           QStringLiteral("aaa.jpg"), QStringLiteral("done.jpg")}));
    // A list laid out afresh agrees, and rows still find their items.
    QueueListModel fresh([this]() -> const UploadQueue & { return queue; });
    // The second model has never seen the earlier order, so equal ids in each row show that
    // inserting gives the same order as sorting from scratch.
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(fresh.itemAt(row).id, model.itemAt(row).id) << row;
    // This is IMG_8, second in the queue but fifth in the list, after IMG_1, IMG_2, IMG_5 and
    // IMG_6.
    EXPECT_EQ(model.rowOf(items[1].id), 4);
    // A search keeps out what it does not match as items come.
    model.setSearchText(QStringLiteral("img_1"));
    queue.append({item(QStringLiteral("IMG_10.jpg"), UploadStatus::pending),
                  item(QStringLiteral("x.jpg"), UploadStatus::pending)});
    model.sync();
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("IMG_1.jpg"), QStringLiteral("IMG_10.jpg")}));
}

TEST_F(QueueModelTest, TheListMeasuresOnlyTheRowsThatCameOrChanged)
{
    // Counts the rows whose height the list asks for.
    struct CountingDelegate : QueueItemDelegate
    {
        using QueueItemDelegate::QueueItemDelegate;
        // Mutable because sizeHint is const and still has to count.
        mutable int asked = 0;
        QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
        {
            ++asked;
            return QueueItemDelegate::sizeHint(option, index);
        }
    };
    QList<UploadItem> many;
    // Half waiting and half completed, so new waiting items land in the middle of the list and
    // push a thousand rows down.
    for (int i = 0; i < 2000; ++i)
        many.append(item(QStringLiteral("IMG_%1.jpg").arg(i), i < 1000 ? UploadStatus::pending : UploadStatus::completed));
    set(many);
    model.sync();
    LazyListView list;
    // A view does not take ownership of its delegate; the list as parent deletes it.
    auto *delegate = new CountingDelegate(&list);
    list.setItemDelegate(delegate);
    list.setModel(&model);
    // The identity tells which item a row shows and in which revision. With it a measured height
    // can be kept when the item only moves, and dropped when the item changes.
    list.setRowIdentity([this](int row) {
        return LazyListView::RowIdentity{model.queueIndexAt(row), model.revisionAt(row)};
    });
    list.resize(1200, 500);
    list.show();
    test::spin(10);
    // The first layout has to ask for each row at least once; the later counts are to be seen
    // against this.
    const int firstLayout = delegate->asked;
    EXPECT_GE(firstLayout, 2000);

    // The count is reset before the change and read after an immediate repaint, so heights asked
    // for while painting are included.
    const auto askedFor = [&](const auto &change) {
        delegate->asked = 0;
        change();
        model.sync();
        list.viewport()->repaint();
        return delegate->asked;
    };
    // Thirty new rows cost thirty measurements, though a thousand rows below them move.
    EXPECT_EQ(askedFor([&] {
                  QList<UploadItem> batch;
                  for (int i = 0; i < 30; ++i)
                      batch.append(item(QStringLiteral("NEW_%1.jpg").arg(i), UploadStatus::pending));
                  queue.append(batch);
              }),
              30);
    // Progress raises the revision of ten rows, and those are measured again even if their height
    // stays the same.
    EXPECT_EQ(askedFor([&] {
                  for (int i = 0; i < 10; ++i)
                      edit(i, [](UploadItem &u) { u.progress = 0.4; });
              }),
              10);
    // A status change moves one row; an error message that wraps makes it taller.
    EXPECT_LE(askedFor([&] { edit(5, [](UploadItem &u) { u.status = UploadStatus::completed; }); }), 1);
    // Twelve repeats make the text too long for one line at this width, so the row really has to
    // grow.
    const QString longMessage = QStringLiteral("Lumora HTTP 422: ") + QStringLiteral("tag_ids tidak valid ").repeated(12);
    const int before = list.contentHeight();
    EXPECT_EQ(askedFor([&] { edit(6, [&](UploadItem &u) { u.errorMessage = longMessage; }); }), 1);
    EXPECT_GT(list.contentHeight(), before);
    // The sums are those of a list laid out afresh.
    const int kept = list.contentHeight();
    list.remeasureAll();
    EXPECT_EQ(list.contentHeight(), kept);
}

TEST_F(QueueModelTest, ReFilteringReadsAQueueThatMovedOnSinceTheLastSync)
{
    set({item(QStringLiteral("b.jpg"), UploadStatus::pending), item(QStringLiteral("a.jpg"), UploadStatus::pending),
         item(QStringLiteral("c.jpg"), UploadStatus::pending)});
    model.sync();
    // Changed and shrunk without a sync: the next filter or search must not list stale or vanished items.
    queue.retain([](const UploadItem &i) { return i.fileName != QStringLiteral("c.jpg"); });
    // After the removal the queue is b.jpg, a.jpg, so index 0 is b.jpg. It still had a waiting row
    // at the last sync; the filter must read its new status and leave it out.
    edit(0, [](UploadItem &i) { i.status = UploadStatus::failed; });
    model.setFilter(QueueFilter::waiting);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("a.jpg")});
    // Added without a sync as well: setting the search reads the queue anew. The waiting filter
    // still holds, and a.jpg comes before a0.jpg.
    queue.append({item(QStringLiteral("a0.jpg"), UploadStatus::pending)});
    model.setSearchText(QStringLiteral("a"));
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("a0.jpg")}));
}

TEST_F(QueueModelTest, SelectionFollowsTheShownItems)
{
    set({item(QStringLiteral("a.jpg"), UploadStatus::pending), item(QStringLiteral("b.jpg"), UploadStatus::failed),
         item(QStringLiteral("c.jpg"), UploadStatus::failed), item(QStringLiteral("d.jpg"), UploadStatus::failed)});
    model.sync();
    // Selecting all under the search "b" takes in b.jpg alone. c.jpg is added by id after the
    // search is cleared, and since d.jpg is shown but not selected, not everything shown is
    // selected.
    model.setFilter(QueueFilter::failed);
    model.setSearchText(QStringLiteral("b"));
    model.setAllShownSelected(true);
    model.setSearchText(QString());
    model.setSelected(items[2].id, true);
    EXPECT_EQ(model.selectedFailedIDs(), (QSet<QUuid>{items[1].id, items[2].id}));
    EXPECT_FALSE(model.allShownSelected());
    // Turning select-all off removes only the shown items; hidden ones stay selected.
    model.setSearchText(QStringLiteral("c"));
    model.setAllShownSelected(false);
    EXPECT_EQ(model.selectedIDs(), QSet<QUuid>{items[1].id});
    // A change of the filter drops the selection, unlike a change of the search text above.
    model.setFilter(QueueFilter::all);
    EXPECT_TRUE(model.selectedIDs().isEmpty());
}

class QueueViewTest : public test::UploadScreenTest
{
protected:
    // The width is that of the view itself, which decides between wide and compact rows. The spin
    // gives it a first layout before the test looks at it.
    std::unique_ptr<QueueView> open(int width = 1200)
    {
        auto view = std::make_unique<QueueView>(uploadStore.get(), sessions.get(), nullptr, nullptr);
        view->resize(width, 1000);
        view->show();
        test::spin(10);
        return view;
    }

    // Queues `count` files and marks the given ones.
    QList<UploadItem> fill(int count)
    {
        // What is returned is a copy from the moment of queueing. Its ids stay valid, but its
        // statuses do not follow the store, so tests read statuses from the store again.
        queue(filesIn(makeFolder(count)));
        return uploadStore->items();
    }

    // Counts what was posted since recordPosts() was called, so call that first.
    int posts(const QString &name)
    {
        return int(std::count(m_posted.cbegin(), m_posted.cend(), name));
    }
    // The hub is shared by the whole process. Tying the connection to the context ends it with the
    // view, before the fixture that the lambda writes to is gone.
    void recordPosts(QObject *context)
    {
        QObject::connect(&NotificationHub::shared(), &NotificationHub::posted, context,
                         [this](const QString &name, const QVariant &, const QVariantMap &) { m_posted.append(name); });
    }

private:
    QStringList m_posted;
};

TEST_F(QueueViewTest, ShowsTheFiguresOfTheQueue)
{
    signIn();
    auto view = open();
    // The empty queue is checked first: no list, and nothing to start or clear.
    EXPECT_FALSE(view->listShown());
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Antrean Kosong"));
    EXPECT_EQ(view->emptyState()->message(), QStringLiteral("Tambahkan foto atau video pada menu Upload."));
    EXPECT_FALSE(view->startButton()->isEnabled());
    EXPECT_FALSE(view->clearButton()->isEnabled());

    // Of the four files one is completed, one failed and one duplicate, and one stays pending.
    // Only the completed one counts as uploaded, which gives 25%.
    const QList<UploadItem> items = fill(4);
    uploadStore->markCompleted(items[0].id, QStringLiteral("https://lumora.example/p/1"), QStringLiteral("1"), {}, {}, {}, {},
                               canopy());
    uploadStore->markFailed(items[1].id, QStringLiteral("Gagal mengunggah"));
    uploadStore->markDuplicate(items[2].id, QStringLiteral("IMG_9.jpg"));
    // The figures are redrawn at most ten times a second.
    ASSERT_TRUE(test::waitUntil([&] { return view->percentText()->text() == QStringLiteral("25%"); }));
    EXPECT_TRUE(view->listShown());
    EXPECT_EQ(view->percentText()->text(), QStringLiteral("25%"));
    EXPECT_EQ(view->uploadedCountText()->text(), QStringLiteral("1 dari 4 file terupload"));
    EXPECT_EQ(view->remainingText()->text(), QStringLiteral("Menunggu upload"));
    EXPECT_EQ(view->statusLine()->text(), QStringLiteral("Siap untuk upload • 1 file menunggu"));
    EXPECT_EQ(view->speedText()->text(), QStringLiteral("0.0 Mbps"));
    EXPECT_EQ(view->activityText()->text(), QStringLiteral("Siap"));
    EXPECT_EQ(view->startButton()->text(), QStringLiteral("Mulai Upload"));

    // The card works as a switch: the second click on the active filter goes back to all files.
    view->statusCard(QueueFilter::failed)->click();
    EXPECT_EQ(view->filter(), QueueFilter::failed);
    EXPECT_EQ(view->shownCountText()->text(), QStringLiteral("1 file ditampilkan • Gagal"));
    view->statusCard(QueueFilter::failed)->click();
    EXPECT_EQ(view->filter(), QueueFilter::all);
    // An empty search result uses the same empty state as an empty queue, but with a different
    // message.
    view->setSearchText(QStringLiteral("nothing"));
    EXPECT_FALSE(view->listShown());
    EXPECT_EQ(view->emptyState()->message(), QStringLiteral("Tidak ada file yang cocok. Ubah filter atau pencarian."));
    view->setSearchText(QString());
    view->setFilter(QueueFilter::duplicate);
    EXPECT_TRUE(view->listShown());
    test::saveScreenshot(view.get(), QStringLiteral("queue-filter-duplicate"));
}

TEST_F(QueueViewTest, RetriesOneAndAllSelectedFailedItems)
{
    signIn();
    auto view = open();
    const QList<UploadItem> items = fill(4);
    for (int i = 1; i < 4; ++i)
        uploadStore->markFailed(items[i].id, QStringLiteral("Koneksi terputus"));
    test::spin(20);
    // One pending file is left beside the three failed ones, so the button still offers a start
    // rather than a retry.
    EXPECT_EQ(view->startButton()->text(), QStringLiteral("Mulai Upload"));

    view->retryItem(items[1].id);
    EXPECT_EQ(uploadStore->items()[1].status, UploadStatus::pending);
    // The test takes the request as the upload screen would. Taking the ids here keeps them apart
    // from those of the second retry below.
    EXPECT_TRUE(uploadStore->consumeRetryRequest());
    EXPECT_EQ(uploadStore->consumeRetryItemIDs(), QSet<QUuid>{items[1].id});

    QueueListModel *model = view->listModel();
    // Item 0 was never failed and is selected as well; the text and the retry count just the two
    // failed ones, items 2 and 3.
    model->setSelected(items[0].id, true);
    model->setSelected(items[2].id, true);
    model->setSelected(items[3].id, true);
    test::spin(5);
    EXPECT_EQ(view->selectedFailedText()->text(), QStringLiteral("2 file gagal dipilih"));
    EXPECT_TRUE(view->retrySelectedButton()->isEnabled());
    view->retrySelectedButton()->click();
    EXPECT_TRUE(model->selectedIDs().isEmpty());
    EXPECT_EQ(uploadStore->consumeRetryItemIDs(), (QSet<QUuid>{items[2].id, items[3].id}));
    EXPECT_FALSE(view->retrySelectedButton()->isEnabled());
}

TEST_F(QueueViewTest, StartNeedsTheLastRunAndASession)
{
    signedOut();
    auto view = open();
    recordPosts(view.get());
    const QList<UploadItem> items = fill(2);
    test::spin(10);
    // Nobody is signed in and no run has left its options, so the start leads to the upload screen
    // instead of uploading.
    view->startQueuedUpload();
    EXPECT_EQ(posts(Notifications::openUpload), 1);
    EXPECT_FALSE(uploadStore->isUploading());

    // With only failed items left the button sends them back for retry.
    uploadStore->markFailed(items[0].id, QStringLiteral("x"));
    uploadStore->markFailed(items[1].id, QStringLiteral("y"));
    ASSERT_TRUE(test::waitUntil([&] { return view->startButton()->text() == QStringLiteral("Upload Ulang Gagal"); }));
    // The retry makes both items pending and leaves a request in the store. No upload runs yet,
    // because starting it is up to whoever takes the request.
    view->startButton()->click();
    EXPECT_TRUE(uploadStore->retryRequested());
    EXPECT_EQ(uploadStore->pendingCount(), 2);
    EXPECT_FALSE(uploadStore->isUploading());
}

TEST_F(QueueViewTest, ClearingResetsFilterSearchAndSelection)
{
    signIn();
    auto view = open();
    const QList<UploadItem> items = fill(3);
    // Filter, search and selection are all set beforehand, so that each has something to lose when
    // the queue is cleared.
    uploadStore->markFailed(items[0].id, QStringLiteral("x"));
    view->setFilter(QueueFilter::failed);
    view->setSearchText(QStringLiteral("IMG"));
    view->listModel()->setSelected(items[0].id, true);
    // The button is enabled with the next redraw of the figures, not at once when files are
    // queued.
    ASSERT_TRUE(test::waitUntil([&] { return view->clearButton()->isEnabled(); }));
    // The click returns while the question is still open, so the box can be measured and answered
    // from here.
    view->clearButton()->click();
    ASSERT_TRUE(view->clearConfirmation());
    EXPECT_EQ(view->clearConfirmation()->text(), QStringLiteral("Bersihkan antrean?"));
    // Room for its title beside a window manager's icon and buttons.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->clearConfirmation()));
    EXPECT_GE(view->clearConfirmation()->width(),
              view->clearConfirmation()->fontMetrics().horizontalAdvance(view->clearConfirmation()->windowTitle()) + 200);
    // The box is answered by the text of its button, so the test does not depend on the order in
    // which the buttons are placed.
    for (QAbstractButton *button : view->clearConfirmation()->buttons()) {
        if (button->text() == QStringLiteral("Bersihkan Semua File"))
            button->click();
    }
    test::spin(10);
    EXPECT_TRUE(uploadStore->items().isEmpty());
    EXPECT_EQ(view->filter(), QueueFilter::all);
    EXPECT_TRUE(view->searchText().isEmpty());
    EXPECT_TRUE(view->listModel()->selectedIDs().isEmpty());
}

TEST_F(QueueViewTest, NarrowWindowsUseCompactRows)
{
    signIn();
    auto view = open(1100);
    fill(3);
    test::spin(10);
    EXPECT_TRUE(view->delegate()->isWide());
    // The same view is resized rather than opened anew, so the switch to compact rows has to
    // happen while it is shown.
    view->resize(900, 1000);
    test::spin(10);
    EXPECT_FALSE(view->delegate()->isWide());
    test::saveScreenshot(view.get(), QStringLiteral("queue-compact"));
}

TEST_F(QueueViewTest, ARowGrowsWhenItsMessageComesToWrap)
{
    signIn();
    auto view = open(900);
    const QList<UploadItem> items = fill(3);
    // Both failed rows start with the same short message, so either can be the one that grows.
    uploadStore->markFailed(items[1].id, QStringLiteral("Gagal"));
    uploadStore->markFailed(items[2].id, QStringLiteral("Gagal"));
    test::spin(20);
    // A list of its own over the screen's model, so nothing but the model's signals lays it out.
    LazyListView list;
    list.setModel(view->listModel());
    // The delegate is the one of the 900 pixel view, so the rows here are laid out in the form
    // that view has chosen.
    list.setItemDelegate(view->delegate());
    list.resize(800, 600);
    list.show();
    test::spin(20);
    const auto rect = [&](int row) { return list.visualRect(view->listModel()->index(row, 0)); };
    // The upper of the two, so a row lies below it.
    const QUuid id = view->listModel()->rowOf(items[1].id) < view->listModel()->rowOf(items[2].id) ? items[1].id : items[2].id;
    // The row is looked up by id, since the model sorts and a queue index would not do.
    const int row = view->listModel()->rowOf(id);
    ASSERT_LT(row + 1, view->listModel()->rowCount());
    // Kept as a number before the message changes; asking for the rectangle later gives the new
    // height.
    const int shortHeight = rect(row).height();
    // Only the message changes, so the model reports the row as changed rather than moved.
    uploadStore->markFailed(id, QStringLiteral("Lumora HTTP 422: ") + QString(QStringLiteral("tag_ids tidak valid ")).repeated(12));
    test::spin(20);
    EXPECT_GT(rect(row).height(), shortHeight);
    // The rows below move down rather than lie under the taller one.
    EXPECT_EQ(rect(row + 1).top(), rect(row).bottom() + 1);
}

TEST_F(QueueViewTest, TheRemoveButtonTellsWhatItDoes)
{
    signIn();
    auto view = open();
    fill(2);
    QAbstractItemView *list = view->listView();
    // A function rather than a stored rectangle, because the row has no usable place until the
    // list is shown and laid out.
    const auto firstRow = [&] { return list->visualRect(view->listModel()->index(0, 0)); };
    const auto hitsIn = [&](const QRect &row) { return view->delegate()->hits(row, view->listModel()->itemAt(0)); };
    // The list takes the empty state's place at the next redraw of the figures, and its rows get
    // their width once it is laid out.
    ASSERT_TRUE(test::waitUntil([&] { return view->listShown() && firstRow().contains(hitsIn(firstRow()).remove); }));
    // From here on the layout is settled, so the rectangle and the places of the controls can be
    // kept.
    const QRect row = firstRow();
    const QueueItemDelegate::Hits hits = hitsIn(row);
    // The help event is sent straight to the viewport, so no hovering or waiting is needed and the
    // text can be read right after.
    const auto tooltipAt = [&](const QPoint &at) {
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        return QToolTip::text();
    };
    EXPECT_EQ(tooltipAt(hits.remove.center()), QStringLiteral("Hapus file dari antrean"));
    // Elsewhere on the row: the file's name.
    EXPECT_EQ(tooltipAt(QPoint(row.center().x() - 200, row.center().y())), view->listModel()->itemAt(0).fileName);
    // The tooltip belongs to the whole application and would otherwise stay up for the next test.
    QToolTip::hideText();
}

TEST_F(QueueViewTest, TheRowsBetweenTheCardsLineUpWithTheCardsAsDrawn)
{
    signIn();
    // The widths cover compact rows at 900 and wide ones at 1100 and 1500.
    for (const int width : {900, 1100, 1500}) {
        SCOPED_TRACE(width);
        auto view = open(width);
        // The header card as drawn: its room for the shadow left out.
        auto *card = static_cast<TrovaraCardFrame *>(view->pageTitle()->parentWidget());
        // The card's rectangle is in its own coordinates and may have fractions; it is widened to
        // whole pixels and moved into the view's coordinates to be comparable.
        const QRect drawn = card->cardRect().toAlignedRect().translated(card->mapTo(view.get(), QPoint()));
        // Gives the first pixel past the widget, while QRect::right() is the last one inside: for
        // left 10 and width 100 these are 110 and 109. Hence the + 1 in the comparisons; the
        // tolerance of 1 absorbs rounding.
        const auto right = [&](const QWidget *w) { return w->mapTo(view.get(), QPoint(w->width(), 0)).x(); };
        const auto left = [&](const QWidget *w) { return w->mapTo(view.get(), QPoint()).x(); };
        // The command bar ends with the clear button, the list header with the filter button's box.
        EXPECT_NEAR(right(view->clearButton()), drawn.right() + 1, 1);
        EXPECT_NEAR(right(view->filterButton()->parentWidget()), drawn.right() + 1, 1);
        EXPECT_NEAR(left(view->shownCountText()), drawn.left(), 1);
    }
}

// Records of what was uploaded that cannot be read: the screen asks until the photographer
// answers, whatever else the queue says meanwhile. "Hentikan Upload" stops the held run and the
// question stays; "Lanjutkan" uploads what is not recognised, starting the run again.
TEST_F(QueueViewTest, RecordsThatCannotBeReadAskUntilAnswered)
{
    signIn();
    // Has to come before open(), which gives the view the store as it is at that moment.
    const QString journal = restartWithUnreadableJournal();
    auto view = open();
    ASSERT_TRUE(test::waitUntil([&] { return view->recordsQuestion()->isVisible(); }));
    // Remembered so that it can be compared once a run is under way.
    const QString question = view->recordsQuestionText()->text();
    EXPECT_TRUE(question.contains(journal + QStringLiteral(" (rusak; salinannya disimpan sebagai "))) << question.toStdString();
    // No run has been started, so there is nothing to stop.
    EXPECT_FALSE(view->stopButton()->isVisible());

    fill(2);
    UploadRunOptions options;
    options.tree = canopy();
    options.price = 15000;
    options.accessToken = QStringLiteral("token");
    // The store counts this as a running upload and the stop button appears, but no file is sent
    // while the question is open.
    uploadStore->startUpload(std::nullopt, options);
    ASSERT_TRUE(test::waitUntil([&] { return view->stopButton()->isVisible(); }));
    EXPECT_EQ(view->recordsQuestionText()->text(), question);
    EXPECT_EQ(view->statusLine()->text(), QStringLiteral("Upload ditahan • menunggu jawaban Anda atau catatan upload terbaca lagi"));
    test::saveScreenshot(view.get(), QStringLiteral("queue-records-question"));
    view->stopButton()->click();
    // Two things to wait for: the run ends in the store, and the button disappears when the view
    // follows.
    ASSERT_TRUE(test::waitUntil([&] { return !uploadStore->isUploading() && !view->stopButton()->isVisible(); }));
    EXPECT_TRUE(view->recordsQuestion()->isVisible());
    // Stopping a held run loses nothing: no upload was called and both files are still pending.
    EXPECT_TRUE(uploads->calls.isEmpty());
    EXPECT_EQ(uploadStore->pendingCount(), 2);

    // The test does not call startUpload() a second time, so the run that completes both files
    // comes from this click, with the options given before.
    view->goOnButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return uploadStore->completedCount() == 2; }, 20000));
    EXPECT_EQ(uploads->calls.size(), 2);
    // The question goes away with a later redraw, so it may still be visible when the last file
    // completes.
    ASSERT_TRUE(test::waitUntil([&] { return !view->recordsQuestion()->isVisible(); }));
    // The restart with unreadable records leaves copies on disk, which are cleared away here.
    removeUnreadableCopies();
}

} // namespace
} // namespace trovara
