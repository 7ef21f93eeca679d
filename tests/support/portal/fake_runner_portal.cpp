/*
 * Plays a photo portal for running events, answering from accounts, sessions, events, orders and
 * ingested photos held in memory. A catch-all handler sends requests to `route`, which answers the
 * public addresses itself and passes the rest on. Admin calls go through an origin check, then the
 * session cookie, then the account's role for the event in question. Publishing a photo uses no
 * session but the event's own token, which `addEvent` creates and the rotate-token action
 * replaces. Ingested photos raise the event's counts, which the face status and event list then
 * report.
 */
#include "portal/fake_runner_portal.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cstdio>

#include <qrencode.h>

namespace trovara::test {

namespace {

// Gives refusals one shape: a fixed code for programs under "error" and an Indonesian sentence for
// people under "description".
FakeReply refusal(int status, const QString &error, const QString &description)
{
    return FakeReply::json(status, QJsonObject{{QStringLiteral("error"), error}, {QStringLiteral("description"), description}});
}

// Takes the body by value so it can add "ok" without touching the caller's object; an "ok" already
// in it is overwritten.
FakeReply ok(QJsonObject body = {})
{
    body.insert(QStringLiteral("ok"), true);
    return FakeReply::json(200, body);
}

// Draws from 62 letters and digits; `bounded` excludes its upper limit, so the index runs from 0
// to 61. The text is plain ASCII and fits cookies and headers without escaping.
QString randomText(int length)
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString out;
    for (int i = 0; i < length; ++i)
        out.append(alphabet.at(QRandomGenerator::global()->bounded(int(alphabet.size()))));
    return out;
}

// UTC to the second, ending in "Z", the form the seeded orders also use for their times.
QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// Finds one cookie in a Cookie header by its exact name; the first match wins and a missing one
// gives empty text. Only the first "=" separates name and value, so "a=1; sid=x=y" gives "x=y" for
// "sid".
QString cookieValue(const QByteArray &header, const QString &name)
{
    const QList<QByteArray> parts = header.split(';');
    for (const QByteArray &part : parts) {
        const QByteArray trimmed = part.trimmed();
        const int eq = trimmed.indexOf('=');
        // An "=" in first place would mean a cookie without a name, and -1 a part without a value;
        // both are passed over.
        if (eq > 0 && trimmed.left(eq) == name.toLatin1())
            return QString::fromUtf8(trimmed.mid(eq + 1));
    }
    return {};
}

// Expects the role for one event, as `eventRole` returns it, not the account's general role. A
// Super Admin passes because `eventRole` has already turned that into "Event Admin".
bool isEventManager(const QString &role)
{
    return role == QLatin1String("Event Admin");
}

// One leading character, 1 to 48 in the middle and one at the end make 3 to 50 in all, with
// hyphens allowed only inside: "a-b" passes, "ab" and "-ab" do not.
const QRegularExpression kSlugPattern(QStringLiteral("^[a-z0-9](?:[a-z0-9-]{1,48}[a-z0-9])$"));

const QHash<QString, QString> kPublicPages = {
    {QStringLiteral("/terms.html"), QStringLiteral("<!doctype html><title>Syarat</title><h1>Syarat Layanan</h1>")},
    {QStringLiteral("/privacy.html"), QStringLiteral("<!doctype html><title>Privasi</title><h1>Kebijakan Privasi</h1>")},
};

} // namespace

FakeRunnerPortal::FakeRunnerPortal()
    : m_peer(std::make_unique<FakePeer>(true))
{
}

FakeRunnerPortal::~FakeRunnerPortal() = default;

// Routes are installed only once the peer listens. On false the portal exists but answers nothing,
// so callers have to check the result.
bool FakeRunnerPortal::start()
{
    if (!m_peer->start())
        return false;
    installDefaultRoutes();
    return true;
}

QString FakeRunnerPortal::origin() const
{
    return url().toString();
}

// Clears the peer's routes first, so calling it again drops whatever a test put in place and
// restores the normal behaviour; accounts, events and orders stay as they are.
void FakeRunnerPortal::installDefaultRoutes()
{
    m_peer->clearRoutes();
    // The prefix "/" catches every path of these three methods, which leaves the whole choice to
    // `route`. The handlers hold a bare `this`, so the portal has to outlive the requests.
    for (const QByteArray &method : {QByteArray("GET"), QByteArray("POST"), QByteArray("DELETE")})
        m_peer->onPrefix(method, QStringLiteral("/"), [this](const RecordedRequest &r) { return route(r); });
}

// ---- data

void FakeRunnerPortal::addAccount(const Account &account)
{
    // The key is the lower-case name while the account keeps its own spelling. Sessions, logins
    // and roles look it up in lower case too, and adding the same name again replaces the account.
    m_accounts.insert(account.username.toLower(), account);
}

