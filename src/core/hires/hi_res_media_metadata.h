#pragma once

#include "core/common/result.h"
#include "core/hires/hi_res_upload_error.h"
#include "core/imaging/trovara_watermark_settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace trovara {

// What is uploaded for one hi-res send.
struct HiResPayload
{
    QByteArray data;
    qint64 width = 0;
    qint64 height = 0;
    QString ext;
    QString contentType;
};

// Size and modification time of a file: a file whose stamp moved was changed (or is still being
// written) since it was checked.
struct HiResFileStamp
{
    qint64 size = -1;
    QDateTime modified;

    static std::optional<HiResFileStamp> of(const QString &path);
    bool operator==(const HiResFileStamp &) const = default;
};

// Reads an original and prepares its upload: the file's own bytes when neither a LUT nor a
// watermark applies, otherwise the upright image graded, watermarked and encoded as a JPEG.
// Blocking and stateless: callers run it on the thread pool.
namespace HiResMediaMetadata {
// With `expected`, a file whose stamp differs before or after reading fails as unreadable, so a
// file replaced or still being copied since its checks is never sent.
Result<HiResPayload, HiResUploadError> read(const QString &path, const std::optional<QByteArray> &lutData,
                                            const std::optional<TrovaraWatermarkSettings> &watermark,
                                            const std::optional<HiResFileStamp> &expected = std::nullopt);
} // namespace HiResMediaMetadata

} // namespace trovara
