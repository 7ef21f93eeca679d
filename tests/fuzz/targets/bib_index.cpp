// The bib index file as stored, read by both of its readers.
#include "fuzz_target.h"

#include "core/bib/bib_index_disk_store.h"
#include "core/bib/bib_index_json.h"

using namespace trovara;

TROVARA_FUZZ_TARGET(bib_index)
{
    const BIBIndexJson::Decoded decoded = BIBIndexJson::decode(input);
    // What was read, once written, reads back as itself.
    if (decoded.structuralError.isEmpty()) {
        const QByteArray written = BIBIndexJson::encode(decoded.records);
        if (BIBIndexJson::encode(BIBIndexJson::decode(written).records) != written)
            __builtin_trap();
    }
    BIBIndexDiskStore::decode(input);
}
