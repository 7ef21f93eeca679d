// Photo files as the damage check reads them.
#include "fuzz_target.h"

#include "core/imaging/jpeg_data_check.h"

using namespace trovara;

TROVARA_FUZZ_TARGET(jpeg_data)
{
    const auto *data = reinterpret_cast<const unsigned char *>(input.constData());
    JpegDataCheck::isWhole(data, size_t(input.size()));
    JpegDataCheck::inspect(data, size_t(input.size()));
}
