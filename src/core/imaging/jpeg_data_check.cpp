#include "core/imaging/jpeg_data_check.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace trovara::JpegDataCheck {

namespace {

// The file's bytes: mapped, or read when mapping is not possible.
class FileBytes
{
public:
    explicit FileBytes(const QString &path)
        : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly) || m_file.size() <= 0)
            return;
        m_size = size_t(m_file.size());
        m_data = m_file.map(0, m_file.size());
        if (!m_data) {
            m_copy = m_file.readAll();
            m_data = reinterpret_cast<const uchar *>(m_copy.constData());
            m_size = size_t(m_copy.size());
        }
    }

    const uchar *data() const { return m_data; }
    size_t size() const { return m_data ? m_size : 0; }

private:
    QFile m_file;
    QByteArray m_copy;
    const uchar *m_data = nullptr;
    size_t m_size = 0;
};

struct Errors
{
    jpeg_error_mgr manager{};
    std::jmp_buf fail;
    bool warned = false;
    bool damaged = false;
    // Bytes the decoder skipped between the last scan and the end marker.
    int paddingBeforeEnd = 0;
};

bool isHarmless(int code)
{
    switch (code) {
    case JWRN_ADOBE_XFORM:
    case JWRN_JFIF_MAJOR:
    case JWRN_BOGUS_ICC: // the profile is dropped, the pixels are whole
        return true;
    default:
        return false;
    }
}

[[noreturn]] void failed(j_common_ptr info)
{
    auto *errors = reinterpret_cast<Errors *>(info->err);
    errors->damaged = true;
    std::longjmp(errors->fail, 1);
}

void noted(j_common_ptr info, int level)
{
    if (level >= 0)
        return; // trace messages
    auto *errors = reinterpret_cast<Errors *>(info->err);
    errors->warned = true;
    if (info->err->msg_code == JWRN_EXTRANEOUS_DATA) {
        // Between header segments these bytes change nothing. After a scan began they are entropy-coded
        // data the decoder did not need: a scan damaged so that it decoded its blocks too early.
        // Only padding before the end marker is left to judge once the end is known.
        if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number == 0)
            return;
        if (info->err->msg_parm.i[1] == JPEG_EOI && errors->paddingBeforeEnd == 0)
            errors->paddingBeforeEnd = info->err->msg_parm.i[0];
        else
            errors->damaged = true;
        return;
    }
    if (!isHarmless(info->err->msg_code))
        errors->damaged = true;
}

// Skipped bytes before the end marker are harmless when they are a few zeros a writer padded with
// (to a word or block boundary). More is what a block that was lost at the end of the data leaves.
bool onlyZeroPaddingBeforeEnd(const Errors &errors, const uchar *data, const jpeg_decompress_struct &info)
{
    if (errors.paddingBeforeEnd == 0)
        return true;
    if (errors.paddingBeforeEnd > 16)
        return false;
    // The decoder stopped right after the end marker; fill bytes of 0xFF before it are not counted.
    const uchar *end = info.src->next_input_byte - 2;
    while (end > data && end[-1] == 0xFF)
        --end;
    if (end - data < errors.paddingBeforeEnd)
        return false;
    const uchar *start = end - errors.paddingBeforeEnd;
    return std::all_of(start, end, [](uchar c) { return c == 0; });
}

void silent(j_common_ptr) {}

// The coefficients of a 170-megapixel progressive photo with full-resolution colour.
constexpr long kMaxDecodeMemory = 1024L * 1024 * 1024;

// Every block needs a Huffman DC code of at least one bit: data shorter than that cannot hold the
// image, however large its header says it is (and decoding it would fill a giant picture with
// grey). Arithmetic coding can spend less than a bit on a block.
bool dataCanCoverImage(const jpeg_decompress_struct &info, size_t size)
{
    if (info.arith_code)
        return true;
    double blocks = 0;
    for (int i = 0; i < info.num_components; ++i)
        blocks += double(info.comp_info[i].width_in_blocks) * double(info.comp_info[i].height_in_blocks);
    return double(size) * 8 >= blocks;
}

