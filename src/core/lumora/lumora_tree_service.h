#pragma once

#include "core/common/cancellation_token.h"
#include "core/common/result.h"
#include "core/lumora/canopy.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace trovara {

// Failures of the Canopy search. `cancelled` and `jsonReader` stand for the caller's own
// cancellation and for a successful reply that is not JSON; they are not Lumora's answers.
struct LumoraTreeError
{
    enum class Kind { httpStatus, network, notAuthenticated, invalidURL, invalidResponse, cancelled, jsonReader };

    Kind kind = Kind::invalidResponse;
    int status = 0;
    // The reply body for httpStatus, the message for network and jsonReader.
    QString text;

    static LumoraTreeError httpStatus(int status, QString body) { return {Kind::httpStatus, status, std::move(body)}; }
    static LumoraTreeError network(QString message) { return {Kind::network, 0, std::move(message)}; }
    static LumoraTreeError notAuthenticated() { return {Kind::notAuthenticated, 0, {}}; }
    static LumoraTreeError invalidURL() { return {Kind::invalidURL, 0, {}}; }
    static LumoraTreeError invalidResponse() { return {Kind::invalidResponse, 0, {}}; }
    static LumoraTreeError cancelled() { return {Kind::cancelled, 0, {}}; }
    static LumoraTreeError jsonReader(QString message) { return {Kind::jsonReader, 0, std::move(message)}; }

    bool isCancellation() const { return kind == Kind::cancelled; }
    QString description() const;
    bool operator==(const LumoraTreeError &) const = default;
};

// Finds Canopies by name on Lumora for the signed-in creator, best match first. A plain value:
// nothing is kept or cached between searches.
class LumoraTreeService
{
public:
    // Receives every successful search's whole ranked list, on the GUI thread, before the search
    // returns. The program's wiring passes one that hands the list to the upload store; by default
    // nothing receives it.
    using RankedCanopiesSink = std::function<void(const QList<Canopy> &ranked)>;

    static constexpr qint64 maximumReplyBytes = 2 * 1024 * 1024;

    explicit LumoraTreeService(QUrl baseURL = {}, QString webOrigin = {}, RankedCanopiesSink sink = {});

    const QUrl &baseURL() const { return m_baseURL; }

    // At most `limit` Canopies (limit clamped to 1...20, page to at least 1). A query shorter
    // than 2 characters gives an empty list without a request.
    QCoro::Task<Result<QList<Canopy>, LumoraTreeError>> search(QString query, QString accessToken, int page = 1,
                                                               int limit = 20,
                                                               CancellationToken cancel = CancellationToken::none()) const;

    // Ranking and de-duplication of the reply's Canopies against the query.
    static QList<Canopy> rankMatches(const QList<Canopy> &canopies, const QString &query);
    // The text as the ranking compares it: folded for id_ID, runs of anything but a-z and 0-9
    // become one space, trimmed.
    static QString normalizedForSearch(const QString &text);

private:
    QUrl m_baseURL;
    QString m_webOrigin;
    RankedCanopiesSink m_sink;
};

} // namespace trovara