// Stores the record as given and returns its new publish token: "rpt_" and 40 random characters.
// The keys of `roles` have to be lower-case usernames, or `eventRole` will not find them. The slug
// is not checked for duplicates here, and lookups find the first match.
QString FakeRunnerPortal::addEvent(const QJsonObject &record, const QHash<QString, QString> &roles)
{
    Event event{record, roles, QStringLiteral("rpt_") + randomText(40)};
    m_events.append(event);
    return event.publishToken;
}

void FakeRunnerPortal::addOrder(const QJsonObject &order)
{
    m_orders.append(order);
}

// Works without a password and without checking that the account exists, so a test can start
// signed in. For an unknown name the cookie is stored, but `sessionAccount` still finds nobody
// behind it.
QString FakeRunnerPortal::openSession(const QString &username)
{
    const QString cookie = randomText(32);
    m_sessions.insert(cookie, username.toLower());
    return cookie;
}

bool FakeRunnerPortal::hasSession(const QString &cookie) const
{
    return m_sessions.contains(cookie);
}

QList<FakeRunnerPortal::Event> FakeRunnerPortal::events() const
{
    return m_events;
}

// Returns a copy, so a test that wants to see a later change has to ask again.
std::optional<FakeRunnerPortal::Event> FakeRunnerPortal::event(const QString &slug) const
{
    const int i = eventIndex(slug);
    return i < 0 ? std::nullopt : std::optional<Event>(m_events.at(i));
}

QList<QJsonObject> FakeRunnerPortal::orders() const
{
    return m_orders;
}

QList<QJsonObject> FakeRunnerPortal::ingested() const
{
    return m_ingested;
}

// Compares the slug exactly, case included, and gives -1 when there is none. The index holds only
// until an event is removed.
int FakeRunnerPortal::eventIndex(const QString &slug) const
{
    for (int i = 0; i < m_events.size(); ++i) {
        if (m_events.at(i).record.value(QStringLiteral("slug")).toString() == slug)
            return i;
    }
    return -1;
}

// Goes from cookie to username to account, and none at either step means not signed in. The
// account is looked up on each request, so replacing it with `addAccount` also changes what an
// open session may do.
std::optional<FakeRunnerPortal::Account> FakeRunnerPortal::sessionAccount(const RecordedRequest &request) const
{
    const QString cookie = cookieValue(request.header("Cookie"), cookieName);
    if (cookie.isEmpty() || !m_sessions.contains(cookie))
        return std::nullopt;
    const auto it = m_accounts.constFind(m_sessions.value(cookie));
    return it == m_accounts.constEnd() ? std::nullopt : std::optional<Account>(*it);
}

// Empty means no access to the event. A role given for the event wins over the account's own: a
// Super Admin listed there as Finance acts as Finance, and only without an entry counts as "Event
// Admin".
QString FakeRunnerPortal::eventRole(const Event &event, const Account &account) const
{
    const QString role = event.roles.value(account.username.toLower());
    if (role.isEmpty() && account.role == QLatin1String("Super Admin"))
        return QStringLiteral("Event Admin");
    return role;
}

// ---- routes

FakeReply FakeRunnerPortal::route(const RecordedRequest &request)
{
    // Segments are split before decoding, so an encoded "/" stays inside its segment.
    QStringList segments;
    // With "/api/admin/orders/a%2Fb/paid" the fourth segment becomes "a/b" and "paid" stays the
    // fifth. Empty parts are dropped, so a trailing slash makes no difference to the admin routes.
    const QStringList raw = request.rawPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &segment : raw)
        segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));

    // An unhealthy portal still answers 200; only the "ok" value in the body tells the two states
    // apart.
    if (request.method == "GET" && request.path == QLatin1String("/api/health"))
        return FakeReply::json(200, QJsonObject{{QStringLiteral("ok"), healthy}});
    if (request.method == "GET" && request.path == QLatin1String("/api/face/status"))
        return faceStatus(request);
    if (request.method == "POST" && request.path == QLatin1String("/api/ingest/external"))
        return ingest(request);
    // Takes any method here, as the admin side checks it itself. The first two segments are cut
    // off, so `adminRoute` sees "events" or "orders" at position 0.
    if (segments.size() >= 2 && segments.at(0) == QLatin1String("api") && segments.at(1) == QLatin1String("admin"))
        return adminRoute(request, segments.mid(2));
    if (request.method == "GET" && request.path == QLatin1String("/v1/create-qr-code/"))
        return qrCode(request);
    if (request.method == "GET" && kPublicPages.contains(request.path))
        return FakeReply::raw(200, kPublicPages.value(request.path).toUtf8(), "text/html; charset=utf-8");
    // The slug comes from the query and is placed in markup, so it is escaped first.
    if (request.method == "GET" && request.path == QLatin1String("/")) {
        const QString slug = request.query.queryItemValue(QStringLiteral("event"), QUrl::FullyDecoded).toHtmlEscaped();
        const QString page = QStringLiteral("<!doctype html><title>Cari Foto</title><h1>Cari foto event %1</h1>").arg(slug);
        return FakeReply::raw(200, page.toUtf8(), "text/html; charset=utf-8");
    }
    return refusal(404, QStringLiteral("not_found"), QStringLiteral("Alamat tidak ditemukan."));
}

