#pragma once

#include "core/common/cancellation_token.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace trovara {

// The thumbnails the hi-res screen compares: Lumora's copy of a requested photo and the original
// matched to it. Nothing is cached and nothing fails loudly: every failure gives no image.
namespace HiResComparisonPreview {

inline constexpr int maximumPixelSize = 520;
inline constexpr qint64 maximumRemoteBytes = 4'194'304;

// The one address a request's photo may be fetched from: https, on Lumora's interface host, its
// web domain or its Canopy domain (or names under them); none otherwise.
std::optional<QUrl> normalizedURL(const QString &remoteURL);

// The original's thumbnail when `localPath` is given (and only then), else Lumora's copy. The bearer
// token goes only to Lumora's interface host, and a redirect never takes it to another origin.
// Decoding runs on a pool of its own, and is skipped when `cancel` fires before its turn.
QCoro::Task<std::optional<QImage>> load(std::optional<QString> localPath, std::optional<QString> remoteURL,
                                        QString accessToken, CancellationToken cancel = CancellationToken::none());

} // namespace HiResComparisonPreview

} // namespace trovara
