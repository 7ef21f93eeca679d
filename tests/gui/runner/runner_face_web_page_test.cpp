#include "manual_clock.h"
#include "test_util.h"

#include "core/runner/runner_face_descriptor_extractor.h"
#include "gui/runner/runner_face_web_page.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace trovara {
namespace {

using Outcome = Result<RunnerFaceDescriptorList, RunnerFaceDescriptorError>;

// The real face page: the library and models built into the program, run by the web engine. The
// request's time limit runs on a clock held still, and the tests wait for the page's answer however
// long a busy machine takes to load the models and analyse the photo (the test run's own limit ends
// a hang); the limit itself is covered with a fake page.
class FaceWebPageTest : public ::testing::Test
{
protected:
    void SetUp() override { clock.holdSleeps = true; }

    static RunnerFaceDescriptorExtractor &extractor()
    {
        // One page for the whole suite, as in the program.
        static auto *instance = new RunnerFaceDescriptorExtractor(RunnerFaceWebPage::factory());
        return *instance;
    }

    static Outcome extract(const QString &path)
    {
        std::optional<Outcome> outcome;
        auto task = [&]() -> QCoro::Task<> { outcome = co_await extractor().descriptors(path); };
        task();
        test::processEventsUntil([&] { return outcome.has_value(); }, QDeadlineTimer(QDeadlineTimer::Forever));
        return *outcome;
    }

    test::ManualClock clock;
};

TEST_F(FaceWebPageTest, ASamplePortraitGivesDescriptorsOf128FiniteNumbers)
{
    const Outcome outcome = extract(QStringLiteral(TROVARA_FACE_API_DIR "/demo/sample1.jpg"));
    ASSERT_TRUE(outcome.ok()) << outcome.error().description().toStdString();
    ASSERT_GE(outcome->size(), 1);
    EXPECT_LE(outcome->size(), 10);
    for (const QList<double> &descriptor : *outcome) {
        ASSERT_EQ(descriptor.size(), 128);
        for (double v : descriptor)
            EXPECT_TRUE(std::isfinite(v) && v >= -2 && v <= 2);
    }
}

TEST_F(FaceWebPageTest, APhotoWithoutFacesGivesAnEmptyList)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kosong.jpg"));
    QImage image(800, 600, QImage::Format_RGB888);
    image.fill(QColor(90, 140, 200));
    ASSERT_TRUE(image.save(path, "JPG"));
    const Outcome outcome = extract(path);
    ASSERT_TRUE(outcome.ok()) << outcome.error().description().toStdString();
    EXPECT_TRUE(outcome->isEmpty());
}

} // namespace
} // namespace trovara
