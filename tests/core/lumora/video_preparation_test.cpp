/*
 * Covers the path a video takes before its upload: probe the file with ffprobe, plan whether to
 * send it as it is or export it, run ffmpeg with one preset after another, and return the bytes
 * with size, duration and MD5. The planning and parsing tests work on plain values; the tool tests
 * make real clips and run real programs. PrepareVideoTest steers the surroundings through PATH,
 * where small scripts can replace ffmpeg, and through TMPDIR, whose directory must hold no files
 * once a run is over.
 */
#include "core/lumora/video_preparation.h"

#include "video_test_support.h"

#include "test_util.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace trovara;

namespace {

constexpr qint64 MB = 1024 * 1024;
using P = VideoExportPreset;
// In the order they are tried: a later preset runs only if the one before gave no usable file.
const QList<P> kAllPresets{P::highestQuality, P::mediumQuality, P::lowQuality};

// Width and height are those stored in the file, before the rotation is applied.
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
        // Rows that set this to true leave out the remaining fields, which the loop then does not
        // read.
        bool unchanged;
        int renderWidth = 0;
        int renderHeight = 0;
        QList<P> presets = {};
        double clip = 0;
        bool rotate = false;
    };
    // An option alone brings just the highest preset; a source that is long, too large or too wide
    // brings all three. 1280x720 at a longest side of 1080 gives a height of 607.5, taken down to
    // the even 606. 1920x1080 is scaled by 0.75 to 1440x810 and turned to 810x1440. Asking for
    // rotation forces an export even of the square that is not turned. At 4.0004 s a clip is not
    // long, but once exported it is cut to 4. An extension outside the table skips all of this.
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
    // A rotation of 270 swaps the sides, so 1920x1080 is planned as 1080x1920. One byte above 70
    // MB is too large.
    const VideoExportPlan plan = VideoPreparation::plan(probe(1920, 1080, 4.5, 270), 70 * MB + 1, "mp4", false, {});
    EXPECT_EQ(plan.width, 1080);
    EXPECT_EQ(plan.height, 1920);
    EXPECT_TRUE(plan.tooLarge);
    EXPECT_TRUE(plan.needsResize);
    EXPECT_TRUE(plan.isLong);
    // Both limits are inclusive: exactly 70 MB and exactly 1440 pixels still pass.
    EXPECT_FALSE(VideoPreparation::plan(probe(1440, 1440, 4.0004), 70 * MB, "mp4", false, {}).tooLarge);
    EXPECT_FALSE(VideoPreparation::plan(probe(1440, 1440, 4.0004), 70 * MB, "mp4", false, {}).needsResize);
}

TEST(VideoExportPlan, ContentTypesAndFormats)
{
    EXPECT_EQ(VideoPreparation::contentType(QStringLiteral("mp4")), QStringLiteral("video/mp4"));
    EXPECT_EQ(VideoPreparation::contentType(QStringLiteral("mov")), QStringLiteral("video/quicktime"));
    // An unknown or empty extension falls back to video/mp4 here, whereas outputFormat below gives
    // nothing for one it does not know.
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
    // The stored size, not the displayed one: the rotation comes separately, and either direction
    // is accepted.
    EXPECT_EQ(p->naturalWidth, 64);
    EXPECT_EQ(p->naturalHeight, 36);
    EXPECT_TRUE(p->rotation == 90 || p->rotation == 270);
    EXPECT_NEAR(p->durationSeconds, 1.5, 0.1);
    EXPECT_TRUE(p->hasAudio);

    const QString savedCwd = QDir::currentPath();
    // A relative name lets the argument itself begin with a dash, which an absolute path can't.
    // The directory is set back before the probe's result is asserted, as a failed assertion
    // leaves the test at once.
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
    // The prefix file: makes ffmpeg take the rest as a plain path, whatever characters it holds.
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                           QStringLiteral("sine=duration=0.5"), QStringLiteral("file:") + audio}),
              0);
    const auto noVideo = test::run(VideoTools::probe(audio));
    ASSERT_FALSE(noVideo.ok());
    EXPECT_EQ(noVideo.error().kind, VideoToolError::Kind::noVideoTrack);

    const QByteArray savedPath = qgetenv("PATH");
    // The temporary directory holds no ffprobe, so the lookup fails. PATH is restored before the
    // assertions, since one that fails would return and leave it changed for later tests.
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
    // Stream 0 would win by order, so picking index 2 shows that the attached_pic flag is heeded.
    // The rotation of -90 is turned into its positive equal, 270, and N/A is not read as a number.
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

