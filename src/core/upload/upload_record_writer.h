#pragma once

#include "core/upload/upload_records.h"

#include <QList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace trovara {

// Writes the upload records on a thread of its own, in the order they were asked for. It keeps
// its own copy of the three per-account maps and is handed only the entries that changed, so the
// GUI thread never copies or encodes a map of 100,000 entries.
class UploadRecordWriter
{
public:
    UploadRecordWriter();
    // Waits for the writes still queued.
    ~UploadRecordWriter();

    UploadRecordWriter(const UploadRecordWriter &) = delete;
    UploadRecordWriter &operator=(const UploadRecordWriter &) = delete;

    // The maps as loaded; copied on the writer thread.
    void load(const AccountStringMaps &fingerprints, const AccountStringMaps &originals,
              const AccountCanopyMetadata &metadata);

    void setFingerprint(const QString &account, const QString &fingerprint, const QString &fileName);
    void setOriginal(const QString &account, const QString &remoteID, const QString &path);
    void setMetadata(const QString &account, const QString &key, const UploadedCanopyMetadata &record);
    void removeMetadata(const QString &account, const QString &key);

    // Writes the three maps with every change handed in so far. `failed` runs on the writer
    // thread when a write did not succeed.
    void writeMaps(std::function<void()> failed);
    // Writes only the Canopy metadata.
    void writeMetadata();
    void writeHistory(const QList<UploadHistoryEntry> &history);

    void waitForDone();

private:
    struct Mirror;
    template<typename Value>
    struct Change
    {
        QString account;
        QString key;
        std::optional<Value> value;
    };

    std::shared_ptr<Mirror> m_mirror;
    QList<Change<QString>> m_fingerprintChanges;
    QList<Change<QString>> m_originalChanges;
    QList<Change<UploadedCanopyMetadata>> m_metadataChanges;
    QThreadPool m_thread;
};

} // namespace trovara
