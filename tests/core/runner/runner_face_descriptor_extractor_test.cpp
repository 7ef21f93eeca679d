/*
 * Tests the extractor that has a web page compute face descriptors, with a fake page in place of
 * the real one. A request prepares the photo, loads the page if needed, runs a script that carries
 * an id and waits for a message with the same id. The tests play the page's part by reading the id
 * from the recorded script and calling didReceiveMessage. They cover filtering of the reply, one
 * request at a time, the time limit, reloading, warm-up and the size of the prepared image.
 */
#include "fake_face_page.h"
#include "manual_clock.h"
#include "test_util.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace trovara {
namespace {

using test::FakeFacePage;

// A list of the given length with the same number throughout, so a test can tell by one entry
// which list it got back.
QVariantList face(int size, double value = 0.5)
{
    QVariantList out;
    for (int i = 0; i < size; ++i)
        out.append(value);
    return out;
}

TEST(FaceDescriptorReplies, OnlyWellFormedDescriptorsAreKept)
{
    QVariantList withText = face(128);
    // insert makes the list longer where the index writes below replace an entry: this one has 129
    // entries, 128 of them numbers.
    withText.insert(5, QStringLiteral("x"));
    QVariantList outOfRange = face(128);
    outOfRange[3] = 2.5;
    QVariantList notFinite = face(128);
    notFinite[0] = std::numeric_limits<double>::quiet_NaN();
    const QVariantList reply = {face(127), face(129), QVariant(outOfRange), QVariant(notFinite), QStringLiteral("x"),
                                QVariant(withText), face(128, -2.0)};
    const RunnerFaceDescriptorList accepted = RunnerFaceDescriptorExtractor::acceptedDescriptors(reply);
    // A refused entry is left out without failing the rest, and the others keep their order: the
    // last one accepted is the list filled with -2.0, the last of the reply.
    ASSERT_EQ(accepted.size(), 2);
    EXPECT_EQ(accepted.at(0).size(), 128);
    EXPECT_EQ(accepted.at(1).first(), -2.0);

    QVariantList twelve;
    for (int i = 0; i < 12; ++i)
        twelve.append(QVariant(face(128, i / 100.0)));
    // Twelve valid lists start with 0.00 to 0.11. The first ten are kept, so the last one kept
    // starts with 0.09.
    const RunnerFaceDescriptorList ten = RunnerFaceDescriptorExtractor::acceptedDescriptors(twelve);
    ASSERT_EQ(ten.size(), 10);
    EXPECT_DOUBLE_EQ(ten.last().first(), 0.09);
    // An invalid QVariant, as from a page that sent no descriptors, gives an empty list and not an
    // error.
    EXPECT_TRUE(RunnerFaceDescriptorExtractor::acceptedDescriptors(QVariant()).isEmpty());
}

TEST(FaceDescriptorReplies, ScriptLiteralsReadBackAsTheSameText)
{
    // The surrounding quotes are part of the result. The quote, the backslash and the line break
    // are escaped, while "</script>" passes through unchanged.
    EXPECT_EQ(RunnerFaceDescriptorExtractor::javascriptStringLiteral(QStringLiteral("a\"b\\c</script>\n")),
              QStringLiteral("\"a\\\"b\\\\c</script>\\n\""));
}

// Waits for `condition` however long a busy machine takes; the test run's own limit ends a hang.
void waitFor(const std::function<bool()> &condition)
{
    test::processEventsUntil(condition, QDeadlineTimer(QDeadlineTimer::Forever));
}

class FaceExtractorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        photo = dir.filePath(QStringLiteral("foto.jpg"));
        QImage image(800, 600, QImage::Format_RGB888);
        image.fill(Qt::darkGray);
        ASSERT_TRUE(image.save(photo, "JPG"));
        // A request's time limit runs on this clock, which moves only when a test moves it: a slow
        // machine cannot run into the limit.
        clock.holdSleeps = true;
    }

    using Outcome = Result<RunnerFaceDescriptorList, RunnerFaceDescriptorError>;

    QTemporaryDir dir;
    QString photo;
    test::ManualClock clock;
    // Shared with the page that the factory makes, so a test can steer its behaviour and read the
    // scripts and load count without reaching the page itself.
    std::shared_ptr<FakeFacePage::Shared> page = std::make_shared<FakeFacePage::Shared>();
    // Declared last so that it is destroyed first, while the clock and the page state it works
    // with still exist.
    RunnerFaceDescriptorExtractor extractor{FakeFacePage::factory(page)};
};

