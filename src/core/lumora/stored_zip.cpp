/*
 * Builds a one-file archive in a single pass: local header, name and data, then the central
 * directory entry, then the end record. All sizes and offsets are computed and checked first,
 * since the header that states the checksum and sizes precedes the data. The append helpers write
 * every number low byte first, whatever the machine's own byte order.
 */
#include "core/lumora/stored_zip.h"

#include <array>
#include <limits>

namespace trovara {

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kEndRecordSignature = 0x06054B50;
constexpr uint16_t kVersion = 20;
// The fixed parts of the three records, without name or data; they must equal the bytes appended
// below.
constexpr qint64 kLocalHeaderBytes = 30;
constexpr qint64 kCentralHeaderBytes = 46;
constexpr qint64 kEndRecordBytes = 22;

// Each entry is the remainder of one byte after eight shifts. For 128, seven shifts leave 1 and
// the eighth gives 0xEDB88320.
std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

} // namespace

uint32_t StoredZip::crc32(QByteArrayView data)
{
    // Built on the first call and shared by later ones.
    static const std::array<uint32_t, 256> table = makeCrcTable();
    uint32_t value = 0xFFFFFFFFu;
    for (const char byte : data)
        value = (value >> 8) ^ table[(value ^ uint8_t(byte)) & 0xFF];
    // With empty data the loop does not run and the result is 0.
    return value ^ 0xFFFFFFFFu;
}

void StoredZip::appendLE32(QByteArray &buffer, uint32_t value)
{
    // 0x04034B50 becomes the bytes 50 4B 03 04.
    const char bytes[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF),
                           char((value >> 24) & 0xFF)};
    buffer.append(bytes, 4);
}

void StoredZip::appendLE16(QByteArray &buffer, uint16_t value)
{
    const char bytes[2] = {char(value & 0xFF), char((value >> 8) & 0xFF)};
    buffer.append(bytes, 2);
}

std::optional<QByteArray> StoredZip::makeSingleFileZip(QByteArrayView data, const QString &fileName)
{
    // Only the part after the last slash is kept. Without a slash lastIndexOf gives -1, so mid
    // starts at 0 and keeps the whole name.
    const QByteArray name = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1).toUtf8();
    // Counted in UTF-8 bytes, not characters, as the headers need it.
    const qint64 n = name.size();
    const qint64 size = data.size();
    // A 5-byte name and 100 bytes of data put the directory at 30 + 5 + 100 = 135.
    const qint64 cdOffset = kLocalHeaderBytes + n + size;
    constexpr qint64 max32 = std::numeric_limits<uint32_t>::max();
    // Must come before the narrowing casts below, which would silently cut larger values.
    if (n > std::numeric_limits<uint16_t>::max() || size > max32 || cdOffset > max32)
        return std::nullopt;

    const uint32_t crc = crc32(data);
    QByteArray out;
    out.reserve(cdOffset + kCentralHeaderBytes + n + kEndRecordBytes);

    appendLE32(out, kLocalHeaderSignature);
    appendLE16(out, kVersion);
    appendLE16(out, 0); // flags
    appendLE16(out, 0); // stored
    appendLE16(out, 0); // time
    appendLE16(out, 0); // date
    appendLE32(out, crc);
    // Compressed and uncompressed size are equal because the data is stored as it is.
    appendLE32(out, uint32_t(size));
    appendLE32(out, uint32_t(size));
    appendLE16(out, uint16_t(n));
    appendLE16(out, 0); // extra
    out.append(name);
    out.append(data);

    appendLE32(out, kCentralHeaderSignature);
    appendLE16(out, kVersion); // made by
    appendLE16(out, kVersion); // needed
    appendLE16(out, 0);
    appendLE16(out, 0);
    appendLE16(out, 0);
    appendLE16(out, 0);
    appendLE32(out, crc);
    appendLE32(out, uint32_t(size));
    appendLE32(out, uint32_t(size));
    appendLE16(out, uint16_t(n));
    appendLE16(out, 0); // extra
    appendLE16(out, 0); // comment
    appendLE16(out, 0); // disk
    appendLE16(out, 0); // internal attributes
    appendLE32(out, 0); // external attributes
    appendLE32(out, 0); // local header offset
    out.append(name);

    // Everything since the directory began: 46 + n, so 51 for a 5-byte name.
    const qint64 cdSize = out.size() - cdOffset;
    appendLE32(out, kEndRecordSignature);
    appendLE16(out, 0);
    appendLE16(out, 0);
    // Entries on this disk, then entries in total.
    appendLE16(out, 1);
    appendLE16(out, 1);
    appendLE32(out, uint32_t(cdSize));
    appendLE32(out, uint32_t(cdOffset));
    appendLE16(out, 0);
    return out;
}

} // namespace trovara