// Decoding runs between setjmp and the end of this function: no object with a destructor lives
// in it.
bool decodeAll(jpeg_decompress_struct &info, Errors &errors, const unsigned char *data, size_t size,
               std::vector<JSAMPLE> &row)
{
    if (setjmp(errors.fail))
        return false;
    jpeg_create_decompress(&info);
    // A progressive file holds all its coefficients at once: a header claiming 30000 × 30000 would
    // take gigabytes before a single scan is read. Past this libjpeg fails the file.
    info.mem->max_memory_to_use = kMaxDecodeMemory;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !dataCanCoverImage(info, size))
        return false;
    // The smallest output: every coefficient is still read, few are transformed.
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    if (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_GRAYSCALE)
        info.out_color_space = JCS_GRAYSCALE;
    if (!jpeg_start_decompress(&info))
        return false;
    row.resize(size_t(info.output_width) * size_t(info.output_components));
    JSAMPROW rows[1] = {row.data()};
    while (info.output_scanline < info.output_height) {
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&info); // reads on to the end marker
    return true;
}

// ---- layout

// The code a table gives to a run of zero bits: its first symbol, at the shortest length.
struct ZeroCode
{
    int symbol = -1;
    int length = 0;
    // The table codes runs of empty blocks (EOB1 to EOB14): its writer joins such blocks into runs.
    bool joinsEmptyBlocks = false;
};

struct FrameComponent
{
    int id = 0;
    int blocksPerMcu = 1; // horizontal × vertical sampling
    int table = 0;        // quantisation table
};

// What the segments before a scan set up.
struct Tables
{
    bool huffman8Bit = false; // sequential or progressive Huffman coding of 8-bit samples
    bool progressive = false;
    std::vector<FrameComponent> components;
    std::array<ZeroCode, 4> dc, ac;
    std::array<int, 4> dcQuantiser{}; // first entry of each quantisation table
};

int be16(const uchar *p)
{
    return (int(p[0]) << 8) | p[1];
}

void readFrame(Tables &tables, uchar marker, const uchar *p, int length)
{
    tables.huffman8Bit = false;
    tables.components.clear();
    if ((marker != 0xC0 && marker != 0xC1 && marker != 0xC2) || length < 6 || p[0] != 8)
        return;
    const int count = p[5];
    if (count < 1 || count > 4 || length < 6 + 3 * count)
        return;
    for (int i = 0; i < count; ++i) {
        const uchar *c = p + 6 + 3 * i;
        tables.components.push_back({c[0], (c[1] >> 4) * (c[1] & 15), c[2] & 3});
    }
    tables.huffman8Bit = true;
    tables.progressive = marker == 0xC2;
}

void readHuffmanTables(Tables &tables, const uchar *p, int length)
{
    while (length >= 17) {
        const int kind = p[0] >> 4;
        const int id = p[0] & 15;
        int values = 0;
        int shortest = 0;
        for (int i = 1; i <= 16; ++i) {
            values += p[i];
            if (!shortest && p[i])
                shortest = i;
        }
        if (kind > 1 || id > 3 || length < 17 + values)
            return;
        ZeroCode code;
        if (values > 0)
            code = {p[17], shortest, false};
        for (int i = 0; i < values; ++i)
            code.joinsEmptyBlocks = code.joinsEmptyBlocks || ((p[17 + i] & 15) == 0 && (p[17 + i] >> 4) >= 1 && (p[17 + i] >> 4) <= 14);
        (kind == 0 ? tables.dc : tables.ac)[size_t(id)] = code;
        p += 17 + values;
        length -= 17 + values;
    }
}

void readQuantisers(Tables &tables, const uchar *p, int length)
{
    while (length >= 65) {
        const bool wide = p[0] >> 4;
        const int id = p[0] & 15;
        const int size = wide ? 129 : 65;
        if (id > 3 || length < size)
            return;
        tables.dcQuantiser[size_t(id)] = wide ? be16(p + 1) : p[1];
        p += size;
        length -= size;
    }
}