// Draws the text of the query as a square PNG. Only the first number of a size such as "300x300"
// counts, and a missing size reads as 0 and is refused.
FakeReply FakeRunnerPortal::qrCode(const RecordedRequest &request) const
{
    const QString data = request.query.queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded);
    const QStringList size = request.query.queryItemValue(QStringLiteral("size")).split(QLatin1Char('x'));
    const int side = size.value(0).toInt();
    const int margin = request.query.queryItemValue(QStringLiteral("margin")).toInt();
    // The margin applies on both sides, so it has to leave room between them: with a side of 100,
    // a margin of 49 leaves 2 pixels and 50 leaves none and is refused.
    if (data.isEmpty() || side < 32 || side > 2000 || margin < 0 || margin * 2 >= side)
        return FakeReply::raw(400, "bad request", "text/plain");
    // The bytes need a name of their own because the encoder gets a bare pointer to them.
    const QByteArray text = data.toUtf8();
    // Version 0 lets the library pick the smallest symbol that holds the text, so its width
    // depends on the length. It returns null when it cannot encode, for example when the text is
    // too long.
    QRcode *code = QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return FakeReply::raw(500, "encode failed", "text/plain");
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter lives in its own block so that it has let go of the image before the image
        // is saved.
        QPainter p(&image);
        // The module size is fractional so that the code fills the space exactly: a side of 300
        // with a margin of 10 and 29 modules gives 280 / 29, about 9.66 pixels each.
        const qreal module = qreal(side - 2 * margin) / code->width;
        for (int y = 0; y < code->width; ++y) {
            for (int x = 0; x < code->width; ++x) {
                // The symbol is stored row by row, one byte per module. Only the lowest bit says
                // dark or light; the others carry the library's own marks and have to be masked
                // off.
                if (code->data[y * code->width + x] & 1)
                    p.fillRect(QRectF(margin + x * module, margin + y * module, module, module), Qt::black);
            }
        }
    }
    // The symbol belongs to the caller and is not freed by itself. Any early return added above
    // this line after the encoding would leak it.
    QRcode_free(code);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return FakeReply::raw(200, png, "image/png");
}

// Runs its checks in a fixed order: the origin for anything but GET, then the three calls that
// need no session, then the session, and after that the event and order routes. A new route that
// needs an account belongs below the session check.
FakeReply FakeRunnerPortal::adminRoute(const RecordedRequest &request, const QStringList &segments)
{
    // The portal refuses changes sent from any other page than its own.
    if (request.method != "GET" && request.header("Origin") != origin().toUtf8())
        return refusal(403, QStringLiteral("bad_origin"), QStringLiteral("Origin permintaan tidak diizinkan."));

    // `value` gives empty text when the path ends early, so a bare "/api/admin" matches no route
    // instead of failing on the index.
    const QString first = segments.value(0);
    // Login, registration and logout come before the session check because their caller may have
    // no valid session. Other auth actions fall through to it.
    if (first == QLatin1String("auth")) {
        const QString action = segments.value(1);
        if (request.method == "POST" && action == QLatin1String("login"))
            return login(request);
        if (request.method == "POST" && action == QLatin1String("register"))
            return registerAccount(request);
        if (request.method == "POST" && action == QLatin1String("logout")) {
            // Removing an unknown or empty cookie does nothing, so logging out twice succeeds both
            // times. The reply's Max-Age of 0 makes the browser drop its copy as well.
            m_sessions.remove(cookieValue(request.header("Cookie"), cookieName));
            return ok().withHeader("Set-Cookie", cookieName.toLatin1() + "=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Strict");
        }
    }

    // Everything below runs for a known account. It is a copy, so a handler that changes the
    // accounts cannot disturb it.
    const std::optional<Account> account = sessionAccount(request);
    if (!account)
        return refusal(401, QStringLiteral("unauthorized"), QStringLiteral("Sesi admin tidak valid atau sudah berakhir."));

    if (first == QLatin1String("auth") && segments.value(1) == QLatin1String("session") && request.method == "GET") {
        QJsonObject body{{QStringLiteral("authenticated"), true},
                         {QStringLiteral("username"), account->username},
                         {QStringLiteral("role"), account->role}};
        // The key is left out for accounts without a full name, such as those made through
        // registration.
        if (!account->fullName.isEmpty())
            body.insert(QStringLiteral("full_name"), account->fullName);
        return FakeReply::json(200, body);
    }
    if (first == QLatin1String("events")) {
        if (segments.size() == 1 && request.method == "GET")
            return listEvents(*account);
        if (segments.size() == 1 && request.method == "POST")
            return createEvent(request, *account);
        // For two segments the action is empty text, which is how `eventRoute` recognises a DELETE
        // of the event itself.
        if (segments.size() == 2 || segments.size() == 3)
            return eventRoute(request, *account, segments.at(1), segments.value(2));
    }
    if (first == QLatin1String("orders")) {
        if (segments.size() == 1 && request.method == "GET")
            return listOrders(request, *account);
        if (segments.size() == 3 && request.method == "POST")
            return orderRoute(request, *account, segments.at(1), segments.at(2));
    }
    return refusal(404, QStringLiteral("not_found"), QStringLiteral("Rute admin tidak ditemukan."));
}

