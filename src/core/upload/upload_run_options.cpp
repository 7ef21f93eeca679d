/*
 * Carries the options of an upload run into two other records and back from one of them. A run
 * that may be repeated is reduced to a retry record, and fromRetry later joins that record with
 * the token, currency, grading and watermark passed in by the caller. For each file,
 * uploadArguments combines the run's options with the credentials of that item. The functions keep
 * no state and change neither their source nor each other's results.
 */
#include "core/upload/upload_run_options.h"

namespace trovara {

// Each conversion unpacks its source whole: a field added to the record breaks the binding here.

RetryUploadConfiguration UploadRunOptions::retryConfiguration() const
{
    // Names bind by position, not by spelling. Reordering two fields of the same type in the
    // record, such as maxDimension and jpegQuality, would still compile and silently swap their
    // values.
    const auto &[tree, price, accessToken, currencyID, description, usePhotoDate, originalDate, maxDimension,
                 jpegQuality, lutURL, lutData, developSettings, watermark, mediaKind, autoRotateVideo,
                 videoResizeProfile, videoMaxDimension] = *this;
    // Not kept: the session and the grading are taken afresh when the run starts again.
    Q_UNUSED(accessToken);
    Q_UNUSED(currencyID);
    Q_UNUSED(lutURL);
    Q_UNUSED(lutData);
    Q_UNUSED(developSettings);
    RetryUploadConfiguration kept;
    kept.tree = tree;
    kept.price = int(price);
    kept.description = description;
    kept.usePhotoDate = usePhotoDate;
    kept.originalDate = originalDate;
    kept.maxDimension = maxDimension;
    kept.jpegQuality = jpegQuality;
    kept.mediaKind = mediaKind;
    kept.autoRotateVideo = autoRotateVideo;
    kept.videoResizeProfile = videoResizeProfile;
    kept.videoMaxDimension = videoMaxDimension;
    kept.watermark = watermark;
    return kept;
}

UploadRunOptions UploadRunOptions::fromRetry(const RetryUploadConfiguration &kept, const QString &accessToken,
                                             const std::optional<QString> &currencyID, const UploadGrading &grading,
                                             const TrovaraWatermarkSettings &currentWatermark)
{
    const auto &[tree, price, description, usePhotoDate, originalDate, maxDimension, jpegQuality, mediaKind,
                 autoRotateVideo, videoResizeProfile, videoMaxDimension, watermark] = kept;
    // Assigned field by field, so a new member of UploadRunOptions does not break the build in
    // this function; it would keep its default until a line is added here.
    UploadRunOptions options;
    options.tree = tree;
    options.price = price;
    options.accessToken = accessToken;
    options.currencyID = currencyID;
    options.description = description;
    options.usePhotoDate = usePhotoDate;
    options.originalDate = originalDate;
    options.maxDimension = maxDimension;
    options.jpegQuality = jpegQuality;
    options.lutURL = grading.lutURL;
    options.lutData = grading.lutData;
    options.developSettings = grading.developSettings;
    // A run kept without a watermark gets the current one, so the result has a watermark in either
    // case.
    options.watermark = watermark ? *watermark : currentWatermark;
    options.mediaKind = mediaKind;
    options.autoRotateVideo = autoRotateVideo;
    options.videoResizeProfile = videoResizeProfile;
    options.videoMaxDimension = videoMaxDimension;
    return options;
}

LumoraUploadArguments UploadRunOptions::uploadArguments(const QUrl &fileURL, const UploadCredentials &credentials) const
{
    const auto &[tree, price, accessToken, currencyID, description, usePhotoDate, originalDate, maxDimension,
                 jpegQuality, lutURL, lutData, developSettings, watermark, mediaKind, autoRotateVideo,
                 videoResizeProfile, videoMaxDimension] = *this;
    // Each item carries the session's token of the moment it starts, not the run's first one.
    Q_UNUSED(accessToken);
    LumoraUploadArguments arguments;
    arguments.fileURL = fileURL;
    arguments.tree = tree;
    arguments.basePrice = price;
    arguments.description = description;
    // Token and member come from the same credentials, so the expected member is the one this
    // token belongs to.
    arguments.accessToken = credentials.accessToken;
    arguments.currencyID = currencyID;
    arguments.expectedMemberID = credentials.memberID;
    // With usePhotoDate set, originalDate is dropped and no date is passed; otherwise the run's
    // one date goes to every item.
    arguments.originalDate = usePhotoDate ? std::nullopt : std::optional<QDateTime>(originalDate);
    arguments.maxDimension = maxDimension;
    arguments.jpegQuality = jpegQuality;
    arguments.lutURL = lutURL;
    arguments.lutData = lutData;
    arguments.developSettings = developSettings;
    arguments.watermark = watermark;
    arguments.mediaKind = mediaKind;
    arguments.autoRotateVideo = autoRotateVideo;
    // The automatic profile sends 1920 whatever size accompanies it.
    arguments.videoMaxDimension = videoResizeProfile == QJVideoResizeProfile::original ? 1920 : videoMaxDimension;
    return arguments;
}

} // namespace trovara
