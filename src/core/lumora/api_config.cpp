/*
 * Builds the full addresses of the Lumora calls by appending fixed paths to the base address. Each
 * function asks for the base anew and keeps nothing, so a result reflects the address in force at
 * the time of the call.
 */
#include "core/lumora/api_config.h"

#include "core/common/endpoints.h"
#include "core/common/http_client.h"

namespace trovara::APIConfig {

QUrl baseURL()
{
    return Endpoints::lumoraApiUrl();
}

QUrl oauthLoginURL() { return appendPath(baseURL(), oauthLoginPath); }
QUrl loginURL() { return oauthLoginURL(); }
QUrl authLoginURL() { return appendPath(baseURL(), authLoginPath); }
QUrl refreshURL() { return appendPath(baseURL(), refreshPath); }
QUrl profileURL() { return appendPath(baseURL(), profilePath); }
QUrl creatorsURL() { return appendPath(baseURL(), creatorsPath); }
QUrl creatorStorageURL() { return appendPath(baseURL(), creatorStoragePath); }
QUrl creationsResendLinkURL() { return appendPath(baseURL(), creationsResendLinkPath); }
QUrl creationsResendURL() { return appendPath(baseURL(), creationsResendPath); }

QUrl creationsResendListURL(int page, int limit)
{
    // Out-of-range arguments are corrected, not refused: page 0 or -3 becomes 1, limit 0 becomes 1
    // and limit 500 becomes 100.
    const int p = page < 2 ? 1 : page;
    const int l = std::clamp(limit, 1, 100);
    return withQuery(appendPath(baseURL(), QStringLiteral("/gs/v5/creations")),
                     {{QStringLiteral("page"), QString::number(p)},
                      {QStringLiteral("limit"), QString::number(l)},
                      {QStringLiteral("filter"), QStringLiteral("resend")},
                      {QStringLiteral("sort_by"), QStringLiteral("title")},
                      {QStringLiteral("sort_dir"), QStringLiteral("desc")}});
}

} // namespace trovara::APIConfig
