#include "core/bib/bib_analyzer_engine.h"

#include "core/bib/bib_code.h"
#include "core/bib/bib_text_line_finder.h"
#include "core/bib/bib_text_recognizer.h"
#include "core/imaging/trovara_image_io.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace trovara::BIBAnalyzerEngine {

namespace {

BIBAnalysisOutcome failure(const QString &message, bool sourceAvailable)
{
    BIBAnalysisOutcome outcome;
    outcome.message = message;
    outcome.sourceAvailable = sourceAvailable;
    return outcome;
}

bool anyHighConfidence(const QHash<QString, BIBNumberCandidate> &candidates)
{
    return std::any_of(candidates.cbegin(), candidates.cend(),
                       [](const BIBNumberCandidate &c) { return c.isHighConfidence(); });
}

// A file the program may read at all; the decoders judge the content.
bool opensAsSource(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

// The lines of the whole photo whose readings were held doubtful for what was seen at them: an end that
// may be cut, or light the cut could not even out.
QList<BIBTextObservation> heldForWhatIsSeen(const QList<BIBTextObservation> &observations)
{
    QList<BIBTextObservation> held;
    std::copy_if(observations.cbegin(), observations.cend(), std::back_inserter(held),
                 [](const BIBTextObservation &o) { return o.mayBeCut || o.unevenLight; });
    return held;
}

// The letters and digits of a line's best reading, upper case.
QString charactersRead(const BIBTextObservation &observation)
{
    if (observation.topCandidates.isEmpty())
        return {};
    return BIBCode::searchKey(observation.topCandidates.first().string);
}

// Whether a crop's line, at `place` on the photo, carries a line the whole photo held as cut on past one of
// its ends: it reads all the held line read and more, the more lying past that end, while its other end
// stays where the held line's does. The whole photo's line then stopped short of a character of the
// number, and was rightly held for it; the crop sees that character on the line, and judges the ends of
// the whole line on its own.
bool carriesOnPast(const BIBTextObservation &observation, const QRectF &place, const BIBTextObservation &held)
{
    if (observation.mayBeCut || observation.unevenLight)
        return false;
    const QString mine = charactersRead(observation);
    const QString theirs = charactersRead(held);
    if (theirs.isEmpty() || mine.size() <= theirs.size())
        return false;
    const double height = std::min(place.height(), held.bounds.height());
    const double near = 0.25 * height;
    auto beyond = [&](double a, double b) { return a > b + near; };
    auto same = [&](double a, double b) { return std::abs(a - b) <= near; };
    return (same(place.left(), held.bounds.left()) && beyond(place.right(), held.bounds.right()) &&
            mine.startsWith(theirs)) ||
        (same(place.right(), held.bounds.right()) && beyond(held.bounds.left(), place.left()) && mine.endsWith(theirs));
}

// Whether two lines lie over one place of the photo: they share at least half the smaller one's area, and
// their heights differ by less than half again.
bool onePlace(const QRectF &a, const QRectF &b)
{
    const QRectF common = a.intersected(b);
    const double smaller = std::min(a.width() * a.height(), b.width() * b.height());
    return !common.isEmpty() && common.width() * common.height() >= 0.5 * smaller &&
        std::max(a.height(), b.height()) <= 1.5 * std::min(a.height(), b.height());
}

// A crop's line that reads a number the whole photo held so, or lies where it held a line as cut, stays
// as doubtful as it was: the crop sees the same pixels, and its edge may be the photo's own. A line held
// for its light is a number's only where it read that number: on the same place a line of the other
// polarity, such as a light number's dark outline, may be held for light that its own number does not see.
// A crop's line that carries the held line on past an end, seeing the character the whole photo's line
// stopped short of, is judged by its own ends.
void holdWhereHeld(BIBTextObservation &observation, QPointF cropOrigin, const QList<BIBTextObservation> &held)
{
    const QRectF place = observation.bounds.translated(cropOrigin);
    auto keysOf = [](const BIBTextObservation &o) {
        QSet<QString> keys;
        for (const BIBRecognizedText &reading : o.topCandidates) {
            for (const BIBCodeReading &code : BIBCode::ocrCandidates(reading.string))
                keys.insert(code.bibNumber);
        }
        return keys;
    };
    const QSet<QString> keys = keysOf(observation);
    for (const BIBTextObservation &other : held) {
        if ((other.mayBeCut && onePlace(place, other.bounds) && !carriesOnPast(observation, place, other)) ||
            keys.intersects(keysOf(other))) {
            for (BIBRecognizedText &reading : observation.topCandidates)
                reading.confidence = std::min(reading.confidence, BIBTextRecognizer::doubtfulReadingCeiling);
            observation.mayBeCut = observation.mayBeCut || other.mayBeCut;
            observation.unevenLight = observation.unevenLight || other.unevenLight;
            return;
        }
    }
}

// The numbers a line's best reading gives certain on its own, with the confidence it gives them.
QHash<QString, float> certainNumbers(const BIBTextObservation &observation)
{
    QHash<QString, float> certain;
    if (observation.topCandidates.isEmpty())
        return certain;
    QHash<QString, BIBNumberCandidate> numbers;
    BIBTextObservation best = observation;
    best.topCandidates = {observation.topCandidates.first()};
    mergeObservations({best}, numbers);
    for (const BIBNumberCandidate &number : std::as_const(numbers)) {
        if (number.isHighConfidence())
            certain.insert(number.bibNumber, number.confidence);
    }
    return certain;
}

// Two lines the whole photo's search found over one place of a card, such as the print seen once whole and
// once through a shadow's edge across it, that each read a certain number and share none, read that place
// two ways: one of them took a mark for a stroke or lost a character. Neither is trusted for what the other
// contradicts unless it was read clearly more surely; the one read less surely is held doubtful, and both
// are when neither stands out by `clearlySurer`. A crop's lines are its own closer look at a place and are
// judged by what the whole photo held there.
void holdWhereLinesDisagree(QList<BIBTextObservation> &observations)
{
    constexpr float clearlySurer = 0.05f;
    std::vector<QHash<QString, float>> certain;
    certain.reserve(size_t(observations.size()));
    for (const BIBTextObservation &observation : std::as_const(observations))
        certain.push_back(certainNumbers(observation));
    std::vector<bool> hold(size_t(observations.size()), false);
    for (qsizetype i = 0; i < observations.size(); ++i) {
        for (qsizetype j = i + 1; j < observations.size(); ++j) {
            const auto &a = certain[size_t(i)];
            const auto &b = certain[size_t(j)];
            if (a.isEmpty() || b.isEmpty() || observations[i].bounds.isEmpty() || observations[j].bounds.isEmpty() ||
                !onePlace(observations[i].bounds, observations[j].bounds))
                continue;
            bool shared = false;
            for (auto it = a.cbegin(); it != a.cend() && !shared; ++it)
                shared = b.contains(it.key());
            if (shared)
                continue;
            const float surestA = *std::max_element(a.cbegin(), a.cend());
            const float surestB = *std::max_element(b.cbegin(), b.cend());
            if (surestA < surestB + clearlySurer)
                hold[size_t(i)] = true;
            if (surestB < surestA + clearlySurer)
                hold[size_t(j)] = true;
        }
    }
    for (qsizetype i = 0; i < observations.size(); ++i) {
        if (!hold[size_t(i)])
            continue;
        for (BIBRecognizedText &reading : observations[i].topCandidates)
            reading.confidence = std::min(reading.confidence, BIBTextRecognizer::doubtfulReadingCeiling);
    }
}

// The numbers of a line `text` (upper case) that a hyphen joins to characters no number of the line takes
// in: a number's letters stand a hyphen apart from its digits and are taken with them, and two numbers
// a hyphen apart, as in a date, are each read whole; but a character left over past a hyphen is more of
// the same print, such as the second of two touching 4s of "52044" read as "5204-4".
QSet<QString> joinedToLeftovers(const QString &text, const QList<BIBCodeReading> &codes)
{
    std::vector<std::pair<qsizetype, qsizetype>> places; // of each number's text, its first and past its last
    std::vector<bool> taken(size_t(text.size()), false);
    qsizetype from = 0;
    for (const BIBCodeReading &code : codes) {
        if (code.confidenceMultiplier != 1.0f)
            continue; // a look-alike stands for the reading before it
        const qsizetype at = text.indexOf(code.recognizedText, from);
        places.emplace_back(at, at < 0 ? at : at + code.recognizedText.size());
        if (at < 0)
            continue;
        std::fill(taken.begin() + at, taken.begin() + places.back().second, true);
        from = places.back().second;
    }
    auto leftOver = [&](qsizetype i) {
        return i >= 0 && i < text.size() && text.at(i).isLetterOrNumber() && !taken[size_t(i)];
    };
    QSet<QString> joined;
    qsizetype p = 0;
    for (const BIBCodeReading &code : codes) {
        if (code.confidenceMultiplier == 1.0f)
            ++p;
        const auto [at, after] = places[size_t(p - 1)];
        if (at >= 0 &&
            ((at >= 2 && text.at(at - 1) == u'-' && leftOver(at - 2)) ||
             (after + 1 < text.size() && text.at(after) == u'-' && leftOver(after + 1))))
            joined.insert(code.bibNumber);
    }
    return joined;
}

// Whether the readings of a line give a number, but none a certain one.
bool readsADoubtfulNumber(const BIBTextObservation &observation)
{
    QHash<QString, BIBNumberCandidate> numbers;
    mergeObservations({observation}, numbers);
    return !numbers.isEmpty() && !anyHighConfidence(numbers);
}

// A place of a photo to look at closer, and the whole photo's lines there that it is looked at for.
struct CloserLook
{
    QRect rect;
    QList<BIBTextObservation> lines;
};

// Where to look closer at a photo that already gave a certain number: around each line that reads a number
// in doubt and whose characters the line finder saw at most `smallSearchedText` pixels high, on the photo
// shrunk for its search. A small second bib is blurred there into blobs that run together or break up; on
// a crop of its own it is searched at the photo's full size. Each place reaches three text heights around
// the line, so that the card the line is printed on lies inside it; places that overlap are one.
QList<CloserLook> closerLooks(const QList<BIBTextObservation> &whole, QSize size)
{
    const double scale = BIBTextLineFinder::searchScale(size);
    QList<CloserLook> looks;
    if (scale >= 1)
        return looks;
    for (const BIBTextObservation &observation : whole) {
        const double height = observation.textHeight;
        if (observation.bounds.isEmpty() || height <= 0 || height * scale > smallSearchedText ||
            !readsADoubtfulNumber(observation))
            continue;
        const double around = 3 * height;
        CloserLook look{observation.bounds.adjusted(-around, -around, around, around).toAlignedRect() & QRect(QPoint(), size),
                        {observation}};
        for (qsizetype i = 0; i < looks.size();) {
            if (looks[i].rect.intersects(look.rect)) {
                look.rect |= looks[i].rect;
                look.lines += looks[i].lines;
                looks.removeAt(i);
                i = 0;
            } else {
                ++i;
            }
        }
        looks.append(look);
    }
    return looks;
}

// What a closer look's crop reads that counts: only its lines over a line looked at, as the rest was seen
// well enough on the whole photo and may be cut by the crop's edge. A reading with more letters and digits
// than the whole photo's ink there may hold is no closer view of that ink but more of it, such as the edge
// of a pole or a hand over an outer digit, a remnant of that digit beside it, or a character lost in a
// shadow: it stays doubtful. Where the whole photo held the line as cut at an end, the crop's line is held
// or freed as any crop's is (holdWhereHeld), reading on past that end being what frees it.
void keepWhatACloserLookSees(QList<BIBTextObservation> &observations, const CloserLook &look,
                             const QList<BIBTextObservation> &held)
{
    for (qsizetype i = 0; i < observations.size();) {
        BIBTextObservation &observation = observations[i];
        const QRectF place = observation.bounds.translated(look.rect.topLeft());
        int most = -1; // characters the lines under it may hold; none known when any may hold as many as read
        bool heldAsCut = false;
        for (const BIBTextObservation &line : look.lines) {
            if (!line.bounds.intersects(place))
                continue;
            heldAsCut = heldAsCut || line.mayBeCut;
            most = std::max(most, line.mostCharacters > 0 ? line.mostCharacters : std::numeric_limits<int>::max());
        }
        if (most < 0) {
            observations.removeAt(i);
            continue;
        }
        if (!heldAsCut) {
            for (BIBRecognizedText &reading : observation.topCandidates) {
                if (BIBCode::searchKey(reading.string).size() > most)
                    reading.confidence = std::min(reading.confidence, BIBTextRecognizer::doubtfulReadingCeiling);
            }
        }
        holdWhereHeld(observation, QPointF(look.rect.topLeft()), held);
        ++i;
    }
}

} // namespace

const QSet<QString> &supportedExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                          QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("tif"),
                                          QStringLiteral("tiff"), QStringLiteral("bmp"),  QStringLiteral("webp"),
                                          QStringLiteral("cr2"),  QStringLiteral("cr3"),  QStringLiteral("nef"),
                                          QStringLiteral("arw"),  QStringLiteral("dng"),  QStringLiteral("raf"),
                                          QStringLiteral("orf"),  QStringLiteral("rw2")};
    return extensions;
}

