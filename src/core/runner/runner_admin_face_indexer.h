#pragma once

#include "core/common/change_coalescer.h"
#include "core/common/result.h"
#include "core/runner/runner_admin_native_api_error.h"
#include "core/runner/runner_portal_address.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace trovara {

class RunnerFaceDescriptorExtractor;

// The portal's face-index status of one event, as the bulk indexer reads it.
struct RunnerAdminFaceStatus
{
    std::optional<QString> eventSlug;
    std::optional<QString> eventName;
    std::optional<bool> faceSearchEnabled;
    std::optional<bool> keyConfigured;
    std::optional<qint64> publishedPhotos;
    std::optional<qint64> indexedPhotos;
    std::optional<qint64> faceVectors;
    std::optional<QString> modelVersion;
    std::optional<QString> preferredModelVersion;
    std::optional<QStringList> supportedModelVersions;
    std::optional<QString> message;

    // Keys in snake or camel case; a member of another JSON type makes the reply unreadable.
    static std::optional<RunnerAdminFaceStatus> fromReply(const QByteArray &body);
};

struct RunnerAdminFaceIngestResult
{
    std::optional<qint64> faceEmbeddingsStoredEncrypted;
    std::optional<bool> galleryPublished;

    static std::optional<RunnerAdminFaceIngestResult> fromReply(const QByteArray &body);
};

using RunnerFaceIndexerRow = QHash<QString, QString>;

// The indexer's CSV: its dialect, required header and template file.
namespace RunnerFaceIndexerCSV {

inline const QStringList requiredColumns = {QStringLiteral("fileName"), QStringLiteral("photoId"), QStringLiteral("provider"),
                                            QStringLiteral("previewUrl"), QStringLiteral("originalUrl")};
extern const QString csvTemplate;
inline const QString templateFileName = QStringLiteral("Trovara_Runner_Face_Index_Template.csv");

// The data rows, each a map from header name to trimmed value, in file order.
Result<QList<RunnerFaceIndexerRow>, RunnerAdminNativeAPIError> parseCSV(const QString &text);

} // namespace RunnerFaceIndexerCSV

// The bulk face indexer's state and work, without widgets: the fields of its sheet, the CSV and
// folder intake, the start checks and the run, which asks the portal whether the event can take
// face descriptors, checks the whole CSV, then indexes the rows one at a time (descriptors made on
// this computer, metadata and descriptors posted under the event's publish token to the portal's
// fixed address). A run goes on after its sheet closes; `release` lets the indexer delete itself
// when the run ends. GUI thread only.
class RunnerAdminFaceIndexer : public QObject
{
    Q_OBJECT
public:
    using Error = RunnerAdminNativeAPIError;

    static inline const QStringList supportedExtensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                           QStringLiteral("png"), QStringLiteral("webp")};
    static constexpr int maximumLogLines = 120;
    static constexpr int minimumTokenLength = 24;

    // `base` defaults to the portal's fixed address; `extractor` to the shared extractor.
    explicit RunnerAdminFaceIndexer(RunnerFaceDescriptorExtractor *extractor = nullptr,
                                    QUrl base = RunnerPortalAddress::apiBase(), QObject *parent = nullptr);

    // ---- state
    QString eventSlug;
    QString publishToken;
    QString csvText;
    QString csvFileName = QStringLiteral("Belum ada file CSV dipilih");
    QString selectedFolderPath;
    bool folderAccessGranted = false;
    bool indexerVisible = true;
    QString selectedFolderName = QStringLiteral("Belum ada folder dipilih");
    QStringList folderFiles;
    bool privacyConsent = false;
    bool isProcessing = false;
    double progress = 0;
    QString statusText = QStringLiteral("Pilih CSV dan folder foto lokal untuk memulai.");
    bool statusIsError = false;
    QStringList logs;
    int finalIndexedFaces = 0;
    int finalSkipped = 0;
    int finalFailed = 0;
    std::optional<RunnerAdminFaceStatus> statusSnapshot;

    // Changes made by a screen go through here so observers hear of them.
    void edited() { m_changes.mark(); }

    // ---- actions
    bool canStart() const;
    void startIndexing();
    void appendLog(const QString &line);
    // After the user picked a file or folder.
    void loadCSVFile(const QString &path);
    void saveTemplate(const QString &path);
    void chooseFolder(const QString &path);
    void stopFolderAccessIfNeeded();
    // The sheet is going away: delete now, or when the run in progress ends.
    void release();

    // Supported images under `folder`, hidden entries skipped, in the file manager's order.
    static QStringList scanFolder(const QString &folder);
    static bool isValidEventSlug(const QString &slug);

    QCoro::Task<> runIndexing();
    QCoro::Task<Result<RunnerAdminFaceStatus, Error>> fetchFaceStatus() const;
    QCoro::Task<Result<RunnerAdminFaceIngestResult, Error>> postFaceMetadata(QJsonObject body, QString token) const;

Q_SIGNALS:
    void changed();

private:
    void setStatus(const QString &text, std::optional<bool> isError = std::nullopt);
    void endRun();
    RunnerFaceDescriptorExtractor &extractor() const;

    RunnerFaceDescriptorExtractor *m_extractor = nullptr;
    QUrl m_base;
    bool m_released = false;
    ChangeCoalescer m_changes{this, [this] { Q_EMIT changed(); }};
};

} // namespace trovara
