#pragma once

// What the source files of LumoraUploadService share. Only those files include it.

#include "core/lumora/lumora_upload_service.h"

#include <QString>
#include <QStringList>

namespace trovara::upload_service_detail {

// Where Lumora puts the text of a rejection, in order.
inline const QStringList &messageKeys()
{
    static const QStringList keys{QStringLiteral("message"), QStringLiteral("error"), QStringLiteral("detail")};
    return keys;
}

inline void report(const UploadProgressHandler &onProgress, double value, const QString &text)
{
    if (onProgress)
        onProgress(value, text);
}

} // namespace trovara::upload_service_detail
