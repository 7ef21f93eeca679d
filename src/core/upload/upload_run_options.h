#pragma once

#include "core/imaging/trovara_custom_lut_settings.h"
#include "core/imaging/trovara_watermark_settings.h"
#include "core/lumora/canopy.h"
#include "core/lumora/lumora_upload_service.h"
#include "core/lumora/retry_upload_configuration.h"
#include "core/upload/upload_options.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace trovara {

// The grading a run is given; a retry takes it afresh from the LUT library.
struct UploadGrading
{
    std::optional<QUrl> lutURL;
    std::optional<QByteArray> lutData;
    std::optional<TrovaraCustomLUTSettings> developSettings;
};

// The session an item is uploaded under: the token and the member it belongs to.
struct UploadCredentials
{
    QString accessToken;
    std::optional<QString> memberID;
};

// The options of one upload run, and the options captured when the automatic upload is armed.
// Each pair of records converts in one place below; the conversions name every field, so adding
// one without deciding where it goes does not compile.
struct UploadRunOptions
{
    Canopy tree;
    qint64 price = 0;
    QString accessToken;
    std::optional<QString> currencyID;
    QString description;
    bool usePhotoDate = true;
    QDateTime originalDate;
    int maxDimension = 0;
    int jpegQuality = 0;
    std::optional<QUrl> lutURL;
    std::optional<QByteArray> lutData;
    std::optional<TrovaraCustomLUTSettings> developSettings;
    std::optional<TrovaraWatermarkSettings> watermark;
    QJMediaKind mediaKind = QJMediaKind::photo;
    bool autoRotateVideo = false;
    QJVideoResizeProfile videoResizeProfile = QJVideoResizeProfile::original;
    int videoMaxDimension = 1920;

    bool operator==(const UploadRunOptions &) const = default;

    // What a retry keeps: neither the token, the currency nor the grading.
    RetryUploadConfiguration retryConfiguration() const;
    // The options of a kept run started again: the token, currency and grading of now, and the
    // current watermark where the kept run had none.
    static UploadRunOptions fromRetry(const RetryUploadConfiguration &kept, const QString &accessToken,
                                      const std::optional<QString> &currencyID, const UploadGrading &grading,
                                      const TrovaraWatermarkSettings &currentWatermark);
    // What one item's upload is given.
    LumoraUploadArguments uploadArguments(const QUrl &fileURL, const UploadCredentials &credentials) const;
};
using AutoUploadConfiguration = UploadRunOptions;

} // namespace trovara
