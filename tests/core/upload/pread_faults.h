#pragma once

#include <QString>

namespace trovara::test {

// While it lives, every pread of one file (and with `Reads::all` every read too) fails
// (`Fault::error`, with EIO) or finds the file ending where the read starts (`Fault::end`), as a
// failing card, a USB disk or a network mount can; reads of every other file go through. The file
// is told by its inode, so a descriptor opened before counts too.
class PreadFaults
{
public:
    enum class Fault { error, end };
    enum class Reads { pread, all };

    PreadFaults(const QString &path, Fault fault, Reads reads = Reads::pread);
    ~PreadFaults();
    PreadFaults(const PreadFaults &) = delete;
    PreadFaults &operator=(const PreadFaults &) = delete;

    // The reads that met the fault so far.
    static int faults();
};

} // namespace trovara::test
