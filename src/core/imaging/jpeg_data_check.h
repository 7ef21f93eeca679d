#pragma once

#include <QString>

namespace trovara {

// Tells damaged JPEG data from the harmless oddities real cameras write. libjpeg reports both as
// warnings and decodes on: damaged data (a scan cut short, a bad Huffman code) then comes out as a
// flat grey band, while extraneous bytes before a marker or an unknown JFIF revision change nothing.
namespace JpegDataCheck {

enum class Verdict {
    clean,    // no warning at all
    harmless, // only warnings that leave every pixel as the camera wrote it
    damaged,  // pixels are missing or made up, or the file cannot be decoded
};

// Decodes every scan of the file at the smallest scale (the entropy-coded data in full, little
// else) and sorts what libjpeg warned about. Files that are not JPEG are `damaged`.
Verdict inspect(const QString &path);

// True when the file starts like a JPEG.
bool looksLikeJpeg(const QString &path);

} // namespace JpegDataCheck

} // namespace trovara
