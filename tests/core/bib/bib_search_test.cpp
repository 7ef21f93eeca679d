/*
 * Checks how buildBIBSearchSnapshot turns a list of analysis records into ordered results and
 * event counts. Tests build their records with photo, which dates uploads back from the fixed
 * kNow, and pass them through search, which supplies the event, the one-day cutoff and the
 * clearing time. A blank query gives the recent list, while other text is ranked by how it
 * matches. No system clock is read, so boundary cases fall on exact instants.
 */
#include "test_util.h"

#include "core/bib/bib_search.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace trovara;

namespace {

const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
// So early that no upload here predates it; tests that keep this default see only the one-day
// cutoff at work.
const QDateTime kLongAgo(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());

// The defaults make a record that belongs to the searched event, and tests then change what they
// need. Passing QString() as event gives an optional that holds an empty slug, which is a
// different input from std::nullopt.
BIBAnalysisRecord photo(const QString &id, const QStringList &bibs, qint64 minutesAgo = 60,
                        std::optional<QString> event = QStringLiteral("city-run"))
{
    BIBAnalysisRecord r;
    r.id = id;
    r.fileName = id + QStringLiteral(".jpg");
    r.filePath = QStringLiteral("/p/") + r.fileName;
    r.remoteID = QStringLiteral("gdrive:") + id;
    r.runnerEventSlug = std::move(event);
    r.uploadedAt = kNow.addSecs(-60 * minutesAgo);
    r.status = BIBAnalysisStatus::recognized;
    for (const QString &bib : bibs)
        r.candidates.append({bib, bib, 0.9f, 1});
    return r;
}

QStringList ids(const BIBSearchSnapshot &snapshot)
{
    QStringList out;
    for (const BIBAnalysisRecord &r : snapshot.results)
        out << r.id;
    return out;
}

BIBSearchSnapshot search(const QList<BIBAnalysisRecord> &records, const QString &query,
                         const QDateTime &clearedAt = kLongAgo, const QString &slug = QStringLiteral("city-run"),
                         const QString &name = QStringLiteral("City Run 2026"))
{
    return buildBIBSearchSnapshot(records, slug, name, query, kNow.addSecs(-86400), clearedAt);
}

} // namespace

TEST(BIBSearch, RanksExactThenPrefixThenPartThenFileThenFolder)
{
    BIBAnalysisRecord fileMatch = photo(QStringLiteral("IMG-1234-x"), {QStringLiteral("999")});
    BIBAnalysisRecord folderMatch = photo(QStringLiteral("f"), {QStringLiteral("888")});
    folderMatch.treeName = QStringLiteral("Start 1234");
    // The input is in reverse of the expected order, so leaving it unsorted fails. Within the
    // prefix rank the newer upload wins, 10 minutes before 120. The best candidate decides: record
    // a matches through its second bib, 1234, not through 55.
    const QList<BIBAnalysisRecord> records{
        folderMatch,
        fileMatch,
        photo(QStringLiteral("c"), {QStringLiteral("981234")}),
        photo(QStringLiteral("b-old"), {QStringLiteral("12345")}, 120),
        photo(QStringLiteral("b-new"), {QStringLiteral("77"), QStringLiteral("12349")}, 10),
        photo(QStringLiteral("a"), {QStringLiteral("55"), QStringLiteral("1234")}),
        photo(QStringLiteral("none"), {QStringLiteral("4321")}),
    };
    const QStringList ranked{QStringLiteral("a"), QStringLiteral("b-new"),      QStringLiteral("b-old"),
                             QStringLiteral("c"), QStringLiteral("IMG-1234-x"), QStringLiteral("f")};
    EXPECT_EQ(ids(search(records, QStringLiteral("1234"))), ranked);
    EXPECT_EQ(ids(search(records, QStringLiteral(" 12-34 "))), ranked) << "both sides reduce to the key";
    // A dash is not blank, yet its key is empty. It must match nothing, neither falling back to
    // the recent list nor acting as a prefix of every bib.
    EXPECT_TRUE(search(records, QStringLiteral("-")).results.isEmpty());
    const BIBSearchSnapshot counted = search(records, QStringLiteral("-"));
    EXPECT_EQ(counted.totalCount, 7) << "counts cover the whole event whatever the query";
    EXPECT_EQ(counted.recognizedCount, 7);
}

