/*
 * Checks the tree picker of the upload screen: how names match typed text, how event dates are
 * read and shown, and how typing leads to a search and a choice. The name and date tests run
 * tables of input through static functions. The picker tests share a CanopySearchState with the
 * picker and play its host: typing leads to the search action after a delay, the test puts results
 * into the state, and a clicked result comes back as the state's selected tree. Delays pass by
 * advancing a manual clock.
 */
#include "upload_fixture.h"

#include "gui/upload/canopy_picker_view.h"
#include "gui/upload/upload_view.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace trovara {
namespace {

using test::ManualClock;

// The id is the name, so trees with different names count as different trees.
Canopy named(const QString &name)
{
    Canopy tree;
    tree.id = name;
    tree.name = name;
    return tree;
}

TEST(CanopyNameMatch, FollowsTheTypedTextWordsAndLettersOnly)
{
    // Word order is free, but one word that is not found spoils the match: "marathon jkt" fails
    // although "marathon" is there. Hyphens and no-break spaces separate words like blanks, case
    // and accents are ignored, and a blank query matches nothing.
    const struct
    {
        const char *name;
        const char *query;
        bool matches;
    } cases[] = {
        {"Jakarta Marathon 2024", "jakarta mar", true},
        {"Jakarta Marathon 2024", "marathon jak", true},
        {"Jakarta Marathon 2024", "marathon jkt", false},
        {"Lari JKT 10K Pagi", "jkt-10k", true},
        {"Jakarta Marathon", "  JAKARTA   marathon ", true},
        {"Bandung Café Run", "cafe", true},
        {"Jakarta Marathon", "Medan", false},
        {"Jakarta\u00a0Marathon", "jakarta marathon", true},
        {"Jakarta Marathon", "   ", false},
        {"", "jakarta", false},
    };
    // The table holds UTF-8 text, so é and the no-break space survive only with fromUtf8.
    for (const auto &c : cases)
        EXPECT_EQ(CanopyPickerView::matchesTypedTreeName(named(QString::fromUtf8(c.name)), QString::fromUtf8(c.query)),
                  c.matches)
            << c.name << " / " << c.query;
}

TEST(CanopyDates, DisplayAndParse)
{
    // Fixes the local time zone, so the day shown does not depend on the machine.
    qputenv("TZ", "UTC");
    EXPECT_EQ(CanopyPickerView::displayEventDate(QStringLiteral("2024-05-17T09:30:00Z")), QStringLiteral("17 Mei 2024"));
    // Text in a form the display does not read, here slashes or fractions of a second, comes back
    // unchanged.
    EXPECT_EQ(CanopyPickerView::displayEventDate(QStringLiteral("17/05/2024")), QStringLiteral("17/05/2024"));
    EXPECT_EQ(CanopyPickerView::displayEventDate(QStringLiteral("2024-05-17T09:30:00.250Z")),
              QStringLiteral("2024-05-17T09:30:00.250Z"));

    const auto seconds = UploadView::parseEventDate(QStringLiteral("1715938200"));
    ASSERT_TRUE(seconds);
    EXPECT_EQ(seconds->toSecsSinceEpoch(), 1715938200);
    // The same moment in milliseconds: a number this large is divided by 1000, so both forms give
    // 2024-05-17 09:30 UTC.
    EXPECT_EQ(UploadView::parseEventDate(QStringLiteral("1715938200000")), seconds);
    for (const char *text : {"2024-05-17 09:30:00", "2024-05-17", "17/05/2024", "17-05-2024", "2024-05-17T09:30:00.123Z",
                             "2024-05-17T09:30:00+07:00", " 2024-05-17 "})
        EXPECT_TRUE(UploadView::parseEventDate(QString::fromLatin1(text))) << text;
    // Zero and negative numbers are no dates, and month 13 is refused rather than carried into the
    // next year.
    for (const char *text : {"0", "-5", "besok", "", "2024-13-45"})
        EXPECT_FALSE(UploadView::parseEventDate(QString::fromLatin1(text))) << text;
    // The offset is taken into account: 09:30 at +07:00 is 02:30 UTC.
    EXPECT_EQ(UploadView::parseEventDate(QStringLiteral("2024-05-17T09:30:00+07:00"))->toSecsSinceEpoch(),
              QDateTime(QDate(2024, 5, 17), QTime(2, 30), QTimeZone::utc()).toSecsSinceEpoch());
}

// The picker alone, with a host that counts its actions.
class CanopyPickerTest : public ::testing::Test
{
protected:
    // The third action is what the change button runs; the host, not the picker, clears the
    // selection and the text.
    void SetUp() override
    {
        clock.holdSleeps = true;
        picker = std::make_unique<CanopyPickerView>(
            &state, CanopyPickerView::Actions{[this] { ++searches; }, [this] { ++cancels; }, [this] {
                                                  state.setSelectedTree(std::nullopt);
                                                  state.setSearchText(QString());
                                              }});
        picker->show();
    }

