#pragma once

#include "core/upload/upload_records.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace trovara {

// One account's entries of one record, keys and values as UTF-8 bytes in one buffer, found through
// a table of offsets. A season's 100,000 entries take little more than their own bytes, where a
// hash of strings takes four to five times as much. Not thread-safe; movable.
class UploadRecordMap
{
public:
    std::optional<QByteArrayView> find(QByteArrayView key) const;
    bool contains(QByteArrayView key) const { return find(key).has_value(); }
    void insert(QByteArrayView key, QByteArrayView value);
    bool remove(QByteArrayView key);
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    // Every entry, in no particular order.
    template<typename Visit>
    void forEach(Visit &&visit) const
    {
        for (const quint32 slot : m_slots) {
            if (slot >= kFirstOffset) {
                const Entry entry = entryAt(slot - kFirstOffset);
                visit(entry.key, entry.value);
            }
        }
    }

    // What the map holds in memory.
    qsizetype memoryBytes() const;

private:
    static constexpr quint32 kEmpty = 0;
    static constexpr quint32 kRemoved = 1;
    static constexpr quint32 kFirstOffset = 2;

    struct Entry
    {
        QByteArrayView key;
        QByteArrayView value;
        qsizetype end = 0;
    };
    Entry entryAt(quint32 offset) const;
    // The slot holding `key`, or the slot it would go to (-1 when the table is empty).
    qsizetype slotOf(QByteArrayView key, size_t hash, bool forInsert) const;
    void rebuild(size_t capacity, bool compact);

    QByteArray m_arena;
    std::vector<quint32> m_slots;
    qsizetype m_size = 0;
    qsizetype m_removedSlots = 0;
    // Bytes of the arena no slot points at any more.
    qsizetype m_garbage = 0;
};

using AccountRecordMaps = QHash<QString, UploadRecordMap>;

// The Canopy metadata record: per account, lookup key to what is known of a Canopy. The values
// repeat one Canopy many times, so each entry keeps only the Canopy's number in a shared table and
// its time.
class CanopyMetadataRecord
{
public:
    std::optional<UploadedCanopyMetadata> find(const QString &account, const QString &key) const;
    void insert(const QString &account, const QString &key, const UploadedCanopyMetadata &record);
    bool remove(const QString &account, const QString &key);
    void ensureAccount(const QString &account) { m_accounts[account]; }

    template<typename Visit>
    void forEach(const QString &account, Visit &&visit) const
    {
        const auto found = m_accounts.constFind(account);
        if (found == m_accounts.cend())
            return;
        found->forEach([this, &visit](QByteArrayView key, QByteArrayView value) { visit(key, decoded(value)); });
    }
    // The entries whose key starts with `prefix`; `visit(key, value)` gets the value as a call, so
    // that it is built only where wanted.
    template<typename Visit>
    void forEachWithPrefix(const QString &account, QByteArrayView prefix, Visit &&visit) const
    {
        const auto found = m_accounts.constFind(account);
        if (found == m_accounts.cend())
            return;
        found->forEach([&](QByteArrayView key, QByteArrayView value) {
            if (key.startsWith(prefix))
                visit(key, [this, value] { return decoded(value); });
        });
    }

    // The newest entry (by update time, the first met winning a tie) whose Canopy `matches`. Each
    // Canopy is asked once, however many entries name it.
    template<typename Matches>
    std::optional<UploadedCanopyMetadata> newest(const QString &account, Matches &&matches) const
    {
        const auto found = m_accounts.constFind(account);
        if (found == m_accounts.cend())
            return std::nullopt;
        std::vector<signed char> verdicts(size_t(m_canopies.size()), -1);
        std::optional<QByteArrayView> best;
        qint64 bestTime = 0;
        found->forEach([&](QByteArrayView, QByteArrayView value) {
            const auto [number, time] = parts(value);
            signed char &verdict = verdicts[size_t(number)];
            if (verdict < 0)
                verdict = matches(m_canopies.at(number)) ? 1 : 0;
            if (verdict && (!best || time > bestTime)) {
                best = value;
                bestTime = time;
            }
        });
        return best ? std::optional<UploadedCanopyMetadata>(decoded(*best)) : std::nullopt;
    }
    QStringList accounts() const { return m_accounts.keys(); }
    qsizetype size(const QString &account) const { return m_accounts.value(account).size(); }

    AccountCanopyMetadata toHash() const;
    static CanopyMetadataRecord fromHash(const AccountCanopyMetadata &maps);
    qsizetype memoryBytes() const;

private:
    QByteArray encoded(const UploadedCanopyMetadata &record);
    UploadedCanopyMetadata decoded(QByteArrayView value) const;
    // The Canopy's number and the entry's time (milliseconds since 1970, or the smallest number
    // when it has none).
    static std::pair<qsizetype, qint64> parts(QByteArrayView value);

    QHash<QString, UploadRecordMap> m_accounts;
    // Every Canopy met, without its time.
    QList<UploadedCanopyMetadata> m_canopies;
    QHash<QByteArray, quint32> m_canopyNumbers;
};

// The per-account string records (fingerprints, remote originals) as the rest of the program
// knows them.
AccountStringMaps toHash(const AccountRecordMaps &maps);
AccountRecordMaps fromHash(const AccountStringMaps &maps);

// The three per-account records, as loaded and kept.
struct UploadRecordMaps
{
    AccountRecordMaps fingerprints;
    AccountRecordMaps originals;
    CanopyMetadataRecord metadata;
};

} // namespace trovara
