/*
 * Resolves the addresses, domains and information-file keys the program uses, taking the
 * environment first and a compiled default second. Addresses pass through one helper that also
 * strips trailing slashes, while domains are lower-cased for comparison. The environment is read
 * again at each call, so a changed variable shows at the next one. Extra certificates are
 * different: they alter Qt's process-wide TLS default, so they must be installed before the
 * connections that need them are opened.
 */
#include "core/common/endpoints.h"

#include "core/common/trovara_logger.h"

#include "trovara_config.h"

#include <QFile>
#include <QHash>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace trovara::Endpoints {

namespace {

QString env(const char *name)
{
    // Trimming makes a variable holding only blanks count as unset, so the callers fall back to
    // their default.
    return qEnvironmentVariable(name).trimmed();
}

QString withoutTrailingSlash(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// The default loses its trailing slashes just as an override does. The text is not validated: a
// malformed override yields an invalid QUrl, not the default.
QUrl fromEnvOr(const char *name, const char *fallback)
{
    const QString value = env(name);
    return QUrl(withoutTrailingSlash(value.isEmpty() ? QString::fromUtf8(fallback) : value));
}

} // namespace

QUrl lumoraApiUrl()
{
    return fromEnvOr(kLumoraApiUrlVar, TROVARA_DEFAULT_LUMORA_API_URL);
}

QUrl lumoraWebUrl()
{
    return fromEnvOr(kLumoraWebUrlVar, TROVARA_DEFAULT_LUMORA_WEB_URL);
}

QString lumoraWebOrigin()
{
    const QUrl url = lumoraWebUrl();
    return withoutTrailingSlash(url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                                             | QUrl::RemoveUserInfo)
                                    .toString());
}

QUrl googleDriveWebUrl()
{
    return fromEnvOr(kGoogleDriveWebUrlVar, TROVARA_DEFAULT_GOOGLE_DRIVE_WEB_URL);
}

QUrl googleAccountsUrl()
{
    return fromEnvOr(kGoogleAccountsUrlVar, TROVARA_DEFAULT_GOOGLE_ACCOUNTS_URL);
}

QUrl googleOpenIdUrl()
{
    return fromEnvOr(kGoogleOpenIdUrlVar, TROVARA_DEFAULT_GOOGLE_OPENID_URL);
}

QUrl googleDriveApiUrl()
{
    return fromEnvOr(kGoogleDriveApiUrlVar, TROVARA_DEFAULT_GOOGLE_DRIVE_API_URL);
}

QUrl googleDriveUploadUrl()
{
    return fromEnvOr(kGoogleDriveUploadUrlVar, TROVARA_DEFAULT_GOOGLE_DRIVE_UPLOAD_URL);
}

QString lumoraMediaDomain()
{
    const QString value = env(kLumoraMediaDomainVar);
    return (value.isEmpty() ? QStringLiteral(TROVARA_DEFAULT_LUMORA_MEDIA_DOMAIN) : value).toLower();
}

QString googleContentDomain()
{
    const QString value = env(kGoogleContentDomainVar);
    return (value.isEmpty() ? QStringLiteral(TROVARA_DEFAULT_GOOGLE_CONTENT_DOMAIN) : value).toLower();
}

QString lumoraWebHost()
{
    return lumoraWebUrl().host().toLower();
}

QString lumoraSiteDomain()
{
    QString host = lumoraWebHost();
    // The host is already lower case, so a case-sensitive test is enough.
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

QString lumoraCanopyDomain()
{
    const QString value = env(kLumoraCanopyDomainVar);
    return (value.isEmpty() ? QStringLiteral(TROVARA_DEFAULT_LUMORA_CANOPY_DOMAIN) : value).toLower();
}

QUrl runnerPortalUrl()
{
    return fromEnvOr(kRunnerPortalUrlVar, TROVARA_DEFAULT_RUNNER_PORTAL_URL);
}

bool isHostWithinDomain(const QString &host, const QString &domain)
{
    // Without this, an empty host would equal an empty domain and count as a match.
    if (domain.isEmpty())
        return false;
    const QString h = host.toLower();
    const QString d = domain.toLower();
    // The added dot keeps the match on a label boundary: "cdn.lumora.example" is within
    // "lumora.example", "notlumora.example" is not.
    return h == d || h.endsWith(QLatin1Char('.') + d);
}

QString bundleValue(const QString &key)
{
    // Unlike the peer variables, this value is not trimmed, so one made only of blanks still
    // overrides the default.
    const QString fromEnv = qEnvironmentVariable(key.toUtf8().constData());
    if (!fromEnv.isEmpty())
        return fromEnv;
    static const QHash<QString, QString> defaults = {
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(TROVARA_VERSION_STRING)},
        {QStringLiteral("TrovaraUpdateManifestURL"), QStringLiteral(TROVARA_DEFAULT_UPDATE_MANIFEST_URL)},
        {QStringLiteral("TrovaraUpdateManifestDriveFileID"),
         QStringLiteral(TROVARA_DEFAULT_UPDATE_MANIFEST_DRIVE_FILE_ID)},
        {QStringLiteral("TrovaraGoogleDriveOAuthClientID"), QStringLiteral(TROVARA_DEFAULT_GOOGLE_DRIVE_OAUTH_CLIENT_ID)},
        {QStringLiteral("TrovaraGoogleDriveOAuthTokenBrokerURL"),
         QStringLiteral(TROVARA_DEFAULT_GOOGLE_DRIVE_OAUTH_TOKEN_BROKER_URL)},
    };
    return defaults.value(key);
}

bool installExtraCaCertificates()
{
    const QString path = env(kExtraCaCertsVar);
    // No variable means nothing to install, which counts as success.
    if (path.isEmpty())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        TrovaraLogger::shared().log(QStringLiteral("[TLS] %1 tidak dapat dibaca: %2").arg(path, file.errorString()));
        return false;
    }
    const auto certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty()) {
        TrovaraLogger::shared().log(QStringLiteral("[TLS] %1 tidak berisi sertifikat.").arg(path));
        return false;
    }
    // This is a copy, so the added certificates take effect only once it is set back as the
    // default. Adding keeps the authorities already there.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(config);
    return true;
}

} // namespace trovara::Endpoints
