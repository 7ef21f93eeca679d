/*
 * Checks how the dashboard picks and counts what it shows: video or photo by file name, today's
 * items and their counts, the recent items, and the upload runs of a chosen period. The selections
 * by time are given the instant to judge by, so these tests need no clock, store or model. Small
 * helpers build items and runs at fixed local times and reduce results to names, which makes both
 * membership and order visible in one comparison.
 */
#include "test_util.h"

#include "core/dashboard/dashboard_home_model.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace trovara::test {
namespace {

// Local times: the day and its periods follow the user's calendar and zone.
QDateTime at(int y, int m, int d, int h, int min, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

// The update time is set by hand because it decides whether an item is of today or recent. The
// path is only text; no such file has to exist.
UploadItem item(const QString &name, UploadStatus status, const QDateTime &updatedAt)
{
    UploadItem i = UploadItem::make(name, QStringLiteral("/foto/") + name, 100, status);
    i.updatedAt = updatedAt;
    return i;
}

// Runs differ in name and start time only. The start is what the periods go by, so the one-minute
// length and the other figures are the same for all.
UploadHistoryEntry run(const QString &tree, const QDateTime &startedAt)
{
    return UploadHistoryEntry::make(QUuid::createUuid(), startedAt, startedAt.addSecs(60), tree, 10, 60, 15000);
}

QStringList names(const QList<UploadItem> &items)
{
    QStringList out;
    for (const UploadItem &i : items)
        out.append(i.fileName);
    return out;
}

QStringList trees(const QList<UploadHistoryEntry> &entries)
{
    QStringList out;
    for (const UploadHistoryEntry &e : entries)
        out.append(e.treeName);
    return out;
}

} // namespace

// What counts is the text after the last dot of the file name, in upper or lower case. So
// tape.photo.mp4 is a video and movie.mov.jpg is not. A dot in a folder name, as in dir.mov/frame,
// does not count, and neither does a bare mp4 without a dot.
TEST(DashboardSelections, TellsVideosFromPhotosByTheLastExtension)
{
    for (const char *video : {"CLIP.MOV", "race.mts", "a/b.c/finish.M2TS", "x.webm", "y.3g2", "z.vob", "tape.photo.mp4"})
        EXPECT_TRUE(DashboardSelections::isVideo(QString::fromLatin1(video))) << video;
    for (const char *photo : {"IMG_01.JPG", "IMG_02.heic", "README", "notes.zip", "movie.mov.jpg", "dir.mov/frame", "mp4"})
        EXPECT_FALSE(DashboardSelections::isVideo(QString::fromLatin1(photo))) << photo;
}

TEST(DashboardSelections, TodayCountsFinishedPhotosAndVideosByOutcome)
{
    const QDateTime now = at(2026, 12, 12, 15, 0);
    // Both ends of the day's range belong to it: a.jpg at midnight and now.jpg at exactly 15:00
    // are in, while late.jpg a minute before midnight and future.jpg one second after now are out.
    const QList<UploadItem> visible{
        item(QStringLiteral("a.jpg"), UploadStatus::completed, at(2026, 12, 12, 0, 0)),
        item(QStringLiteral("b.JPG"), UploadStatus::completed, at(2026, 12, 12, 9, 0)),
        item(QStringLiteral("c.mov"), UploadStatus::completed, at(2026, 12, 12, 9, 1)),
        item(QStringLiteral("d.heic"), UploadStatus::duplicate, at(2026, 12, 12, 9, 2)),
        item(QStringLiteral("e.MP4"), UploadStatus::duplicate, at(2026, 12, 12, 9, 3)),
        item(QStringLiteral("f.jpg"), UploadStatus::failed, at(2026, 12, 12, 9, 4)),
        item(QStringLiteral("g.jpg"), UploadStatus::pending, at(2026, 12, 12, 9, 5)),
        item(QStringLiteral("h.jpg"), UploadStatus::uploading, at(2026, 12, 12, 9, 6)),
        item(QStringLiteral("i.jpg"), UploadStatus::preparing, at(2026, 12, 12, 9, 7)),
        item(QStringLiteral("late.jpg"), UploadStatus::completed, at(2026, 12, 11, 23, 59)),
        item(QStringLiteral("future.jpg"), UploadStatus::completed, at(2026, 12, 12, 15, 0, 1)),
        item(QStringLiteral("now.jpg"), UploadStatus::completed, now),
    };
    const QList<UploadItem> today = DashboardSelections::todayItems(visible, now);
    // Items still pending, uploading or preparing belong to today's list too, and the given order
    // is kept.
    EXPECT_EQ(names(today), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.JPG"), QStringLiteral("c.mov"),
                                         QStringLiteral("d.heic"), QStringLiteral("e.MP4"), QStringLiteral("f.jpg"),
                                         QStringLiteral("g.jpg"), QStringLiteral("h.jpg"), QStringLiteral("i.jpg"),
                                         QStringLiteral("now.jpg")}));
    const DashboardTodayCounts counts = DashboardSelections::countToday(today);
    // The three photos are a.jpg, b.JPG and now.jpg, and the video is c.mov. Duplicates are
    // counted apart from completed items, and the three unfinished items appear in none of the
    // counts.
    EXPECT_EQ(counts, (DashboardTodayCounts{.photos = 3, .videos = 1, .failed = 1, .duplicatePhotos = 1, .duplicateVideos = 1}));
    // Given the instant, the count leaves out late.jpg and future.jpg by itself, so the unfiltered
    // list gives the same result.
    EXPECT_EQ(DashboardSelections::countToday(visible, now), counts);
    EXPECT_EQ(DashboardSelections::countToday(QList<UploadItem>{}), DashboardTodayCounts{});
}

