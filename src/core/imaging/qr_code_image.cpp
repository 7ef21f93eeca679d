/*
 * Encodes bytes with libqrencode, then paints the symbol's dark modules as black squares on a
 * white image.
 */
#include "core/imaging/qr_code_image.h"

#include <qrencode.h>

#include <memory>

namespace trovara::QRCodeImage {

namespace {

constexpr int quietZone = 4;

} // namespace

std::optional<QImage> make(const QByteArray &data, int scale)
{
    if (data.isEmpty() || scale < 1)
        return std::nullopt;
    // Version 0 lets the library pick the smallest symbol that holds the data. The deleter frees
    // the code on every return below.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char *>(data.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
        return std::nullopt;
    // The quiet zone counts on both sides: a 21-module symbol becomes 29 modules, or 290 pixels at
    // scale 10.
    const int modules = code->width + 2 * quietZone;
    QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of each byte tells a dark module.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            // Skips the quiet zone: at scale 10, module 0 starts at pixel 40.
            const int left = (x + quietZone) * scale;
            const int top = (y + quietZone) * scale;
            for (int row = top; row < top + scale; ++row) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(row));
                std::fill(line + left, line + left + scale, black);
            }
        }
    }
    return image;
}

} // namespace trovara::QRCodeImage