namespace {

// Points QDir::tempPath() and PATH elsewhere for one test, and puts them back.
class ScopedEnv
{
public:
    // qgetenv returns an empty array both for an unset and for an empty variable, so m_had is
    // needed to put an unset one back as unset. The initialisers read the old value before the
    // body overwrites it.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_saved(qgetenv(name))
        , m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_saved;
    bool m_had;
};

// A file that can't be opened yields an empty array, which lets a test poll for a file that does
// not exist yet.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

class PrepareVideoTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(tmp())); }
    QString path(const QString &name) const { return dir.filePath(name); }
    QString tmp() const { return dir.filePath(QStringLiteral("tmp")); }
    QStringList leftovers() const { return QDir(tmp()).entryList(QDir::Files); }

    LumoraUploadService::Outcome<PreparedMedia> prepare(const QString &file, bool autoRotate, std::optional<int> maxDimension)
    {
        // In force until the return, and run finishes the coroutine before that. The clips and
        // scripts lie outside tmp(), so what leftovers() lists was put there by the code under
        // test.
        const ScopedEnv tmpdir("TMPDIR", tmp().toUtf8());
        return test::run(VideoPreparation::prepareVideo(file, autoRotate, maxDimension));
    }

    // A stand-in ffmpeg on PATH: fails or writes an oversized file for the given quality settings,
    // else runs the real one; every call's arguments are logged.
    QString fakeFfmpeg(const QString &failing, const QString &oversized)
    {
        const QString bin = path(QStringLiteral("bin"));
        QDir().mkpath(bin);
        // PATH will hold this directory alone, so the real ffprobe is linked in; it must be looked
        // up while PATH is still the normal one.
        QFile::link(QStandardPaths::findExecutable(QStringLiteral("ffprobe")), bin + QStringLiteral("/ffprobe"));
        QFile script(bin + QStringLiteral("/ffmpeg"));
        script.open(QIODevice::WriteOnly);
        // Each call appends one line to calls.log before anything else. The last argument is the
        // output file. The blanks around $* and in the patterns make them match whole arguments,
        // so 18 does not match 180. Passing all four values in one arg call keeps a percent sign
        // in a path from being taken as a place marker.
        script.write(QStringLiteral("#!/bin/bash\n"
                                    "echo \"$*\" >> '%1'\n"
                                    "out=\"${@: -1}\"\n"
                                    "case \" $* \" in *\" -crf %2 \"*) echo kaputt >&2; exit 1;; esac\n"
                                    "case \" $* \" in *\" -crf %3 \"*) truncate -s 80M \"${out#file:}\"; exit 0;; esac\n"
                                    "exec '%4' \"$@\"\n")
                         .arg(path(QStringLiteral("calls.log")), failing, oversized, QStandardPaths::findExecutable(QStringLiteral("ffmpeg")))
                         .toUtf8());
        // The script has to be complete on disk and no longer open for writing when it is
        // executed.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return bin;
    }
    QStringList calls() const { return QString::fromUtf8(readFile(path(QStringLiteral("calls.log")))).split('\n', Qt::SkipEmptyParts); }

    QTemporaryDir dir;
};

} // namespace

