#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace trovara {

// The update manifest of a newer version.
struct TrovaraUpdateInfo
{
    QString latestVersion;
    std::optional<QString> minimumVersion;
    bool forceUpdate = false;
    std::optional<QString> title;
    QStringList changelog;
    std::optional<QUrl> macURL;

    bool operator==(const TrovaraUpdateInfo &) const = default;
};

} // namespace trovara