    void type(const QString &text) { picker->searchField()->setText(text); }
    // Advancing the clock makes a delay due; the spin then lets the event loop carry out what
    // follows from it.
    void pass(int ms)
    {
        clock.advance(std::chrono::milliseconds(ms));
        test::spin(5);
    }

    // The picker holds a pointer to the state, so it is declared after it and destroyed before it.
    ManualClock clock;
    CanopySearchState state;
    std::unique_ptr<CanopyPickerView> picker;
    int searches = 0;
    int cancels = 0;
};

TEST_F(CanopyPickerTest, DebouncesTypingAndReturnSearchesAtOnce)
{
    // A single character is too short: no search is even scheduled.
    type(QStringLiteral("j"));
    pass(1000);
    EXPECT_EQ(searches, 0);
    EXPECT_FALSE(picker->hasPendingSearch());

    // The wait is 400 ms from the last change. The second change comes at 399 ms and starts it
    // again, so 798 ms pass without a search and one more millisecond brings a single one.
    type(QStringLiteral("ja"));
    pass(399);
    EXPECT_EQ(searches, 0);
    type(QStringLiteral("jak"));
    pass(399);
    EXPECT_EQ(searches, 0);
    pass(1);
    EXPECT_EQ(searches, 1);
    // Every change of the text first stops the running search.
    EXPECT_EQ(cancels, 3);

    // One letter between blanks counts as one character.
    type(QStringLiteral(" a "));
    pass(1000);
    EXPECT_EQ(searches, 1);

    // Return searches at once and drops the scheduled search, otherwise the count would reach 3
    // after the delay.
    type(QStringLiteral("ba"));
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    EXPECT_EQ(searches, 2);
    pass(1000);
    EXPECT_EQ(searches, 2);

    // A pending search is dropped when the picker goes away.
    type(QStringLiteral("bal"));
    picker->hide();
    pass(1000);
    EXPECT_EQ(searches, 2);
}

TEST_F(CanopyPickerTest, ListsAtMostEightMatchingResultsAndChoosingOneShowsIt)
{
    type(QStringLiteral("run"));
    QList<Canopy> results;
    for (int i = 1; i <= 12; ++i)
        results.append(named(QStringLiteral("Fun Run %1").arg(i)));
    // The stranger sits at index 3, between runs 3 and 4. That "Fun Run 4" is shown there proves
    // that filtering comes before the limit of eight.
    results.insert(3, named(QStringLiteral("Jakarta Marathon")));
    state.setResults(results);
    ASSERT_EQ(picker->resultButtons().size(), 8);
    EXPECT_EQ(picker->resultButtons().at(3)->text(), QStringLiteral("Fun Run 4"));

    picker->resultButtons().at(1)->click();
    ASSERT_TRUE(state.selectedTree());
    EXPECT_EQ(state.selectedTree()->name, QStringLiteral("Fun Run 2"));
    EXPECT_TRUE(state.searchText().isEmpty());
    EXPECT_TRUE(state.results().isEmpty());
    EXPECT_TRUE(picker->showsSelection());
    // The search scheduled by typing "run" is dropped by the choice, and emptying the field
    // schedules no other.
    pass(1000);
    EXPECT_EQ(searches, 0);

    ASSERT_TRUE(picker->changeButton());
    picker->changeButton()->click();
    EXPECT_FALSE(picker->showsSelection());
    EXPECT_TRUE(picker->searchField()->text().isEmpty());
}

TEST_F(CanopyPickerTest, OnlyWebAddressesAreLoadedOrLinked)
{
    Canopy tree = named(QStringLiteral("Bali Run"));
    for (const char *cover : {"file:///etc/passwd", "javascript:alert(1)", "ftp://host/c.jpg", "not a url"}) {
        tree.coverURL = QString::fromLatin1(cover);
        EXPECT_FALSE(CanopyCoverView::coverAddress(tree)) << cover;
    }
    tree.coverURL = QStringLiteral("https://cdn.lumora.example/c.jpg");
    EXPECT_TRUE(CanopyCoverView::coverAddress(tree));

    // Both trees have the same id and differ in the address, so the picker has to rebuild the link
    // even when the selection seems to be the same tree.
    tree.canopyURL = QStringLiteral("file:///home/someone");
    state.setSelectedTree(tree);
    EXPECT_FALSE(picker->findChild<QAbstractButton *>(QStringLiteral("canopyLink")));
    tree.canopyURL = QStringLiteral("https://lumora.example/c/bali-run");
    state.setSelectedTree(tree);
    EXPECT_TRUE(picker->findChild<QAbstractButton *>(QStringLiteral("canopyLink")));
}

} // namespace
} // namespace trovara