// The identifier is matched in lower case, the password exactly. An unknown name and a wrong
// password give the same refusal, so the reply does not reveal which accounts exist.
FakeReply FakeRunnerPortal::login(const RecordedRequest &request)
{
    const QJsonObject body = request.json();
    const QString identifier = body.value(QStringLiteral("identifier")).toString().toLower();
    const auto it = m_accounts.constFind(identifier);
    if (it == m_accounts.constEnd() || it->password != body.value(QStringLiteral("password")).toString())
        return refusal(401, QStringLiteral("invalid_credentials"), QStringLiteral("Username atau kata sandi salah."));
    const QString cookie = openSession(it->username);
    // The Max-Age of 604800 seconds is seven days and binds only the browser; on this side the
    // cookie's entry stays until logout removes it.
    return FakeReply::json(200, QJsonObject{{QStringLiteral("authenticated"), true},
                                            {QStringLiteral("username"), it->username},
                                            {QStringLiteral("role"), it->role}})
        .withHeader("Set-Cookie", cookieName.toLatin1() + '=' + cookie.toLatin1()
                                      + "; Path=/; Max-Age=604800; HttpOnly; Secure; SameSite=Strict");
}

// Creates a Photographer without opening a session, so the new user still has to log in.
FakeReply FakeRunnerPortal::registerAccount(const RecordedRequest &request)
{
    const QJsonObject body = request.json();
    const QString username = body.value(QStringLiteral("username")).toString();
    const QString password = body.value(QStringLiteral("password")).toString();
    // Allows 3 to 32 characters, beginning with a lower-case letter or a digit; dots, underscores
    // and hyphens may follow.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9._-]{2,31}$"));
    if (!pattern.match(username).hasMatch() || password.size() < 12)
        return refusal(400, QStringLiteral("invalid_account"), QStringLiteral("Username atau kata sandi tidak memenuhi syarat."));
    // No conversion to lower case is needed for this lookup, because the pattern has already
    // refused capitals.
    if (m_accounts.contains(username))
        return refusal(409, QStringLiteral("username_taken"), QStringLiteral("Username sudah dipakai."));
    addAccount({username, password, QStringLiteral("Photographer"), {}});
    return FakeReply::json(201, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("username"), username}});
}

// Lists the events on which the account has a role, each with that role added. The role goes into
// a copy, so the stored record never carries one account's view of it.
FakeReply FakeRunnerPortal::listEvents(const Account &account) const
{
    QJsonArray list;
    for (const Event &event : m_events) {
        const QString role = eventRole(event, account);
        if (role.isEmpty())
            continue;
        QJsonObject record = event.record;
        record.insert(QStringLiteral("event_role"), role);
        list.append(record);
    }
    // These labels follow the account's general role and do not filter anything; the loop above
    // has already chosen the events in the same way for everybody.
    const bool owned = account.role == QLatin1String("Photographer");
    return FakeReply::json(200, QJsonObject{{QStringLiteral("events"), list},
                                            {QStringLiteral("owner_scoped"), owned},
                                            {QStringLiteral("photographer_scope"), owned ? QStringLiteral("created") : QStringLiteral("member")},
                                            {QStringLiteral("scope"), owned ? QStringLiteral("owned") : QStringLiteral("member")}});
}

// Gives the orders of those events on which the account has a role, narrowed to one status or to
// "all". The status is required: a missing one reads as empty text, is not in the known list and
// gets a 400.
FakeReply FakeRunnerPortal::listOrders(const RecordedRequest &request, const Account &account) const
{
    const QString status = request.query.queryItemValue(QStringLiteral("status"), QUrl::FullyDecoded);
    static const QStringList known = {QStringLiteral("pending_payment"), QStringLiteral("paid"),
                                      QStringLiteral("refunded"), QStringLiteral("all")};
    if (!known.contains(status))
        return refusal(400, QStringLiteral("invalid_status"), QStringLiteral("Status pesanan tidak dikenal."));
    QJsonArray list;
    for (const QJsonObject &order : m_orders) {
        // An order has no roles of its own and borrows those of its event. If the event cannot be
        // found the role is empty and the order is skipped.
        const int i = eventIndex(order.value(QStringLiteral("event_slug")).toString());
        const QString role = i < 0 ? QString() : eventRole(m_events.at(i), account);
        if (role.isEmpty())
            continue;
        if (status != QLatin1String("all") && order.value(QStringLiteral("status")).toString() != status)
            continue;
        QJsonObject record = order;
        record.insert(QStringLiteral("event_role"), role);
        list.append(record);
    }
    return FakeReply::json(200, QJsonObject{{QStringLiteral("orders"), list}});
}

