/*
 * Checks the values an upload run carries and the figures it computes while running. Run options
 * are converted into a retry configuration and back, and into the arguments for a single item,
 * with the session supplied separately each time. Progress and speed are driven by a manual clock,
 * so the expected numbers are exact: bytes are admitted, fractions set, and refresh() turns them
 * into an overall share and a smoothed speed. The last test feeds batch speeds to the concurrency
 * limit, where each result depends on the speed remembered from the batch before.
 */
#include "manual_clock.h"

#include "core/upload/upload_run_options.h"
#include "core/upload/upload_run_progress.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace trovara;
using namespace trovara::test;
using namespace std::chrono_literals;

namespace {

// Every field away from its default, so a field a conversion drops shows.
UploadRunOptions everyFieldSet()
{
    UploadRunOptions o;
    o.tree.id = QStringLiteral("tree-7");
    o.tree.name = QStringLiteral("Jakarta Marathon");
    o.tree.locationJSON = QStringLiteral(R"({"name":"GBK"})");
    o.price = 15000;
    o.accessToken = QStringLiteral("token-1");
    o.currencyID = QStringLiteral("IDR");
    o.description = QStringLiteral("Lari pagi");
    o.usePhotoDate = false;
    o.originalDate = QDateTime(QDate(2026, 3, 1), QTime(6, 0), QTimeZone::utc());
    o.maxDimension = 3000;
    o.jpegQuality = 85;
    o.lutURL = QUrl::fromLocalFile(QStringLiteral("/luts/warm.cube"));
    o.lutData = QByteArray("LUT_3D_SIZE 2");
    TrovaraCustomLUTSettings develop;
    develop.exposure = 0.4;
    o.developSettings = develop;
    TrovaraWatermarkSettings watermark;
    watermark.text = QStringLiteral("© Fotografer");
    watermark.opacity = 0.55;
    o.watermark = watermark;
    o.mediaKind = QJMediaKind::video;
    o.autoRotateVideo = true;
    // The profile and the size below go together: with this profile the 1280 is passed on, while
    // the original profile replaces it with 1920.
    o.videoResizeProfile = QJVideoResizeProfile::hd720;
    o.videoMaxDimension = 1280;
    return o;
}

} // namespace

TEST(UploadRunOptions, ARetryKeepsTheRunAndTakesSessionAndGradingAfresh)
{
    const UploadRunOptions original = everyFieldSet();
    const RetryUploadConfiguration kept = original.retryConfiguration();
    // Token, currency and grading are not taken from the kept configuration but handed in again.
    // Using the original's values here makes full equality possible, so a field lost in either
    // conversion shows up.
    const UploadGrading grading{original.lutURL, original.lutData, original.developSettings};
    // The default watermark passed last must lose to the kept one, or the result would differ from
    // the original.
    EXPECT_EQ(UploadRunOptions::fromRetry(kept, original.accessToken, original.currencyID, grading, TrovaraWatermarkSettings()),
              original);

    // A kept run without a watermark takes the current one.
    RetryUploadConfiguration bare = kept;
    bare.watermark.reset();
    TrovaraWatermarkSettings current;
    current.text = QStringLiteral("Sekarang");
    EXPECT_EQ(UploadRunOptions::fromRetry(bare, QString(), std::nullopt, {}, current).watermark, current);
}

TEST(UploadRunOptions, AnItemIsSentWithTheRunsOptionsAndItsOwnSession)
{
    UploadRunOptions o = everyFieldSet();
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/shoot/IMG_1.jpg"));
    // The token differs from the run's token-1 on purpose, and the member id comes from the
    // credentials, as the run options set none.
    const LumoraUploadArguments sent = o.uploadArguments(file, UploadCredentials{QStringLiteral("token-2"), QStringLiteral("acc-9")});
    EXPECT_EQ(sent.fileURL, file);
    EXPECT_EQ(sent.tree, o.tree);
    EXPECT_EQ(sent.basePrice, 15000);
    EXPECT_EQ(sent.description, o.description);
    EXPECT_EQ(sent.accessToken, QStringLiteral("token-2")) << "the token of the item's start, not the run's";
    EXPECT_EQ(sent.expectedMemberID, QStringLiteral("acc-9"));
    EXPECT_EQ(sent.currencyID, o.currencyID);
    EXPECT_EQ(sent.originalDate, o.originalDate);
    EXPECT_EQ(sent.maxDimension, 3000);
    EXPECT_EQ(sent.jpegQuality, 85);
    EXPECT_EQ(sent.lutURL, o.lutURL);
    EXPECT_EQ(sent.lutData, o.lutData);
    EXPECT_EQ(sent.developSettings, o.developSettings);
    EXPECT_EQ(sent.watermark, o.watermark);
    EXPECT_EQ(sent.mediaKind, QJMediaKind::video);
    EXPECT_TRUE(sent.autoRotateVideo);
    EXPECT_EQ(sent.videoMaxDimension, 1280);

    // Each photo's own date, and 1920 for the automatic video profile whatever size comes with it.
    o.usePhotoDate = true;
    // The options still hold a fixed date and a size of 1280 here. Both must be ignored: the date
    // is left unset and the size becomes 1920.
    o.videoResizeProfile = QJVideoResizeProfile::original;
    const LumoraUploadArguments automatic = o.uploadArguments(file, {});
    EXPECT_FALSE(automatic.originalDate);
    EXPECT_EQ(automatic.videoMaxDimension, 1920);
}

