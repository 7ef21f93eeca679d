/*
 * Turns typed or configured text into a portal base address and builds further addresses from it:
 * normalized cleans the text, parseBase applies the rule to the result, and apiBase puts the
 * configured value through the same two steps.
 */
#include "core/runner/runner_portal_address.h"

#include "core/common/endpoints.h"
#include "core/common/http_client.h"

namespace trovara::RunnerPortalAddress {

QString normalized(const QString &text)
{
    QString out = text.trimmed();
    qsizetype start = 0;
    qsizetype end = out.size();
    // The start < end test lets text made only of slashes end as an empty string: for "///" start
    // reaches 3 and mid(3, 0) is empty.
    while (start < end && out.at(start) == QLatin1Char('/'))
        ++start;
    while (end > start && out.at(end - 1) == QLatin1Char('/'))
        --end;
    return out.mid(start, end - start);
}

std::optional<QUrl> parseBase(const QString &text)
{
    const QUrl url(normalized(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    const bool local = host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && local))
        return std::nullopt;
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return std::nullopt;
    QUrl base = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    base.setScheme(scheme);
    return base;
}

QUrl apiBase()
{
    return parseBase(Endpoints::runnerPortalUrl().toString()).value_or(QUrl());
}

QString text(const QUrl &base)
{
    return base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

QUrl publicEventURL(const QString &slug, const QUrl &base)
{
    QUrl page = base;
    page.setPath(QStringLiteral("/"));
    return withQuery(page, {{QStringLiteral("event"), slug}});
}

} // namespace trovara::RunnerPortalAddress