// Long clips are cut to four seconds; a landscape clip is turned upright on request, a portrait one
// (by its display rotation) is not; both fit the longest side.
TEST_F(PrepareVideoTest, ExportsTurnedResizedAndClipped)
{
    const QString landscape = path(QStringLiteral("lanskap.mp4"));
    const QString portrait = path(QStringLiteral("potret.mov"));
    ASSERT_TRUE(test::makeClip(landscape, 320, 180, 5));
    ASSERT_TRUE(test::makeClip(portrait, 320, 180, 5, {}, false));
    ASSERT_TRUE(test::setRotation(portrait, 90));
    for (const QString &source : {landscape, portrait}) {
        SCOPED_TRACE(source.toStdString());
        // Both reach 90x160 in different ways. The landscape clip shrinks from 320x180 to 160x90
        // and is turned; the portrait one already displays as 180x320 and is only halved.
        const auto media = prepare(source, true, 160);
        ASSERT_TRUE(media.ok()) << media.error().errorDescription().toStdString();
        EXPECT_EQ(media->width, 90);
        EXPECT_EQ(media->height, 160);
        EXPECT_EQ(media->durationMilliseconds, 4000);
        EXPECT_EQ(media->fileName, QFileInfo(source).fileName());
        EXPECT_EQ(media->extension, QFileInfo(source).suffix());
        EXPECT_EQ(media->signature, QString::fromLatin1(QCryptographicHash::hash(media->data, QCryptographicHash::Md5).toHex()));

        const QString out = path(QStringLiteral("out.") + media->extension);
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(media->data);
        f.close();
        const test::ProbedFile probed = test::probeFile(out);
        EXPECT_EQ(probed.width, 90);
        EXPECT_EQ(probed.height, 160);
        // The turn must be in the pixels themselves: with a rotation left in the metadata, a
        // player would turn the picture once more.
        EXPECT_EQ(probed.rotation, 0);
        EXPECT_NEAR(probed.duration, 4.0, 0.15);
        EXPECT_TRUE(probed.formatName.contains(QStringLiteral("mp4"))) << probed.formatName.toStdString();
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    }
}

