#pragma once

#include "core/common/raw_enum.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace trovara {

// One bib number read on one photo.
struct BIBNumberCandidate
{
    QString bibNumber; // a search key
    QString recognizedText;
    float confidence = 0;
    qint64 appearances = 0;

    static inline const QString manualCorrectionText = QStringLiteral("Koreksi manual");
    static inline const QString alternativePrefix = QStringLiteral("OCR alternatif:");

    // Certain enough to publish and to spare a photo a second look.
    bool isHighConfidence() const;

    bool operator==(const BIBNumberCandidate &) const = default;

    QJsonObject toJson() const;
    static std::optional<BIBNumberCandidate> fromJson(const QJsonObject &object);
};

enum class BIBAnalysisStatus { pending, analyzing, recognized, review, unavailable };

template<> struct RawEnum<BIBAnalysisStatus>
{
    static constexpr std::array<std::pair<BIBAnalysisStatus, const char *>, 5> cases{{
        {BIBAnalysisStatus::pending, "pending"},
        {BIBAnalysisStatus::analyzing, "analyzing"},
        {BIBAnalysisStatus::recognized, "recognized"},
        {BIBAnalysisStatus::review, "review"},
        {BIBAnalysisStatus::unavailable, "unavailable"},
    }};
};

// The Indonesian title the screens show, and the name of the symbol beside it.
QString title(BIBAnalysisStatus status);
QString symbol(BIBAnalysisStatus status);

// A photo handed to the analysis store; never stored.
struct BIBPhotoSeed
{
    QUrl fileURL;
    QString fileName;
    std::optional<QString> remoteURL;
    std::optional<QString> previewURL;
    std::optional<QString> remoteID; // "gdrive:" + the Drive file id for Drive photos
    std::optional<QString> treeName;
    QDateTime uploadedAt;
    std::optional<QString> runnerEventSlug;

    bool operator==(const BIBPhotoSeed &) const = default;
};

// One analysed or waiting photo; also one element of the bib index file. Dates are written as
// ISO 8601 text in whole seconds.
struct BIBAnalysisRecord
{
    QString id;
    QString fileName;
    QString filePath;
    std::optional<QString> remoteURL;
    std::optional<QString> previewURL;
    std::optional<QString> remoteID;
    std::optional<QString> treeName;
    std::optional<QString> runnerEventSlug;
    QDateTime uploadedAt;
    std::optional<QDateTime> analyzedAt;
    qint64 fileSize = 0;
    std::optional<QDateTime> fileModifiedAt;
    BIBAnalysisStatus status = BIBAnalysisStatus::pending;
    QList<BIBNumberCandidate> candidates;
    std::optional<QString> message;
    std::optional<QString> faceIndexedEventSlug;
    std::optional<QDateTime> faceIndexedAt;

    bool operator==(const BIBAnalysisRecord &) const = default;

    bool hasHighConfidenceCandidate() const;

    QJsonObject toJson() const;
    // Fails when a required key is missing or of the wrong type, or a date does not read.
    static std::optional<BIBAnalysisRecord> fromJson(const QJsonObject &object);
};

} // namespace trovara