TEST_F(FaceExtractorTest, ExtractionsRunOneAtATimeInOrder)
{
    // Stops the page from replying by itself, so each request stays open until the test sends its
    // message.
    page->answer = false;
    std::optional<Outcome> first, second;
    // The coroutine reaches its captures through the lambda object, so that object needs a name
    // and has to live until the coroutine has finished. A temporary lambda would be gone at the
    // first suspension.
    auto a = [&]() -> QCoro::Task<> { first = co_await extractor.descriptors(photo); };
    auto b = [&]() -> QCoro::Task<> { second = co_await extractor.descriptors(photo); };
    a();
    b();
    waitFor([&] { return page->scripts.size() == 1; });
    // Gives the second request time to run its script if it wrongly could. Without this the next
    // check would pass merely because it came too early.
    test::spin(50);
    EXPECT_EQ(page->scripts.size(), 1); // the second waits for the permit
    EXPECT_EQ(page->loads, 1);

    // The id is the first quoted text in the script: splitting at the quotes and taking part 1
    // gives what stands between the first two.
    const QString id = page->scripts.first().section(QLatin1Char('"'), 1, 1);
    extractor.didReceiveMessage(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), false}});
    // The permit has to be released after a failure too, or the second request would never reach
    // the page.
    waitFor([&] { return first.has_value() && page->scripts.size() == 2; });
    ASSERT_FALSE(first->ok());
    EXPECT_EQ(first->error().description(), QStringLiteral("Model AI wajah gagal dijalankan."));
    const QString secondID = page->scripts.last().section(QLatin1Char('"'), 1, 1);
    extractor.didReceiveMessage(QVariantMap{{QStringLiteral("id"), secondID}, {QStringLiteral("ok"), true},
                                            {QStringLiteral("descriptors"), QVariantList{QVariant(face(128))}}});
    waitFor([&] { return second.has_value(); });
    ASSERT_TRUE(second->ok());
    EXPECT_EQ((*second)->size(), 1);
    EXPECT_FALSE(extractor.isExtracting());
}

TEST_F(FaceExtractorTest, ARequestWithoutAnswerTimesOutAndALateReplyIsIgnored)
{
    page->answer = false;
    std::optional<Outcome> outcome;
    auto a = [&]() -> QCoro::Task<> { outcome = co_await extractor.descriptors(photo); };
    a();
    waitFor([&] { return page->scripts.size() == 1; });
    // 89 seconds is just inside the limit of 90. The 2 seconds added below bring the total to 91,
    // just past it.
    clock.advance(std::chrono::seconds(89));
    test::spin(20);
    EXPECT_FALSE(outcome);
    clock.advance(std::chrono::seconds(2));
    waitFor([&] { return outcome.has_value(); });
    EXPECT_TRUE(outcome->error().description().startsWith(QStringLiteral("Analisis wajah melewati batas 90 detik.")));
    const QString id = page->scripts.first().section(QLatin1Char('"'), 1, 1);
    // The id belongs to a request that has already ended. The message must not bring it back, so
    // the extractor stays idle.
    extractor.didReceiveMessage(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), true}});
    EXPECT_FALSE(extractor.isExtracting());
}

