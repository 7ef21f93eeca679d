/*
 * Checks how upload records are turned into JSON and back, and what an upload store does with
 * records it finds at start. The first tests call the encoders and decoders directly, comparing
 * the decoded value with the input and reading the raw JSON where its shape matters. The fixture
 * tests put bytes into the large data store and the user defaults first, then construct a store
 * and look at both its accessors and what is left behind. That order matters, since the seeded
 * records must exist before the store does. The last test covers filename folding alone.
 */
#include "upload_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

using namespace trovara;
using namespace trovara::test;

namespace {

// Fixed to UTC and whole seconds, so expected values do not shift with the machine's time zone or
// lose a fraction when stored.
QDateTime at(int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, 1), QTime(hour, minute), QTimeZone::utc());
}

} // namespace

TEST(UploadRecords, MapsRoundTripWithEscapesAndAccounts)
{
    AccountStringMaps maps;
    // The quote, backslash, newline and tab must each be escaped in JSON, or the text would not
    // parse back to the same name.
    maps[QStringLiteral("default")][QStringLiteral("ab12")] = QStringLiteral("IMG \"1\"\\\n\t.jpg");
    maps[QStringLiteral("acc-9")][QStringLiteral("cd34")] = QStringLiteral("Foto É 01.jpg");
    // Indexing alone inserts the account with an empty inner map. The comparison below then fails
    // if the encoder or decoder skips accounts without entries.
    maps[QStringLiteral("empty")];
    const QByteArray bytes = UploadRecords::encodeStringMaps(maps);
    EXPECT_TRUE(QJsonDocument::fromJson(bytes).isObject());
    EXPECT_EQ(UploadRecords::decodeStringMaps(bytes), maps);

    AccountCanopyMetadata metadata;
    UploadedCanopyMetadata full{QStringLiteral("t1"), QStringLiteral("Jakarta Run"), QStringLiteral("https://c/1.jpg"),
                                QStringLiteral("Jakarta Run"), QStringLiteral("2026-03-01T06:00:00Z"), at(9, 30)};
    // The id is an empty string rather than an absent optional, so it is still written: the key
    // check below expects both id and name.
    UploadedCanopyMetadata bare{QString(), QStringLiteral("Bandung"), {}, {}, {}, {}};
    metadata[QStringLiteral("acc-9")][QStringLiteral("tree:t1")] = full;
    metadata[QStringLiteral("acc-9")][QStringLiteral("path:/a/b.jpg")] = bare;
    const QByteArray metadataBytes = UploadRecords::encodeCanopyMetadata(metadata);
    EXPECT_EQ(UploadRecords::decodeCanopyMetadata(metadataBytes), metadata);
    // Absent optionals are left out, not written as null.
    EXPECT_FALSE(metadataBytes.contains("null"));
    const auto stored = QJsonDocument::fromJson(metadataBytes).object()[QStringLiteral("acc-9")].toObject();
    EXPECT_EQ(stored[QStringLiteral("path:/a/b.jpg")].toObject().keys(), (QStringList{QStringLiteral("id"), QStringLiteral("name")}));
    // Dates are seconds since 2001-01-01.
    EXPECT_DOUBLE_EQ(stored[QStringLiteral("tree:t1")].toObject()[QStringLiteral("updatedAt")].toDouble(),
                     double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).secsTo(at(9, 30))));
}

TEST(UploadRecords, HistoryIsDecodedWholeOrNotAtAll)
{
    const auto entry = UploadHistoryEntry::make(QUuid::createUuid(), at(9), at(9, 10), QStringLiteral("Jakarta Run"),
                                                4, 600, 15000);
    // The average is the sixth argument divided by the fifth: 600 / 4 = 150. A count of zero
    // yields 0 instead of a division by zero, even with 10 to divide.
    EXPECT_DOUBLE_EQ(entry.averagePerPhoto, 150);
    EXPECT_DOUBLE_EQ(UploadHistoryEntry::make({}, at(9), at(9), {}, 0, 10, 0).averagePerPhoto, 0);
    const QByteArray bytes = UploadRecords::encodeHistory({entry, entry});
    // The same entry twice, id included, comes back twice: decoding does not merge duplicates and
    // keeps the list length.
    EXPECT_EQ(UploadRecords::decodeHistory(bytes), (QList<UploadHistoryEntry>{entry, entry}));
    // QUuid prints lowercase hex digits, so the encoder has to raise them itself. Digits and
    // hyphens do not affect isUpper.
    EXPECT_TRUE(QJsonDocument::fromJson(bytes).array().at(0).toObject()[QStringLiteral("id")].toString().isUpper());

    QJsonArray broken = QJsonDocument::fromJson(bytes).array();
    // toObject returns a copy, so the shortened entry has to be assigned back into the array. The
    // first entry stays valid, which shows that one missing field rejects the whole list.
    QJsonObject second = broken[1].toObject();
    second.remove(QStringLiteral("averagePerPhoto"));
    broken[1] = second;
    EXPECT_FALSE(UploadRecords::decodeHistory(QJsonDocument(broken).toJson()));
    // A number where a string belongs fails the decode, as does metadata that has a name but no
    // id.
    EXPECT_FALSE(UploadRecords::decodeStringMaps(R"({"a":{"fp":1}})"));
    EXPECT_FALSE(UploadRecords::decodeCanopyMetadata(R"({"a":{"tree:x":{"name":"n"}}})"));
}

