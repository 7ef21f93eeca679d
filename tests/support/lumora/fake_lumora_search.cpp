// The fake Lumora's Canopy search: entries of `canopies` whose name contains the query.
#include "lumora/fake_lumora.h"

#include <QJsonArray>

namespace trovara::test {

namespace {

// Answers the Canopy search from the `canopies` list, filling it with four sample entries when a
// test has set none. The route checks the token, keeps the entries whose name contains the query
// and cuts one page out of the matches. It reads the list at call time, so later changes to
// `canopies` show without installing the route again.
QJsonArray sampleCanopies()
{
    const auto entry = [](const char *id, const char *name, const char *place, const char *city, const char *start) {
        return QJsonObject{
            {QStringLiteral("tag_id"), QString::fromUtf8(id)},
            {QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("location"), QJsonObject{{QStringLiteral("name"), QString::fromUtf8(place)},
                                                     {QStringLiteral("city"), QString::fromUtf8(city)}}},
            {QStringLiteral("event_start_date"), QString::fromUtf8(start)},
            {QStringLiteral("creator"), QJsonObject{{QStringLiteral("username"), QStringLiteral("fotografer")}}},
        };
    };
    return QJsonArray{
        entry("jkt-marathon-2025", "Jakarta Marathon 2025", "Gelora Bung Karno", "Jakarta", "2025-10-12T05:00:00+07:00"),
        entry("bali-run-2025", "Bali Run 2025", "Lapangan Renon", "Denpasar", "2025-08-17T06:00:00+08:00"),
        entry("bandung-trail", "Bandung Trail Run", "Tahura Djuanda", "Bandung", "2025-06-01T06:30:00+07:00"),
        entry("surabaya-fun-run", "Surabaya Fun Run", "Taman Bungkul", "Surabaya", "2025-05-04T06:00:00+07:00"),
    };
}

} // namespace

void FakeLumora::installCanopySearchRoute()
{
    // A list set before installation is kept; an emptied one gets the samples back on the next
    // installation.
    if (canopies.isEmpty())
        canopies = sampleCanopies();
    m_api->onHandler("GET", QStringLiteral("/tree/v1/trees/search"), [this, token = m_token](const RecordedRequest &r) {
        if (!token->authorises(r))
            return FakeReply::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Unauthorized")}});
        // Full decoding turns %20 into a space, so "Bali%20Run" finds "Bali Run 2025". An empty
        // name matches all entries.
        const QString name = r.query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
        const int page = std::max(1, r.query.queryItemValue(QStringLiteral("page")).toInt());
        // Out-of-range values are adjusted, not refused: a missing limit becomes 1 and 500 becomes
        // 100.
        const int limit = std::clamp(r.query.queryItemValue(QStringLiteral("limit")).toInt(), 1, 100);
        QJsonArray matches;
        for (const QJsonValue &entry : std::as_const(canopies)) {
            if (entry.toObject().value(QStringLiteral("name")).toString().contains(name, Qt::CaseInsensitive))
                matches.append(entry);
        }
        QJsonArray pageItems;
        // With 4 matches, page 2 at limit 3 holds just index 3. The total below still says 4.
        for (int i = (page - 1) * limit; i < matches.size() && i < page * limit; ++i)
            pageItems.append(matches.at(i));
        return FakeReply::json(200, QJsonObject{{QStringLiteral("result"),
                                                 QJsonObject{{QStringLiteral("data"), pageItems},
                                                             {QStringLiteral("total"), matches.size()}}}});
    });
}

} // namespace trovara::test
