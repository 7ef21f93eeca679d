#pragma once

#include "core/common/cancellation_token.h"
#include "core/common/result.h"
#include "core/hires/hi_res_upload_error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace trovara {

// One content that Lumora lists as awaiting its original ("resend"). Texts are kept exactly as
// received; `treeEventID` is the one trimmed field.
struct HiResDiscoveryItem
{
    QString contentID;
    std::optional<QString> fileName;
    std::optional<qint64> size;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> captureDate;
    std::optional<QString> cameraMake;
    std::optional<QString> cameraModel;
    std::optional<QString> ext;
    std::optional<QString> purchaseStatus;
    std::optional<QString> treeEventName;
    std::optional<QString> treeEventID;
    std::optional<QString> treeEventCoverURL;
    std::optional<QString> sourceURL;
    std::optional<QString> thumbnailURL;

    bool operator==(const HiResDiscoveryItem &) const = default;
};

// A looked-up JSON value; none where the object or the key was missing.
using JsonCandidate = std::optional<QJsonValue>;
using JsonCandidates = QList<JsonCandidate>;

// Reads Lumora's list of hi-res requests (the creations listing under the "resend" filter) page by
// page, without assuming one layout: request items are recognised by their keys wherever they
// stand in the reply. Stateless; calls may overlap.
class LumoraHiResDiscoveryService
{
public:
    static constexpr int pageSize = 100;
    static constexpr int maximumPages = 20;
    // How deep the walk follows nested members. Lumora's items sit a few levels down; the bound
    // keeps a hostile or broken reply from costing a deep recursion per level.
    static constexpr int maximumWalkDepth = 48;

    using Items = QList<HiResDiscoveryItem>;

    // One item per content ID over every page read; the first failing page fails the whole call.
    QCoro::Task<Result<Items, HiResUploadError>> discover(QString accessToken,
                                                         CancellationToken cancel = CancellationToken::none()) const;
    QCoro::Task<Result<Items, HiResUploadError>> discoverPage(int page, QString accessToken,
                                                             CancellationToken cancel = CancellationToken::none()) const;

    // Items recognised in a parsed reply, de-duplicated by content ID (a later item wins).
    static Items itemsInReply(const QJsonValue &reply);
    static void walk(const QJsonValue &value, Items &into, int depth = 0);
    static QList<QJsonObject> nestedEventMetadataObjects(const QJsonObject &object);
    static std::optional<QString> firstIdentifier(const JsonCandidates &candidates, int depth = 0);
    static QString jsonShape(const QByteArray &body);
    static Items deduplicated(const Items &items);

    // ---- tolerant value readers
    static std::optional<QString> firstString(const JsonCandidates &candidates);
    static std::optional<qint64> firstInt(const JsonCandidates &candidates);
    static int eventMetadataPriority(const QJsonObject &object);
    static std::optional<QString> eventCoverURL(const QJsonObject &root, const QList<std::optional<QJsonObject>> &nestedObjects);
    // Whether a member key names a Canopy-like thing (tree, tag, event, album, gallery, canopy,
    // destination), after "-" became "_" and the key was lower-cased.
    static bool isEventKey(const QString &key);
};

// The text trimmed of white space and line breaks, or none when nothing remains.
std::optional<QString> nilIfBlank(const std::optional<QString> &text);

} // namespace trovara
