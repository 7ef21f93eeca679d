/*
 * Loads the account's picture while the widget is shown and paints it, or the initials, with a
 * status dot. Showing the widget or a changed task key starts avatarTask(), which clears the old
 * picture, refreshes the profile if there is no address and passes on to loadAvatar(); hiding or
 * destroying the widget cancels. The coroutines are static and hold the view through a QPointer,
 * because it can be gone after any co_await: the pointer and the cancellation token must be tested
 * again before members are touched.
 */
#include "gui/design/trovara_avatar_view.h"

#include "core/common/endpoints.h"
#include "core/lumora/api_config.h"
#include "core/session/session_store.h"
#include "gui/design/trovara_style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>

namespace trovara {

namespace {

QString trimmedAvatarURL(const SessionStore *store)
{
    return store ? store->userAvatarURL().value_or(QString()).trimmed() : QString();
}

bool isEmptyAvatarText(const QString &text)
{
    // Without this test "null" and "{}" would pass for relative paths and be joined to the base
    // address.
    return text.isEmpty() || text == QLatin1String("null") || text == QLatin1String("{}");
}

// The token goes to the interface's own origin only: same scheme, host and port.
bool isInterfaceOrigin(const QUrl &url)
{
    const QUrl base = APIConfig::baseURL();
    // QUrl::port() returns its argument when the address names no port, so an https address with
    // :443 and one without count as the same origin.
    const auto defaultPort = [](const QUrl &u) { return u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80; };
    return url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0
           && url.host().compare(base.host(), Qt::CaseInsensitive) == 0
           && url.port(defaultPort(url)) == base.port(defaultPort(base));
}

} // namespace

TrovaraAvatarView::TrovaraAvatarView(SessionStore *sessionStore, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_sessionStore(sessionStore)
    , m_size(size)
{
    // One spare pixel on each side of the circle: a size of 35.5 gives a widget of 38.
    const int side = int(std::ceil(size)) + 2;
    setFixedSize(side, side);
    if (sessionStore) {
        connect(sessionStore, &SessionStore::changed, this, [this] {
            // The store's signal may have nothing to do with the picture, so only a different key
            // loads again. A hidden view is left to showEvent(). The repaint happens either way,
            // as the name or the standing may have changed.
            if (isVisible() && avatarTaskKey() != m_runningKey)
                restartTask();
            update();
        });
    }
}

TrovaraAvatarView::~TrovaraAvatarView()
{
    cancelTask();
}

QString TrovaraAvatarView::avatarTaskKey() const
{
    if (!m_sessionStore)
        return QStringLiteral("||");
    QString account;
    // The local id stands in when the account has no remote one. With no account this part stays
    // empty.
    if (const auto current = m_sessionStore->currentAccount())
        account = current->remoteID.value_or(current->id.toString(QUuid::WithoutBraces).toUpper());
    return account + QLatin1Char('|') + m_sessionStore->userAvatarURL().value_or(QString()) + QLatin1Char('|')
           + m_sessionStore->userAccessToken().value_or(QString());
}

std::optional<QUrl> TrovaraAvatarView::normalizedURL(const QString &raw)
{
    QString text = raw.trimmed();
    // Every double quote goes, so a quoted address or a quoted null reads like a bare one.
    text.remove(QLatin1Char('"'));
    if (isEmptyAvatarText(text))
        return std::nullopt;
    const QUrl base = APIConfig::baseURL();
    // A dotted name followed by a slash counts as a host. "photo.png" has no slash and
    // "avatars/a.png" no dot before it, so both are joined to the base address.
    static const QRegularExpression hostFirst(QStringLiteral("^[A-Za-z0-9.-]+\\.[A-Za-z]{2,}(:[0-9]+)?/"));
    // This must come before the test for a single slash, which such an address would also meet.
    if (text.startsWith(QLatin1String("//")))
        text.prepend(QStringLiteral("https:"));
    else if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")))
        ;
    else if (hostFirst.match(text).hasMatch())
        text.prepend(QStringLiteral("https://"));
    else if (text.startsWith(QLatin1Char('/')))
        text.prepend(base.toString(QUrl::StripTrailingSlash));
    else
        text = appendPath(base, text).toString();

    // Strict mode refuses a malformed address where the default mode would try to repair it.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    if ((scheme != QLatin1String("https") && scheme != QLatin1String("http")) || host.isEmpty())
        return std::nullopt;
    // The test uses the host as parsed, not the text, so every form accepted above passes through
    // the same check.
    const bool allowed = host == base.host().toLower() || Endpoints::isHostWithinDomain(host, Endpoints::lumoraSiteDomain())
                         || Endpoints::isHostWithinDomain(host, Endpoints::lumoraCanopyDomain());
    if (!allowed)
        return std::nullopt;
    // An accepted http address is fetched over https; a port written in it is kept.
    url.setScheme(QStringLiteral("https"));
    return url;
}

HttpRequest TrovaraAvatarView::avatarRequest(const QUrl &url, const std::optional<QString> &accessToken)
{
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = std::chrono::seconds(15);
    request.totalTimeout = std::chrono::seconds(15);
    request.maxBodyBytes = 10LL * 1024 * 1024;
    const QByteArray origin = Endpoints::lumoraWebOrigin().toUtf8();
    request.header("Accept", "image/avif,image/webp,image/apng,image/*,*/*;q=0.8")
        .header("User-Agent",
                "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15")
        .header("Cache-Control", "no-cache")
        .header("Origin", origin)
        .header("Referer", origin + '/');
    // A missing and an empty token are alike: no Authorization header is sent. An allowed host
    // other than the interface's gets the picture request without it too.
    const QString token = accessToken.value_or(QString());
    if (isInterfaceOrigin(url) && !token.isEmpty())
        request.header("Authorization", "Bearer " + token.toUtf8());
    return request;
}

QString TrovaraAvatarView::initials(const QString &userName)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    // Skipping empty parts lets leading or repeated spaces pass without using up one of the two
    // words. "mary ann lee" gives "ma": the case is kept.
    const QStringList words = userName.split(whitespace, Qt::SkipEmptyParts);
    QString out;
    for (const QString &word : words.mid(0, 2)) {
        // One user-perceived character, however many code points it takes.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
        const qsizetype end = finder.toNextBoundary();
        out += word.left(end > 0 ? end : 1);
    }
    return out.isEmpty() ? QStringLiteral("T") : out;
}

qreal TrovaraAvatarView::statusDotSide(qreal size)
{
    // A size of 50 gives 11; a size of 28 would give 6.16 and is raised to 8.
    return std::max(size * 0.22, 8.0);
}

qreal TrovaraAvatarView::initialsFontSize(qreal size)
{
    // The floor holds for sizes below about 34.
    return std::max(size * 0.32, 11.0);
}

void TrovaraAvatarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loads on every showing, even with an unchanged key, because hiding cancelled the task and
    // cleared its key.
    restartTask();
}

