#include "core/imaging/jpeg_data_check.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace trovara::JpegDataCheck {

namespace {

struct Errors
{
    jpeg_error_mgr manager{};
    std::jmp_buf fail;
    bool warned = false;
    bool damaged = false;
};

bool isHarmless(int code)
{
    switch (code) {
    case JWRN_EXTRANEOUS_DATA: // padding between segments or before the end marker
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
    if (!isHarmless(info->err->msg_code))
        errors->damaged = true;
}

void silent(j_common_ptr) {}

// Decoding runs between setjmp and the end of this function: no object with a destructor lives
// in it.
bool decodeAll(jpeg_decompress_struct &info, Errors &errors, const unsigned char *data, size_t size,
               std::vector<JSAMPLE> &row)
{
    if (setjmp(errors.fail))
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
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

} // namespace

bool looksLikeJpeg(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(3);
    return head.size() == 3 && uchar(head[0]) == 0xFF && uchar(head[1]) == 0xD8 && uchar(head[2]) == 0xFF;
}

Verdict inspect(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return Verdict::damaged;
    QByteArray copy;
    const uchar *data = file.map(0, file.size());
    if (!data) {
        copy = file.readAll();
        data = reinterpret_cast<const uchar *>(copy.constData());
    }

    jpeg_decompress_struct info{};
    Errors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = failed;
    errors.manager.emit_message = noted;
    errors.manager.output_message = silent;
    std::vector<JSAMPLE> row;
    const bool decoded = decodeAll(info, errors, data, size_t(file.size()), row);
    jpeg_destroy_decompress(&info);
    if (!decoded || errors.damaged)
        return Verdict::damaged;
    return errors.warned ? Verdict::harmless : Verdict::clean;
}

} // namespace trovara::JpegDataCheck