bool hasSupportedExtension(const QString &path)
{
    return supportedExtensions().contains(QFileInfo(path).suffix().toLower());
}

void mergeObservations(const QList<BIBTextObservation> &observations, QHash<QString, BIBNumberCandidate> &into)
{
    for (const BIBTextObservation &observation : observations) {
        const qsizetype readings = std::min<qsizetype>(observation.topCandidates.size(), readingsPerLine);
        for (qsizetype r = 0; r < readings; ++r) {
            const BIBRecognizedText &reading = observation.topCandidates.at(r);
            const QList<BIBCodeReading> codes = BIBCode::ocrCandidates(reading.string);
            const QSet<QString> partial = joinedToLeftovers(reading.string.toUpper(), codes);
            for (const BIBCodeReading &code : codes) {
                float confidence = reading.confidence * code.confidenceMultiplier;
                if (partial.contains(code.bibNumber))
                    confidence = std::min(confidence, BIBTextRecognizer::doubtfulReadingCeiling);
                auto existing = into.find(code.bibNumber);
                if (existing == into.end()) {
                    into.insert(code.bibNumber, {code.bibNumber, code.recognizedText, confidence, 1});
                    continue;
                }
                existing->appearances += 1;
                if (confidence > existing->confidence) {
                    existing->confidence = confidence;
                    existing->recognizedText = code.recognizedText;
                }
            }
        }
    }
}

