#include "core/lumora/stored_zip.h"

#include <gtest/gtest.h>

using trovara::StoredZip;

namespace {

uint32_t le32(const QByteArray &b, qsizetype at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16
           | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const QByteArray &b, qsizetype at)
{
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

} // namespace

TEST(StoredZip, CrcMatchesTheStandardCheckValue)
{
    EXPECT_EQ(StoredZip::crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(StoredZip::crc32(QByteArray()), 0u);
}

TEST(StoredZip, LittleEndianAppends)
{
    QByteArray b;
    StoredZip::appendLE32(b, 0x04034B50);
    StoredZip::appendLE16(b, 0xABCD);
    EXPECT_EQ(b, QByteArray::fromHex("504b0304cdab"));
}

// Every field of the three records, for a name with folders and non-ASCII letters.
TEST(StoredZip, LayoutOfOneStoredEntry)
{
    static const char raw[] = "video bytes \x00\x01\x02 end";
    const QByteArray data(raw, sizeof raw - 1);
    const QString fileName = QStringLiteral("clips/hari-1/lari pagi é.mp4");
    const QByteArray name = QStringLiteral("lari pagi é.mp4").toUtf8();
    const auto zip = StoredZip::makeSingleFileZip(data, fileName);
    ASSERT_TRUE(zip);
    const QByteArray &z = *zip;
    const qsizetype n = name.size();
    ASSERT_EQ(n, 16); // é is two bytes
    ASSERT_EQ(z.size(), 98 + 2 * n + data.size());
    const uint32_t crc = StoredZip::crc32(data);

    // Local file header.
    EXPECT_EQ(le32(z, 0), 0x04034B50u);
    EXPECT_EQ(le16(z, 4), 20);
    EXPECT_EQ(le16(z, 6), 0);  // flags: UTF-8 bit stays clear
    EXPECT_EQ(le16(z, 8), 0);  // stored
    EXPECT_EQ(le32(z, 10), 0u); // time and date
    EXPECT_EQ(le32(z, 14), crc);
    EXPECT_EQ(le32(z, 18), uint32_t(data.size()));
    EXPECT_EQ(le32(z, 22), uint32_t(data.size()));
    EXPECT_EQ(le16(z, 26), n);
    EXPECT_EQ(le16(z, 28), 0);
    EXPECT_EQ(z.mid(30, n), name);
    EXPECT_EQ(z.mid(30 + n, data.size()), data);

    // Central directory header.
    const qsizetype cd = 30 + n + data.size();
    EXPECT_EQ(le32(z, cd), 0x02014B50u);
    EXPECT_EQ(le16(z, cd + 4), 20);
    EXPECT_EQ(le16(z, cd + 6), 20);
    for (int at : {8, 10, 12, 14})
        EXPECT_EQ(le16(z, cd + at), 0) << at;
    EXPECT_EQ(le32(z, cd + 16), crc);
    EXPECT_EQ(le32(z, cd + 20), uint32_t(data.size()));
    EXPECT_EQ(le32(z, cd + 24), uint32_t(data.size()));
    EXPECT_EQ(le16(z, cd + 28), n);
    for (int at : {30, 32, 34, 36})
        EXPECT_EQ(le16(z, cd + at), 0) << at;
    EXPECT_EQ(le32(z, cd + 38), 0u);
    EXPECT_EQ(le32(z, cd + 42), 0u);
    EXPECT_EQ(z.mid(cd + 46, n), name);

    // End record.
    const qsizetype end = cd + 46 + n;
    EXPECT_EQ(le32(z, end), 0x06054B50u);
    EXPECT_EQ(le32(z, end + 4), 0u);
    EXPECT_EQ(le16(z, end + 8), 1);
    EXPECT_EQ(le16(z, end + 10), 1);
    EXPECT_EQ(le32(z, end + 12), uint32_t(46 + n));
    EXPECT_EQ(le32(z, end + 16), uint32_t(cd));
    EXPECT_EQ(le16(z, end + 20), 0);
    EXPECT_EQ(end + 22, z.size());

    EXPECT_EQ(StoredZip::makeSingleFileZip(data, fileName), zip) << "same input, same bytes";
}

TEST(StoredZip, EmptyData)
{
    const auto zip = StoredZip::makeSingleFileZip(QByteArray(), QStringLiteral("a.mp4"));
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->size(), 108);
    EXPECT_EQ(le32(*zip, 14), 0u);
    EXPECT_EQ(le32(*zip, 18), 0u);
    EXPECT_EQ(le32(*zip, 22), 0u);
}

// Sizes beyond the 32- and 16-bit fields are refused instead of being cut off.
TEST(StoredZip, RefusesWhatTheClassicLayoutCannotHold)
{
    EXPECT_TRUE(StoredZip::makeSingleFileZip("x", QString(65535, QLatin1Char('n'))));
    EXPECT_FALSE(StoredZip::makeSingleFileZip("x", QString(65536, QLatin1Char('n'))));

    // The size is refused before any byte is read, so a view with a 4 GiB + 1 length is safe here.
    static const char byte = 0;
    EXPECT_FALSE(StoredZip::makeSingleFileZip(QByteArrayView(&byte, 0x1'0000'0001LL), QStringLiteral("a.mp4")));
    // The data fits, but the central directory would start beyond 4 GiB.
    EXPECT_FALSE(StoredZip::makeSingleFileZip(QByteArrayView(&byte, 0xFFFF'FFF0LL), QStringLiteral("a.mp4")));
}