TEST_F(PrepareVideoTest, SendsAsItIs)
{
    struct Case
    {
        QString name;
        std::optional<int> maxDimension;
        QString extension;
        QString contentType;
    };
    // The limit of 32 is below the clip's 64 pixels, yet the last two go out unchanged because
    // their extensions are not ones that get exported. MOV is lowered to mov, and a name without
    // extension is reported as bin.
    const Case cases[] = {
        {QStringLiteral("-i klip.MOV"), std::nullopt, QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("klip.qqzzvid"), 32, QStringLiteral("qqzzvid"), QStringLiteral("video/mp4")},
        {QStringLiteral("klip"), 32, QStringLiteral("bin"), QStringLiteral("video/mp4")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString file = path(c.name);
        ASSERT_TRUE(test::makeClip(file, 64, 36, 1, {QStringLiteral("-f"), QStringLiteral("mp4")}));
        const auto media = prepare(file, false, c.maxDimension);
        ASSERT_TRUE(media.ok()) << media.error().errorDescription().toStdString();
        EXPECT_EQ(media->data, readFile(file));
        EXPECT_EQ(media->width, 64);
        EXPECT_EQ(media->height, 36);
        EXPECT_NEAR(media->durationMilliseconds, 1000, 50);
        EXPECT_EQ(media->extension, c.extension);
        EXPECT_EQ(media->contentType, c.contentType);
        EXPECT_EQ(media->fileName, c.name);
    }
}

TEST_F(PrepareVideoTest, PresetFallbackAndSizeTarget)
{
    const QString longClip = path(QStringLiteral("panjang.mp4"));
    ASSERT_TRUE(test::makeClip(longClip, 64, 36, 5));
    const QString huge = path(QStringLiteral("besar.mp4"));
    ASSERT_TRUE(test::makeClip(huge, 64, 36, 1));
    // Pads the clip with zeros to 100 MB. It still decodes as a one-second clip, so its size alone
    // calls for an export.
    ASSERT_EQ(QProcess::execute(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("100M"), huge}), 0);

    {
        // The argument is evaluated before PATH is replaced, so fakeFfmpeg still finds the real
        // programs. No call has -crf none, which switches that branch of the script off.
        const ScopedEnv pathEnv("PATH", fakeFfmpeg(QStringLiteral("18"), QStringLiteral("none")).toUtf8());
        // At 5 s the clip is long and gets all three presets: -crf 18 fails, -crf 23 succeeds and
        // the third is not started.
        const auto media = prepare(longClip, false, std::nullopt);
        ASSERT_TRUE(media.ok()) << media.error().errorDescription().toStdString();
        EXPECT_EQ(media->durationMilliseconds, 4000);
        ASSERT_EQ(calls().size(), 2) << "a failed preset is followed by the next";
        EXPECT_TRUE(calls().at(1).contains(QStringLiteral("-crf 23")));
    }
    // The script appends to its log, so the log is removed to count each block by itself.
    QFile::remove(path(QStringLiteral("calls.log")));
    {
        // A source above 70 MB must come out below it; oversized exports are dropped.
        const ScopedEnv pathEnv("PATH", fakeFfmpeg(QStringLiteral("none"), QStringLiteral("18")).toUtf8());
        const auto media = prepare(huge, false, std::nullopt);
        ASSERT_TRUE(media.ok()) << media.error().errorDescription().toStdString();
        EXPECT_LT(media->data.size(), 1024 * 1024);
        EXPECT_EQ(calls().size(), 2);
    }
    QFile::remove(path(QStringLiteral("calls.log")));
    {
        // The second value closes the quote in the script's pattern and opens another, so that the
        // pattern matches -crf 18 or -crf 28. With 23 failing, no preset is left that reaches the
        // real ffmpeg.
        const ScopedEnv pathEnv("PATH", fakeFfmpeg(QStringLiteral("23"), QStringLiteral("18\"*|*\" -crf 28")).toUtf8());
        const auto failed = prepare(huge, false, std::nullopt);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().errorDescription(),
                  QStringLiteral("Respons Lumora tidak valid: Video terlalu besar untuk alur upload Lumora (target ≤ 70 MB) dan "
                                 "tidak berhasil dikompres oleh FFmpeg. File asli tidak diubah."));
        EXPECT_EQ(calls().size(), 3);
        EXPECT_EQ(QFileInfo(huge).size(), 100 * 1024 * 1024) << "the source is left alone";
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(PrepareVideoTest, MissingFfmpegAndNoVideo)
{
    const QString longClip = path(QStringLiteral("panjang.mp4"));
    ASSERT_TRUE(test::makeClip(longClip, 64, 36, 5));
    // With ffprobe at hand the probe succeeds, so the missing program is met at the export.
    const QString bin = path(QStringLiteral("only-ffprobe"));
    QDir().mkpath(bin);
    QFile::link(QStandardPaths::findExecutable(QStringLiteral("ffprobe")), bin + QStringLiteral("/ffprobe"));
    {
        // PATH is back when this block ends, in time for the ffmpeg call that makes the audio
        // clip.
        const ScopedEnv pathEnv("PATH", bin.toUtf8());
        const auto failed = prepare(longClip, false, std::nullopt);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().errorDescription(),
                  QStringLiteral("Program ffmpeg tidak ditemukan. Pasang paket ffmpeg agar video dapat diproses."));
    }

    const QString audio = path(QStringLiteral("suara.mp4"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                                           QStringLiteral("-i"), QStringLiteral("sine=duration=0.5"), QStringLiteral("file:") + audio}),
              0);
    const auto noVideo = prepare(audio, true, 720);
    ASSERT_FALSE(noVideo.ok());
    EXPECT_EQ(noVideo.error(), LumoraUploadError::invalidFile());
    EXPECT_TRUE(leftovers().isEmpty());
}

namespace {

// The coroutine under test keeps its result here; the test polls it.
QCoro::Task<> prepareInto(QString file, CancellationToken cancel,
                          std::optional<LumoraUploadService::Outcome<PreparedMedia>> *out)
{
    // file and cancel are copies in the coroutine's frame and last across the wait; out is a bare
    // pointer, so its target has to outlive the task. Cancelling the test's token reaches the copy
    // too.
    out->emplace(co_await VideoPreparation::prepareVideo(file, false, std::nullopt, cancel));
}

// Signal 0 delivers nothing and only asks whether the process exists. One that has ended but was
// not yet waited for still counts as existing, so the test's check for false also demands that the
// child was reaped.
bool alive(pid_t pid)
{
    return ::kill(pid, 0) == 0;
}

} // namespace

