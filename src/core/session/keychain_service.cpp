/*
 * Stores byte strings in the desktop keyring through libsecret, each item found by a service name
 * and a key. KeychainService turns its public calls into store, find and erase on a backend and
 * converts text to and from UTF-8. The backend opens the Secret Service anew for a store or find
 * and blocks until it answers. Small holder types free the GLib objects on every return path, and
 * a failing store comes back as a nonzero status that becomes a KeychainError.
 */
#include "core/session/keychain_service.h"

#include <QStringConverter>

#include <libsecret/secret.h>

namespace trovara {

namespace {

// This text is written into the item's attributes, so changing it makes new items differ from
// those already stored.
const char *accessibilityText(KeychainAccessibility level)
{
    return level == KeychainAccessibility::afterFirstUnlockThisDeviceOnly ? "afterFirstUnlockThisDeviceOnly"
                                                                          : "afterFirstUnlock";
}

// Items are matched by service and account only; the accessibility rides along as a third
// attribute so it is stored with the item without taking part in the lookup.
const SecretSchema *schema()
{
    // Static because the calls below receive a pointer to it. With DONT_MATCH_NAME a lookup
    // compares attributes alone, so an item stored under another schema name is found as well.
    static const SecretSchema s = {
        "com.qj.Trovara.GenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"accessibility", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// Owns the GError a libsecret call may fill in. It is declared before the other holders in a
// method, so it is released after them.
struct ErrorHolder
{
    GError *error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
    // A failure status is never 0, which means success.
    int status() const { return error && error->code != 0 ? error->code : -1; }
};

// The attribute table for a lookup or a store. The table frees its keys and values with g_free,
// which is why insert() gives it copies of both.
struct Attributes
{
    GHashTable *table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    Attributes(const QString &service, const QString &key)
    {
        insert("service", service.toUtf8());
        insert("account", key.toUtf8());
    }
    ~Attributes() { g_hash_table_unref(table); }
    void insert(const char *name, const QByteArray &value)
    {
        // g_strndup yields a C string, so a value counts up to its first zero byte.
        g_hash_table_insert(table, g_strdup(name), g_strndup(value.constData(), gsize(value.size())));
    }
};

// Drops one reference to a GObject at the end of the scope; a null pointer, as after a failed
// call, is left alone.
template<typename T>
struct GRef
{
    T *ptr = nullptr;
    ~GRef()
    {
        if (ptr)
            g_object_unref(ptr);
    }
};

// Owns the list and one reference to each item in it, so the pointer from first() is valid only
// while this holder lives.
struct ItemList
{
    GList *list = nullptr;
    ~ItemList() { g_list_free_full(list, g_object_unref); }
    SecretItem *first() const { return list ? SECRET_ITEM(list->data) : nullptr; }
};

class SecretServiceBackend final : public KeychainBackend
{
public:
    int store(const QString &service, const QString &key, const QByteArray &bytes,
              KeychainAccessibility accessibility) override
    {
        ErrorHolder err;
        GRef<SecretService> svc{secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err.error)};
        if (!svc.ptr)
            return err.status();

        // This value has no holder, so the branches below set `status` instead of returning and
        // all reach the unref at the end.
        SecretValue *value = secret_value_new(bytes.constData(), bytes.size(), "application/octet-stream");
        // Two tables: `match` leaves out the accessibility, so an item saved with the other level
        // is found and updated instead of being joined by a second one; `full` is what gets
        // written.
        Attributes match(service, key);
        Attributes full(service, key);
        full.insert("accessibility", accessibilityText(accessibility));

        // A locked item is unlocked here, which may prompt the user, since its secret is about to
        // be replaced.
        ItemList found{secret_service_search_sync(svc.ptr, schema(), match.table, SECRET_SEARCH_UNLOCK, nullptr,
                                                  &err.error)};
        int status = 0;
        if (err.error) {
            status = err.status();
        } else if (SecretItem *item = found.first()) {
            // The secret goes first and the attributes second. If the second call fails, a failure
            // is reported although the new secret is already stored.
            if (!secret_item_set_secret_sync(item, value, nullptr, &err.error)
                || !secret_item_set_attributes_sync(item, schema(), full.table, nullptr, &err.error))
                status = err.status();
        } else {
            const QByteArray label = (service + QStringLiteral(": ") + key).toUtf8();
            if (!secret_service_store_sync(svc.ptr, schema(), full.table, SECRET_COLLECTION_DEFAULT, label.constData(),
                                           value, nullptr, &err.error))
                status = err.status();
        }
        secret_value_unref(value);
        return status;
    }

    std::optional<QByteArray> find(const QString &service, const QString &key, bool allowUserInteraction) override
    {
        ErrorHolder err;
        GRef<SecretService> svc{secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err.error)};
        if (!svc.ptr)
            return std::nullopt;
        Attributes match(service, key);
        // Without interaction a locked item is returned still locked, so it reads as nothing.
        const auto flags = SecretSearchFlags(SECRET_SEARCH_LOAD_SECRETS
                                             | (allowUserInteraction ? SECRET_SEARCH_UNLOCK : SECRET_SEARCH_NONE));
        ItemList found{secret_service_search_sync(svc.ptr, schema(), match.table, flags, nullptr, &err.error)};
        // The search is made without SECRET_SEARCH_ALL, so it gives at most one item.
        SecretItem *item = found.first();
        if (!item)
            return std::nullopt;
        // Null when the secret was not loaded, as for an item that stayed locked.
        SecretValue *value = secret_item_get_secret(item);
        if (!value)
            return std::nullopt;
        gsize length = 0;
        const gchar *data = secret_value_get(value, &length);
        // Copies the bytes, because `data` belongs to `value` and goes with the unref below.
        QByteArray bytes(data, qsizetype(length));
        secret_value_unref(value);
        return bytes;
    }

    void erase(const QString &service, const QString &key) override
    {
        ErrorHolder err;
        Attributes match(service, key);
        // The error is collected only to be freed; the caller does not learn whether anything was
        // deleted.
        secret_password_clearv_sync(schema(), match.table, nullptr, &err.error);
    }
};

} // namespace

QString KeychainError::description() const
{
    return QStringLiteral("Keyring sistem error (") + QString::number(status) + QStringLiteral(").");
}

std::shared_ptr<KeychainBackend> KeychainService::secretService()
{
    // Created on first use and shared by all services that were given no backend; the language
    // makes this initialisation safe when threads race for it.
    static const auto backend = std::make_shared<SecretServiceBackend>();
    return backend;
}

KeychainService::KeychainService(QString service, std::shared_ptr<KeychainBackend> backend)
    : m_service(std::move(service))
    , m_backend(backend ? std::move(backend) : secretService())
{
}

// Common path of the three save calls, which differ only in the encoding and the accessibility
// they pass.
Result<void, KeychainError> KeychainService::store(const QByteArray &bytes, const QString &key,
                                                   KeychainAccessibility level) const
{
    const int status = m_backend->store(m_service, key, bytes, level);
    if (status != 0)
        return Err{KeychainError{status}};
    return {};
}

Result<void, KeychainError> KeychainService::save(const QString &value, const QString &key) const
{
    return store(value.toUtf8(), key, KeychainAccessibility::afterFirstUnlock);
}

Result<void, KeychainError> KeychainService::saveData(const QByteArray &data, const QString &key) const
{
    return store(data, key, KeychainAccessibility::afterFirstUnlock);
}

Result<void, KeychainError> KeychainService::saveDataThisDeviceOnly(const QByteArray &data, const QString &key) const
{
    return store(data, key, KeychainAccessibility::afterFirstUnlockThisDeviceOnly);
}

std::optional<QByteArray> KeychainService::readData(const QString &key, bool allowUserInteraction) const
{
    return m_backend->find(m_service, key, allowUserInteraction);
}

std::optional<QString> KeychainService::read(const QString &key, bool allowUserInteraction) const
{
    const auto bytes = readData(key, allowUserInteraction);
    if (!bytes)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call. The conversion runs when the result is assigned to `text`, so hasError() has to be
    // asked after that.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void KeychainService::remove(const QString &key) const
{
    m_backend->erase(m_service, key);
}

} // namespace trovara
