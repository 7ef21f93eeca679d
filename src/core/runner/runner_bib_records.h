#pragma once

// The bib records the portal sync publishes, in the shape the bib area defines them. Stands in
// until the bib area's own records are on this branch: then this header only includes theirs.

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace trovara {

namespace BIBCode {
// Upper-cased letters and numbers only.
QString searchKey(const QString &text);
bool isValid(const QString &text);
inline const QString ambiguousOCRLetters = QStringLiteral("OQILSZ");
} // namespace BIBCode

struct BIBNumberCandidate
{
    QString bibNumber;
    QString recognizedText;
    float confidence = 0;
    qint64 appearances = 0;

    bool isHighConfidence() const;
    bool operator==(const BIBNumberCandidate &) const = default;
};

enum class BIBAnalysisStatus { pending, analyzing, recognized, review, unavailable };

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
};

} // namespace trovara
