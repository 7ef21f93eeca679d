#pragma once

#include "core/lumora/upload_item.h"

#include <QList>

#include <optional>
#include <vector>

namespace trovara {

class UploadStore;

// The store's queue, or an empty one when there is no store.
const QList<UploadItem> &itemsOf(const UploadStore *store);

// What the queue lists remember of each item, so that a change of the store's queue can be told
// apart as a new set of items or as changes to a few of them.
class UploadItemsMirror
{
public:
    struct Entry
    {
        QUuid id;
        UploadStatus status = UploadStatus::pending;
        double progress = 0;
        std::optional<QString> errorMessage;
        std::optional<double> uploadDuration;
        bool hasRemoteURL = false;
    };

    struct Changes
    {
        // Items were added, removed or reordered: everything must be laid out again.
        bool structural = false;
        // Indexes into the queue whose shown fields changed (only when not structural).
        std::vector<int> changed;
        // Whether any of them changed status.
        bool statusChanged = false;
    };

    // Compares the queue with what was seen last and remembers the new state.
    Changes update(const QList<UploadItem> &items);
    void clear() { m_entries.clear(); }
    const std::vector<Entry> &entries() const { return m_entries; }

private:
    static Entry entry(const UploadItem &item);

    std::vector<Entry> m_entries;
};

} // namespace trovara