// What one block of a sequential scan, or of a progressive scan's first DC pass, decodes to from
// zero bits alone.
struct ZeroBlock
{
    long bits = 0;
    bool acNonZero = false; // coefficients no writer puts into every block of a run
    long dcStep = 0;        // change of the DC value from block to block, quantised
    bool known = true;
};

ZeroBlock zeroBlock(const Tables &tables, int dcTable, int acTable, int se, int al)
{
    ZeroBlock block;
    const ZeroCode dc = tables.dc[size_t(dcTable)];
    if (dc.symbol < 0 || dc.symbol > 11)
        return {0, false, 0, false};
    block.bits += dc.length + dc.symbol;
    block.dcStep = dc.symbol ? ((1L << dc.symbol) - 1) << al : 0;
    if (se == 0)
        return block;
    const ZeroCode ac = tables.ac[size_t(acTable)];
    if (ac.symbol < 0)
        return {0, false, 0, false};
    const int run = ac.symbol >> 4;
    const int size = ac.symbol & 15;
    for (int k = 1; k <= se;) {
        block.bits += ac.length + size;
        if (size != 0 || run == 15) {
            block.acNonZero = true;
            k += run + 1;
        } else {
            break; // end of block: the flat block a writer emits all the time
        }
    }
    return block;
}

// Bytes of zeros that hold `bits` bits after the code the run starts in (a code's width at most), a
// zero byte after 0xFF being stuffing rather than data.
long runHoldingBits(long bits)
{
    return (bits + 32) / 8 + 2;
}

// Bytes of zeros that hold `units` whole repeats of `bits` bits wherever the run starts: one more
// repeat finishes the one the run starts in.
long runHolding(long units, long bits)
{
    return runHoldingBits((units + 1) * bits);
}

// The bits of zeros that hold one whole block setting coefficients, wherever in the MCU they start:
// the rest of the block they start in, the blocks up to the next one that sets coefficients, and
// that block. 0 when no block of the MCU sets any.
long bitsHoldingACodedBlock(const std::vector<ZeroBlock> &mcu)
{
    long most = 0;
    const size_t n = mcu.size();
    for (size_t start = 0; start < n; ++start) {
        long bits = mcu[start].bits;
        for (size_t i = 1; i <= n; ++i) {
            const ZeroBlock &next = mcu[(start + i) % n];
            bits += next.bits;
            if (next.acNonZero) {
                most = std::max(most, bits);
                break;
            }
            if (i == n)
                return 0;
        }
    }
    return most;
}

// A band of a progressive scan: coefficients ss to se of one component's blocks. Zero bits decode
// to the same code again and again. A run of empty blocks is written as one code by every writer
// whose table has codes for such runs, so several in a row are no writer's output; a new
// coefficient in every block is no photo's.
long zeroRunLimitInBand(const ZeroCode &ac, int ss, int se, bool refining)
{
    if (ac.symbol < 0)
        return 0;
    const int run = ac.symbol >> 4;
    const int size = ac.symbol & 15;
    const long band = se - ss + 1;
    if (size == 0 && run < 15) {
        if (!ac.joinsEmptyBlocks)
            return 0;
        // Refining reads a correction bit for each coefficient already set in every block of the run.
        const long bits = ac.length + run + (refining ? (1L << run) * band : 0);
        return runHolding(4, bits);
    }
    return runHolding(2, band * (ac.length + size + (refining ? 1 : 0)));
}

