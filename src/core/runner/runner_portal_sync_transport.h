#pragma once

#include "core/bib/bib_code.h"
#include "core/bib/bib_records.h"
#include "core/common/http_client.h"
#include "core/common/result.h"
#include "core/runner/runner_sync_error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace trovara {

// Endpoint, event and publish token one photo is published with.
struct RunnerPortalConfiguration
{
    QString endpoint;
    QString eventSlug;
    QString publishToken;
};

// The portal's answer to an ingest: how many descriptors it stored (required) and whether the
// photo entered the event's gallery.
struct RunnerPublishResult
{
    qint64 faceEmbeddingsStoredEncrypted = 0;
    std::optional<bool> galleryPublished;

    static std::optional<RunnerPublishResult> fromReply(const QByteArray &body);
};

// The stable links of one photo at its provider.
struct RunnerSourceLinks
{
    QString provider;
    QUrl preview;
    QUrl original;
};

using RunnerFaceDescriptors = QList<QList<double>>;

// Where an analysed photo becomes one ingest request to the runner portal: which lasting links
// may be published (a Drive file or a Lumora photo; temporary and signed links never), the
// portal's photo identifier, the JSON body and the reading of the answer. Stateless.
namespace RunnerPortalSyncTransport {

inline const QString faceModelVersion =
    QStringLiteral("quorvantel-face-api-1.7.15-recognition-128d-tiny-landmarks-v3-quality64");
inline const QString googleDriveProvider = QStringLiteral("google_drive");
inline const QString lumoraProvider = QStringLiteral("lumora");
inline const QString ingestPath = QStringLiteral("/api/ingest/external");
inline constexpr std::chrono::seconds ingestTimeout{60};

Result<RunnerSourceLinks, RunnerSyncError> sourceURLs(const BIBAnalysisRecord &record);
std::optional<QUrl> googleDriveURL(const QString &fileID, bool preview);
std::optional<QUrl> stableProviderURL(const std::optional<QString> &link);
QString sha256Hex(const QString &text);

// Descriptors as the ingest body carries them: one array of numbers per face.
QJsonArray faceEmbeddingsJson(const RunnerFaceDescriptors &faces);

// "p_" and the first 48 hex digits of the digest of provider + "|" + source reference.
QString photoId(const QString &provider, const QString &sourceRef);

// The ingest body (keys sorted when written). Fails only when the links are refused.
Result<QJsonObject, RunnerSyncError> ingestBody(const BIBAnalysisRecord &record, const QString &eventSlug,
                                                const QStringList &bibCodes,
                                                const std::optional<RunnerFaceDescriptors> &faceEmbeddings);

// The ingest address of a base address; none unless the base passes the portal address rule
// (https, or http on this machine), so the token never goes anywhere else.
std::optional<QUrl> ingestURL(const QString &endpoint);

// None for a 2xx reply; otherwise the failure (the portal's description, else its error, else
// "HTTP " and the status).
std::optional<RunnerSyncError> validate(const HttpResponse &response);

QCoro::Task<Result<RunnerPublishResult, RunnerSyncError>> publish(BIBAnalysisRecord record,
                                                                  RunnerPortalConfiguration configuration,
                                                                  QStringList bibCodes,
                                                                  std::optional<RunnerFaceDescriptors> faceEmbeddings);

} // namespace RunnerPortalSyncTransport
} // namespace trovara