// Checks the account's general role, since a new event has no roles yet, then the data, then that
// the slug is free. Nothing is stored unless all of them pass.
FakeReply FakeRunnerPortal::createEvent(const RecordedRequest &request, const Account &account)
{
    static const QStringList creators = {QStringLiteral("Super Admin"), QStringLiteral("Event Admin"), QStringLiteral("Photographer")};
    if (!creators.contains(account.role))
        return refusal(403, QStringLiteral("forbidden"), QStringLiteral("Akun ini tidak dapat membuat event."));
    const QJsonObject body = request.json();
    const QString slug = body.value(QStringLiteral("slug")).toString();
    const QString name = body.value(QStringLiteral("name")).toString();
    // `toBool` gives false for anything but a JSON boolean, so a confirmation sent as 1 or as
    // "true" is refused.
    if (!kSlugPattern.match(slug).hasMatch() || name.size() < 3 || !body.value(QStringLiteral("rightsConfirmed")).toBool())
        return refusal(400, QStringLiteral("invalid_event"), QStringLiteral("Data event tidak lengkap atau tidak valid."));
    // The slug identifies an event in every lookup, so a second one with the same slug would be
    // hidden behind the first.
    if (eventIndex(slug) >= 0)
        return refusal(409, QStringLiteral("slug_taken"), QStringLiteral("Slug event sudah dipakai."));
    const bool face = body.value(QStringLiteral("faceSearchEnabled")).toBool();
    // Turns the request's camel-case names into the record's own. The face search flag has to be
    // stored as the number 1 or 0: readers compare `toInt()` with 1, and a JSON true would read as
    // 0 there.
    QJsonObject record{{QStringLiteral("slug"), slug},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("description"), body.value(QStringLiteral("description"))},
                       {QStringLiteral("event_date"), body.value(QStringLiteral("eventDate"))},
                       {QStringLiteral("status"), body.value(QStringLiteral("published")).toBool() ? QStringLiteral("published") : QStringLiteral("draft")},
                       {QStringLiteral("currency"), body.value(QStringLiteral("currency"))},
                       {QStringLiteral("price_per_photo"), body.value(QStringLiteral("pricePerPhoto"))},
                       {QStringLiteral("bundle_threshold"), body.value(QStringLiteral("bundleThreshold"))},
                       {QStringLiteral("bundle_discount_percent"), body.value(QStringLiteral("bundleDiscountPercent"))},
                       {QStringLiteral("face_search_enabled"), face ? 1 : 0},
                       {QStringLiteral("published_photos"), 0},
                       {QStringLiteral("payment_instructions"), body.value(QStringLiteral("paymentInstructions"))},
                       {QStringLiteral("rights_confirmed"), 1}};
    // The creator becomes Event Admin of the new event, which is what lets a Photographer change
    // or delete it later. Without this entry the event would not even show in the creator's own
    // list.
    const QString token = addEvent(record, {{account.username.toLower(), QStringLiteral("Event Admin")}});
    return FakeReply::json(201, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("slug"), slug},
                                            {QStringLiteral("publish_token"), token}});
}

