/*
 * Produces one small preview image, either from a file on disk or from a download limited to a few
 * hosts. A remote address is first normalized to https and checked against those hosts, then
 * fetched under a size limit. Both sources end in decodeOffThread(), which runs the decode on a
 * dedicated pool while the calling coroutine waits. Each step that cannot go on returns an empty
 * optional, so callers learn that there is no image but not why.
 */
#include "core/hires/hi_res_comparison_preview.h"

#include "core/common/endpoints.h"
#include "core/common/http_client.h"
#include "core/common/json_util.h"
#include "core/imaging/trovara_image_io.h"
#include "core/lumora/api_config.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <atomic>
#include <memory>

namespace trovara::HiResComparisonPreview {

namespace {

std::optional<QImage> thumbnailOfBytes(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Reads the dimensions before decoding so that a reader able to scale need not produce the
    // full picture: 4000 x 3000 is requested as 520 x 390. If the size is unknown, the picture is
    // decoded whole and the check after reading shrinks it. Smaller pictures are not enlarged.
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > maximumPixelSize)
        reader.setScaledSize(size.scaled(maximumPixelSize, maximumPixelSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Orientations that turn the picture swap the scaled size; keep the longest side within bounds.
    if (std::max(image.width(), image.height()) > maximumPixelSize)
        image = image.scaled(maximumPixelSize, maximumPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// Thumbnails decode on a pool of their own: Qt's raster painting waits on the global pool, and a
// screenful of camera originals decoding there freezes the screen. A few threads are enough.
struct ThumbnailPool : QThreadPool
{
    // Half the ideal thread count, kept between 1 and 4: one core gives 1, six give 3, sixteen
    // give 4.
    ThumbnailPool() { setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4)); }
};
Q_GLOBAL_STATIC(ThumbnailPool, thumbnailPool)

// Runs a decode on that pool; a preview that left the screen before its turn is not decoded.
template<typename Decode>
QCoro::Task<std::optional<QImage>> decodeOffThread(Decode decode, CancellationToken cancel)
{
    // The flag is shared by the signal handler and the pool job, which may outlive each other, and
    // is atomic because they can run on different threads. It starts from the token's present
    // state, so a token cancelled earlier also counts.
    auto skip = std::make_shared<std::atomic<bool>>(cancel.isCancelled());
    QObject::connect(cancel.state(), &CancellationState::cancelRequested, cancel.state(), [skip] { skip->store(true); });
    auto guarded = [skip, decode = std::move(decode)]() -> std::optional<QImage> {
        // Tested once, when the job gets its thread; a decode that has begun runs to its end.
        if (skip->load())
            return std::nullopt;
        return decode();
    };
    QThreadPool *pool = thumbnailPool();
    co_return co_await QtConcurrent::run(pool, std::move(guarded));
}

// Expects a lower-case host, since it is compared with the lower-cased interface host. That host
// must match exactly, while the two domains also admit names under them.
bool allowedHost(const QString &host)
{
    const QString apiHost = APIConfig::baseURL().host().toLower();
    return host == apiHost || Endpoints::isHostWithinDomain(host, Endpoints::lumoraSiteDomain())
           || Endpoints::isHostWithinDomain(host, Endpoints::lumoraCanopyDomain());
}

} // namespace

std::optional<QUrl> normalizedURL(const QString &remoteURL)
{
    // Recognizes an address written without a scheme, such as "cdn.example.com/a.jpg". The slash
    // is required, so a bare "a.jpg" is resolved as a path on the interface host instead.
    static const QRegularExpression hostAndPath(QStringLiteral("(?i)^[a-z0-9.-]+\\.[a-z]{2,}(:[0-9]+)?/.*$"));
    const QString text = json::trimmed(remoteURL);
    QUrl candidate;
    if (text.startsWith(QLatin1String("//")))
        candidate = QUrl(QStringLiteral("https:") + text);
    else if (hostAndPath.match(text).hasMatch())
        candidate = QUrl(QStringLiteral("https://") + text);
    else
        candidate = APIConfig::baseURL().resolved(QUrl(text));
    if (!candidate.isValid() || candidate.host().isEmpty())
        return std::nullopt;
    if (!allowedHost(candidate.host().toLower()))
        return std::nullopt;
    const QString scheme = candidate.scheme().toLower();
    if (scheme == QLatin1String("http")) {
        candidate.setScheme(QStringLiteral("https"));
        candidate.setPort(-1);
        return candidate.isValid() ? std::optional<QUrl>(candidate) : std::nullopt;
    }
    if (scheme == QLatin1String("https"))
        return candidate;
    return std::nullopt;
}

QCoro::Task<std::optional<QImage>> load(std::optional<QString> localPath, std::optional<QString> remoteURL,
                                        QString accessToken, CancellationToken cancel)
{
    // A given local path settles the outcome: if the file is missing or cannot be decoded, the
    // remote copy is not tried. An empty path counts as not given.
    if (localPath && !localPath->isEmpty()) {
        const QString path = *localPath;
        if (!QFileInfo(path).isFile())
            co_return std::nullopt;
        auto makeThumbnail = [path] { return TrovaraImageIO::thumbnail(path, maximumPixelSize); };
        co_return co_await decodeOffThread(std::move(makeThumbnail), cancel);
    }
    if (!remoteURL)
        co_return std::nullopt;
    const std::optional<QUrl> address = normalizedURL(*remoteURL);
    if (!address)
        co_return std::nullopt;
    HttpRequest request;
    request.url = *address;
    request.timeout = std::chrono::seconds(20);
    request.maxBodyBytes = maximumRemoteBytes;
    request.cancel = cancel;
    // Followed by the transport's own rules: a request that carries the token never follows a
    // redirect to another origin, and none goes from https to http.
    request.redirects = RedirectMode::Follow;
    request.header("Accept", "image/avif,image/webp,image/apng,image/*,*/*;q=0.8");
    request.header("User-Agent", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                                 "Version/17.0 Safari/605.1.15");
    request.header("Referer", (Endpoints::lumoraWebOrigin() + QLatin1Char('/')).toUtf8());
    request.header("Origin", Endpoints::lumoraWebOrigin().toUtf8());
    // Other permitted hosts are fetched without the token, and an empty token sends no header at
    // all.
    if (address->host().toLower() == APIConfig::baseURL().host().toLower() && !accessToken.isEmpty())
        request.header("Authorization", "Bearer " + accessToken.toUtf8());
    const HttpResponse response = co_await HttpClient::send(std::move(request));
    // Cancellation is tested again because it may have come during the download; the body would
    // then be decoded for nobody.
    if (!response.isSuccess() || response.body.isEmpty() || response.body.size() > maximumRemoteBytes || cancel.isCancelled())
        co_return std::nullopt;
    // The job captures its own QByteArray, which shares the data by reference count, so the bytes
    // last as long as the decode needs them.
    const QByteArray body = response.body;
    auto makeThumbnail = [body] { return thumbnailOfBytes(body); };
    co_return co_await decodeOffThread(std::move(makeThumbnail), cancel);
}

} // namespace trovara::HiResComparisonPreview
