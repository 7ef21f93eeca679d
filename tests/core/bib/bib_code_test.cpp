/*
 * Checks how bib numbers are turned into search keys, accepted from typing, picked out of
 * recognised text and judged certain, then how analysis records pass through JSON. The rule tests
 * run tables of inputs through one loop each, and the failure message names the row. The rules
 * build on each other: separators vanish from a key, validity limits what may be a number, and the
 * text stored with a candidate affects whether it counts as certain. The record test fills every
 * field it sets with a distinct value, then strips or spoils one key at a time.
 */
#include "test_util.h"

#include "core/bib/bib_code.h"
#include "core/bib/bib_records.h"

#include <QJsonArray>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace trovara;

namespace {

// Decodes UTF-8, so the ß, é and Arabic-Indic digits below reach the rules as single characters.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(BIBCodeRules, SearchKeysAndValidity)
{
    EXPECT_EQ(BIBCode::searchKey(s(" bib-0123 ")), s("BIB0123"));
    EXPECT_EQ(BIBCode::searchKey(s("12.345")), s("12345"));
    EXPECT_EQ(BIBCode::searchKey(QString()), QString());
    EXPECT_EQ(BIBCode::searchKey(s("straße 7")), s("STRASSE7")) << "full upper-case mapping";
    EXPECT_EQ(BIBCode::searchKey(s("é-٣٤")), s("É٣٤")) << "any letter and any number";

    // Bare digits pass at two and eight but not at one or nine. One letter before nine digits
    // passes, two letters before nine do not, and letters without a digit fail. "a-1" passes
    // although its key has just two characters.
    const std::pair<const char *, bool> validity[] = {
        {"1", false},         {"12", true},           {"12345678", true}, {"123456789", false},
        {"A123456789", true}, {"AB123456789", false}, {"ABCD", false},    {"a-1", true},
    };
    for (const auto &[text, valid] : validity)
        EXPECT_EQ(BIBCode::isValid(s(text)), valid) << text;
}

TEST(BIBCodeRules, ManualEntries)
{
    // Typed spaces join digits, so "12 34" is one number here, while the OCR test below expects
    // two. "-123" is refused although dropping the hyphen would leave three digits, so the key
    // alone does not decide.
    const std::pair<const char *, std::optional<const char *>> entries[] = {
        {"  12 34  ", "1234"},
        {"-123", std::nullopt},
        {"A", std::nullopt},
        {"ABC", std::nullopt},
        {"12345678901234", std::nullopt},
        {"a1", "A1"},
        {"A-1234567890123456", std::nullopt},
        {"AB-12", "AB12"},
    };
    for (const auto &[typed, expected] : entries) {
        const auto key = BIBCode::normalizedUserEntry(s(typed));
        // ASSERT ends the test on a mismatch, so *expected is read below only when both sides hold
        // a value.
        ASSERT_EQ(key.has_value(), expected.has_value()) << typed;
        if (key) {
            EXPECT_EQ(*key, s(*expected)) << typed;
        }
    }
}

TEST(BIBCodeRules, CandidatesOfOneLine)
{
    using R = BIBCodeReading;
    // Marks a reading made by swapping look-alike letters for digits; the candidate keeps the
    // letters as read after it.
    const QString alt = QStringLiteral("OCR alternatif: ");
    // "LO 88" gives LO88 at full confidence and 1088 at 0.65, with L read as 1 and O as 0. The
    // longer word in "SOLO 88" is left out, and a repeated number is listed once. An all-digit
    // form of "ZS12345678" would have ten digits, over the limit for bare digits, so only the
    // reading itself is expected.
    const std::pair<const char *, QList<R>> lines[] = {
        {"BIB 1234", {{s("BIB1234"), s("BIB 1234"), 1.0f}}},
        {"o123", {{s("O123"), s("O123"), 1.0f}, {s("0123"), alt + s("O123"), 0.65f}}},
        {"SOLO 88", {{s("88"), s("88"), 1.0f}}},
        {"LO 88", {{s("LO88"), s("LO 88"), 1.0f}, {s("1088"), alt + s("LO 88"), 0.65f}}},
        {"1234 1234", {{s("1234"), s("1234"), 1.0f}}},
        {"12 34", {{s("12"), s("12"), 1.0f}, {s("34"), s("34"), 1.0f}}},
        {"RACE 2024 BIB 0512", {{s("2024BIB"), s("2024 BIB"), 1.0f}, {s("0512"), s("0512"), 1.0f}}},
        {"ZS12345678", {{s("ZS12345678"), s("ZS12345678"), 1.0f}}},
        {"12345678901", {}},
    };
    for (const auto &[line, expected] : lines)
        EXPECT_EQ(BIBCode::ocrCandidates(s(line)), expected) << line;
}

TEST(BIBCodeRules, HighConfidence)
{
    struct Case
    {
        const char *key;
        const char *text;
        float confidence;
        qint64 appearances;
        bool high;
    };
    // The limit of 0.78 is inclusive, and nine appearances do not make up for 0.7799. Two digits
    // stay uncertain even at 0.99, and O123 needs both 0.95 and a second appearance. A manual
    // correction is certain at zero confidence, a look-alike alternative is not even at 1.0, and
    // NaN never passes.
    const Case cases[] = {
        {"1234", "1234", 0.78f, 1, true},
        {"1234", "1234", 0.7799f, 9, false},
        {"12", "12", 0.99f, 5, false},
        {"O123", "O123", 0.9f, 3, false},
        {"O123", "O123", 0.95f, 1, false},
        {"O123", "O123", 0.95f, 2, true},
        {"A123", "A123", 0.78f, 1, true},
        {"12", "Koreksi manual", 0.0f, 0, true},
        {"0123", "OCR alternatif: O123", 1.0f, 10, false},
        {"1234", "1234", std::numeric_limits<float>::quiet_NaN(), 3, false},
    };
    for (const Case &c : cases) {
        const BIBNumberCandidate candidate{s(c.key), s(c.text), c.confidence, c.appearances};
        EXPECT_EQ(candidate.isHighConfidence(), c.high) << c.key << " " << c.text << " " << c.confidence;
    }
}

TEST(BIBRecords, StatusesReadOnlyTheirOwnRawValues)
{
    EXPECT_EQ(title(BIBAnalysisStatus::review), QStringLiteral("Perlu Dicek"));
    EXPECT_EQ(symbol(BIBAnalysisStatus::unavailable), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(fromRawValue<BIBAnalysisStatus>(QStringLiteral("recognized")), BIBAnalysisStatus::recognized);
    // Raw values are case-sensitive; an unknown one gives no status instead of a default.
    EXPECT_FALSE(fromRawValue<BIBAnalysisStatus>(QStringLiteral("Recognized")).has_value());
}

TEST(BIBRecords, JsonKeepsEveryFieldAndWritesNoAbsentKey)
{
    BIBAnalysisRecord full;
    full.id = s("remote:gdrive:abc");
    full.fileName = s("IMG_1.JPG");
    full.filePath = s("/tmp/a/IMG_1.JPG");
    full.remoteURL = s("https://drive.google.com/file/d/abc/view");
    full.previewURL = s("https://drive.google.com/thumbnail?id=abc&sz=w1280");
    full.remoteID = s("gdrive:abc");
    full.treeName = s("Jakarta Run");
    full.runnerEventSlug = s("jkt-run");
    full.uploadedAt = QDateTime(QDate(2024, 5, 1), QTime(3, 4, 5), QTimeZone::utc());
    // The four times lie a minute or more apart, so two date fields swapped in the JSON code would
    // break the round trip.
    full.analyzedAt = full.uploadedAt.addSecs(60);
    // Larger than 32 bits can hold, so a narrowed size would show.
    full.fileSize = 5'000'000'000;
    full.fileModifiedAt = full.uploadedAt.addSecs(-60);
    full.status = BIBAnalysisStatus::review;
    full.candidates = {{s("1234"), s("1234"), 0.85f, 3}, {s("0123"), s("OCR alternatif: O123"), 0.65f, 1}};
    full.message = s("Nomor BIB belum terbaca.");
    full.faceIndexedEventSlug = s("jkt-run");
    full.faceIndexedAt = full.uploadedAt.addSecs(120);
    EXPECT_EQ(BIBAnalysisRecord::fromJson(full.toJson()), full);
    EXPECT_EQ(full.toJson().value(QStringLiteral("uploadedAt")).toString(), s("2024-05-01T03:04:05Z"));
    // Compared exactly: 0.85f widened straight to double is about 0.85000002, so the writer has to
    // produce the short decimal.
    EXPECT_EQ(
        full.toJson().value(QStringLiteral("candidates")).toArray().at(0).toObject().value(QStringLiteral("confidence")).toDouble(),
        0.85);

    BIBAnalysisRecord bare;
    bare.id = s("local:x");
    bare.uploadedAt = full.uploadedAt;
    const QJsonObject object = bare.toJson();
    // QJsonObject lists its keys sorted. These seven are written even when empty or default, while
    // unset optional fields leave no key.
    EXPECT_EQ(object.keys(),
              (QStringList{s("candidates"), s("fileName"), s("filePath"), s("fileSize"), s("id"), s("status"),
                           s("uploadedAt")}));
    EXPECT_EQ(BIBAnalysisRecord::fromJson(object), bare);

    QJsonObject withNull = object;
    withNull.insert(QStringLiteral("message"), QJsonValue::Null);
    EXPECT_EQ(BIBAnalysisRecord::fromJson(withNull), bare) << "null reads as absent";
    // These keys have no fallback: without any one of them the whole record is refused.
    for (const char *required : {"fileSize", "status", "candidates", "uploadedAt"}) {
        QJsonObject missing = object;
        missing.remove(s(required));
        EXPECT_FALSE(BIBAnalysisRecord::fromJson(missing)) << required;
    }
    QJsonObject badStatus = object;
    badStatus.insert(QStringLiteral("status"), QStringLiteral("done"));
    EXPECT_FALSE(BIBAnalysisRecord::fromJson(badStatus));
    QJsonObject fractionalSize = object;
    // A fractional size is refused, not cut down to 1.
    fractionalSize.insert(QStringLiteral("fileSize"), 1.5);
    EXPECT_FALSE(BIBAnalysisRecord::fromJson(fractionalSize));

    BIBAnalysisRecord swapped = full;
    std::swap(swapped.candidates[0], swapped.candidates[1]);
    EXPECT_NE(swapped, full) << "candidate order matters";
}
