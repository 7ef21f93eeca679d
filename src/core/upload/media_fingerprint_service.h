#pragma once

#include "core/common/result.h"

#include <QString>

namespace trovara::MediaFingerprintService {

// Size of each read; memory per file stays bounded whatever the file size.
inline constexpr qsizetype readChunkSize = 1024 * 1024;

// The SHA-256 of the file's bytes as 64 lower-case hexadecimal characters, or a description of
// why the file could not be opened or read. Stateless; safe on any thread.
Result<QString, QString> sha256(const QString &filePath);

} // namespace trovara::MediaFingerprintService
