#pragma once

#include "core/bib/bib_records.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace trovara {

// One reading of a recognised line, with a confidence from 0 to 1.
struct BIBRecognizedText
{
    QString string;
    float confidence = 0;
};

// One recognised line: its alternative readings, best first.
struct BIBTextObservation
{
    QList<BIBRecognizedText> topCandidates;
    // Where the line lies on the image it was read from; empty when unknown.
    QRectF bounds;
    // Height of the line's characters in pixels of that image; 0 when unknown.
    double textHeight = 0;
    // The most characters the ink found for the line may hold, a blob as wide as several counting as that
    // many; 0 when unknown.
    int mostCharacters = 0;
    // An end of the line may hide a character, so its readings were held doubtful: a closer look at the
    // same place (a corner crop, whose edge may be the photo's own) must not make them certain.
    bool mayBeCut = false;
    // The light changes across the line more than its cut could even out, so its readings were held
    // doubtful: a closer look at the same place sees the same light.
    bool unevenLight = false;
};

// What reading one photo gave.
struct BIBAnalysisOutcome
{
    QList<BIBNumberCandidate> candidates; // best first, at most 30
    std::optional<QString> message; // absent when a candidate was found
    bool sourceAvailable = true; // false when the file is missing or cannot be opened
};

// Reads race-bib numbers off one photo: the whole picture first, then, when nothing certain was
// found, four overlapping corner crops, and otherwise a crop around each small line left in doubt
// (see smallSearchedText); readings of the same number are merged. Stateless; every function may run
// on any thread, and `analyze` is slow (several recognition runs), so callers keep it off the GUI thread.
namespace BIBAnalyzerEngine {

inline constexpr int maxPixelSize = 8192;
inline constexpr int readingsPerLine = 3;
inline constexpr float cropFraction = 0.62f;
inline constexpr int candidateCap = 30;
// A line whose characters the line finder saw at most this many pixels high, on a photo it shrank for its
// search, and that reads a number in doubt is looked at again on a crop around it, searched at the photo's
// full size, when the whole photo gave a certain number and so no corner crops.
inline constexpr double smallSearchedText = 20;

inline const QString unavailableMessage = QStringLiteral(
    "File Original tidak tersedia atau format gambar tidak dapat dibaca.");
inline const QString undecodableMessage = QStringLiteral(
    "Foto tidak dapat dibaca oleh libvips. Coba pilih file JPG/HEIC yang dapat dibuka di penampil gambar.");
inline const QString nothingReadMessage = QStringLiteral(
    "Nomor BIB belum terbaca. Foto disimpan dalam daftar Perlu Dicek.");

// The lower-case file extensions taken as photos. Built once.
const QSet<QString> &supportedExtensions();
bool hasSupportedExtension(const QString &path);

// Recognises the lines of text on an upright image; empty on any failure.
using Recognizer = std::function<QList<BIBTextObservation>(const QImage &image)>;

BIBAnalysisOutcome analyze(const QString &filePath);
// The same with another recogniser, for tests and measurements.
BIBAnalysisOutcome analyze(const QString &filePath, const Recognizer &recognize);

// Folds the top readings of every line into the working dictionary, keyed by bib number.
void mergeObservations(const QList<BIBTextObservation> &observations, QHash<QString, BIBNumberCandidate> &into);

// The corner crops of an image of this size: top-left, top-right, bottom-left, bottom-right.
QList<QRect> cropRects(QSize size);

// Strict order of the returned candidates: certain first, then confidence, appearances, key.
bool comesBefore(const BIBNumberCandidate &a, const BIBNumberCandidate &b);

} // namespace BIBAnalyzerEngine
} // namespace trovara
