#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace trovara {

// QR codes as images: black modules on white with the standard four-module quiet zone, each
// module a square of whole pixels so that the code stays sharp at any enlargement.
namespace QRCodeImage {

// `data` encoded as bytes with error correction level M, `scale` pixels per module; none when the
// data does not fit in a QR code or the encoder fails.
std::optional<QImage> make(const QByteArray &data, int scale);

} // namespace QRCodeImage
} // namespace trovara