// The shortest run of zero bytes that this scan's own tables cannot have written, or 0 when zeros
// are what it writes for flat areas (or the coding is one we do not judge). Inside such a run the
// decoder repeats the same blocks, so the run proves damage once it holds one whole block that sets
// coefficients (the same value at every step of one run length, up to the last coefficient or past
// it: no photo's block and no writer's) or whole MCUs of a DC value stepping past its whole range.
long zeroRunLimit(const Tables &tables, const uchar *header, int length)
{
    if (!tables.huffman8Bit || length < 1)
        return 0;
    const int count = header[0];
    if (count < 1 || count > 4 || length < 4 + 2 * count)
        return 0;
    const uchar *tail = header + 1 + 2 * count;
    int se = 63, al = 0;
    if (tables.progressive) {
        const int ss = tail[0];
        se = tail[1];
        const int ah = tail[2] >> 4;
        al = tail[2] & 15;
        if (ss > se || se > 63 || al > 13)
            return 0;
        if (se > 0)
            return count == 1 ? zeroRunLimitInBand(tables.ac[header[2] & 3], ss, se, ah > 0) : 0;
        if (ah > 0)
            return 0; // refining DC reads one raw bit per block: zeros are ordinary there
    }
    std::vector<ZeroBlock> mcu;
    long mcuBits = 0;
    long stepMcus = 0; // whole MCUs that take a DC value past its range
    for (int i = 0; i < count; ++i) {
        const uchar *c = header + 1 + 2 * i;
        const auto component = std::find_if(tables.components.begin(), tables.components.end(),
                                            [&](const FrameComponent &f) { return f.id == c[0]; });
        if (component == tables.components.end())
            return 0;
        const int blocks = count == 1 ? 1 : component->blocksPerMcu;
        const ZeroBlock block = zeroBlock(tables, c[1] >> 4 & 3, c[1] & 3, se, al);
        if (!block.known || blocks < 1 || blocks > 16)
            return 0;
        mcu.insert(mcu.end(), size_t(blocks), block);
        mcuBits += blocks * block.bits;
        const long q = tables.dcQuantiser[size_t(component->table)];
        if (block.dcStep > 0 && q > 0) {
            // A dequantised DC value of 8-bit samples lies within [-1024, 1016].
            const long steps = (2048 + q) / (block.dcStep * q) + 2;
            const long mcus = (steps + blocks - 1) / blocks;
            stepMcus = stepMcus ? std::min(stepMcus, mcus) : mcus;
        }
    }
    if (const long bits = bitsHoldingACodedBlock(mcu))
        return runHoldingBits(bits);
    if (stepMcus == 0 || mcuBits == 0)
        return 0;
    return runHolding(stepMcus, mcuBits);
}

// The first run of `limit` zero bytes in [p, end), or null. Looks at one byte in `limit` where there
// are no zeros.
const uchar *findZeroRun(const uchar *p, const uchar *end, long limit)
{
    while (end - p >= limit) {
        const uchar *last = p + limit - 1;
        if (*last != 0) {
            p = last + 1;
            continue;
        }
        const uchar *start = last;
        while (start > p && start[-1] == 0)
            --start;
        if (start == p)
            return p;
        p = start;
    }
    return nullptr;
}

// The end of the entropy-coded data starting at `p`: the first marker other than a restart.
const uchar *scanEnd(const uchar *p, const uchar *end)
{
    while (p < end - 1) {
        p = static_cast<const uchar *>(std::memchr(p, 0xFF, size_t(end - 1 - p)));
        if (!p)
            return end;
        const uchar next = p[1];
        if (next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7))
            return p;
        p += next == 0xFF ? 1 : 2;
    }
    return end;
}

// Zero runs this long in a scan are worth a decode even where its tables allow them: a lost block
// whose zeros parse as flat blocks shows only in how the blocks after it line up.
constexpr long kLongZeroRun = 64;

enum class ZeroRuns { none, allowed, impossible };