void TrovaraAvatarView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    cancelTask();
}

void TrovaraAvatarView::cancelTask()
{
    if (m_task)
        m_task->cancel();
    m_task.reset();
    // A real key has at least its two bars, so the empty one matches none.
    m_runningKey.clear();
    // A cancelled load publishes nothing, so the next task's load must not wait for it.
    m_isLoading = false;
}

void TrovaraAvatarView::restartTask()
{
    cancelTask();
    // The key is noted before the task starts, so a change the store reports during the task is
    // compared with what this task set out to load.
    m_runningKey = avatarTaskKey();
    m_task = CancellationToken();
    avatarTask(QPointer(this), *m_task);
}

QCoro::Task<> TrovaraAvatarView::avatarTask(QPointer<TrovaraAvatarView> self, CancellationToken token)
{
    // A QCoro task starts running at once, so this part, up to the first co_await, runs inside
    // restartTask() while the view still exists.
    self->m_image = QImage();
    self->update();
    SessionStore *store = self->m_sessionStore;
    if (!store || !store->isLoggedIn())
        co_return;
    if (trimmedAvatarURL(store).isEmpty()) {
        // The store can be destroyed during the refresh as well, independently of the view.
        QPointer<SessionStore> guard(store);
        co_await store->refreshActiveProfile();
        if (!self || !guard || token.isCancelled())
            co_return;
    }
    co_await loadAvatar(self, token);
}

