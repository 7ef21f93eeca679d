// The upload records' journal, replayed line by line over the records at every start and fold.
// Whatever the lines hold, the records they leave, written whole as a fold writes them, read back
// as the same records: a fold never stores what the next start cannot read.
#include "fuzz_target.h"

#include "core/upload/upload_record_journal.h"
#include "core/upload/upload_record_map.h"
#include "core/upload/upload_records.h"

using namespace trovara;

TROVARA_FUZZ_TARGET(record_journal)
{
    AccountRecordMaps fingerprints;
    AccountRecordMaps originals;
    CanopyMetadataRecord metadata;
    UploadRecordJournal::forEachLine(
        input, [&](QByteArrayView line) { UploadRecords::applyLine(line, fingerprints, originals, metadata); });
    UploadRecordJournal::isCutLine(input);

    for (const AccountRecordMaps *maps : {&fingerprints, &originals}) {
        AccountRecordMaps read;
        if (!UploadRecords::readStringMaps(UploadRecords::encodeStringMaps(*maps), read) || toHash(read) != toHash(*maps))
            __builtin_trap();
    }
    CanopyMetadataRecord read;
    if (!UploadRecords::readCanopyMetadata(UploadRecords::encodeCanopyMetadata(metadata), read) ||
        read.toHash() != metadata.toHash())
        __builtin_trap();
}
