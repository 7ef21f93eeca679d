/*
 * Stores string records as length-prefixed key and value bytes appended to one arena, with an
 * open-addressed table whose slots hold arena offsets. Lookups, inserts and removals go through
 * one probe routine, and a rebuild rehashes the live slots and can also squeeze dead bytes out of
 * the arena. The metadata record sits on top: it stores each distinct Canopy once in a list and
 * keeps only a list number and a time as the map's value. Views handed out point into the arena,
 * so use them before the next insert.
 */
#include "core/upload/upload_record_map.h"

#include "core/common/json_util.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QTimeZone>

#include <cstring>
#include <limits>

namespace trovara {

namespace {

// Seven bits go into each byte, lowest first, with the high bit set while more follow: 300 becomes
// AC 02. Zero still writes one byte, hence the do loop.
void appendLength(QByteArray &out, qsizetype length)
{
    auto value = quint64(length);
    do {
        const auto byte = quint8(value & 0x7F);
        value >>= 7;
        out.append(char(value ? byte | 0x80 : byte));
    } while (value);
}

// Leaves `at` on the first byte after the length. There is no end check, so `at` must start on a
// length written by appendLength.
qsizetype readLength(const char *data, qsizetype &at)
{
    quint64 value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = quint8(data[at++]);
        value |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return qsizetype(value);
    }
}

// The seed is fixed because slots store no hash: insert, lookup and rebuild must each compute the
// same one for a key.
size_t hashOf(QByteArrayView key)
{
    return qHash(key, 0x9e3779b9U);
}

} // namespace

// ---- UploadRecordMap

UploadRecordMap::Entry UploadRecordMap::entryAt(quint32 offset) const
{
    const char *data = m_arena.constData();
    qsizetype at = offset;
    const qsizetype keyLength = readLength(data, at);
    const QByteArrayView key(data + at, keyLength);
    at += keyLength;
    const qsizetype valueLength = readLength(data, at);
    const QByteArrayView value(data + at, valueLength);
    return {key, value, at + valueLength};
}

qsizetype UploadRecordMap::slotOf(QByteArrayView key, size_t hash, bool forInsert) const
{
    if (m_slots.empty())
        return -1;
    // The mask stands in for a modulo, which works only while the slot count is a power of two;
    // rebuild keeps it so.
    const size_t mask = m_slots.size() - 1;
    qsizetype firstRemoved = -1;
    // Linear probing, wrapping at the end. It stops because insert's load limit leaves some slots
    // empty.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const quint32 slot = m_slots[i];
        if (slot == kEmpty)
            return forInsert && firstRemoved >= 0 ? firstRemoved : qsizetype(i);
        if (slot == kRemoved) {
            if (firstRemoved < 0)
                firstRemoved = qsizetype(i);
            // The key may lie beyond a removed slot, since it may have been placed while that slot
            // was taken.
            continue;
        }
        if (entryAt(slot - kFirstOffset).key == key)
            return qsizetype(i);
    }
}

std::optional<QByteArrayView> UploadRecordMap::find(QByteArrayView key) const
{
    const qsizetype at = slotOf(key, hashOf(key), false);
    if (at < 0 || m_slots[size_t(at)] < kFirstOffset)
        return std::nullopt;
    return entryAt(m_slots[size_t(at)] - kFirstOffset).value;
}

void UploadRecordMap::insert(QByteArrayView key, QByteArrayView value)
{
    // At most 70 % of the slots taken, removed ones counted. The table grows when the live entries
    // fill half of it; otherwise clearing out the removed ones makes the room.
    if (size_t(m_size + m_removedSlots + 1) * 10 > m_slots.size() * 7) {
        // With 16 slots and 11 taken, the next insert gives 120 > 112. If all 11 are live, 12 * 2
        // > 16 and the table doubles to 32; with 7 live and 4 removed, 8 * 2 is not above 16 and
        // it is rebuilt at the same size.
        size_t capacity = m_slots.size();
        if (capacity == 0 || size_t(m_size + 1) * 2 > capacity)
            capacity = std::max<size_t>(16, capacity * 2);
        rebuild(capacity, false);
    }
    const size_t hash = hashOf(key);
    // Not -1 here: an empty table has just been given its 16 slots above.
    const qsizetype at = slotOf(key, hash, false);
    quint32 &slot = m_slots[size_t(at)];
    if (slot >= kFirstOffset) {
        const Entry old = entryAt(slot - kFirstOffset);
        if (old.value == value)
            return;
        // The whole old entry, length bytes included, is now dead space in the arena.
        m_garbage += old.end - (slot - kFirstOffset);
    } else {
        // A key not there yet reuses the first removed slot on its way.
        const qsizetype reuse = slotOf(key, hash, true);
        if (m_slots[size_t(reuse)] == kRemoved)
            --m_removedSlots;
        ++m_size;
        // The arena's size before the appends is where the new entry starts, so this must come
        // first.
        m_slots[size_t(reuse)] = quint32(m_arena.size()) + kFirstOffset;
        appendLength(m_arena, key.size());
        m_arena.append(key.data(), key.size());
        appendLength(m_arena, value.size());
        m_arena.append(value.data(), value.size());
        return;
    }
    // A changed value is written as a new entry at the end, and the same slot is pointed at it, so
    // the counts stay as they are.
    slot = quint32(m_arena.size()) + kFirstOffset;
    appendLength(m_arena, key.size());
    m_arena.append(key.data(), key.size());
    appendLength(m_arena, value.size());
    m_arena.append(value.data(), value.size());
    // Compacting copies every live entry, so it waits until the dead bytes pass 64 KiB and also
    // make up more than half of the arena.
    if (m_garbage > 64 * 1024 && m_garbage * 2 > m_arena.size())
        rebuild(m_slots.size(), true);
}