// However the run ends while ffmpeg exports (the run is cancelled, or the program quits), the child
// is ended and its half-written file deleted; no further preset is started.
TEST_F(PrepareVideoTest, StoppingEndsTheExportAndDeletesItsFile)
{
    const QString longClip = path(QStringLiteral("panjang.mp4"));
    ASSERT_TRUE(test::makeClip(longClip, 64, 36, 5));
    const QString bin = path(QStringLiteral("sleepy"));
    QDir().mkpath(bin);
    QFile::link(QStandardPaths::findExecutable(QStringLiteral("ffprobe")), bin + QStringLiteral("/ffprobe"));
    QFile script(bin + QStringLiteral("/ffmpeg"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Starts writing its output, then works for a long time as the same process. `sleep` by its full
    // path: PATH holds only the stand-ins below.
    script.write(QStringLiteral("#!/bin/bash\nout=\"${@: -1}\"\necho partial > \"${out#file:}\"\necho $$ >> '%1'\nexec '%2' 60\n")
                     .arg(path(QStringLiteral("pids")), QStandardPaths::findExecutable(QStringLiteral("sleep")))
                     .toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const ScopedEnv pathEnv("PATH", bin.toUtf8());
    const ScopedEnv tmpdir("TMPDIR", tmp().toUtf8());

    const std::function<void(const CancellationToken &)> waysOut[] = {
        [](const CancellationToken &cancel) { cancel.cancel(); },
        [](const CancellationToken &) { VideoTools::stopAll(); },
    };
    for (const auto &stop : waysOut) {
        // A PID left from the first pass would end the wait below too early.
        QFile::remove(path(QStringLiteral("pids")));
        CancellationToken cancel;
        std::optional<LumoraUploadService::Outcome<PreparedMedia>> result;
        auto task = prepareInto(longClip, cancel, &result);
        // The script writes its output before its PID, so once a PID is there the half-written
        // file is too. exec keeps the PID, which makes it that of the long-running sleep.
        ASSERT_TRUE(test::waitUntil([&] { return !readFile(path(QStringLiteral("pids"))).isEmpty(); }, 20000));
        const pid_t child = readFile(path(QStringLiteral("pids"))).trimmed().toInt();
        ASSERT_TRUE(alive(child));
        // The export and the lock that marks it as ours.
        ASSERT_EQ(leftovers().size(), 2);

        stop(cancel);
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 10000));
        // No further wait: by the time the result arrives, the child must be gone and its files
        // deleted.
        EXPECT_FALSE(alive(child));
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->error().kind, LumoraUploadError::Kind::cancelled);
        EXPECT_EQ(readFile(path(QStringLiteral("pids"))).count('\n'), 1) << "no other preset was started";
    }
}

// ffprobe's reader name and address say nothing to the photographer; its reason does.
TEST(VideoToolMessages, KeepOnlyTheReason)
{
    const QString file = QStringLiteral("/home/foto/klip.mp4");
    // Just the first line of the error output is used. Leading brackets with an @ address are
    // stripped one after another, as in the in#0 row, and so is the file's own name; a bracket
    // without an address belongs to the text and stays.
    const struct
    {
        QByteArray standardError;
        QString reason;
    } cases[] = {
        {"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5575c39a2180] moov atom not found\nfile:/home/foto/klip.mp4: Invalid data found "
         "when processing input\n",
         QStringLiteral("moov atom not found")},
        {"file:/home/foto/klip.mp4: Invalid data found when processing input\n",
         QStringLiteral("Invalid data found when processing input")},
        {"[in#0 @ 0x1] [h264 @ 0xAB12] decoding error", QStringLiteral("decoding error")},
        {"[bukan alamat] tetap", QStringLiteral("[bukan alamat] tetap")},
        {"", QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VideoTools::reason(c.standardError, file), c.reason) << c.standardError.constData();
}