// Carries out settings, token rotation and deletion for one event. An account without a role gets
// the same 404 as for an unknown slug, while one with a lesser role, such as Finance, already sees
// the event and gets a 403.
FakeReply FakeRunnerPortal::eventRoute(const RecordedRequest &request, const Account &account, const QString &slug,
                                       const QString &action)
{
    const int i = eventIndex(slug);
    if (i < 0 || eventRole(m_events.at(i), account).isEmpty())
        return refusal(404, QStringLiteral("event_not_found"), QStringLiteral("Event tidak ditemukan."));
    if (!isEventManager(eventRole(m_events.at(i), account)))
        return refusal(403, QStringLiteral("forbidden"), QStringLiteral("Akun ini bukan Event Admin untuk event ini."));
    // This refers to the stored event, so the branches below change it in place. It stays valid
    // only until an event is added or removed.
    Event &event = m_events[i];
    const QJsonObject body = request.json();

    if (request.method == "POST" && action == QLatin1String("settings")) {
        static const QStringList statuses = {QStringLiteral("draft"), QStringLiteral("published"), QStringLiteral("archived")};
        // Checked before any field is written, so a refused request leaves the record as it was.
        if (!statuses.contains(body.value(QStringLiteral("status")).toString()))
            return refusal(400, QStringLiteral("invalid_status"), QStringLiteral("Status event tidak dikenal."));
        // Pairs each request name with its name in the record. The slug and the currency are not
        // among them, so settings cannot change either.
        const QList<QPair<QString, QString>> fields = {
            {QStringLiteral("name"), QStringLiteral("name")},
            {QStringLiteral("description"), QStringLiteral("description")},
            {QStringLiteral("eventDate"), QStringLiteral("event_date")},
            {QStringLiteral("pricePerPhoto"), QStringLiteral("price_per_photo")},
            {QStringLiteral("bundleThreshold"), QStringLiteral("bundle_threshold")},
            {QStringLiteral("bundleDiscountPercent"), QStringLiteral("bundle_discount_percent")},
            {QStringLiteral("paymentInstructions"), QStringLiteral("payment_instructions")},
            {QStringLiteral("status"), QStringLiteral("status")},
        };
        // Each field is written whether or not the request has it. Inserting an undefined value
        // removes the key, so a request without "description" takes the description out of the
        // record.
        for (const auto &field : fields)
            event.record.insert(field.second, body.value(field.first));
        // Kept apart from the table because the boolean has to become 1 or 0. A missing flag
        // counts as false and turns the search off.
        event.record.insert(QStringLiteral("face_search_enabled"), body.value(QStringLiteral("faceSearchEnabled")).toBool() ? 1 : 0);
        return ok();
    }
    if (request.method == "POST" && action == QLatin1String("rotate-token")) {
        // The old token stops working at once, as `ingest` compares with the current one only.
        event.publishToken = QStringLiteral("rpt_") + randomText(40);
        return ok(QJsonObject{{QStringLiteral("publish_token"), event.publishToken}});
    }
    if (request.method == "DELETE" && action.isEmpty()) {
        // Orders point to their event by slug alone, so this search tells whether deleting the
        // event would leave any behind.
        const bool hasOrders = std::any_of(m_orders.cbegin(), m_orders.cend(), [&](const QJsonObject &o) {
            return o.value(QStringLiteral("event_slug")).toString() == slug;
        });
        // Deleting the history takes two signs: a real JSON true, not 1 or "true", and the event's
        // own slug repeated in the body.
        const bool purge = body.value(QStringLiteral("deleteOrderHistory")) == QJsonValue(true)
                        && body.value(QStringLiteral("confirmSlug")).toString() == slug;
        if (hasOrders && !purge)
            return refusal(409, QStringLiteral("event_has_orders"),
                           QStringLiteral("Event memiliki riwayat pesanan. Gunakan Hapus + Riwayat Pesanan untuk menghapusnya."));
        // After the check above, this either removes orders with consent or finds none. The event
        // goes last, and `event` must not be used once it is removed.
        m_orders.removeIf([&](const QJsonObject &o) { return o.value(QStringLiteral("event_slug")).toString() == slug; });
        m_events.removeAt(i);
        return ok();
    }
    return refusal(404, QStringLiteral("not_found"), QStringLiteral("Rute event tidak ditemukan."));
}

// Allows two steps only: from "pending_payment" to "paid" by Event Admin or Finance, and from
// "paid" to "refunded" by Finance. A Super Admin without an entry on the event counts as Event
// Admin and so can confirm a payment but not refund it.
FakeReply FakeRunnerPortal::orderRoute(const RecordedRequest &, const Account &account, const QString &orderID,
                                       const QString &action)
{
    // The loop takes a reference that is not const, so the inserts below change the stored order
    // and not a copy.
    for (QJsonObject &order : m_orders) {
        if (order.value(QStringLiteral("id")).toString() != orderID)
            continue;
        const int i = eventIndex(order.value(QStringLiteral("event_slug")).toString());
        const QString role = i < 0 ? QString() : eventRole(m_events.at(i), account);
        // Leaves the loop for the 404 at the end, so an order of somebody else's event looks just
        // like one that does not exist.
        if (role.isEmpty())
            break;
        const QString status = order.value(QStringLiteral("status")).toString();
        if (action == QLatin1String("paid") && status == QLatin1String("pending_payment")
            && (role == QLatin1String("Event Admin") || role == QLatin1String("Finance"))) {
            order.insert(QStringLiteral("status"), QStringLiteral("paid"));
            // The payment time is set once here; a later refund changes the status and keeps this
            // value.
            order.insert(QStringLiteral("paid_at"), now());
            return ok();
        }
        if (action == QLatin1String("refunded") && status == QLatin1String("paid") && role == QLatin1String("Finance")) {
            order.insert(QStringLiteral("status"), QStringLiteral("refunded"));
            return ok();
        }
        // Also the answer when the status fits but the role does not, for example when an Event
        // Admin tries to refund a paid order.
        return refusal(409, QStringLiteral("invalid_transition"), QStringLiteral("Status pesanan tidak dapat diubah."));
    }
    return refusal(404, QStringLiteral("order_not_found"), QStringLiteral("Pesanan tidak ditemukan."));
}

