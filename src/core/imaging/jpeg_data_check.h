#pragma once

#include <QString>

#include <cstddef>

namespace trovara {

// Tells damaged JPEG data from the harmless oddities real cameras write. libjpeg reports both as
// warnings and decodes on: damaged data (a scan cut short, a bad Huffman code) then comes out as a
// flat grey band, while extraneous bytes between header segments or an unknown JFIF revision
// change nothing.
namespace JpegDataCheck {

enum class Verdict {
    clean,    // no warning at all
    harmless, // only warnings that leave every pixel as the camera wrote it
    damaged,  // pixels are missing or made up, or the file cannot be decoded
};

// Decodes every scan of the file at the smallest scale (the entropy-coded data in full, little
// else) and sorts what libjpeg warned about. Files that are not JPEG are `damaged`.
Verdict inspect(const QString &path);
Verdict inspect(const unsigned char *data, std::size_t size);

// True when the file starts like a JPEG.
bool looksLikeJpeg(const QString &path);

// False for a JPEG cut short (no end marker after its first scan) and for one holding a block lost
// on a card and filled with zeros, which libvips decodes without a word when the zeros happen to
// parse as codes. Reads the layout without decoding: a run of zero bytes that the scan's own code
// tables cannot have written is damage; a long one they allow is decoded to see whether the blocks
// after it line up. True for files that are not JPEG.
bool isWhole(const QString &path);
bool isWhole(const unsigned char *data, std::size_t size);

} // namespace JpegDataCheck

} // namespace trovara
