#pragma once

#include <QString>
#include <QUrl>

namespace trovara {

// Remote peer addresses and information-file keys. Each has a compile-time default and can be
// overridden by an environment variable: the TROVARA_* names below for peers, the key's own
// name for information-file keys.
//
//   TROVARA_LUMORA_API_URL   Lumora REST interface (https)
//   TROVARA_LUMORA_WEB_URL   Lumora public web site (Origin/Referer, login page)
//   TROVARA_EXTRA_CA_CERTS   PEM file of extra trusted certificates, read once at start
//   TROVARA_GOOGLE_DRIVE_WEB_URL  Google Drive's public web host (direct downloads of shared files)
//   TROVARA_LUMORA_MEDIA_DOMAIN    domain of Lumora's lasting media addresses
//   TROVARA_GOOGLE_CONTENT_DOMAIN  domain of Google's user content
//   TROVARA_LUMORA_CANOPY_DOMAIN  the domain Canopy pages are served under
//   TROVARA_RUNNER_PORTAL_URL     the runner portal (admin interface, ingest, public search)
//   TROVARA_GOOGLE_ACCOUNTS_URL     Google's OAuth authorisation host
//   TROVARA_GOOGLE_OPENID_URL       Google's OpenID Connect user-information host
//   TROVARA_GOOGLE_DRIVE_API_URL    Google Drive interface host
//   TROVARA_GOOGLE_DRIVE_UPLOAD_URL Google Drive upload host
namespace Endpoints {

inline constexpr const char *kLumoraApiUrlVar = "TROVARA_LUMORA_API_URL";
inline constexpr const char *kLumoraWebUrlVar = "TROVARA_LUMORA_WEB_URL";
inline constexpr const char *kExtraCaCertsVar = "TROVARA_EXTRA_CA_CERTS";
inline constexpr const char *kGoogleDriveWebUrlVar = "TROVARA_GOOGLE_DRIVE_WEB_URL";
inline constexpr const char *kLumoraMediaDomainVar = "TROVARA_LUMORA_MEDIA_DOMAIN";
inline constexpr const char *kGoogleContentDomainVar = "TROVARA_GOOGLE_CONTENT_DOMAIN";
inline constexpr const char *kLumoraCanopyDomainVar = "TROVARA_LUMORA_CANOPY_DOMAIN";
inline constexpr const char *kRunnerPortalUrlVar = "TROVARA_RUNNER_PORTAL_URL";
inline constexpr const char *kGoogleAccountsUrlVar = "TROVARA_GOOGLE_ACCOUNTS_URL";
inline constexpr const char *kGoogleOpenIdUrlVar = "TROVARA_GOOGLE_OPENID_URL";
inline constexpr const char *kGoogleDriveApiUrlVar = "TROVARA_GOOGLE_DRIVE_API_URL";
inline constexpr const char *kGoogleDriveUploadUrlVar = "TROVARA_GOOGLE_DRIVE_UPLOAD_URL";

QUrl lumoraApiUrl();
QUrl lumoraWebUrl();
// The web site as "scheme://host[:port]" without a trailing slash.
QString lumoraWebOrigin();
QUrl googleDriveWebUrl();
QUrl googleAccountsUrl();
QUrl googleOpenIdUrl();
QUrl googleDriveApiUrl();
QUrl googleDriveUploadUrl();
// Host domains (lower case) whose https addresses, and those of their subdomains, are lasting media.
QString lumoraMediaDomain();
QString googleContentDomain();
// The host the public web site is served under, lower case ("www.lumora.example").
QString lumoraWebHost();
// The bare site domain, lower case: the web host without a leading "www.".
QString lumoraSiteDomain();
// The domain of the Canopy pages, lower case.
QString lumoraCanopyDomain();
// The runner portal's fixed base address as configured (not checked here; see core/runner).
QUrl runnerPortalUrl();
// Whether `host` is `domain` itself or a name under it (".domain" suffix); case-insensitive.
bool isHostWithinDomain(const QString &host, const QString &domain);

// An information-file key ("CFBundleShortVersionString", "TrovaraUpdateManifestURL", ...):
// the environment variable of the same name, else the compiled default, else empty.
QString bundleValue(const QString &key);

// Adds the certificates of TROVARA_EXTRA_CA_CERTS to the default TLS configuration. Returns
// false (and logs) when the variable is set but the file holds no readable certificate.
bool installExtraCaCertificates();

} // namespace Endpoints
} // namespace trovara