// Needs neither session nor token. The published count comes from the event's record, while the
// indexed count is worked out from the photos received: the sandbox event reports 1280 published
// and 0 indexed before anything is ingested.
FakeReply FakeRunnerPortal::faceStatus(const RecordedRequest &request) const
{
    const QString slug = request.query.queryItemValue(QStringLiteral("event"), QUrl::FullyDecoded);
    const int i = eventIndex(slug);
    if (i < 0)
        return FakeReply::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("Event tidak ditemukan.")}});
    const QJsonObject &record = m_events.at(i).record;
    const bool face = record.value(QStringLiteral("face_search_enabled")).toInt() == 1;
    int indexed = 0;
    for (const QJsonObject &photo : m_ingested) {
        if (photo.value(QStringLiteral("eventSlug")).toString() == slug && photo.contains(QStringLiteral("faceEmbeddings")))
            ++indexed;
    }
    // The one accepted model version fills all three version fields, so a client that picks from
    // any of them sends what `ingest` expects.
    return FakeReply::json(200, QJsonObject{{QStringLiteral("event_slug"), slug},
                                            {QStringLiteral("event_name"), record.value(QStringLiteral("name"))},
                                            {QStringLiteral("faceSearchEnabled"), face},
                                            {QStringLiteral("keyConfigured"), faceKeyConfigured},
                                            {QStringLiteral("published_photos"), record.value(QStringLiteral("published_photos")).toInt()},
                                            {QStringLiteral("indexed_photos"), indexed},
                                            {QStringLiteral("face_vectors"), faceVectors.value(slug)},
                                            {QStringLiteral("modelVersion"), acceptedModelVersion},
                                            {QStringLiteral("preferredModelVersion"), acceptedModelVersion},
                                            {QStringLiteral("supportedModelVersions"), QJsonArray{acceptedModelVersion}},
                                            {QStringLiteral("message"), face ? QStringLiteral("Indeks wajah aktif.")
                                                                             : QStringLiteral("Pencarian wajah nonaktif.")}});
}

// Takes one published photo: token first, then the required fields, then the faces, and only then
// does it store anything. A refusal at any point leaves the event and its counts untouched.
FakeReply FakeRunnerPortal::ingest(const RecordedRequest &request)
{
    const QJsonObject body = request.json();
    const QString slug = body.value(QStringLiteral("eventSlug")).toString();
    const int i = eventIndex(slug);
    const QByteArray authorization = request.header("Authorization");
    // The index has to be tested first, because `at` may not be called with -1. An unknown event
    // and a wrong token get the same reply.
    if (i < 0 || authorization != "Bearer " + m_events.at(i).publishToken.toUtf8())
        return refusal(401, QStringLiteral("invalid_token"), QStringLiteral("Token publikasi tidak valid untuk event ini."));
    // `toString` gives empty text for anything that is not a string, so a number as photo
    // identifier is refused like a missing one.
    for (const char *key : {"photoId", "provider", "previewUrl", "originalUrl"}) {
        if (body.value(QLatin1String(key)).toString().isEmpty())
            return refusal(400, QStringLiteral("invalid_photo"), QStringLiteral("Data foto tidak lengkap."));
    }
    const QJsonArray faces = body.value(QStringLiteral("faceEmbeddings")).toArray();
    // A photo without faces is fine and skips these checks; model version and consent matter only
    // when face data is sent.
    if (!faces.isEmpty()) {
        if (body.value(QStringLiteral("modelVersion")).toString() != acceptedModelVersion
            || body.value(QStringLiteral("faceIndexConsentConfirmed")) != QJsonValue(true))
            return refusal(422, QStringLiteral("face_model_mismatch"), QStringLiteral("Versi model wajah tidak didukung."));
        for (const QJsonValue &face : faces) {
            const QJsonArray values = face.toArray();
            const bool wellFormed = values.size() == 128 && std::all_of(values.cbegin(), values.cend(), [](const QJsonValue &v) {
                return v.isDouble() && v.toDouble() >= -2 && v.toDouble() <= 2;
            });
            if (!wellFormed)
                return refusal(400, QStringLiteral("invalid_embedding"), QStringLiteral("Descriptor wajah tidak valid."));
        }
    }
    const QString photoId = body.value(QStringLiteral("photoId")).toString();
    // This has to be found out before the removal below, which would make every photo look new.
    // Identifiers count per event, so two events may use the same one.
    const bool known = std::any_of(m_ingested.cbegin(), m_ingested.cend(), [&](const QJsonObject &p) {
        return p.value(QStringLiteral("photoId")).toString() == photoId && p.value(QStringLiteral("eventSlug")).toString() == slug;
    });
    // Sending a photo again replaces the earlier body, so the latest data stands and the list
    // holds one entry for it.
    m_ingested.removeIf([&](const QJsonObject &p) {
        return p.value(QStringLiteral("photoId")).toString() == photoId && p.value(QStringLiteral("eventSlug")).toString() == slug;
    });
    m_ingested.append(body);
    QJsonObject &record = m_events[i].record;
    // Only a new photo raises the count: two photos, one of them sent twice, add 2 and not 3.
    if (!known)
        record.insert(QStringLiteral("published_photos"), record.value(QStringLiteral("published_photos")).toInt() + 1);
    // Faces are kept only if the event has face search on and the key is set up. Otherwise the
    // photo is still accepted, and three valid faces are reported as 0 stored.
    const bool face = record.value(QStringLiteral("face_search_enabled")).toInt() == 1 && faceKeyConfigured;
    const int stored = face ? int(faces.size()) : 0;
    // An event without an entry yet starts from 0 here.
    faceVectors[slug] += stored;
    QJsonObject reply{{QStringLiteral("photoId"), photoId}, {QStringLiteral("faceEmbeddingsStoredEncrypted"), stored}};
    // The key is added or left out, never sent as false, so a client has to treat its absence as
    // "not confirmed".
    if (confirmGallery)
        reply.insert(QStringLiteral("galleryPublished"), true);
    return ok(reply);
}

