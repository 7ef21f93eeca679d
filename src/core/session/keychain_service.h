#pragma once

#include "core/common/result.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace trovara {

// How long after boot an item may be read; stored with each item.
enum class KeychainAccessibility {
    afterFirstUnlock,
    afterFirstUnlockThisDeviceOnly,
};

// Where the items live. The program always uses the Secret Service; tests may bring their own.
class KeychainBackend
{
public:
    virtual ~KeychainBackend() = default;

    // Updates the item (service, key), else adds it. Returns 0, or the failing call's status.
    virtual int store(const QString &service, const QString &key, const QByteArray &bytes,
                      KeychainAccessibility accessibility) = 0;
    // Nothing for an absent, locked-and-skipped or unreadable item.
    virtual std::optional<QByteArray> find(const QString &service, const QString &key, bool allowUserInteraction) = 0;
    virtual void erase(const QString &service, const QString &key) = 0;
};

struct KeychainError
{
    int status = 0;

    QString description() const;
};

// Generic-password items under one service name, told apart by their key. No cache: every call
// goes to the store. Synchronous; the Secret Service backend may be used from any thread.
class KeychainService
{
public:
    static inline const QString defaultServiceName = QStringLiteral("com.qj.Trovara");

    // `backend` defaults to the freedesktop Secret Service.
    explicit KeychainService(QString service = defaultServiceName, std::shared_ptr<KeychainBackend> backend = {});

    const QString &service() const { return m_service; }

    Result<void, KeychainError> save(const QString &value, const QString &key) const;
    Result<void, KeychainError> saveData(const QByteArray &data, const QString &key) const;
    Result<void, KeychainError> saveDataThisDeviceOnly(const QByteArray &data, const QString &key) const;

    std::optional<QString> read(const QString &key, bool allowUserInteraction = true) const;
    std::optional<QByteArray> readData(const QString &key, bool allowUserInteraction = true) const;

    // Deleting an absent item is silent.
    void remove(const QString &key) const;

    // The shared Secret Service backend (libsecret).
    static std::shared_ptr<KeychainBackend> secretService();

private:
    Result<void, KeychainError> store(const QByteArray &bytes, const QString &key, KeychainAccessibility level) const;

    QString m_service;
    std::shared_ptr<KeychainBackend> m_backend;
};

} // namespace trovara
