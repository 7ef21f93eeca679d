#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace trovara {

// A ZIP archive holding one file without compression, built in memory. No clock is read, so the
// same input always gives the same bytes.
class StoredZip
{
public:
    // None when the entry cannot be described by the classic 32-bit layout (data or archive beyond
    // 4 GiB, name beyond 64 KiB): a truncated size field would corrupt the archive.
    static std::optional<QByteArray> makeSingleFileZip(QByteArrayView data, const QString &fileName);

    // CRC-32 of the ZIP standard (reflected 0xEDB88320, initial and final 0xFFFFFFFF).
    static uint32_t crc32(QByteArrayView data);

    static void appendLE32(QByteArray &buffer, uint32_t value);
    static void appendLE16(QByteArray &buffer, uint16_t value);
};

} // namespace trovara