QList<QRect> cropRects(QSize size)
{
    const int width = size.width();
    const int height = size.height();
    const int w = std::max(1, int(double(width) * double(cropFraction)));
    const int h = std::max(1, int(double(height) * double(cropFraction)));
    QList<int> xs{0};
    if (width - w > 0)
        xs.append(width - w);
    QList<int> ys{0};
    if (height - h > 0)
        ys.append(height - h);
    QList<QRect> rects;
    for (const int y : ys) {
        for (const int x : xs)
            rects.append(QRect(x, y, w, h));
    }
    return rects;
}

bool comesBefore(const BIBNumberCandidate &a, const BIBNumberCandidate &b)
{
    const bool aHigh = a.isHighConfidence();
    const bool bHigh = b.isHighConfidence();
    if (aHigh != bHigh)
        return aHigh;
    if (a.confidence != b.confidence)
        return a.confidence > b.confidence;
    if (a.appearances != b.appearances)
        return a.appearances > b.appearances;
    return a.bibNumber < b.bibNumber;
}

BIBAnalysisOutcome analyze(const QString &filePath)
{
    return analyze(filePath, &BIBTextRecognizer::recognize);
}

BIBAnalysisOutcome analyze(const QString &filePath, const Recognizer &recognize)
{
    if (!opensAsSource(filePath))
        return failure(unavailableMessage, false);

    // Both decoders hand back the picture already turned upright, so it is recognised as is.
    std::optional<QImage> decoded = TrovaraImageIO::thumbnail(filePath, maxPixelSize);
    if (!decoded || decoded->isNull())
        decoded = TrovaraImageIO::decode(filePath);
    if (!decoded || decoded->isNull())
        return failure(undecodableMessage, true);
    // In colour: the recogniser reads grey levels, and tells a hand from the card it covers by colour.
    const QImage working = decoded->convertToFormat(QImage::Format_RGB888);
    decoded.reset();

    QHash<QString, BIBNumberCandidate> found;
    QList<BIBTextObservation> whole = recognize(working);
    holdWhereLinesDisagree(whole);
    mergeObservations(whole, found);
    if (!anyHighConfidence(found)) {
        const QList<BIBTextObservation> held = heldForWhatIsSeen(whole);
        for (const QRect &rect : cropRects(working.size())) {
            const QImage crop = working.copy(rect);
            if (crop.isNull())
                continue;
            QList<BIBTextObservation> observations = recognize(crop);
            for (BIBTextObservation &observation : observations)
                holdWhereHeld(observation, QPointF(rect.topLeft()), held);
            mergeObservations(observations, found);
        }
    } else {
        const QList<BIBTextObservation> held = heldForWhatIsSeen(whole);
        for (const CloserLook &look : closerLooks(whole, working.size())) {
            QList<BIBTextObservation> observations = recognize(working.copy(look.rect));
            keepWhatACloserLookSees(observations, look, held);
            mergeObservations(observations, found);
        }
    }

    QList<BIBNumberCandidate> candidates = found.values();
    std::sort(candidates.begin(), candidates.end(), comesBefore);
    if (candidates.isEmpty())
        return failure(nothingReadMessage, true);
    if (candidates.size() > candidateCap)
        candidates.resize(candidateCap);
    BIBAnalysisOutcome outcome;
    outcome.candidates = std::move(candidates);
    return outcome;
}

} // namespace trovara::BIBAnalyzerEngine
