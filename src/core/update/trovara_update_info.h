#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace trovara {

// The update manifest of a newer version.
struct TrovaraUpdateInfo
{
    QString latestVersion;
    // Carried along; nothing depends on it.
    std::optional<QString> minimumVersion;
    bool forceUpdate = false;
    std::optional<QString> title;
    QStringList changelog;
    std::optional<QUrl> macURL;

    bool operator==(const TrovaraUpdateInfo &) const = default;

    // Strict: a missing required key or any present key of the wrong type (a "mac_url" that is
    // not an https address included) fails the whole manifest. The error says why.
    static std::optional<TrovaraUpdateInfo> fromJson(const QByteArray &bytes, QString *error = nullptr);
    QJsonObject toJson() const;
};

} // namespace trovara
