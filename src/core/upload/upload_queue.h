#pragma once

#include "core/lumora/upload_item.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVarLengthArray>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace trovara {

// The upload queue: its items in queue order, with the indexes the store and the screens look
// things up by (identifier, path, status counts, fingerprint holders, natural name order) and a
// feed of what changed, so a list can follow a queue of 100,000 items without comparing them all.
// New items only go to the end; every change of an item goes through `edit`, so the indexes stay
// true. An edit never changes an item's identifier, path or file name.
class UploadQueue
{
public:
    UploadQueue() = default;

    // An empty queue, for views without a store.
    static const UploadQueue &empty();

    const QList<UploadItem> &items() const { return m_items; }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const UploadItem &at(qsizetype index) const { return m_items.at(index); }
    // -1 when no item has the identifier.
    qsizetype indexOf(const QUuid &id) const { return m_indexByID.value(id, -1); }
    const UploadItem *find(const QUuid &id) const;
    bool containsPath(const QString &path) const { return m_paths.contains(path); }
    int count(UploadStatus status) const { return m_counts[size_t(status)]; }
    UploadStatus statusAt(qsizetype index) const { return m_statuses[size_t(index)]; }

    // Queue indexes in natural file-name order; names that compare equal keep queue order.
    const std::vector<int> &nameOrder() const
    {
        ensureNameOrder();
        return m_nameOrder;
    }
    // The place of the item at `index` in that order.
    int nameRank(qsizetype index) const
    {
        ensureNameOrder();
        return m_nameRank[size_t(index)];
    }

    // The first item in queue order that carries the fingerprint and is neither a duplicate nor
    // failed: a file that failed was not uploaded, so its copies are no duplicates of it.
    const UploadItem *fingerprintHolder(const QString &fingerprint) const;
    // The indexes of the items carrying the fingerprint, in queue order.
    QList<qsizetype> fingerprintCarriers(const QString &fingerprint) const;

    // Room for `count` more items, taken at once: growing a queue of 100,000 items step by step
    // would move every item at each step.
    void reserve(qsizetype count);
    // How many items the queue has room for: what those who follow it can make room for at once.
    qsizetype capacity() const { return m_items.capacity(); }
    // An empty list with room for `count` items, every page of which this thread has written: a
    // long list's fresh memory costs a fault per page where it is first written, and moving items
    // onto it is then most of what appending costs the GUI thread. Made on a pool, for `adoptRoom`.
    static QList<UploadItem> preparedRoom(qsizetype count);
    // Moves the items onto `room` when it holds at least the room reserved now; false, and the
    // room is dropped, when it does not.
    bool adoptRoom(QList<UploadItem> room);
    // Appends the items whose paths are neither in the queue nor earlier in `added`, in the given
    // order; their identifiers must be new. Returns how many went in.
    qsizetype append(QList<UploadItem> added);
    // Changes the item in place; false when no item has the identifier.
    template<typename Change>
    bool edit(const QUuid &id, Change &&change)
    {
        const qsizetype index = indexOf(id);
        if (index < 0)
            return false;
        editAt(index, std::forward<Change>(change));
        return true;
    }
    template<typename Change>
    void editAt(qsizetype index, Change &&change)
    {
        UploadItem &item = m_items[index];
        const UploadStatus status = item.status;
        const std::optional<QString> fingerprint = item.fingerprint;
        change(item);
        noteEdit(index, status, fingerprint);
    }
    // Keeps the items `keep` accepts, in order; returns how many went.
    qsizetype retain(const std::function<bool(const UploadItem &)> &keep);
    void assign(QList<UploadItem> items);

    // ---- what changed, for views that follow the queue
    struct Cursor
    {
        quint64 generation = 0;
        quint64 edits = 0;
        qsizetype size = 0;
        bool started = false;
    };
    struct Changes
    {
        // Items went or the feed was outgrown: read the whole queue again.
        bool reset = false;
        // Items from this index on are new.
        qsizetype appendedFrom = 0;
        // Indexes below `appendedFrom` that were edited, ascending, each once.
        std::vector<int> edited;
    };
    // What changed since `cursor`, which then moves to now.
    Changes changesSince(Cursor &cursor) const;

private:
    void noteEdit(qsizetype index, UploadStatus before, const std::optional<QString> &fingerprintBefore);
    void rebuildIndexes();
    // Merges the names appended since the order was last read.
    void ensureNameOrder() const;
    // Ranks of the names from place `from` in the order on.
    void rebuildNameRanks(size_t from = 0) const;
    void addFingerprint(const QString &fingerprint, const QUuid &id);
    void removeFingerprint(const QString &fingerprint, const QUuid &id);
    bool nameBefore(int a, int b) const;

    QList<UploadItem> m_items;
    QHash<QUuid, qsizetype> m_indexByID;
    QSet<QString> m_paths;
    std::array<int, 6> m_counts{};
    std::vector<UploadStatus> m_statuses;
    // Sort keys of the names, by queue index; the name order and its inverse, brought up to date
    // when read: items from `m_unorderedFrom` on are not in it yet.
    std::vector<QString> m_keys;
    mutable std::vector<int> m_nameOrder;
    mutable std::vector<int> m_nameRank;
    mutable qsizetype m_unorderedFrom = 0;
    mutable bool m_ranksStale = false;
    // Identifiers of the items carrying each fingerprint, any status; most carry one, held in
    // place rather than in a list of its own.
    QHash<QString, QVarLengthArray<QUuid, 1>> m_byFingerprint;

    // The feed: removals start a new generation; edits are a bounded journal of indexes.
    quint64 m_generation = 1;
    quint64 m_editsBase = 0;
    std::vector<int> m_edits;
};

} // namespace trovara
