#pragma once

#include "core/lumora/lumora_records.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace trovara {

// One account kept on this computer; the registry is a JSON array of these.
struct SavedLumoraLogin
{
    QUuid id;
    // The account's remote identifier, trimmed; "" when it has none.
    QString identifier;
    QString username;
    QString email;

    bool operator==(const SavedLumoraLogin &) const = default;

    // The keyring key of this account's last session; the same key stableAccountKey() gives for
    // the registered account.
    QString sessionKeychainKey() const;

    QJsonObject toJson() const;
    static std::optional<SavedLumoraLogin> fromJson(const QJsonObject &object);
};

// "Lumora.account.session." followed by the unpadded URL-safe Base64 of "id:<remote id>",
// else "email:<e-mail>", else "name:<name>" (e-mail and name trimmed and lower-cased).
QString accountSessionKey(const QString &remoteID, const QString &email, const QString &name);
QString stableAccountKey(const LumoraAccount &account);

} // namespace trovara