class UploadRecordsLoading : public UploadStoreTest
{
};

TEST_F(UploadRecordsLoading, FirstStartIsEmptyAndDropsTheFormerDashboardRecord)
{
    // The large data store takes the value first and the key second, while the user defaults take
    // the key first. Both copies are planted before the store exists, and both must be gone
    // afterwards.
    TrovaraLargeDataStore::set("[]", UploadRecords::legacyDashboardItemsDefaultsKey);
    UserDefaults::standard().set(UploadRecords::legacyDashboardItemsDefaultsKey, QByteArray("[]"));
    UploadStore store;
    EXPECT_TRUE(store.uploadHistory().isEmpty());
    EXPECT_TRUE(store.uploadedFingerprintsByAccount().isEmpty());
    EXPECT_TRUE(store.remoteOriginalPathByAccount().isEmpty());
    EXPECT_TRUE(store.uploadedCanopyMetadataByAccount().isEmpty());
    EXPECT_FALSE(TrovaraLargeDataStore::data(UploadRecords::legacyDashboardItemsDefaultsKey));
    EXPECT_FALSE(UserDefaults::standard().contains(UploadRecords::legacyDashboardItemsDefaultsKey));
    // A store built directly becomes the one that shared() returns, so code going through shared()
    // reaches this local object.
    EXPECT_EQ(UploadStore::shared(), &store);
    EXPECT_EQ(store.statusMessage(), QStringLiteral("Siap untuk upload"));
    EXPECT_EQ(store.selectedFolderPath(), QStringLiteral("Belum ada folder dipilih"));
}

TEST_F(UploadRecordsLoading, FingerprintsAndHistoryMoveOutOfTheDefaultsButNotTheOtherMaps)
{
    AccountStringMaps inDefaults;
    inDefaults[QStringLiteral("default")][QStringLiteral("fp1")] = QStringLiteral("a.jpg");
    UserDefaults::standard().set(UploadRecords::fingerprintDefaultsKey, UploadRecords::encodeStringMaps(inDefaults));
    // The same map goes under both keys, so the differing outcomes come from the key alone: the
    // fingerprints are adopted and removed from the defaults, the remote paths are neither loaded
    // nor removed.
    UserDefaults::standard().set(UploadRecords::remoteOriginalMapKey, UploadRecords::encodeStringMaps(inDefaults));
    // Both places hold history: the file wins, the defaults value goes.
    const auto kept = UploadHistoryEntry::make(QUuid::createUuid(), at(8), at(9), QStringLiteral("File"), 1, 60, 1);
    TrovaraLargeDataStore::set(UploadRecords::encodeHistory({kept}), UploadRecords::uploadHistoryDefaultsKey);
    // An empty but valid history. Had the defaults value won, the store would show no entries
    // instead of the one kept in the file.
    UserDefaults::standard().set(UploadRecords::uploadHistoryDefaultsKey, UploadRecords::encodeHistory({}));

    UploadStore store;
    EXPECT_EQ(store.uploadedFingerprintsByAccount(), inDefaults);
    EXPECT_TRUE(store.remoteOriginalPathByAccount().isEmpty());
    EXPECT_EQ(store.uploadHistory(), QList<UploadHistoryEntry>{kept});
    EXPECT_FALSE(UserDefaults::standard().contains(UploadRecords::fingerprintDefaultsKey));
    EXPECT_FALSE(UserDefaults::standard().contains(UploadRecords::uploadHistoryDefaultsKey));
    EXPECT_TRUE(UserDefaults::standard().contains(UploadRecords::remoteOriginalMapKey));
    // The store leaves this key in place, so the test clears what it planted.
    UserDefaults::standard().remove(UploadRecords::remoteOriginalMapKey);
}

TEST(UploadStoreNames, RecapFilenameIsTheFoldedStem)
{
    // The result is the last path component without its query, surrounding spaces or final
    // extension, with accents and case folded. Only the last suffix goes, so .tar.gz leaves .tar,
    // and a leading dot does not start an extension. Input with nothing before the query gives an
    // empty name.
    const QList<QPair<QString, QString>> cases{
        {QStringLiteral("Foto É 01.JPG"), QStringLiteral("foto e 01")},
        {QStringLiteral("/Volumes/Kartu/DCIM/IMG_0001.jpeg?token=abc"), QStringLiteral("img_0001")},
        {QStringLiteral(" Naïve.tar.gz "), QStringLiteral("naive.tar")},
        {QStringLiteral(".hidden"), QStringLiteral(".hidden")},
        {QStringLiteral("?only-query"), QString()},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(UploadStore::normalizedRecapFilename(input), expected) << input.toStdString();
}