bool UploadRecordMap::remove(QByteArrayView key)
{
    const qsizetype at = slotOf(key, hashOf(key), false);
    if (at < 0 || m_slots[size_t(at)] < kFirstOffset)
        return false;
    const quint32 offset = m_slots[size_t(at)] - kFirstOffset;
    m_garbage += entryAt(offset).end - offset;
    // Marking it empty instead would end the probe early for keys placed past this slot. The
    // entry's bytes stay in the arena until a compacting rebuild.
    m_slots[size_t(at)] = kRemoved;
    --m_size;
    ++m_removedSlots;
    return true;
}

void UploadRecordMap::rebuild(size_t capacity, bool compact)
{
    size_t size = 16;
    while (size < capacity)
        size *= 2;
    std::vector<quint32> old(size, kEmpty);
    // After the swap `old` holds the previous slots and m_slots the fresh, empty ones.
    old.swap(m_slots);
    QByteArray arena;
    if (compact)
        arena.reserve(m_arena.size() - m_garbage);
    const size_t mask = m_slots.size() - 1;
    for (const quint32 slot : old) {
        if (slot < kFirstOffset)
            continue;
        quint32 offset = slot - kFirstOffset;
        // The entry's views point into the old arena, which therefore has to stay in place until
        // the loop is done.
        const Entry entry = entryAt(offset);
        if (compact) {
            offset = quint32(arena.size());
            arena.append(m_arena.constData() + (slot - kFirstOffset), entry.end - (slot - kFirstOffset));
        }
        size_t i = hashOf(entry.key) & mask;
        // The live keys are already distinct, so the first empty slot will do without comparing
        // keys.
        while (m_slots[i] != kEmpty)
            i = (i + 1) & mask;
        m_slots[i] = offset + kFirstOffset;
    }
    if (compact) {
        m_arena = std::move(arena);
        m_garbage = 0;
    }
    m_removedSlots = 0;
}

qsizetype UploadRecordMap::memoryBytes() const
{
    return m_arena.capacity() + qsizetype(m_slots.capacity() * sizeof(quint32)) + qsizetype(sizeof(*this));
}

AccountStringMaps toHash(const AccountRecordMaps &maps)
{
    AccountStringMaps out;
    for (auto account = maps.cbegin(); account != maps.cend(); ++account) {
        // Taking the reference creates the account, so one without entries is kept too.
        QHash<QString, QString> &inner = out[account.key()];
        inner.reserve(account->size());
        account->forEach([&inner](QByteArrayView key, QByteArrayView value) {
            inner.insert(QString::fromUtf8(key), QString::fromUtf8(value));
        });
    }
    return out;
}

AccountRecordMaps fromHash(const AccountStringMaps &maps)
{
    AccountRecordMaps out;
    for (auto account = maps.cbegin(); account != maps.cend(); ++account) {
        UploadRecordMap &inner = out[account.key()];
        for (auto it = account->cbegin(); it != account->cend(); ++it)
            inner.insert(it.key().toUtf8(), it.value().toUtf8());
    }
    return out;
}

// ---- CanopyMetadataRecord

