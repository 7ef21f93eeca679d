/*
 * Turns candidates and analysis records into JSON objects and back, decides when a candidate
 * counts as certain, and gives each status its screen text and symbol name. Reading an object runs
 * its getters in a row on one json::ObjectReader and checks ok() once afterwards, so values read
 * before that check are provisional. A record is read whole or not at all: one bad candidate, date
 * or status rejects it. Writing and reading share the key constants below, so changing one makes
 * index files already on disk unreadable or drops the field.
 */
#include "core/bib/bib_records.h"

#include "core/bib/bib_code.h"
#include "core/bib/bib_dates.h"
#include "core/common/json_util.h"

#include <QJsonArray>

#include <charconv>
#include <cstdlib>

namespace trovara {

namespace {

const QString kBibNumber = QStringLiteral("bibNumber");
const QString kRecognizedText = QStringLiteral("recognizedText");
const QString kConfidence = QStringLiteral("confidence");
const QString kAppearances = QStringLiteral("appearances");

const QString kId = QStringLiteral("id");
const QString kFileName = QStringLiteral("fileName");
const QString kFilePath = QStringLiteral("filePath");
const QString kRemoteURL = QStringLiteral("remoteURL");
const QString kPreviewURL = QStringLiteral("previewURL");
const QString kRemoteID = QStringLiteral("remoteID");
const QString kTreeName = QStringLiteral("treeName");
const QString kRunnerEventSlug = QStringLiteral("runnerEventSlug");
const QString kUploadedAt = QStringLiteral("uploadedAt");
const QString kAnalyzedAt = QStringLiteral("analyzedAt");
const QString kFileSize = QStringLiteral("fileSize");
const QString kFileModifiedAt = QStringLiteral("fileModifiedAt");
const QString kStatus = QStringLiteral("status");
const QString kCandidates = QStringLiteral("candidates");
const QString kMessage = QStringLiteral("message");
const QString kFaceIndexedEventSlug = QStringLiteral("faceIndexedEventSlug");
const QString kFaceIndexedAt = QStringLiteral("faceIndexedAt");

// The shortest decimal that reads back as the same single-precision value ("0.85", not
// "0.8500000238418579").
double shortestDouble(float value)
{
    // std::to_chars writes no terminating zero, so one byte of the buffer is held back for the one
    // strtod needs.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    if (result.ec != std::errc())
        return double(value);
    *result.ptr = '\0';
    return std::strtod(buffer, nullptr);
}

// An empty result means either that an optional date is absent or that reading failed; only
// reader.ok() tells the two apart. Once the reader has failed, later dates are not parsed.
std::optional<QDateTime> readDate(json::ObjectReader &reader, const QString &key, bool required)
{
    const std::optional<QString> text = required ? std::optional<QString>(reader.string(key)) : reader.optString(key);
    if (!reader.ok() || !text)
        return std::nullopt;
    auto date = BIBDates::parseISO8601(*text);
    // A date that is present but does not parse fails the reader even when it is optional, so the
    // record is rejected instead of quietly losing the date.
    if (!date)
        reader.fail(QStringLiteral("\"%1\" is not an ISO 8601 date").arg(key));
    return date;
}

void setDate(QJsonObject &object, const QString &key, const std::optional<QDateTime> &date)
{
    if (date)
        object.insert(key, BIBDates::iso8601(*date));
}

void setText(QJsonObject &object, const QString &key, const std::optional<QString> &text)
{
    if (text)
        object.insert(key, *text);
}

} // namespace

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a newly added status. A value outside the enum gets an empty string.
QString title(BIBAnalysisStatus status)
{
    switch (status) {
    case BIBAnalysisStatus::pending:
        return QStringLiteral("Menunggu analisis");
    case BIBAnalysisStatus::analyzing:
        return QStringLiteral("Menganalisis");
    case BIBAnalysisStatus::recognized:
        return QStringLiteral("BIB yakin");
    case BIBAnalysisStatus::review:
        return QStringLiteral("Perlu Dicek");
    case BIBAnalysisStatus::unavailable:
        return QStringLiteral("Foto tidak tersedia");
    }
    return {};
}

QString symbol(BIBAnalysisStatus status)
{
    switch (status) {
    case BIBAnalysisStatus::pending:
        return QStringLiteral("clock");
    case BIBAnalysisStatus::analyzing:
        return QStringLiteral("viewfinder");
    case BIBAnalysisStatus::recognized:
        return QStringLiteral("checkmark.circle.fill");
    case BIBAnalysisStatus::review:
        return QStringLiteral("questionmark.circle.fill");
    case BIBAnalysisStatus::unavailable:
        return QStringLiteral("exclamationmark.triangle.fill");
    }
    return {};
}

// The checks run from the strongest rule to the weakest, so their order matters: the text markers
// decide before the score, and the score before the shape of the number.
bool BIBNumberCandidate::isHighConfidence() const
{
    // A manual correction wins outright, even with confidence 0 and a single appearance.
    if (recognizedText == manualCorrectionText)
        return true;
    if (recognizedText.startsWith(alternativePrefix))
        return false;
    // Written as a negated comparison so that a NaN confidence is turned away too; "confidence <
    // 0.78f" would let it through.
    if (!(confidence >= 0.78f))
        return false;
    const QString key = BIBCode::searchKey(bibNumber);
    const BIBCode::KeyShape shape = BIBCode::shapeOf(key);
    // Keys of one or two characters are never certain, whatever their score: "42" at 0.99 still
    // fails.
    if (shape.length <= 2 || !BIBCode::isValid(key))
        return false;
    // A key without letters, or with letters not flagged as ambiguous, needs no more than the 0.78
    // already passed.
    if (shape.letters == 0 || !shape.onlyAmbiguousLetters)
        return true;
    // Keys whose letters are all ambiguous need a higher score and a second sighting: 0.95 seen
    // once fails, 0.90 seen three times fails, 0.92 seen twice passes.
    return confidence >= 0.92f && appearances >= 2;
}

QJsonObject BIBNumberCandidate::toJson() const
{
    return QJsonObject{{kAppearances, appearances},
                       {kBibNumber, bibNumber},
                       {kConfidence, shortestDouble(confidence)},
                       {kRecognizedText, recognizedText}};
}

std::optional<BIBNumberCandidate> BIBNumberCandidate::fromJson(const QJsonObject &object)
{
    json::ObjectReader reader(object);
    BIBNumberCandidate candidate;
    candidate.bibNumber = reader.string(kBibNumber);
    candidate.recognizedText = reader.string(kRecognizedText);
    // Narrowing undoes shortestDouble: 0.85 in the file becomes the same float that was written,
    // so a reread candidate still compares equal.
    candidate.confidence = float(reader.number(kConfidence));
    candidate.appearances = reader.integer(kAppearances);
    if (!reader.ok())
        return std::nullopt;
    return candidate;
}

// One certain candidate is enough; a record without candidates gives false.
bool BIBAnalysisRecord::hasHighConfidenceCandidate() const
{
    for (const BIBNumberCandidate &candidate : candidates) {
        if (candidate.isHighConfidence())
            return true;
    }
    return false;
}

QJsonObject BIBAnalysisRecord::toJson() const
{
    QJsonArray candidateArray;
    for (const BIBNumberCandidate &candidate : candidates)
        candidateArray.append(candidate.toJson());
    // These keys are written even when their value is empty, because fromJson requires them; a
    // photo without candidates gets an empty array. The order here has no effect, since
    // QJsonObject keeps its keys sorted.
    QJsonObject object{{kId, id},
                       {kFileName, fileName},
                       {kFilePath, filePath},
                       {kUploadedAt, BIBDates::iso8601(uploadedAt)},
                       {kFileSize, fileSize},
                       {kStatus, rawValue(status)},
                       {kCandidates, candidateArray}};
    // Optionals are added one at a time so an unset one leaves no key behind, not a null. One that
    // is set to an empty string is still written.
    setText(object, kRemoteURL, remoteURL);
    setText(object, kPreviewURL, previewURL);
    setText(object, kRemoteID, remoteID);
    setText(object, kTreeName, treeName);
    setText(object, kRunnerEventSlug, runnerEventSlug);
    setDate(object, kAnalyzedAt, analyzedAt);
    setDate(object, kFileModifiedAt, fileModifiedAt);
    setText(object, kMessage, message);
    setText(object, kFaceIndexedEventSlug, faceIndexedEventSlug);
    setDate(object, kFaceIndexedAt, faceIndexedAt);
    return object;
}

std::optional<BIBAnalysisRecord> BIBAnalysisRecord::fromJson(const QJsonObject &object)
{
    json::ObjectReader reader(object);
    BIBAnalysisRecord record;
    record.id = reader.string(kId);
    record.fileName = reader.string(kFileName);
    record.filePath = reader.string(kFilePath);
    record.remoteURL = reader.optString(kRemoteURL);
    record.previewURL = reader.optString(kPreviewURL);
    record.remoteID = reader.optString(kRemoteID);
    record.treeName = reader.optString(kTreeName);
    record.runnerEventSlug = reader.optString(kRunnerEventSlug);
    // The default date is only a filler: when the required date is missing or unreadable the
    // reader has failed, and the record is dropped at the ok() check below.
    record.uploadedAt = readDate(reader, kUploadedAt, true).value_or(QDateTime());
    record.analyzedAt = readDate(reader, kAnalyzedAt, false);
    record.fileSize = reader.integer(kFileSize);
    record.fileModifiedAt = readDate(reader, kFileModifiedAt, false);
    // Kept as text for now, since it can be matched to a status only once the reader is known to
    // be good.
    const QString status = reader.string(kStatus);
    record.message = reader.optString(kMessage);
    record.faceIndexedEventSlug = reader.optString(kFaceIndexedEventSlug);
    record.faceIndexedAt = readDate(reader, kFaceIndexedAt, false);
    const QJsonArray candidateArray = reader.array(kCandidates);
    if (!reader.ok())
        return std::nullopt;
    const auto parsedStatus = fromRawValue<BIBAnalysisStatus>(status);
    // An unknown status text rejects the record; falling back to pending would hide the mismatch.
    if (!parsedStatus)
        return std::nullopt;
    record.status = *parsedStatus;
    record.candidates.reserve(candidateArray.size());
    for (const QJsonValue &value : candidateArray) {
        // A candidate that is no object, or that does not read, discards the whole record, so a
        // shortened candidate list is never passed off as complete.
        if (!value.isObject())
            return std::nullopt;
        auto candidate = BIBNumberCandidate::fromJson(value.toObject());
        if (!candidate)
            return std::nullopt;
        record.candidates.append(std::move(*candidate));
    }
    return record;
}

} // namespace trovara
