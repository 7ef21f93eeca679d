/*
 * Tells a reshaped queue apart from one whose items merely changed, by comparing it with a
 * remembered copy of the fields the lists show. Each update() also stores the new state, so a
 * difference is reported once.
 */
#include "gui/upload/upload_items_mirror.h"

#include "core/upload/upload_store.h"

namespace trovara {

// The fallback list is static because a reference to it is returned and must outlive the call.
const QList<UploadItem> &itemsOf(const UploadStore *store)
{
    static const QList<UploadItem> empty;
    return store ? store->items() : empty;
}

UploadItemsMirror::Entry UploadItemsMirror::entry(const UploadItem &item)
{
    return {item.id, item.status, item.progress, item.errorMessage, item.uploadDuration,
            item.remoteURL && !item.remoteURL->isEmpty()};
}

UploadItemsMirror::Changes UploadItemsMirror::update(const QList<UploadItem> &items)
{
    Changes changes;
    const size_t count = size_t(items.size());
    bool sameItems = count == m_entries.size();
    // Ids are compared position by position, so [A, B] becoming [B, A] counts as structural
    // although the items are the same.
    for (size_t i = 0; sameItems && i < count; ++i)
        sameItems = items[qsizetype(i)].id == m_entries[i].id;
    if (!sameItems) {
        changes.structural = true;
        m_entries.clear();
        m_entries.reserve(count);
        for (const UploadItem &item : items)
            m_entries.push_back(entry(item));
        return changes;
    }
    for (size_t i = 0; i < count; ++i) {
        const UploadItem &item = items[qsizetype(i)];
        Entry &seen = m_entries[i];
        const bool hasRemote = item.remoteURL && !item.remoteURL->isEmpty();
        if (item.status == seen.status && item.progress == seen.progress && item.uploadDuration == seen.uploadDuration
            && hasRemote == seen.hasRemoteURL && item.errorMessage == seen.errorMessage)
            continue;
        // Must be tested before the entry is overwritten below, or the old status is lost.
        if (item.status != seen.status)
            changes.statusChanged = true;
        seen = entry(item);
        changes.changed.push_back(int(i));
    }
    return changes;
}

} // namespace trovara