TEST(UploadRunProgress, WeighsBySizeAndSamplesTheSpeed)
{
    // The clock is not passed to the progress object, yet advancing it moves the time that object
    // measures. It is declared first so that begin() already runs on it.
    ManualClock clock;
    UploadRunProgress progress;
    progress.begin();
    const QUuid big = QUuid::createUuid();
    const QUuid small = QUuid::createUuid();
    progress.admit(big, 4'000'000);
    progress.admit(small, 1'000'000);

    // 2,500,000 bytes in 0.5 s is 40 Mbps; a later 20 Mbps is smoothed into 0.3 × 20 + 0.7 × 40.
    clock.advance(500ms);
    progress.setFraction(big, 0.625);
    progress.refresh();
    // 0.625 of 4,000,000 bytes is 2,500,000, half of the 5,000,000 admitted. A plain mean of the
    // two fractions would give 0.3125.
    EXPECT_DOUBLE_EQ(progress.overall(), 0.5);
    EXPECT_DOUBLE_EQ(progress.speedMbps(), 40.0);
    clock.advance(100ms);
    progress.setFraction(small, 1.0);
    progress.refresh();
    EXPECT_DOUBLE_EQ(progress.speedMbps(), 40.0) << "samples less than 0.25 s apart change nothing";
    clock.advance(400ms);
    // The fraction becomes 0.6875, or 2,750,000 bytes; with the small file's 1,000,000 that makes
    // 3,750,000. The skipped refresh did not move the sample point, so 1,250,000 new bytes count
    // over 0.5 s, which is 20 Mbps.
    progress.setFraction(big, 0.625 + 0.25 / 4.0 * 1.0);
    progress.refresh();
    EXPECT_DOUBLE_EQ(progress.speedMbps(), 0.3 * 20.0 + 0.7 * 40.0);
    // No new bytes: the sample point moves, the speed stays.
    clock.advance(1s);
    progress.refresh();
    // Averaging in a zero sample would have pulled the speed down to 0.7 × 34 = 23.8.
    EXPECT_DOUBLE_EQ(progress.speedMbps(), 34.0);

    // Without known sizes, the finished share counts.
    progress.begin();
    // begin() has dropped the two earlier files, so these four and the finished one make up the
    // whole run. Their sizes add up to zero, so there is no byte total to divide by.
    for (int i = 0; i < 4; ++i)
        progress.admit(QUuid::createUuid(), 0);
    const QUuid done = QUuid::createUuid();
    progress.admit(done, 0);
    progress.finish(done);
    progress.refresh();
    EXPECT_DOUBLE_EQ(progress.overall(), 1.0 / 5.0);

    // At most one report on screen every 0.1 s.
    progress.resetPublishThrottle();
    clock.advance(1s);
    EXPECT_TRUE(progress.takePublishSlot());
    clock.advance(50ms);
    EXPECT_FALSE(progress.takePublishSlot());
    clock.advance(60ms);
    // This is 110 ms after the granted slot but only 60 ms after the refused one, so a refusal
    // must not restart the interval.
    EXPECT_TRUE(progress.takePublishSlot());
}

TEST(AdaptiveConcurrency, RemembersTheLastMeasuredBatch)
{
    // 40, then 44, then 30 Mbps: 4 → 5 (no earlier speed) → 7 (ratio 1.1) → 5 (ratio 0.68); a batch
    // without a measured time raises by one and keeps the last speed.
    AdaptiveConcurrency limit;
    limit.afterBatch(30, {}, 40);
    EXPECT_EQ(limit.limit, 5);
    // 44 / 40 = 1.1 raises the limit by two. The next batch is compared with 44, not with the
    // first 40: 30 / 44 is about 0.68, which lowers it by two.
    limit.afterBatch(30, {}, 44);
    EXPECT_EQ(limit.limit, 7);
    limit.afterBatch(30, {}, 30);
    EXPECT_EQ(limit.limit, 5);
    // Zero elapsed time gives no usable speed. Keeping 30 as the last speed lets the next measured
    // batch still compare with a real one.
    limit.afterBatch(30, {}, AdaptiveConcurrency::batchSpeed(5'000'000, 0));
    EXPECT_EQ(limit.limit, 6);
    EXPECT_DOUBLE_EQ(limit.lastBatchSpeed, 30);
    // 5,000,000 bytes are 40,000,000 bits, so one second gives 40 Mbps.
    EXPECT_DOUBLE_EQ(AdaptiveConcurrency::batchSpeed(5'000'000, 1.0), 40);
}