QCoro::Task<> TrovaraAvatarView::loadAvatar(QPointer<TrovaraAvatarView> self, CancellationToken token)
{
    if (!self || self->m_isLoading)
        co_return;
    self->m_isLoading = true;
    QPointer<SessionStore> store = self->m_sessionStore;
    std::optional<QImage> loaded;
    // Arguments are prepared before each co_await: the compiler mishandles temporaries made by
    // conditional expressions inside one.
    const std::optional<QUrl> first = normalizedURL(trimmedAvatarURL(store));
    if (first) {
        std::optional<QString> accessToken;
        if (store)
            accessToken = store->userAccessToken();
        const QUrl firstURL = *first;
        loaded = co_await fetchImage(firstURL, accessToken, token);
        if (!loaded && self && store && !token.isCancelled()) {
            // The refresh may bring a new address, which gets one further try. A new token alone
            // does not.
            co_await store->refreshActiveProfile();
            std::optional<QUrl> second;
            if (self && store) {
                second = normalizedURL(trimmedAvatarURL(store));
                accessToken = store->userAccessToken();
            }
            // The same address is not fetched twice.
            if (second && *second != firstURL && !token.isCancelled()) {
                const QUrl secondURL = *second;
                loaded = co_await fetchImage(secondURL, accessToken, token);
            }
        }
    }
    // A cancelled load leaves m_isLoading alone: cancelTask() has already reset it, and a newer
    // load may have set it since.
    if (!self || token.isCancelled())
        co_return;
    // A failed load stores a null image, on which paintEvent() falls back to the initials.
    self->m_image = loaded.value_or(QImage());
    self->m_isLoading = false;
    self->update();
}

// The parameters are taken by value so that they live in the coroutine across its wait. A failed
// request and a body that is no readable image both give nothing.
QCoro::Task<std::optional<QImage>> TrovaraAvatarView::fetchImage(QUrl url, std::optional<QString> accessToken,
                                                                 CancellationToken token)
{
    HttpRequest request = avatarRequest(url, accessToken);
    request.cancel = token;
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    if (!response.isSuccess())
        co_return std::nullopt;
    QImage image;
    if (!image.loadFromData(response.body))
        co_return std::nullopt;
    co_return image;
}

void TrovaraAvatarView::paintEvent(QPaintEvent *)
{
    using namespace TrovaraColors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(1, 1, m_size, m_size);
    QPainterPath clip;
    clip.addEllipse(circle);
    // The clip holds for the picture or the initials only; the rim and the dot are drawn after
    // restore().
    p.save();
    p.setClipPath(clip);
    if (!m_image.isNull()) {
        // Scaled to fill, centred.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        // A picture of 200 × 100 in a circle of 40 becomes 80 × 40, and 20 is cut off at each
        // side.
        p.drawImage(QRectF(circle.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), m_image);
    } else {
        QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
        gradient.setColorAt(0, systemBlue(this));
        gradient.setColorAt(1, systemCyan(this));
        p.fillRect(circle, gradient);
        p.setPen(Qt::white);
        p.setFont(TrovaraStyle::systemFont(initialsFontSize(m_size), QFont::Bold));
        p.drawText(circle, Qt::AlignCenter, initials(m_sessionStore ? m_sessionStore->userName() : QString()));
    }
    p.restore();
    p.setPen(QPen(withAlpha(Qt::white, 0.55), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);

    const qreal dot = statusDotSide(m_size);
    // The dot reaches one pixel past the circle: at size 40 the circle ends at 41 and the dot, 8.8
    // wide, spans 33.2 to 42, the widget's edge.
    const QRectF dotRect(circle.right() - dot + 1, circle.bottom() - dot + 1, dot, dot);
    const bool online = m_sessionStore && m_sessionStore->isLoggedIn();
    // The standing is asked only when signed in; otherwise the choice below falls through to grey.
    const SessionStore::Standing standing = online ? m_sessionStore->sessionStanding() : SessionStore::Standing::usable;
    p.setBrush(standing == SessionStore::Standing::refused             ? systemRed(this)
               : standing == SessionStore::Standing::renewalUnanswered ? systemOrange(this)
               : online                                                ? systemGreen(this)
                                                                       : systemGray(this));
    p.setPen(QPen(windowBackground(this), 1.5));
    // Half the pen's width of 1.5 lies outside the outline, so the inset of 0.75 keeps the ring
    // within dotRect.
    p.drawEllipse(dotRect.adjusted(0.75, 0.75, -0.75, -0.75));
}

} // namespace trovara
