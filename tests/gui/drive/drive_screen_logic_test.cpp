/*
 * Checks the Drive page's plain logic with values alone, without a window or a service. One fixed
 * folder list feeds both the filter that decides what a level or a search lists and the walk from
 * a folder up through its ancestors. The queue figures are checked for display order, tallies,
 * percentages and number formats, and the page metrics at their limits. Results are compared as
 * names, so a failure shows which folder or file is out of place.
 */
#include "test_util.h"

#include "gui/drive/destination_folder_listing.h"
#include "gui/drive/google_drive_queue_figures.h"
#include "gui/drive/google_drive_screen_state.h"

#include <gtest/gtest.h>

namespace trovara::test {
namespace {

GoogleDriveFolder folder(const QString &id, const QString &name, std::optional<QStringList> parents)
{
    // A missing parents value (std::nullopt) is kept distinct from a list, since Drive may report
    // no parents at all.
    return GoogleDriveFolder{id, name, std::move(parents)};
}

QStringList names(const QList<GoogleDriveFolder> &folders, const std::vector<int> &rows)
{
    // The filter answers with row numbers into the folder list, so they are looked up in that same
    // list, in the order given.
    QStringList out;
    for (int row : rows)
        out.append(folders[row].name);
    return out;
}

QStringList names(const QList<GoogleDriveFolder> &folders)
{
    QStringList out;
    for (const auto &f : folders)
        out.append(f.name);
    return out;
}

// An account as Drive lists it, by name: A at the top with B inside; a folder shared in whose parent
// is not loaded; one with a loaded and an unloaded parent; one without parents; a loop C ↔ D.
const QList<GoogleDriveFolder> kFolders{
    folder("a", "Acara 2026", QStringList{"root"}),
    folder("b", "Babak Final", QStringList{"a"}),
    folder("c", "Cabang", QStringList{"d"}),
    folder("cafe", "café pagi", QStringList{"root"}),
    folder("d", "Dahan", QStringList{"c"}),
    folder("m", "Campuran", QStringList{"a", "elsewhere"}),
    folder("n", "Tanpa Induk", std::nullopt),
    folder("s", "Shared Drive Event", QStringList{"0AShared"}),
};

TEST(DestinationFolderListing, ListsTheTopLevelSubfoldersAndSearchMatches)
{
    using DestinationFolderListing::filteredDestinationFolders;
    // The paths below run from the top level down, and their last folder is the level being
    // listed: insideB stands in "Babak Final", reached through "Acara 2026".
    const QList<GoogleDriveFolder> none;
    const QList<GoogleDriveFolder> insideA{kFolders[0]};
    const QList<GoogleDriveFolder> insideB{kFolders[0], kFolders[1]};
    struct Case
    {
        const char *what;
        QString search;
        QList<GoogleDriveFolder> path;
        QStringList listed;
    } cases[] = {
        {"top level: root, no parents, unloaded parents; never a folder whose parents are all loaded", "", none,
         {"Acara 2026", "café pagi", "Campuran", "Tanpa Induk", "Shared Drive Event"}},
        {"inside A: every folder naming A among its parents", "", insideA, {"Babak Final", "Campuran"}},
        {"a folder without subfolders lists nothing", "", insideB, {}},
        {"search ignores the path and letter case", "BABAK", insideB, {"Babak Final"}},
        {"search keeps accents: cafe is not café", "cafe", none, {}},
        {"search with the accent", "CAFÉ", none, {"café pagi"}},
        {"search is trimmed", "  final ", none, {"Babak Final"}},
        {"a search of spaces is no search", "   ", insideA, {"Babak Final", "Campuran"}},
    };
    // Order counts in this comparison: "café pagi" must come between "Acara 2026" and "Campuran",
    // although Unicode order would put a lower-case c after the capitals.
    for (const Case &c : cases)
        EXPECT_EQ(names(kFolders, filteredDestinationFolders(kFolders, c.search, c.path)), c.listed) << c.what;
    // Only what is left after trimming makes a search active, and a line break counts as blank
    // too.
    EXPECT_TRUE(DestinationFolderListing::isSearchActive(QStringLiteral(" x ")));
    EXPECT_FALSE(DestinationFolderListing::isSearchActive(QStringLiteral(" \n ")));
}

TEST(DestinationFolderListing, OpeningAFolderWalksItsLoadedAncestorsAndStopsAtALoop)
{
    using DestinationFolderListing::navigationPathTo;
    // B's parent is A, and A's parent "root" is not in the list, so the walk ends there and the
    // path reads from A down to B.
    EXPECT_EQ(names(navigationPathTo(kFolders[1], kFolders)), (QStringList{"Acara 2026", "Babak Final"}));
    EXPECT_EQ(names(navigationPathTo(kFolders[0], kFolders)), QStringList{"Acara 2026"});
    // Only the first parent counts; the walk starts at the first ancestor that is loaded.
    EXPECT_EQ(names(navigationPathTo(kFolders[5], kFolders)), (QStringList{"Acara 2026", "Campuran"}));
    // Without parents there is nothing to climb, so the path is the folder alone.
    EXPECT_EQ(names(navigationPathTo(kFolders[6], kFolders)), QStringList{"Tanpa Induk"});
    // C's parent is D, whose parent is C again: each folder appears once.
    EXPECT_EQ(names(navigationPathTo(kFolders[2], kFolders)), (QStringList{"Dahan", "Cabang"}));
}

GoogleDriveQueueItem queued(const QString &name, const QString &status, const QString &destination = QStringLiteral("f"))
{
    return GoogleDriveQueueItem(name, QStringLiteral("/tmp/") + name, QStringLiteral("fp-") + name, destination, status,
                                QString(), std::nullopt, QStringLiteral("1|1.0"));
}

TEST(GoogleDriveQueueFigures, OrdersByStateThenQueueAndCountsOnlyKnownStates)
{
    // The states below are mixed on purpose, so neither queue order nor a plain sort by name gives
    // the expected result.
    const QString dup = GoogleDriveQueueItem::duplicate;
    const QList<GoogleDriveQueueItem> queue{
        queued("w1", "Menunggu"), queued("d1", dup),        queued("ok1", "Berhasil"), queued("up1", "Mengunggah"),
        queued("w2", "Menunggu"), queued("bad", "Gagal"),   queued("ok2", "Berhasil"), queued("w3", "Menunggu"),
    };
    QStringList order;
    for (int i : GoogleDriveQueueFigures::displayOrder(queue))
        order.append(queue[i].fileName);
    // Uploading comes first, then succeeded, failed, waiting and duplicates. Within one state the
    // queue order stays, as w1, w2, w3 show.
    EXPECT_EQ(order, (QStringList{"up1", "ok1", "ok2", "bad", "w1", "w2", "w3", "d1"}));

    const auto figures = GoogleDriveQueueFigures::of(queue);
    // The tally names only succeeded and failed files, while the total of 8 below also counts the
    // three waiting, the uploading and the duplicate one.
    EXPECT_EQ(figures.summaryText(), QStringLiteral("2 berhasil · 1 gagal"));
    EXPECT_EQ(figures.uploadedOfTotalText(), QStringLiteral("2 dari 8 file berhasil"));
    EXPECT_EQ(figures.uploading, 1);
    EXPECT_EQ(GoogleDriveQueueFigures::symbolName(dup), QStringLiteral("clock.fill"));

    struct Case
    {
        QStringList statuses;
        QString percent;
    } cases[] = {
        {{}, "0%"},
        {{dup, dup}, "0%"},
        {{"Berhasil", "Berhasil", "Menunggu"}, "66%"},
        {{"Berhasil", "Berhasil"}, "100%"},
    };
    // The percentage is cut, not rounded: 2 of 3 is 66.67 and shows as "66%". An empty queue must
    // give "0%" rather than divide by zero.
    for (const Case &c : cases) {
        QList<GoogleDriveQueueItem> items;
        for (const QString &status : c.statuses)
            items.append(queued(QStringLiteral("x"), status));
        EXPECT_EQ(GoogleDriveQueueFigures::of(items).percentText(), c.percent) << c.statuses.join(',').toStdString();
    }
}

TEST(GoogleDriveQueueFigures, WritesSizesRatesAndPercentagesWithAPoint)
{
    // Sizes use decimal units: 4,200,000 bytes divided by 1,000,000 is 4.2 MB. Below one megabyte
    // the figure is in whole kB, so 999 bytes round up to 1.
    EXPECT_EQ(GoogleDriveQueueFigures::fileSizeText(0), QStringLiteral("0 kB"));
    EXPECT_EQ(GoogleDriveQueueFigures::fileSizeText(999), QStringLiteral("1 kB"));
    EXPECT_EQ(GoogleDriveQueueFigures::fileSizeText(4'200'000), QStringLiteral("4.2 MB"));
    EXPECT_EQ(GoogleDriveQueueFigures::fileSizeText(3'210'000'000), QStringLiteral("3.21 GB"));
    // Indonesian writes a decimal comma, so text formatted with the default locale would read
    // "1,50". The rate uses binary units: 1,572,864 / 1,048,576 = 1.5.
    QLocale::setDefault(QLocale(QLocale::Indonesian, QLocale::Indonesia));
    EXPECT_EQ(GoogleDriveQueueFigures::mebibytesPerSecond(1'572'864), QStringLiteral("1.50 MiB/s"));
    EXPECT_EQ(GoogleDriveQueueFigures::oneDecimalPercent(0.4567), QStringLiteral("45.7%"));
    // The default locale belongs to the whole process, so it is put back for the tests that run
    // later.
    QLocale::setDefault(QLocale::c());
}

TEST(GoogleDrivePageMetrics, MarginsAndQueueListHeightFollowTheArea)
{
    // 899 and 900 sit on either side of the step from the narrow margin to the wide one.
    EXPECT_EQ(GoogleDrivePageMetrics::horizontalMargin(899), 16);
    EXPECT_EQ(GoogleDrivePageMetrics::horizontalMargin(900), 24);
    // At 42 percent, 1000 gives 420, while 300 would give 126 and 2000 would give 840; the
    // expected 180 and 460 fit a lower and an upper bound.
    EXPECT_EQ(GoogleDrivePageMetrics::queueListHeight(300), 180);
    EXPECT_EQ(GoogleDrivePageMetrics::queueListHeight(1000), 420);
    EXPECT_EQ(GoogleDrivePageMetrics::queueListHeight(2000), 460);
}

} // namespace
} // namespace trovara::test