ZeroRuns zeroRuns(const uchar *data, size_t size)
{
    Tables tables;
    ZeroRuns found = ZeroRuns::none;
    const uchar *const end = data + size;
    const uchar *p = data + 2;
    while (end - p >= 4) {
        if (p[0] != 0xFF || p[1] == 0xFF) {
            ++p; // stray bytes or fill between segments, which decoders skip as well
            continue;
        }
        const uchar marker = p[1];
        if (marker == 0xD9)
            break;
        if ((marker >= 0xD0 && marker <= 0xD8) || marker == 0x01) {
            p += 2;
            continue;
        }
        const int length = be16(p + 2);
        if (length < 2 || end - p < 2 + length)
            break;
        const uchar *body = p + 4;
        p += 2 + length;
        if (marker == 0xC4) {
            readHuffmanTables(tables, body, length - 2);
        } else if (marker == 0xDB) {
            readQuantisers(tables, body, length - 2);
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC8 && marker != 0xCC) {
            readFrame(tables, marker, body, length - 2);
        } else if (marker == 0xDA) {
            const long limit = zeroRunLimit(tables, body, length - 2);
            const long search = limit > 0 ? std::min(limit, kLongZeroRun) : kLongZeroRun;
            // Runs are looked for before the scan's end: that spares the usual single-scan file a
            // pass over every byte.
            const uchar *scanStop = nullptr;
            for (const uchar *from = p;;) {
                const uchar *run = findZeroRun(from, end, search);
                if (!run) {
                    const bool onlyScan = !tables.progressive && size_t(body[0]) == tables.components.size();
                    if (onlyScan)
                        return found;
                    scanStop = scanEnd(from, end);
                    break;
                }
                scanStop = scanEnd(from, run);
                if (scanStop != run)
                    break; // the scan ended before it
                const uchar *runEnd = run;
                while (runEnd < end && *runEnd == 0)
                    ++runEnd;
                if (limit > 0 && runEnd - run >= limit)
                    return ZeroRuns::impossible;
                found = ZeroRuns::allowed;
                from = runEnd;
            }
            p = scanStop;
        }
    }
    return found;
}

// JPEG data ends with an end-of-image marker after its first scan. A file cut short (a copy or a
// camera download still being written) has none; libvips would not always say so and hands back a
// picture with a grey bottom.
bool endsAfterFirstScan(const uchar *data, size_t size)
{
    // Segments up to the first scan; thumbnails inside them carry end markers of their own.
    size_t pos = 2;
    bool scan = false;
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF) {
            ++pos; // stray bytes between segments, which decoders skip as well
            continue;
        }
        const uchar marker = data[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD9)
            return true;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        pos += 2 + size_t(be16(data + pos + 2));
        if (marker == 0xDA) {
            scan = true;
            break;
        }
    }
    if (!scan)
        return false;
    // In entropy-coded data 0xFF is always followed by 0x00 or a restart marker, so any 0xFF 0xD9
    // after the scan began is an end of image. Searched from the back, where it usually is.
    for (const uchar *p = data + size - 1; p > data + pos; --p) {
        if (*p == 0xD9 && p[-1] == 0xFF)
            return true;
    }
    return false;
}

} // namespace

bool looksLikeJpeg(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(3);
    return head.size() == 3 && uchar(head[0]) == 0xFF && uchar(head[1]) == 0xD8 && uchar(head[2]) == 0xFF;
}

Verdict inspect(const unsigned char *data, std::size_t size)
{
    if (!size)
        return Verdict::damaged;
    jpeg_decompress_struct info{};
    Errors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = failed;
    errors.manager.emit_message = noted;
    errors.manager.output_message = silent;
    std::vector<JSAMPLE> row;
    const bool decoded = decodeAll(info, errors, data, size, row);
    const bool padded = decoded && onlyZeroPaddingBeforeEnd(errors, data, info);
    jpeg_destroy_decompress(&info);
    if (!decoded || errors.damaged || !padded)
        return Verdict::damaged;
    return errors.warned ? Verdict::harmless : Verdict::clean;
}

Verdict inspect(const QString &path)
{
    const FileBytes bytes(path);
    return inspect(bytes.data(), bytes.size());
}

bool isWhole(const unsigned char *data, std::size_t size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return true;
    if (!endsAfterFirstScan(data, size))
        return false;
    switch (zeroRuns(data, size)) {
    case ZeroRuns::none:
        return true;
    case ZeroRuns::impossible:
        return false;
    case ZeroRuns::allowed:
        break;
    }
    // libvips never hears of blocks that end before their data does (it stops reading at the last
    // row), so it is asked here.
    return inspect(data, size) != Verdict::damaged;
}

bool isWhole(const QString &path)
{
    const FileBytes bytes(path);
    return bytes.size() ? isWhole(bytes.data(), bytes.size()) : false;
}

} // namespace trovara::JpegDataCheck
