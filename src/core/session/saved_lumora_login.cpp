/*
 * Derives the keyring key of an account's session and converts a saved account to and from its
 * JSON record. A registered account and its saved record go through the same accountSessionKey(),
 * so a session stored for one is found through the other.
 */
#include "core/session/saved_lumora_login.h"

#include "core/common/json_util.h"

namespace trovara {

QString accountSessionKey(const QString &remoteID, const QString &email, const QString &name)
{
    // The prefix keeps the three sources apart: a remote ID "7" and a name "7" give different
    // keys. The remote ID keeps its letter case.
    QString seed;
    if (const QString id = remoteID.trimmed(); !id.isEmpty())
        seed = QStringLiteral("id:") + id;
    else if (const QString mail = email.trimmed().toLower(); !mail.isEmpty())
        seed = QStringLiteral("email:") + mail;
    else
        seed = QStringLiteral("name:") + name.trimmed().toLower();
    // For remote ID "42" the seed "id:42" encodes to "aWQ6NDI=", and without the padding the key
    // ends in "aWQ6NDI".
    const QByteArray encoded = seed.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("Lumora.account.session.") + QString::fromLatin1(encoded);
}

QString stableAccountKey(const LumoraAccount &account)
{
    return accountSessionKey(account.remoteID.value_or(QString()), account.email, account.name);
}

QString SavedLumoraLogin::sessionKeychainKey() const
{
    return accountSessionKey(identifier, email, username);
}

QJsonObject SavedLumoraLogin::toJson() const
{
    return json::ObjectWriter()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("identifier"), identifier)
        .set(QStringLiteral("username"), username)
        .set(QStringLiteral("email"), email)
        .object();
}

std::optional<SavedLumoraLogin> SavedLumoraLogin::fromJson(const QJsonObject &object)
{
    json::ObjectReader r(object);
    SavedLumoraLogin login;
    login.id = r.uuid(QStringLiteral("id"));
    login.identifier = r.string(QStringLiteral("identifier"));
    login.username = r.string(QStringLiteral("username"));
    login.email = r.string(QStringLiteral("email"));
    // Asked once after all four reads, so a record that fails is refused whole and not returned
    // half filled.
    if (!r.ok())
        return std::nullopt;
    return login;
}

} // namespace trovara
