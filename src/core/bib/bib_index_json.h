#pragma once

#include "core/bib/bib_records.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace trovara::BIBIndexJson {

// The index as compact JSON: records and candidates with sorted keys, absent optionals left out,
// ISO 8601 dates in whole seconds, slashes escaped. Written straight into bytes, since an index of
// 50,000 photos is rewritten after every burst of changes.
QByteArray encode(const QList<BIBAnalysisRecord> &records);

struct Decoded
{
    QList<BIBAnalysisRecord> records;
    int unreadableRecords = 0;
    int totalRecords = 0;
    // Set when the bytes are no JSON array at all; then no record is returned.
    QString structuralError;
};

// Reads the array straight into records, with the rules of BIBAnalysisRecord::fromJson: a record
// lacking a required key or holding a value of the wrong type is counted and left out.
Decoded decode(const QByteArray &bytes);

} // namespace trovara::BIBIndexJson
