#include "core/lumora/video_preparation.h"

#include "video_test_support.h"

#include "test_util.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace trovara;

namespace {

constexpr qint64 MB = 1024 * 1024;
using P = VideoExportPreset;
const QList<P> kAllPresets{P::highestQuality, P::mediumQuality, P::lowQuality};

VideoProbe probe(int width, int height, double seconds, int rotation = 0)
{
    VideoProbe p;
    p.streamIndex = 0;
    p.naturalWidth = width;
    p.naturalHeight = height;
    p.durationSeconds = seconds;
    p.rotation = rotation;
    return p;
}

} // namespace

TEST(VideoExportPlan, Decisions)
{
    struct Case
    {
        const char *what;
        VideoProbe probe;
        qint64 size;
        QString ext;
        bool autoRotate;
        std::optional<int> maxDimension;
        bool unchanged;
        int renderWidth = 0;
        int renderHeight = 0;
        QList<P> presets = {};
        double clip = 0;
        bool rotate = false;
    };
    const Case cases[] = {
        {"small, short, no options", probe(1280, 720, 3), 30 * MB, "mp4", false, {}, true},
        {"longest side 1920 is capped at 1440 and never enlarges", probe(1280, 720, 3), 30 * MB, "mp4", false, 1920, false,
         1280, 720, {P::highestQuality}, 3},
        {"longest side 1080", probe(1280, 720, 3), 30 * MB, "mp4", false, 1080, false, 1080, 606, {P::highestQuality}, 3},
        {"long: first 4 s, every preset", probe(1280, 720, 10), 30 * MB, "mp4", false, {}, false, 1280, 720, kAllPresets, 4},
        {"landscape turned a quarter", probe(1920, 1080, 3), 30 * MB, "mov", true, {}, false, 810, 1440, kAllPresets, 3, true},
        {"portrait by its rotation is not turned again", probe(1920, 1080, 3, 90), 30 * MB, "mov", true, {}, false, 810,
         1440, kAllPresets, 3, false},
        {"square is not turned", probe(720, 720, 3), MB, "mp4", true, {}, false, 720, 720, {P::highestQuality}, 3, false},
        {"4.0004 s is not long", probe(1280, 720, 4.0004), MB, "mp4", false, {}, true},
        {"4.0004 s exported for another reason keeps exactly 4 s", probe(1280, 720, 4.0004), MB, "mp4", false, 1280, false,
         1280, 720, {P::highestQuality}, 4},
        {"4.5 s is long", probe(1280, 720, 4.5), MB, "mp4", false, {}, false, 1280, 720, kAllPresets, 4},
        {"sides rounded down to even", probe(1001, 1001, 2), 100 * MB, "mp4", false, {}, false, 1000, 1000, kAllPresets, 2},
        {"too large", probe(1280, 720, 3), 100 * MB, "mp4", false, {}, false, 1280, 720, kAllPresets, 3},
        {"too large and wide", probe(3840, 2160, 3), 100 * MB, "mp4", false, {}, false, 1440, 810, kAllPresets, 3},
        {"a zero longest side forces an export without a limit", probe(1001, 701, 2), MB, "m4v", false, 0, false, 1000, 700,
         {P::highestQuality}, 2},
        {"extension outside the table is sent as it is", probe(3840, 2160, 60), 100 * MB, "mpg", true, 720, true},
        {"no extension is sent as it is", probe(1280, 720, 10), MB, "", false, 720, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const VideoExportPlan plan = VideoPreparation::plan(c.probe, c.size, c.ext, c.autoRotate, c.maxDimension);
        EXPECT_EQ(plan.sendUnchanged, c.unchanged);
        if (c.unchanged)
            continue;
        EXPECT_EQ(plan.renderWidth, c.renderWidth);
        EXPECT_EQ(plan.renderHeight, c.renderHeight);
        EXPECT_EQ(plan.presets, c.presets);
        EXPECT_DOUBLE_EQ(plan.clipSeconds, c.clip);
        EXPECT_EQ(plan.rotateQuarterTurn, c.rotate);
    }
}

TEST(VideoExportPlan, FlagsAndDisplaySize)
{
    const VideoExportPlan plan = VideoPreparation::plan(probe(1920, 1080, 4.5, 270), 70 * MB + 1, "mp4", false, {});
    EXPECT_EQ(plan.width, 1080);
    EXPECT_EQ(plan.height, 1920);
    EXPECT_TRUE(plan.tooLarge);
    EXPECT_TRUE(plan.needsResize);
    EXPECT_TRUE(plan.isLong);
    EXPECT_FALSE(VideoPreparation::plan(probe(1440, 1440, 4.0004), 70 * MB, "mp4", false, {}).tooLarge);
    EXPECT_FALSE(VideoPreparation::plan(probe(1440, 1440, 4.0004), 70 * MB, "mp4", false, {}).needsResize);
}

TEST(VideoExportPlan, ContentTypesAndFormats)
{
    EXPECT_EQ(VideoPreparation::contentType(QStringLiteral("mp4")), QStringLiteral("video/mp4"));
    EXPECT_EQ(VideoPreparation::contentType(QStringLiteral("mov")), QStringLiteral("video/quicktime"));
    EXPECT_EQ(VideoPreparation::contentType(QStringLiteral("qqzzvid")), QStringLiteral("video/mp4"));
    EXPECT_EQ(VideoPreparation::contentType(QString()), QStringLiteral("video/mp4"));
    EXPECT_EQ(VideoPreparation::outputFormat(QStringLiteral("m4v")), QStringLiteral("ipod"));
    EXPECT_FALSE(VideoPreparation::outputFormat(QStringLiteral("mkv")));
}

class VideoToolsTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

// ffprobe reads size, display rotation and duration; names that look like options stay names.
TEST_F(VideoToolsTest, ProbesRealClips)
{
    const QString rotated = path(QStringLiteral("-i rotated.mp4"));
    ASSERT_TRUE(test::makeClip(rotated, 64, 36, 1.5));
    ASSERT_TRUE(test::setRotation(rotated, 90));
    const auto p = test::run(VideoTools::probe(rotated));
    ASSERT_TRUE(p.ok()) << p.error().message.toStdString();
    EXPECT_EQ(p->naturalWidth, 64);
    EXPECT_EQ(p->naturalHeight, 36);
    EXPECT_TRUE(p->rotation == 90 || p->rotation == 270);
    EXPECT_NEAR(p->durationSeconds, 1.5, 0.1);
    EXPECT_TRUE(p->hasAudio);

    const QString savedCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const QString relative = QStringLiteral("-y");
    ASSERT_TRUE(test::makeClip(path(relative), 32, 32, 0.5, {QStringLiteral("-f"), QStringLiteral("mp4")}, false));
    const auto q = test::run(VideoTools::probe(relative));
    QDir::setCurrent(savedCwd);
    ASSERT_TRUE(q.ok()) << q.error().message.toStdString();
    EXPECT_FALSE(q->hasAudio);
}

TEST_F(VideoToolsTest, ProbeFailures)
{
    QFile text(path(QStringLiteral("notes.mp4")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("bukan video");
    text.close();
    const auto unreadable = test::run(VideoTools::probe(text.fileName()));
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().kind, VideoToolError::Kind::unreadable);

    const QString audio = path(QStringLiteral("audio.m4a"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                           QStringLiteral("sine=duration=0.5"), QStringLiteral("file:") + audio}),
              0);
    const auto noVideo = test::run(VideoTools::probe(audio));
    ASSERT_FALSE(noVideo.ok());
    EXPECT_EQ(noVideo.error().kind, VideoToolError::Kind::noVideoTrack);

    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8());
    const auto missing = test::run(VideoTools::probe(audio));
    qputenv("PATH", savedPath);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, VideoToolError::Kind::toolMissing);
    EXPECT_EQ(missing.error().description(),
              QStringLiteral("Program ffprobe tidak ditemukan. Pasang paket ffmpeg agar video dapat diproses."));
}

// Cover art is a one-picture video stream; the duration falls back to the stream's.
TEST(VideoProbeParsing, SkipsCoverArtAndReadsStreamDuration)
{
    const QByteArray json = R"({"streams":[
        {"index":0,"codec_type":"video","width":600,"height":600,"disposition":{"attached_pic":1}},
        {"index":1,"codec_type":"audio"},
        {"index":2,"codec_type":"video","width":640,"height":360,"duration":"2.5",
         "side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}]}],
        "format":{"duration":"N/A"}})";
    const auto p = VideoTools::parseProbe(json);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->streamIndex, 2);
    EXPECT_EQ(p->rotation, 270);
    EXPECT_DOUBLE_EQ(p->durationSeconds, 2.5);
    EXPECT_TRUE(p->hasAudio);
    EXPECT_FALSE(VideoTools::parseProbe(R"({"streams":[{"index":0,"codec_type":"video"}],"format":{}})").ok());
}
