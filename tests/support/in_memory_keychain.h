#pragma once

#include "core/session/keychain_service.h"

#include <QHash>
#include <QPair>
#include <QStringList>

#include <mutex>

namespace trovara::test {

// A keyring held in memory for tests: same contract as the Secret Service backend (any thread),
// plus a switch that makes every save fail as a missing Secret Service would. A test reads the
// fields directly only while no write is under way.
class InMemoryKeychain final : public KeychainBackend
{
public:
    struct Item
    {
        QByteArray bytes;
        KeychainAccessibility accessibility = KeychainAccessibility::afterFirstUnlock;
    };

    int store(const QString &service, const QString &key, const QByteArray &bytes,
              KeychainAccessibility accessibility) override
    {
        std::lock_guard lock(mutex);
        ++saves;
        if (failSavesWith != 0)
            return failSavesWith;
        items[{service, key}] = Item{bytes, accessibility};
        return 0;
    }
    std::optional<QByteArray> find(const QString &service, const QString &key, bool allowUserInteraction) override
    {
        std::lock_guard lock(mutex);
        if (!allowUserInteraction && needsInteraction.contains(key))
            return std::nullopt;
        const auto it = items.constFind({service, key});
        if (it == items.constEnd())
            return std::nullopt;
        return it->bytes;
    }
    void erase(const QString &service, const QString &key) override
    {
        std::lock_guard lock(mutex);
        items.remove({service, key});
    }

    QStringList keys(const QString &service) const
    {
        std::lock_guard lock(mutex);
        QStringList out;
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            if (it.key().first == service)
                out.append(it.key().second);
        }
        out.sort();
        return out;
    }

    QHash<QPair<QString, QString>, Item> items;
    // Keys that read as nothing when no prompt may be shown.
    QStringList needsInteraction;
    int failSavesWith = 0;
    int saves = 0;
    mutable std::mutex mutex;
};

} // namespace trovara::test