TEST(BIBSearch, EventMembershipAndCounts)
{
    // A slug for another event outweighs a folder name that fits.
    BIBAnalysisRecord other = photo(QStringLiteral("other"), {QStringLiteral("1234")}, 60, QStringLiteral("jkt-10k"));
    other.treeName = QStringLiteral("City Run 2026");
    // With an empty slug the folder name decides, compared without regard to case.
    BIBAnalysisRecord byFolder = photo(QStringLiteral("folder"), {}, 60, QString());
    byFolder.treeName = QStringLiteral("city run 2026");
    byFolder.status = BIBAnalysisStatus::unavailable;
    BIBAnalysisRecord untiedElsewhere = photo(QStringLiteral("elsewhere"), {}, 60, std::nullopt);
    untiedElsewhere.treeName = QStringLiteral("Bandung");
    // The right event is not enough: a remote ID without the gdrive prefix keeps the record out of
    // results and counts.
    BIBAnalysisRecord local = photo(QStringLiteral("local"), {QStringLiteral("1234")});
    local.remoteID = QStringLiteral("lumora:9");
    BIBAnalysisRecord pending = photo(QStringLiteral("pending"), {});
    pending.remoteID = QStringLiteral("  GDRIVE:pending ");
    pending.status = BIBAnalysisStatus::analyzing;
    BIBAnalysisRecord review = photo(QStringLiteral("review"), {});
    review.status = BIBAnalysisStatus::review;
    const QList<BIBAnalysisRecord> records{other,
                                           byFolder,
                                           untiedElsewhere,
                                           local,
                                           pending,
                                           review,
                                           photo(QStringLiteral("ok"), {QStringLiteral("1234")})};

    // All uploads are equally old, so ties keep the input order. The unavailable folder record
    // counts as review, which gives 1 recognized + 2 review = 3 analyzed, plus 1 pending.
    const BIBSearchSnapshot snapshot = search(records, QString());
    EXPECT_EQ(ids(snapshot),
              (QStringList{QStringLiteral("folder"), QStringLiteral("pending"), QStringLiteral("review"),
                           QStringLiteral("ok")}));
    EXPECT_EQ(snapshot.totalCount, 4);
    EXPECT_EQ(snapshot.recognizedCount, 1);
    EXPECT_EQ(snapshot.reviewCount, 2);
    EXPECT_EQ(snapshot.analyzedCount, 3);
    EXPECT_EQ(snapshot.pendingCount, 1);

    // With an empty slug no event is chosen, and the folder name is not consulted either, although
    // byFolder fits the name still passed in.
    const BIBSearchSnapshot none = search(records, QStringLiteral("1234"), kLongAgo, QString());
    EXPECT_TRUE(none.results.isEmpty());
    EXPECT_EQ(none.totalCount, 0);
}

TEST(BIBSearch, RecentListIsTheLastDaySinceClearing)
{
    const QList<BIBAnalysisRecord> records{photo(QStringLiteral("25h"), {}, 25 * 60),
                                           photo(QStringLiteral("1m"), {}, 1), photo(QStringLiteral("at-clear"), {}, 30),
                                           photo(QStringLiteral("after-clear"), {}, 29)};
    EXPECT_EQ(ids(search(records, QString())),
              (QStringList{QStringLiteral("1m"), QStringLiteral("after-clear"), QStringLiteral("at-clear")}));
    // The clearing moment itself is excluded: at-clear equals clearedAt and drops out, while
    // after-clear, one minute later, stays.
    EXPECT_EQ(ids(search(records, QStringLiteral("  "), kNow.addSecs(-30 * 60))),
              (QStringList{QStringLiteral("1m"), QStringLiteral("after-clear")}));
}

TEST(BIBSearch, ListsAreCappedAtThreeHundred)
{
    QList<BIBAnalysisRecord> records;
    // Uploads reach back 399 minutes, well inside the day, so only the cap can bring 400 down to
    // 300.
    for (int i = 0; i < 400; ++i)
        records.append(photo(QString::number(i), {QStringLiteral("5000")}, i));
    const BIBSearchSnapshot ranked = search(records, QStringLiteral("5000"));
    EXPECT_EQ(ranked.results.size(), 300);
    EXPECT_EQ(ranked.results.first().id, QStringLiteral("0"));
    EXPECT_EQ(ranked.totalCount, 400);
    EXPECT_EQ(search(records, QString()).results.size(), 300);
}
