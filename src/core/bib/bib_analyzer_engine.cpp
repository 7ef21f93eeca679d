#include "core/bib/bib_analyzer_engine.h"

#include "core/bib/bib_code.h"
#include "core/bib/bib_text_recognizer.h"
#include "core/imaging/trovara_image_io.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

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
            for (const BIBCodeReading &code : BIBCode::ocrCandidates(reading.string)) {
                const float confidence = reading.confidence * code.confidenceMultiplier;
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
    mergeObservations(recognize(working), found);
    if (!anyHighConfidence(found)) {
        for (const QRect &rect : cropRects(working.size())) {
            const QImage crop = working.copy(rect);
            if (crop.isNull())
                continue;
            mergeObservations(recognize(crop), found);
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