// Builds a portal with sample data for use by hand and prints how to reach it. The result is never
// null: when listening fails it comes back without data or printed address. The caller has to keep
// it, since the portal stops existing with the pointer.
std::unique_ptr<FakeRunnerPortal> FakeRunnerPortal::startForSandbox()
{
    auto portal = std::make_unique<FakeRunnerPortal>();
    if (!portal->start()) {
        std::fprintf(stderr, "trovara-fakepeers: the runner portal cannot listen on 127.0.0.1\n");
        return portal;
    }
    // The names are in lower case already and match the role keys of the event below. Each account
    // covers one side: the first manages the event, the second can refund its orders.
    portal->addAccount({QStringLiteral("fotografer01"), QStringLiteral("rahasia-portal-01"), QStringLiteral("Photographer"),
                        QStringLiteral("Fotografer Satu")});
    portal->addAccount({QStringLiteral("keuangan01"), QStringLiteral("rahasia-portal-02"), QStringLiteral("Finance"),
                        QStringLiteral("Bagian Keuangan")});
    // Goes straight to the store and past the checks of `createEvent`, which is how the event can
    // start with a photo count that no ingest produced.
    portal->addEvent(QJsonObject{{QStringLiteral("slug"), QStringLiteral("jakarta-10k-2026")},
                                 {QStringLiteral("name"), QStringLiteral("Jakarta 10K 2026")},
                                 {QStringLiteral("description"), QStringLiteral("Foto resmi Jakarta 10K.")},
                                 {QStringLiteral("event_date"), QStringLiteral("2026-03-08")},
                                 {QStringLiteral("status"), QStringLiteral("published")},
                                 {QStringLiteral("currency"), QStringLiteral("IDR")},
                                 {QStringLiteral("price_per_photo"), 15000},
                                 {QStringLiteral("bundle_threshold"), 5},
                                 {QStringLiteral("bundle_discount_percent"), 10},
                                 {QStringLiteral("face_search_enabled"), 1},
                                 {QStringLiteral("published_photos"), 1280},
                                 {QStringLiteral("payment_instructions"), QStringLiteral("Transfer ke BCA 123456.")},
                                 {QStringLiteral("rights_confirmed"), 1}},
                     {{QStringLiteral("fotografer01"), QStringLiteral("Event Admin")},
                      {QStringLiteral("keuangan01"), QStringLiteral("Finance")}});
    // Builds an order from the few values that differ. The last two digits of the identifier end
    // up in the buyer's name and contact, so "ord-0001" belongs to "Pelari 01".
    const auto order = [](const QString &id, const QString &status, int photos, double total) {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("event_slug"), QStringLiteral("jakarta-10k-2026")},
                           {QStringLiteral("buyer_name"), QString(QStringLiteral("Pelari ") + id.right(2))},
                           {QStringLiteral("buyer_contact"), QString(QStringLiteral("0812-0000-00") + id.right(2))},
                           {QStringLiteral("subtotal"), total},
                           {QStringLiteral("discount"), 0},
                           {QStringLiteral("total"), total},
                           {QStringLiteral("currency"), QStringLiteral("IDR")},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("created_at"), QStringLiteral("2026-03-09T02:15:00Z")},
                           {QStringLiteral("photo_count"), photos}};
    };
    // The totals follow the event's prices: 3 photos at 15000 make 45000. The second order's 6
    // photos make 90000, and being past the bundle threshold of 5 takes off 10 percent, leaving
    // 81000.
    portal->addOrder(order(QStringLiteral("ord-0001"), QStringLiteral("pending_payment"), 3, 45000));
    // Already paid, so a refund can be tried at once, while the first order still waits for its
    // payment to be confirmed.
    portal->addOrder(order(QStringLiteral("ord-0002"), QStringLiteral("paid"), 6, 81000));
    std::printf("TROVARA_RUNNER_PORTAL_URL=%s\n", qPrintable(portal->url().toString()));
    std::printf("# runner portal: sign in as fotografer01 / rahasia-portal-01 (or keuangan01 / rahasia-portal-02)\n");
    // Output to a pipe may be held in a buffer, and a program waiting for the address would not
    // see it while this process keeps running.
    std::fflush(stdout);
    return portal;
}

} // namespace trovara::test
