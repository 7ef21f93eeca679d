#include "test_util.h"

#include "core/runner/runner_face_descriptor_extractor.h"
#include "gui/runner/runner_face_web_page.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace trovara {
namespace {

using Outcome = Result<RunnerFaceDescriptorList, RunnerFaceDescriptorError>;

// The real face page: the library and models built into the program, run by the web engine.
class FaceWebPageTest : public ::testing::Test
{
protected:
    static RunnerFaceDescriptorExtractor &extractor()
    {
        // One page for the whole suite, as in the program.
        static RunnerFaceDescriptorExtractor *instance = [] {
            auto *e = new RunnerFaceDescriptorExtractor(RunnerFaceWebPage::factory());
            // Models load before the first request, so a loaded machine does not eat the 90 s limit.
            e->prewarm();
            EXPECT_TRUE(test::waitUntil([e] { return e->faceModelsReady(); }, 240'000));
            return e;
        }();
        return *instance;
    }

    static Outcome extract(const QString &path)
    {
        std::optional<Outcome> outcome;
        auto task = [&]() -> QCoro::Task<> { outcome = co_await extractor().descriptors(path); };
        task();
        EXPECT_TRUE(test::waitUntil([&] { return outcome.has_value(); }, 150'000));
        return outcome.value_or(Outcome(Err{RunnerFaceDescriptorError{}}));
    }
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