TEST_F(FaceExtractorTest, APageThatFailsToLoadIsLoadedAgainByTheNextRequest)
{
    page->failLoad = true;
    Outcome failed = test::run(extractor.descriptors(photo));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().description(), QStringLiteral("Halaman analisis wajah lokal gagal dimuat: tidak tersedia"));
    page->failLoad = false;
    Outcome done = test::run(extractor.descriptors(photo));
    ASSERT_TRUE(done.ok());
    // The failed attempt counts as a load, so 2 means that the second request loaded the page
    // again and did not reuse the broken one.
    EXPECT_EQ(page->loads, 2);
    EXPECT_TRUE(extractor.pageLoaded());

    // The kind separates a photo that cannot be opened from a failure of the page, and callers can
    // check it without comparing texts.
    const Outcome missing = test::run(extractor.descriptors(dir.filePath(QStringLiteral("hilang.jpg"))));
    EXPECT_EQ(missing.error().description(), QStringLiteral("File foto lokal tidak dapat dibuka untuk indeks wajah."));
    EXPECT_EQ(missing.error().kind, RunnerFaceDescriptorError::Kind::imageUnavailable);
}

TEST_F(FaceExtractorTest, WarmUpStartsOnceAndAgainAfterAFailure)
{
    // The second call comes while the first warm-up is still open and must not start another, so a
    // single script is expected.
    extractor.prewarm();
    extractor.prewarm();
    waitFor([&] { return page->scripts.size() == 1; });
    test::spin(20);
    EXPECT_EQ(page->scripts.size(), 1);
    // Warm-up replies use one fixed id, so the test need not read it from the script. A failed
    // reply clears the way for the next prewarm, while a successful one makes later calls do
    // nothing.
    extractor.didReceiveMessage(QVariantMap{{QStringLiteral("id"), RunnerFaceDescriptorExtractor::warmupID}, {QStringLiteral("ok"), false}});
    EXPECT_FALSE(extractor.faceModelsReady());
    extractor.prewarm();
    waitFor([&] { return page->scripts.size() == 2; });
    extractor.didReceiveMessage(QVariantMap{{QStringLiteral("id"), RunnerFaceDescriptorExtractor::warmupID}, {QStringLiteral("ok"), true}});
    EXPECT_TRUE(extractor.faceModelsReady());
    extractor.prewarm();
    test::spin(20);
    EXPECT_EQ(page->scripts.size(), 2);
    // Messages that are not objects with a text id change nothing.
    extractor.didReceiveMessage(QStringLiteral("x"));
    // The id is a number here. If it were accepted, the false "ok" might undo the ready state
    // checked below.
    extractor.didReceiveMessage(QVariantMap{{QStringLiteral("id"), 5}, {QStringLiteral("ok"), false}});
    EXPECT_TRUE(extractor.faceModelsReady());
}

TEST(FaceDescriptorJPEG, LargePhotosAreBoundedAndSmallOnesKeepTheirSize)
{
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.jpg"));
    const QString small = dir.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(QImage(6000, 4000, QImage::Format_RGB888).save(big, "JPG"));
    ASSERT_TRUE(QImage(800, 600, QImage::Format_RGB888).save(small, "PNG"));
    const auto bigJPEG = RunnerFaceDescriptorExtractor::prepareBoundedJPEG(big);
    const auto smallJPEG = RunnerFaceDescriptorExtractor::prepareBoundedJPEG(small);
    ASSERT_TRUE(bigJPEG.ok());
    ASSERT_TRUE(smallJPEG.ok());
    // The longer side is brought to 1920 and the other follows: 1920 / 6000 = 0.32, and 4000 *
    // 0.32 = 1280. The small photo is below the bound and is not enlarged, though the PNG still
    // comes back as JPEG.
    EXPECT_EQ(QImage::fromData(*bigJPEG, "JPG").size(), QSize(1920, 1280));
    EXPECT_EQ(QImage::fromData(*smallJPEG, "JPG").size(), QSize(800, 600));
}

} // namespace
} // namespace trovara
