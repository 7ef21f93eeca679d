#pragma once

#include "core/bib/bib_analyzer_engine.h"

#include <QImage>
#include <QList>
#include <QRect>

namespace trovara::BIBTextRecognizer {

// Lines lower than this fraction of the image height are ignored.
inline constexpr double minimumTextHeight = 0.004;
// A character's second choice below this score does not make an alternative reading.
inline constexpr float minimumAlternativeScore = 0.10f;
// Most a reading is worth when its line may not hold the whole number as it was seen: fewer
// characters than the line showed (one may be lost), several from a line of one blob (a coarser
// cut, such as a whole card taken for one character), an end of the line that something may hide,
// or light that changes across the line more than its cut could even out. A number short by a
// digit, or with a stranger's, is another runner's, so it must not pass for certain.
inline constexpr float doubtfulReadingCeiling = 0.5f;

// The lines of text on an upright photo, each with up to three readings built from the reader's
// per-character choices (the best reading, then single-character swaps in order of what they
// cost). Lines are found first and read one by one (BIBTextLineFinder), by Tesseract with the
// English model, dictionaries off; a colour image is read in grey, its colours help to tell what
// lies at a line's end. Thread-safe: each call borrows an engine from a small pool.
// Empty when the image is empty or Tesseract is missing.
QList<BIBTextObservation> recognize(const QImage &image);

// One character position of a line: its choices with scores from 0 to 1, best first.
struct CharacterChoices
{
    QList<BIBRecognizedText> choices;
    bool isSpace = false;
    bool inkRulesOutPick = false; // the holes of its ink cannot be those of the reader's pick
    QRect box; // where the reader saw it on the line's cut
    QRect ink; // the piece of ink it was matched with on the cut, where each character was; empty otherwise
};

// The readings of one line from its characters' choices; the best is first. `charactersSeen` is how
// many characters the line showed before it was read, `mostCharacters` how many its blobs hold (0 when
// unknown), `charactersInShade` how many its evened-out cut shows where a shadow's band may have joined
// some: a reading with fewer letters and digits than seen or than the blobs hold (a hyphen counting
// with its letter), more than they can hold, or several where the line was one blob, is kept, but below
// `doubtfulReadingCeiling`.
QList<BIBRecognizedText> readings(const QList<CharacterChoices> &line, int count, int charactersSeen = 0,
                                  int mostCharacters = 0, int charactersInShade = 0);

// False when the English model cannot be loaded.
bool isAvailable();

} // namespace trovara::BIBTextRecognizer
