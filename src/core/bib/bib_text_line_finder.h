#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QSize>

// Where text lies on a photo, found before anything is read: a page reader given a whole race
// photo sees no page and reads nothing, while the same reader given one line, upright and at a
// comfortable size, reads it well. Character-like blobs (darker or lighter than what surrounds
// them) are found at several scales and chained into lines; each line is then cut out upright,
// scaled and binarised for the reader.
namespace trovara::BIBTextLineFinder {

struct TextLine
{
    QPointF origin; // a point on the line's axis, in pixels of the searched image
    double angle = 0; // direction of the line in radians, clockwise as the image's y grows downwards
    // Extent around the origin: along the line (left, right) and across it (top, bottom).
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    double textHeight = 0; // height of the characters in pixels
    bool lightText = false; // light characters on a darker ground
    int characters = 0; // characters seen: blobs chained into the line, and those against a card's edge
    int mostCharacters = 0; // the same, with a blob as wide as several characters counted as that many
    // Where part of the line lies in shade, the characters its evened-out cut shows (0 elsewhere): a
    // shadow's band joins the characters it crosses into one blob, so the line may hold more than its blobs.
    int charactersInShade = 0;
    double contrast = 0; // between the characters and what surrounds them, 0 to 255
    // An end meets something that may hide a character: a hand, an arm, a fold or a shadow on the
    // card, or the photo's border. Whatever is read of the line may lack a character.
    bool mayBeCut = false;
    // Why `mayBeCut` is set, for the bench's line output: what was seen at the end that may be cut.
    QByteArray mayBeCutWhy;
    // The light changes across the line (a shadow's edge) more than its cut could even out: what is
    // read may have lost a stroke to the shade or gained one from it.
    bool unevenLight = false;
};

// Height of the characters in the images `normalized` makes: what the reader reads best.
inline constexpr int readingTextHeight = 28;
// Most lines kept per image, the clearest first: bounds the reading time of a busy photo.
inline constexpr int maximumLines = 24;

// The scale (at most 1) of the finest level `find` looks for characters on in an image of this size: a
// large photo is shrunk by a whole factor first, so that its smallest text there is only a few pixels high.
double searchScale(QSize size);

// The grey levels of a picture, as QImage::convertToFormat gives them. A colour picture without a colour space
// is converted here, in one pass: Qt's own conversion goes through 32-bit pixels and costs several times more.
QImage grayOf(const QImage &image);

// The lines of text on a greyscale image, clearest first. `colour`, the same picture in colour when
// there is one, tells what lies at a line's end from the card it is printed on by its colour as well.
QList<TextLine> find(const QImage &gray, const QImage &colour = {});

// One line cut out of the image it was found on: upright, its characters `readingTextHeight`
// pixels high, black on white, with a white margin; cut where each part of it is set against the
// grey ground around it, so that characters in a shadow come out with the rest. `colour`, as for
// `find`, keeps a hand or an arm from being evened out into the card. `thin` cuts each pixel halfway
// between the ink and the ground around it where these lie far apart, which keeps open the holes that
// blur closes in small bold characters, at the cost of faint strokes: a second look.
QImage normalized(const QImage &gray, const TextLine &line, const QImage &colour = {}, bool thin = false);

} // namespace trovara::BIBTextLineFinder
