#include "core/upload/upload_record_writer.h"

#include "core/session/trovara_large_data_store.h"

namespace trovara {

struct UploadRecordWriter::Mirror
{
    AccountStringMaps fingerprints;
    AccountStringMaps originals;
    AccountCanopyMetadata metadata;
};

namespace {

template<typename Value, typename ChangeList>
void apply(QHash<QString, QHash<QString, Value>> &maps, const ChangeList &changes)
{
    for (const auto &change : changes) {
        if (change.value)
            maps[change.account].insert(change.key, *change.value);
        else if (const auto inner = maps.find(change.account); inner != maps.end())
            inner->remove(change.key);
    }
}

// A copy that shares nothing with the original, so the GUI thread's next edit does not copy.
template<typename Value>
QHash<QString, QHash<QString, Value>> unshared(QHash<QString, QHash<QString, Value>> maps)
{
    maps.detach();
    for (auto &inner : maps)
        inner.detach();
    return maps;
}

} // namespace

UploadRecordWriter::UploadRecordWriter()
    : m_mirror(std::make_shared<Mirror>())
{
    m_thread.setMaxThreadCount(1);
}

UploadRecordWriter::~UploadRecordWriter()
{
    m_thread.waitForDone();
}

void UploadRecordWriter::load(const AccountStringMaps &fingerprints, const AccountStringMaps &originals,
                              const AccountCanopyMetadata &metadata)
{
    m_thread.start([mirror = m_mirror, fingerprints, originals, metadata] {
        mirror->fingerprints = unshared(fingerprints);
        mirror->originals = unshared(originals);
        mirror->metadata = unshared(metadata);
    });
}

void UploadRecordWriter::setFingerprint(const QString &account, const QString &fingerprint, const QString &fileName)
{
    m_fingerprintChanges.append({account, fingerprint, fileName});
}

void UploadRecordWriter::setOriginal(const QString &account, const QString &remoteID, const QString &path)
{
    m_originalChanges.append({account, remoteID, path});
}

void UploadRecordWriter::setMetadata(const QString &account, const QString &key, const UploadedCanopyMetadata &record)
{
    m_metadataChanges.append({account, key, record});
}

void UploadRecordWriter::removeMetadata(const QString &account, const QString &key)
{
    m_metadataChanges.append({account, key, std::nullopt});
}

void UploadRecordWriter::writeMaps(std::function<void()> failed)
{
    m_thread.start([mirror = m_mirror, fingerprints = std::exchange(m_fingerprintChanges, {}),
                    originals = std::exchange(m_originalChanges, {}), metadata = std::exchange(m_metadataChanges, {}),
                    failed = std::move(failed)] {
        apply(mirror->fingerprints, fingerprints);
        apply(mirror->originals, originals);
        apply(mirror->metadata, metadata);
        bool written = TrovaraLargeDataStore::set(UploadRecords::encodeStringMaps(mirror->fingerprints),
                                                  UploadRecords::fingerprintDefaultsKey);
        written &= TrovaraLargeDataStore::set(UploadRecords::encodeStringMaps(mirror->originals),
                                              UploadRecords::remoteOriginalMapKey);
        written &= TrovaraLargeDataStore::set(UploadRecords::encodeCanopyMetadata(mirror->metadata),
                                              UploadRecords::uploadedCanopyMetadataKey);
        if (!written && failed)
            failed();
    });
}

void UploadRecordWriter::writeMetadata()
{
    m_thread.start([mirror = m_mirror, metadata = std::exchange(m_metadataChanges, {})] {
        apply(mirror->metadata, metadata);
        TrovaraLargeDataStore::set(UploadRecords::encodeCanopyMetadata(mirror->metadata),
                                   UploadRecords::uploadedCanopyMetadataKey);
    });
}

void UploadRecordWriter::writeHistory(const QList<UploadHistoryEntry> &history)
{
    m_thread.start([history] {
        TrovaraLargeDataStore::set(UploadRecords::encodeHistory(history), UploadRecords::uploadHistoryDefaultsKey);
    });
}

void UploadRecordWriter::waitForDone()
{
    m_thread.waitForDone();
}

} // namespace trovara
