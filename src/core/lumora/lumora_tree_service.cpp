/*
 * Searches Lumora for Canopies by name and orders the answers locally. A search checks its input,
 * sends one request, turns transport and HTTP failures into LumoraTreeError, then parses and ranks
 * the body on a pool thread. The full ranking goes to the sink before the caller gets its first
 * `limit` entries. Ranking compares normalized text, so case, accents and punctuation don't affect
 * a match.
 */
#include "core/lumora/lumora_tree_service.h"

#include "core/common/async.h"
#include "core/common/endpoints.h"
#include "core/common/http_client.h"
#include "core/common/json_util.h"
#include "core/lumora/api_config.h"
#include "core/lumora/canopy_reply_reader.h"
#include "core/lumora/lumora_auth_service.h"

#include <QCollator>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QSet>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QThread>

#include <algorithm>

namespace trovara {

namespace {

using namespace std::chrono_literals;

const QString kTooLarge = QStringLiteral("Respons pencarian terlalu besar; gunakan kata kunci yang lebih spesifik.");
const QString kHostNotFound =
    QStringLiteral("Tidak dapat menemukan server Lumora. Periksa koneksi/DNS komputer lalu coba lagi.");
const QString kConnectionLost =
    QStringLiteral("Koneksi ke Lumora terputus atau timeout. Periksa internet lalu coba lagi.");

// Characters as a reader counts them: grapheme clusters.
qsizetype characterCount(const QString &text, qsizetype atMost)
{
    // Counting stops at atMost, so a long text costs no more than the question needs.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (count < atMost && finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString firstCharacters(const QString &text, qsizetype count)
{
    // Cuts only at cluster boundaries, so an emoji or a letter with combining marks is never
    // split. A text with fewer clusters comes back whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

std::optional<LumoraTreeError> transportError(const HttpResponse &response, const CancellationToken &cancel)
{
    switch (response.failure) {
    case HttpFailure::None:
        return std::nullopt;
    case HttpFailure::Cancelled:
        // Reported as a cancellation only when the caller's own token asked for it. Otherwise it
        // leaves the switch and becomes a network error with the response's description.
        if (cancel.isCancelled())
            return LumoraTreeError::cancelled();
        break;
    case HttpFailure::HostNotFound:
        return LumoraTreeError::network(kHostNotFound);
    case HttpFailure::TimedOut:
    case HttpFailure::CannotConnect:
    case HttpFailure::ConnectionLost:
        return LumoraTreeError::network(kConnectionLost);
    case HttpFailure::BodyTooLarge:
        return LumoraTreeError::network(kTooLarge);
    default:
        break;
    }
    return LumoraTreeError::network(response.failureDescription);
}

// A set jsonError means the body could not be parsed; without it, an empty list is a valid answer
// with no matches.
struct RankedReply
{
    std::optional<QString> jsonError;
    QList<Canopy> ranked;
};

RankedReply readAndRank(const QByteArray &body, const QString &query)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {parseError.errorString(), {}};
    const QJsonValue reply = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    return {std::nullopt, LumoraTreeService::rankMatches(CanopyReplyReader::canopies(reply), query)};
}

void deliverOnGuiThread(const LumoraTreeService::RankedCanopiesSink &sink, const QList<Canopy> &ranked)
{
    if (!sink)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    // A blocking call to the thread one is already on would deadlock, hence the thread test.
    // Blocking also keeps the captured references alive until the sink returns. The GUI thread
    // must be processing events and not waiting for this one, or the call never ends.
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, [&] { sink(ranked); }, Qt::BlockingQueuedConnection);
    else
        sink(ranked);
}

} // namespace

QString LumoraTreeError::description() const
{
    switch (kind) {
    case Kind::httpStatus: {
        const QString body = text.trimmed();
        const QString prefix = QStringLiteral("Lumora mengembalikan HTTP ") + QString::number(status);
        // A blank body gives just the status, as in "HTTP 500."; otherwise up to 180 characters of
        // it follow a colon.
        if (body.isEmpty())
            return prefix + QLatin1Char('.');
        return prefix + QStringLiteral(": ") + firstCharacters(body, 180);
    }
    case Kind::network:
    case Kind::jsonReader:
        return text;
    case Kind::notAuthenticated:
        return QStringLiteral("Sesi Lumora tidak valid. Silakan login kembali.");
    case Kind::invalidURL:
        return QStringLiteral("URL pencarian Canopy tidak valid.");
    case Kind::invalidResponse:
        return QStringLiteral("Respons Lumora tidak valid.");
    case Kind::cancelled:
        return HttpClient::describe(HttpFailure::Cancelled);
    }
    return {};
}

LumoraTreeService::LumoraTreeService(QUrl baseURL, QString webOrigin, RankedCanopiesSink sink)
    : m_baseURL(baseURL.isEmpty() ? APIConfig::baseURL() : std::move(baseURL))
    , m_webOrigin(webOrigin.isEmpty() ? Endpoints::lumoraWebOrigin() : std::move(webOrigin))
    , m_sink(std::move(sink))
{
}

QCoro::Task<Result<QList<Canopy>, LumoraTreeError>> LumoraTreeService::search(QString query, QString accessToken,
                                                                              int page, int limit,
                                                                              CancellationToken cancel) const
{
    // Copies: the caller may drop this value while the request is out.
    const QUrl base = m_baseURL;
    const QString origin = m_webOrigin;
    const RankedCanopiesSink sink = m_sink;

    const QString trimmed = query.trimmed();
    // Comes before the token check, so a query that is too short gives an empty list even when
    // signed out.
    if (characterCount(trimmed, 2) < 2)
        co_return QList<Canopy>{};
    if (accessToken.isEmpty())
        co_return Err{LumoraTreeError::notAuthenticated()};
    if (cancel.isCancelled())
        co_return Err{LumoraTreeError::cancelled()};
    // A page of 0 becomes 1; a limit of 50 becomes 20 and a limit of 0 becomes 1.
    page = std::max(page, 1);
    limit = std::clamp(limit, 1, 20);

    const QUrl endpoint = appendPath(base, APIConfig::treeSearchPath);
    if (!endpoint.isValid() || endpoint.isRelative())
        co_return Err{LumoraTreeError::invalidURL()};
    HttpRequest request;
    request.url = withQuery(endpoint, {{QStringLiteral("name"), trimmed},
                                       {QStringLiteral("page"), QString::number(page)},
                                       {QStringLiteral("limit"), QString::number(limit)},
                                       {QStringLiteral("is_map"), QStringLiteral("true")}});
    if (!request.url.isValid())
        co_return Err{LumoraTreeError::invalidURL()};
    request.timeout = 12s;
    request.totalTimeout = 15s;
    request.maxBodyBytes = maximumReplyBytes;
    request.cancel = cancel;
    request.header("Accept", "application/json")
        .header("User-Agent", "Trovara-Mac/89.20.46")
        .header("Authorization", "Bearer " + LumoraAuthService::cleanToken(accessToken).toUtf8())
        .header("Origin", origin.toUtf8())
        .header("Referer", (origin + QLatin1Char('/')).toUtf8());

    const HttpResponse response = co_await HttpClient::send(std::move(request));
    if (auto failure = transportError(response, cancel))
        co_return Err{*failure};
    // The token may have been cancelled while a complete reply was arriving; that reply is
    // dropped.
    if (cancel.isCancelled())
        co_return Err{LumoraTreeError::cancelled()};
    if (response.status == 0)
        co_return Err{LumoraTreeError::invalidResponse()};
    // Handled ahead of the general status check so that both ask for a new sign-in instead of
    // showing the reply body.
    if (response.status == 401 || response.status == 403)
        co_return Err{LumoraTreeError::notAuthenticated()};
    if (response.status < 200 || response.status > 299) {
        // Stateless makes a sequence cut off at the end count as an error instead of being held
        // for a next call. A body that is not UTF-8 is then left out, and the description shows
        // the status alone.
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Assigning to a QString runs the conversion, which has to happen before hasError is
        // asked.
        QString body = decoder(response.body);
        co_return Err{LumoraTreeError::httpStatus(response.status, decoder.hasError() ? QString() : body)};
    }

    // Up to 2 MiB of JSON: read and ranked off the caller's thread.
    QByteArray body = response.body;
    RankedReply read = co_await onPool(std::bind(&readAndRank, std::move(body), trimmed));
    if (read.jsonError)
        co_return Err{LumoraTreeError::jsonReader(*read.jsonError)};
    const QList<Canopy> ranked = std::move(read.ranked);
    // The sink gets the whole ranking, even when it is empty or longer than limit.
    deliverOnGuiThread(sink, ranked);
    co_return ranked.mid(0, limit);
}

QString LumoraTreeService::normalizedForSearch(const QString &text)
{
    // ASCII text has nothing to decompose, so the common case skips that work.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    // Compatibility decomposition folds width and splits letters from their diacritics.
    const QString decomposed = ascii ? text : text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    bool gap = false;
    for (const QChar c : decomposed) {
        // A dropped mark doesn't open a gap, so "Café" becomes "cafe" and not "caf e".
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        const char16_t u = c.toCaseFolded().unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
            // The space is written only when another kept character follows, so none leads or
            // trails: " Red--Fox! " becomes "red fox".
            if (gap && !out.isEmpty())
                out.append(QLatin1Char(' '));
            gap = false;
            out.append(QChar(u));
        } else {
            gap = true;
        }
    }
    return out;
}