TEST(DashboardSelections, RecentItemsEndAtTheRefreshInstantNewestFirst)
{
    // Half past midnight makes the window reach back over the change of day, which tells a rolling
    // 24 hours apart from today.
    const QDateTime refresh = at(2026, 12, 12, 0, 30);
    // The window is 86400 seconds long and includes both ends: window-start.jpg lies exactly on
    // its first second, and too-old.jpg one second before it. The two ties share a time and must
    // keep the order they are given in.
    const QList<UploadItem> visible{
        item(QStringLiteral("tie-1.jpg"), UploadStatus::completed, at(2026, 12, 11, 20, 0)),
        item(QStringLiteral("yesterday-late.jpg"), UploadStatus::completed, at(2026, 12, 11, 23, 59)),
        item(QStringLiteral("tie-2.jpg"), UploadStatus::failed, at(2026, 12, 11, 20, 0)),
        item(QStringLiteral("window-start.jpg"), UploadStatus::completed, refresh.addSecs(-86400)),
        item(QStringLiteral("too-old.jpg"), UploadStatus::completed, refresh.addSecs(-86401)),
        item(QStringLiteral("after-refresh.jpg"), UploadStatus::completed, refresh.addSecs(1)),
        item(QStringLiteral("at-refresh.jpg"), UploadStatus::pending, refresh),
    };
    EXPECT_EQ(names(DashboardSelections::recentItems(visible, refresh)),
              (QStringList{QStringLiteral("at-refresh.jpg"), QStringLiteral("yesterday-late.jpg"), QStringLiteral("tie-1.jpg"),
                           QStringLiteral("tie-2.jpg"), QStringLiteral("window-start.jpg")}));
    // The item finished late yesterday is recent but counts nowhere today.
    EXPECT_TRUE(DashboardSelections::todayItems(visible, refresh.addSecs(30)).size() == 2);
}

TEST(DashboardSelections, RecapPeriodsStartOnCalendarDays)
{
    struct Case
    {
        const char *what;
        UploadHistoryRange range;
        QDateTime now;
        QList<UploadHistoryEntry> history;
        QStringList expected;
    };
    // Seven days means this day and the six before it, so the period starts on Thursday the 10th
    // at 00:00. The run at 23:59 on the 9th misses it by a minute, although it is less than seven
    // times 24 hours old. The run one second after now is left out of each period, even the one
    // for all.
    const QDateTime wednesday = at(2026, 12, 16, 10, 0);
    const QList<UploadHistoryEntry> week{run(QStringLiteral("wed-23:59"), at(2026, 12, 9, 23, 59)),
                                         run(QStringLiteral("thu-00:00"), at(2026, 12, 10, 0, 0)),
                                         run(QStringLiteral("today"), at(2026, 12, 16, 8, 0)),
                                         run(QStringLiteral("future"), at(2026, 12, 16, 10, 0, 1))};
    // February has no 31st, so one month back lands on its last day, the 28th, and the period
    // starts there at 00:00. The run at 23:59 on the 27th is just outside.
    const QDateTime march31 = at(2027, 3, 31, 9, 0);
    const QList<UploadHistoryEntry> month{run(QStringLiteral("feb-27"), at(2027, 2, 27, 23, 59)),
                                          run(QStringLiteral("feb-28"), at(2027, 2, 28, 0, 0)),
                                          run(QStringLiteral("mar-30"), at(2027, 3, 30, 12, 0))};
    // Two runs with the same start check that sorting newest first leaves equal entries in their
    // given order.
    const QDateTime same = at(2026, 12, 16, 9, 0);
    // In the last case the day has just begun on the 17th, so the run of the 16th no longer counts
    // as today's.
    const Case cases[] = {
        {"seven days from last Thursday", UploadHistoryRange::sevenDays, wednesday, week,
         {QStringLiteral("today"), QStringLiteral("thu-00:00")}},
        {"today", UploadHistoryRange::today, wednesday, week, {QStringLiteral("today")}},
        {"all but the future, newest first", UploadHistoryRange::all, wednesday, week,
         {QStringLiteral("today"), QStringLiteral("thu-00:00"), QStringLiteral("wed-23:59")}},
        {"a month back from 31 March is the end of February", UploadHistoryRange::oneMonth, march31, month,
         {QStringLiteral("mar-30"), QStringLiteral("feb-28")}},
        {"equal start times keep the store's order", UploadHistoryRange::today, wednesday,
         {run(QStringLiteral("first"), same), run(QStringLiteral("second"), same), run(QStringLiteral("older"), same.addSecs(-5))},
         {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("older")}},
        {"nothing in the period", UploadHistoryRange::today, at(2026, 12, 17, 0, 0), week, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(trees(DashboardSelections::filteredUploadHistory(c.history, c.range, c.now)), c.expected);
    }
}

TEST(DashboardSelections, PeriodsAreOfferedByTheirLabels)
{
    // Pins the labels together with the order in which the periods are offered.
    QStringList labels;
    for (UploadHistoryRange range : UploadHistoryRanges::allCases())
        labels.append(UploadHistoryRanges::rawValue(range));
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Semua"), QStringLiteral("Hari Ini"), QStringLiteral("7 Hari"),
                                   QStringLiteral("1 Bulan")}));
    EXPECT_EQ(UploadHistoryRanges::fromRawValue(QStringLiteral("7 Hari")), UploadHistoryRange::sevenDays);
    // The label has to match exactly, including its capitals; another spelling gives no period and
    // no default.
    EXPECT_EQ(UploadHistoryRanges::fromRawValue(QStringLiteral("hari ini")), std::nullopt);
}

} // namespace trovara::test
