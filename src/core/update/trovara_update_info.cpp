/*
 * Turns the bytes of an update manifest into a TrovaraUpdateInfo and back, with the same key names
 * for both directions. Reading passes each key through one ObjectReader, which remembers what went
 * wrong, and its verdict is taken once after the last key. No half-filled manifest gets out: the
 * result is either complete or empty with an error text.
 */
#include "core/update/trovara_update_info.h"

#include "core/common/json_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace trovara {

namespace {

const QString kLatestVersion = QStringLiteral("latest_version");
const QString kMinimumVersion = QStringLiteral("minimum_version");
const QString kForceUpdate = QStringLiteral("force_update");
const QString kTitle = QStringLiteral("title");
const QString kChangelog = QStringLiteral("changelog");
const QString kMacURL = QStringLiteral("mac_url");

// Lets each failing path end in one return; the text is dropped when the caller passed no error
// pointer.
std::optional<TrovaraUpdateInfo> failed(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

std::optional<TrovaraUpdateInfo> TrovaraUpdateInfo::fromJson(const QByteArray &bytes, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Valid JSON whose top level is an array is turned away here too.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return failed(error, QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));

    json::ObjectReader reader(document.object());
    TrovaraUpdateInfo info;
    info.latestVersion = reader.string(kLatestVersion);
    info.minimumVersion = reader.optString(kMinimumVersion);
    info.forceUpdate = reader.boolean(kForceUpdate);
    info.title = reader.optString(kTitle);
    info.changelog = reader.stringList(kChangelog);
    // An absent address is no failure and leaves macURL empty, while an empty string fails the
    // manifest.
    if (const auto text = reader.optString(kMacURL)) {
        const QUrl url(*text, QUrl::StrictMode);
        // Only an https address is ever opened, so any other is no download address at all.
        if (text->isEmpty() || !url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
            || url.host().isEmpty())
            reader.fail(QStringLiteral("\"mac_url\" is not a valid https address"));
        else
            info.macURL = url;
    }
    if (!reader.ok()) {
        // The choice of text hangs on the reader's message starting with "missing", so a change to
        // that wording changes what the user is told.
        const QString why = reader.error().startsWith(QLatin1String("missing"))
                                ? QStringLiteral("The data couldn’t be read because it is missing.")
                                : QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
        return failed(error, why + QStringLiteral(" (") + reader.error() + QLatin1Char(')'));
    }
    return info;
}

QJsonObject TrovaraUpdateInfo::toJson() const
{
    json::ObjectWriter writer;
    writer.set(kLatestVersion, latestVersion);
    writer.setOptional(kMinimumVersion, minimumVersion);
    writer.set(kForceUpdate, forceUpdate);
    writer.setOptional(kTitle, title);
    writer.set(kChangelog, changelog);
    // Without an address the key is left out, since fromJson would refuse an empty one.
    if (macURL)
        writer.set(kMacURL, macURL->toString(QUrl::FullyEncoded));
    return writer.object();
}

} // namespace trovara