QList<Canopy> LumoraTreeService::rankMatches(const QList<Canopy> &canopies, const QString &query)
{
    const QString q = normalizedForSearch(query);
    // A query without any Latin letter or digit left after folding matches nothing. Going on would
    // match everything, since every string contains the empty one.
    if (q.isEmpty())
        return {};
    const QStringList queryWords = q.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString qJoined = QString(q).remove(QLatin1Char(' '));

    struct Scored
    {
        int score;
        qsizetype index;
    };
    QList<Scored> scored;
    QSet<QString> seen;
    for (qsizetype i = 0; i < canopies.size(); ++i) {
        const Canopy &canopy = canopies.at(i);
        // Only a repeat of both id and name is a duplicate; the same id under another name stays.
        // The first occurrence wins.
        const QString key = canopy.id + QLatin1Char('|') + canopy.name;
        if (seen.contains(key))
            continue;
        seen.insert(key);

        const QString id = normalizedForSearch(canopy.id);
        int score = 0;
        if (!id.isEmpty() && id == q) {
            // Scores are tiers whose order alone matters: exact id, exact name, name prefix, name
            // substring, all words, joined text, and last a partial id.
            score = 11000;
        } else if (!id.isEmpty() && q.size() >= 3 && id.contains(q)) {
            // A partial id needs at least 3 characters: "123" finds the id "91234" here, while
            // "12" is compared with the name only.
            score = 2500;
        } else {
            const QString name = normalizedForSearch(canopy.name);
            if (name.isEmpty())
                continue;
            if (name == q) {
                score = 10000;
            } else if (name.startsWith(q)) {
                score = 9000;
            } else if (name.contains(q)) {
                score = 8000;
            } else {
                const QStringList nameWords = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                // Words may come in any order and match inside longer ones: "fox red" finds "red
                // foxes".
                const bool everyWord = std::all_of(queryWords.cbegin(), queryWords.cend(), [&](const QString &word) {
                    return std::any_of(nameWords.cbegin(), nameWords.cend(),
                                       [&](const QString &nameWord) { return nameWord.contains(word); });
                });
                // The joined comparison catches spacing differences the word test misses: "sunset"
                // is in neither word of "sun set" but is in "sunset", giving 6000.
                if (everyWord)
                    score = 7000;
                else if (QString(name).remove(QLatin1Char(' ')).contains(qJoined))
                    score = 6000;
            }
        }
        // Zero means that no test matched, and the Canopy is left out.
        if (score > 0)
            scored.append({score, i});
    }

    QCollator collator{QLocale(QStringLiteral("id_ID"))};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that collate as equal within a score keep the order of the reply, because the sort is
    // stable.
    std::stable_sort(scored.begin(), scored.end(), [&](const Scored &a, const Scored &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return collator.compare(canopies.at(a.index).name, canopies.at(b.index).name) < 0;
    });

    QList<Canopy> ranked;
    ranked.reserve(scored.size());
    for (const Scored &s : std::as_const(scored))
        ranked.append(canopies.at(s.index));
    return ranked;
}

} // namespace trovara
