/*
 * Asks the configured manifest addresses one after the other and publishes the update that the
 * first readable manifest describes, if it is newer than the running version. checkForUpdates
 * takes its list from manifestURLs, decodes each answer with TrovaraUpdateInfo and compares
 * versions with isVersion. An address that fails only adds a line to the failures, which become
 * lastError when no address gives a manifest. Results go through setters that emit changed() only
 * on a real difference, so listeners can read the state again at each signal.
 */
#include "core/update/trovara_update_service.h"

#include "core/common/endpoints.h"
#include "core/common/http_client.h"
#include "core/common/service_call_log.h"

#include <QPointer>

namespace trovara {

namespace {

bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme().toLower() == QLatin1String("https") && !url.host().isEmpty();
}

// Names the host in front of the reason so that joined failures can be told apart; an address
// without a host is shown whole.
QString failureText(const QUrl &url, const QString &description)
{
    const QString host = url.host();
    return (host.isEmpty() ? url.toString() : host) + QStringLiteral(": ") + description;
}

// "1.2.3-beta" gives 1, 2, 0, because "3-beta" is not a number as a whole. Empty pieces are
// skipped, so "1..2" gives 1, 2.
QList<qint64> versionNumbers(const QString &version)
{
    QList<qint64> numbers;
    const QStringList pieces = version.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        bool ok = false;
        const qint64 n = piece.toLongLong(&ok, 10);
        numbers.append(ok ? n : 0);
    }
    return numbers;
}

} // namespace

TrovaraUpdateService::TrovaraUpdateService(QObject *parent)
    : QObject(parent)
{
}

TrovaraUpdateService &TrovaraUpdateService::shared()
{
    // Made at the first call and not deleted here, so it does not depend on the order in which
    // statics are destroyed at exit.
    static auto *service = [] {
        ServiceCallLog::record(QStringLiteral("TrovaraUpdateService.shared"));
        return new TrovaraUpdateService;
    }();
    return *service;
}

QString TrovaraUpdateService::currentVersion()
{
    const QString version = Endpoints::bundleValue(QStringLiteral("CFBundleShortVersionString"));
    // With this fallback, any manifest version with a number above 0 in it counts as newer.
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

QList<QUrl> TrovaraUpdateService::manifestURLs()
{
    QList<QUrl> candidates;
    const QString configured = Endpoints::bundleValue(QStringLiteral("TrovaraUpdateManifestURL")).trimmed();
    if (!configured.isEmpty()) {
        const QUrl url(configured, QUrl::StrictMode);
        if (isHttps(url))
            candidates.append(url);
    }
    const QString fileID = Endpoints::bundleValue(QStringLiteral("TrovaraUpdateManifestDriveFileID")).trimmed();
    // An ID still set to the placeholder counts as not configured.
    if (!fileID.isEmpty() && fileID != driveFileIDPlaceholder) {
        QUrl url = Endpoints::googleDriveWebUrl();
        url.setPath(QStringLiteral("/uc"));
        url.setQuery(QStringLiteral("export=download&id=") + fileID);
        // The Drive address must be https as well; a host override to plain http is not used.
        if (isHttps(url))
            candidates.append(url);
    }
    QList<QUrl> unique;
    for (const QUrl &url : candidates) {
        // Compared in encoded form; the first of two equal addresses stays, which keeps the order
        // in which they are asked.
        const QString text = url.toString(QUrl::FullyEncoded);
        const bool seen = std::any_of(unique.cbegin(), unique.cend(),
                                      [&](const QUrl &u) { return u.toString(QUrl::FullyEncoded) == text; });
        if (!seen)
            unique.append(url);
    }
    return unique;
}

bool TrovaraUpdateService::isVersion(const QString &candidate, const QString &reference)
{
    const QList<qint64> a = versionNumbers(candidate);
    const QList<qint64> b = versionNumbers(reference);
    // The shorter version is filled up with zeros: "1.2" and "1.2.0" are equal and give false,
    // while "1.10" is newer than "1.9" because 10 is compared with 9 as a number.
    const qsizetype count = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < count; ++i) {
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

QCoro::Task<> TrovaraUpdateService::checkForUpdates()
{
    ServiceCallLog::record(QStringLiteral("TrovaraUpdateService.checkForUpdates"));
    // Nothing is awaited between this test and setChecking(true), so on the main thread two calls
    // cannot both get past it.
    if (m_isChecking)
        co_return;

    const QList<QUrl> urls = manifestURLs();
    if (urls.isEmpty()) {
        setLastError(notConfiguredMessage);
        setUpdateInfo(std::nullopt);
        co_return;
    }

    setChecking(true);
    // Clears the last check's error at the start; updateInfo keeps its old value until this check
    // has an outcome.
    setLastError(std::nullopt);
    QStringList failures;
    QPointer<TrovaraUpdateService> self(this);
    for (const QUrl &url : urls) {
        HttpRequest request;
        request.url = url;
        request.timeout = m_requestTimeout;
        request.header("Accept", "application/json").header("Cache-Control", "no-cache");
        const HttpResponse response = co_await HttpClient::send(std::move(request));
        // The service may be destroyed while the request is under way; no member may be touched
        // before this test, and it has to follow each co_await.
        if (!self)
            co_return;

        if (response.isTransportFailure()) {
            failures.append(failureText(url, response.failureDescription));
            continue;
        }
        if (!response.isSuccess()) {
            failures.append(failureText(
                url, QStringLiteral("The server responded with an error (HTTP %1).").arg(response.status)));
            continue;
        }
        QString decodeError;
        const std::optional<TrovaraUpdateInfo> info = TrovaraUpdateInfo::fromJson(response.body, &decodeError);
        if (!info) {
            failures.append(failureText(url, decodeError));
            continue;
        }
        // The first readable manifest decides; later addresses are not asked.
        setUpdateInfo(isVersion(info->latestVersion, currentVersion()) ? info : std::nullopt);
        // Failures of addresses asked earlier are dropped here, so lastError stays empty once one
        // manifest could be read.
        setChecking(false);
        co_return;
    }

    // When no address answers usefully, an update found by an earlier check is withdrawn as well.
    setUpdateInfo(std::nullopt);
    setLastError(failures.join(QStringLiteral(" | ")));
    // Comes last, so a listener that sees the check end finds updateInfo and lastError already in
    // place.
    setChecking(false);
}

void TrovaraUpdateService::setUpdateInfo(std::optional<TrovaraUpdateInfo> info)
{
    // Compares the whole manifest, so a check that finds the same update again emits nothing.
    if (m_updateInfo == info)
        return;
    m_updateInfo = std::move(info);
    Q_EMIT changed();
}

void TrovaraUpdateService::clearUpdate()
{
    // Leaves lastError and a running check alone; that check can still publish an update
    // afterwards.
    setUpdateInfo(std::nullopt);
}

void TrovaraUpdateService::setChecking(bool checking)
{
    if (m_isChecking == checking)
        return;
    m_isChecking = checking;
    Q_EMIT changed();
}

void TrovaraUpdateService::setLastError(std::optional<QString> error)
{
    if (m_lastError == error)
        return;
    m_lastError = std::move(error);
    Q_EMIT changed();
}

} // namespace trovara