namespace {

constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();

// What tells two Canopies apart, without the time of the entry.
QByteArray canopyIdentity(const UploadedCanopyMetadata &record)
{
    // A leading 0 or 1 tells a missing text from an empty one, and the length keeps neighbours
    // apart: "ab", "c" and "a", "bc" give different bytes.
    QByteArray out;
    const auto add = [&out](const std::optional<QString> &text) {
        if (!text) {
            out.append('\0');
            return;
        }
        const QByteArray utf8 = text->toUtf8();
        out.append('\1');
        appendLength(out, utf8.size());
        out.append(utf8);
    };
    add(record.id);
    add(record.name);
    add(record.coverURL);
    add(record.alias);
    add(record.eventStartDate);
    return out;
}

} // namespace

QByteArray CanopyMetadataRecord::encoded(const UploadedCanopyMetadata &record)
{
    UploadedCanopyMetadata canopy = record;
    canopy.updatedAt.reset();
    const QByteArray identity = canopyIdentity(canopy);
    auto number = m_canopyNumbers.constFind(identity);
    if (number == m_canopyNumbers.cend()) {
        // The number is the list index the Canopy is about to get, so it is taken before the
        // append. Nothing is taken out of the list, which keeps numbers in stored values valid.
        number = m_canopyNumbers.insert(identity, quint32(m_canopies.size()));
        m_canopies.append(std::move(canopy));
    }
    QByteArray value;
    appendLength(value, *number);
    const qint64 time = record.updatedAt ? record.updatedAt->toMSecsSinceEpoch() : kNoTime;
    value.append(reinterpret_cast<const char *>(&time), sizeof time);
    return value;
}

std::pair<qsizetype, qint64> CanopyMetadataRecord::parts(QByteArrayView value)
{
    qsizetype at = 0;
    const qsizetype number = readLength(value.data(), at);
    qint64 time = kNoTime;
    // The time follows a length of varying size and may be unaligned, so it is copied out rather
    // than read through a pointer.
    std::memcpy(&time, value.data() + at, sizeof time);
    return {number, time};
}

UploadedCanopyMetadata CanopyMetadataRecord::decoded(QByteArrayView value) const
{
    const auto [number, time] = parts(value);
    UploadedCanopyMetadata record = m_canopies.at(number);
    // The time comes back in UTC, whatever zone it was inserted with, as only its milliseconds are
    // stored.
    if (time != kNoTime)
        record.updatedAt = QDateTime::fromMSecsSinceEpoch(time, QTimeZone::utc());
    return record;
}

std::optional<UploadedCanopyMetadata> CanopyMetadataRecord::find(const QString &account, const QString &key) const
{
    const auto inner = m_accounts.constFind(account);
    if (inner == m_accounts.cend())
        return std::nullopt;
    const auto value = inner->find(key.toUtf8());
    if (!value)
        return std::nullopt;
    return decoded(*value);
}

void CanopyMetadataRecord::insert(const QString &account, const QString &key, const UploadedCanopyMetadata &record)
{
    const QByteArray value = encoded(record);
    m_accounts[account].insert(key.toUtf8(), value);
}

bool CanopyMetadataRecord::remove(const QString &account, const QString &key)
{
    // Looked up with find, so that removing from an unknown account does not create it.
    const auto inner = m_accounts.find(account);
    return inner != m_accounts.end() && inner->remove(key.toUtf8());
}

AccountCanopyMetadata CanopyMetadataRecord::toHash() const
{
    AccountCanopyMetadata out;
    for (auto account = m_accounts.cbegin(); account != m_accounts.cend(); ++account) {
        QHash<QString, UploadedCanopyMetadata> &inner = out[account.key()];
        account->forEach([&](QByteArrayView key, QByteArrayView value) {
            inner.insert(QString::fromUtf8(key), decoded(value));
        });
    }
    return out;
}

CanopyMetadataRecord CanopyMetadataRecord::fromHash(const AccountCanopyMetadata &maps)
{
    CanopyMetadataRecord out;
    for (auto account = maps.cbegin(); account != maps.cend(); ++account) {
        // Without this an account with no entries would be lost, as insert would not run for it.
        out.ensureAccount(account.key());
        for (auto it = account->cbegin(); it != account->cend(); ++it)
            out.insert(account.key(), it.key(), it.value());
    }
    return out;
}

qsizetype CanopyMetadataRecord::memoryBytes() const
{
    qsizetype bytes = 0;
    for (const UploadRecordMap &inner : m_accounts)
        bytes += inner.memoryBytes();
    // An estimate: of the texts only id and name are counted, at two bytes per UTF-16 unit, and
    // the number table is left out.
    for (const UploadedCanopyMetadata &canopy : m_canopies)
        bytes += qsizetype(sizeof canopy) + canopy.id.size() * 2 + canopy.name.size() * 2;
    return bytes;
}

} // namespace trovara
