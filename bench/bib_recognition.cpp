// Race-bib recognition on drawn race photos (bibs on cards and shirts, 5-45 % of the width, tilted
// up to 10 degrees, in perspective, plain, busy and dark backgrounds, noise, blur, two runners, banners
// with dates, hands and arms over outer digits, forearms across corners, shadow bands across digits,
// the photo's frame or a shirt, sleeve, pole, flag or arm over an outer digit, printed bands,
// gradients, pictures and outlined digits, creases; see test::bibSceneSet()).
// The engine's score is printed for the whole set and for each kind of photo (truth.tsv's fourth
// column: hand, frame, behind, crease, bands, gradient, picture, outline, shade, persp, tilt, flat),
// and for the kinds with printed design against those without.
//   bench_bib_recognition generate <dir> [count] [seed] [bare] [even] [clean] [second]
//                                                          photos + truth.tsv ("bare": no hands or
//                                                          arms over the bibs; "even": no perspective
//                                                          or shadows; "clean": no frame, occluders,
//                                                          design or creases; all three: the set drawn
//                                                          first; "second": the second drawing, other
//                                                          faces, cards, colours and grounds)
//   bench_bib_recognition hands <dir>                      the reported photos of a hand over a digit
//   bench_bib_recognition skew|shade <dir>                 the reported photos of cards seen flat, in
//                                                          perspective and tilted, or with a shadow band
//   bench_bib_recognition frame|behind <dir>               the reported photos of a card cut by the
//                                                          photo's frame or half hidden by another runner
//   bench_bib_recognition printed|misread <dir>            the reported photos described in words: whole
//                                                          bibs on printed cards; misread texts
//   bench_bib_recognition batch <dir> [count]              `count` photos (35) of each of test::batchKinds():
//                                                          slight perspective, turned cards, creases,
//                                                          bike plates, motion blur
//   bench_bib_recognition engine <dir>                     reads them one after another and scores
//   bench_bib_recognition score <dir> <text dir>           scores the tesseract command's text files
//   bench_bib_recognition lines <photo> <dir>              the lines found, as the reader gets them
// TROVARA_BENCH_VERBOSE=1 prints what was read on each photo not read right, =all on every photo.
// Without arguments: 24 photos in a temporary folder, read once. bench/bib_compare.sh runs the
// engine and the tesseract command line on the same photos, alternated, and prints both.
// How readings are scored: test::BibReadingScore.
#include "../tests/core/bib/bib_photo_maker.h"

#include "core/bib/bib_analyzer_engine.h"
#include "core/bib/bib_code.h"
#include "core/bib/bib_text_line_finder.h"
#include "core/bib/bib_text_recognizer.h"
#include "core/imaging/trovara_image_io.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace trovara;

namespace {

struct Truth
{
    QString file;
    QStringList bibs;
    QSet<QString> printed;
    QString kind; // BibScene::kind(), or empty
};

void print(const test::BibReadingScore &score, const char *who, double msPerPhoto)
{
    std::printf("%-18s recall %5.1f %% (%d/%d bibs; %d found at all)  wrong %4.1f %% (%d of %d numbers, on %d "
                "photos; %d other printed numbers)  %6.0f ms/photo\n",
                who, 100.0 * score.recall(), score.read, score.bibs, score.found, 100.0 * score.wrongShare(),
                score.wrong, score.numbers, score.photosWithWrong, score.otherText, msPerPhoto);
}

// Photos saved into a folder with their truth.tsv, a line each: file, bibs, printed keys, kind.
class TruthList
{
public:
    explicit TruthList(const QString &dir)
        : m_dir(dir)
        , m_list(QDir(dir).filePath(QStringLiteral("truth.tsv")))
    {
        QDir().mkpath(dir);
        m_failed = !m_list.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }

    void add(const QImage &photo, int quality, const Truth &truth)
    {
        m_failed = m_failed || !photo.save(QDir(m_dir).filePath(truth.file), nullptr, quality);
        if (m_failed)
            return;
        m_truth.append(truth);
        m_list.write((truth.file + QLatin1Char('\t') + truth.bibs.join(u',') + QLatin1Char('\t') +
                      QStringList(truth.printed.cbegin(), truth.printed.cend()).join(u',') + QLatin1Char('\t') +
                      truth.kind + QLatin1Char('\n'))
                         .toUtf8());
    }

    // Empty when a photo or the list could not be written.
    QList<Truth> truth() const { return m_failed ? QList<Truth>() : m_truth; }

private:
    QString m_dir;
    QFile m_list;
    QList<Truth> m_truth;
    bool m_failed = false;
};

QString numbered(const QString &prefix, qsizetype i, int digits = 2)
{
    return QStringLiteral("%1_%2.jpg").arg(prefix).arg(i, digits, 10, QLatin1Char('0'));
}

QList<Truth> generate(const QString &dir, int count, quint32 seed, const test::BibSetDrawing &drawing)
{
    if (drawing.second) {
        for (const QString &file : test::secondFontFiles()) {
            if (!QFileInfo::exists(file)) {
                std::fprintf(stderr, "%s is missing (scripts/setup installs its package)\n", qPrintable(file));
                return {};
            }
        }
    }
    TruthList list(dir);
    const QList<test::BibScene> scenes = test::bibSceneSet(count, seed, drawing);
    for (qsizetype i = 0; i < scenes.size(); ++i) {
        list.add(test::makeBibScene(scenes[i]), 88,
                 {numbered(QStringLiteral("bib"), i, 3), scenes[i].bibKeys(), scenes[i].printedKeys(), scenes[i].kind()});
    }
    return list.truth();
}

// No bib on these can be read whole: every certain number is wrong unless it is the hidden one.
QList<Truth> hands(const QString &dir)
{
    TruthList list(dir);
    for (int i = 0; i < int(test::handPhotoNumbers().size()); ++i)
        list.add(test::handPhoto(i), 88, {numbered(QStringLiteral("hand"), i), {}, {test::handPhotoNumbers().value(i)}});
    return list.truth();
}

// The reported photos of plain cards seen three ways and of shadows across cards, as our painter
// draws them: every number is to be read.
QList<Truth> reported(const QString &dir, bool shadows)
{
    TruthList list(dir);
    static const char *const forms[] = {"flat", "persp", "tilt"};
    const int count = shadows ? 2 * int(test::shadedCardNumbers().size()) : 3 * int(test::skewedCardNumbers().size());
    for (int i = 0; i < count; ++i) {
        const QString number = shadows ? test::shadedCardNumbers().value(i / 2) : test::skewedCardNumbers().value(i / 3);
        const QString kind = shadows ? QStringLiteral("shade") : QString::fromLatin1(forms[i % 3]);
        const QImage photo = shadows ? test::shadedCardPhoto(i) : test::skewedCardPhoto(number, test::CardForm(i % 3));
        list.add(photo, shadows ? 88 : 90,
                 {numbered(shadows ? QStringLiteral("shade") : QStringLiteral("skew"), i), {number}, {number}, kind});
    }
    return list.truth();
}

// The reported photos of a card cut by the photo's frame or half hidden by another runner (no bib
// on them can be read whole), and those described in words: whole bibs on printed cards, misread
// texts. Their kind is truth.tsv's fourth column.
QList<Truth> described(const QString &dir, const QString &mode)
{
    TruthList list(dir);
    if (mode == QStringLiteral("frame") || mode == QStringLiteral("behind")) {
        const bool frame = mode == QStringLiteral("frame");
        for (int i = 0; i < int(test::frameCutNumbers().size()); ++i) {
            const QString number = (frame ? test::frameCutNumbers() : test::runnerInFrontNumbers()).value(i);
            list.add(frame ? test::frameCutPhoto(i) : test::runnerInFrontPhoto(i), 90,
                     {numbered(mode, i), {}, {number}, mode});
        }
        return list.truth();
    }
    const bool printed = mode == QStringLiteral("printed");
    const QList<test::DescribedPhoto> &photos = printed ? test::wholePrintedCards() : test::misreadTexts();
    for (int i = 0; i < int(photos.size()); ++i) {
        const test::DescribedPhoto &photo = photos[i];
        list.add(printed ? test::wholePrintedCardPhoto(i) : test::misreadTextPhoto(i), 90,
                 {numbered(mode, i), photo.bib.isEmpty() ? QStringList() : QStringList{BIBCode::searchKey(photo.bib)},
                  test::printedKeysOf(photo.printed), photo.kind});
    }
    return list.truth();
}

// Batches of one kind each (test::batchKinds()), `count` photos a kind: every number is to be read.
QList<Truth> batches(const QString &dir, int count)
{
    TruthList list(dir);
    for (const QString &kind : test::batchKinds()) {
        for (int i = 0; i < count; ++i) {
            const test::BatchPhoto batch = test::batchPhoto(kind, i);
            list.add(
                batch.photo, 90,
                {numbered(kind, i), {BIBCode::searchKey(batch.truth.bib)}, test::printedKeysOf(batch.truth.printed), kind});
        }
    }
    return list.truth();
}

QList<Truth> readTruth(const QString &dir)
{
    QList<Truth> truth;
    QFile list(QDir(dir).filePath(QStringLiteral("truth.tsv")));
    if (!list.open(QIODevice::ReadOnly))
        return truth;
    for (const QByteArray &line : list.readAll().split('\n')) {
        const QStringList parts = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (parts.size() != 3 && parts.size() != 4)
            continue;
        const QStringList printed = parts[2].split(u',', Qt::SkipEmptyParts);
        truth.append({parts[0], parts[1].split(u',', Qt::SkipEmptyParts),
                      QSet<QString>(printed.cbegin(), printed.cend()), parts.value(3)});
    }
    return truth;
}

int engine(const QString &dir)
{
    const QList<Truth> truth = readTruth(dir);
    if (truth.isEmpty()) {
        std::fprintf(stderr, "no photos in %s\n", qPrintable(dir));
        return 1;
    }
    QElapsedTimer start;
    start.start();
    BIBTextRecognizer::isAvailable(); // the model load, once per process, as in the program
    const double loadSeconds = double(start.nsecsElapsed()) / 1e9;
    const bool verbose = qEnvironmentVariableIsSet("TROVARA_BENCH_VERBOSE");
    const bool everyPhoto = qEnvironmentVariable("TROVARA_BENCH_VERBOSE") == QStringLiteral("all");
    test::BibReadingScore score;
    QMap<QString, test::BibReadingScore> kinds;
    QElapsedTimer timer;
    timer.start();
    for (const Truth &t : truth) {
        QElapsedTimer one;
        one.start();
        const BIBAnalysisOutcome outcome = BIBAnalyzerEngine::analyze(QDir(dir).filePath(t.file));
        if (!t.kind.isEmpty())
            kinds[t.kind].add(t.bibs, t.printed, outcome);
        const bool right = score.add(t.bibs, t.printed, outcome);
        if ((!right && verbose) || everyPhoto)
            std::printf("  %s want %s read %s (%lld ms)\n", qPrintable(t.file), qPrintable(t.bibs.join(u',')),
                        qPrintable(test::BibReadingScore::describe(outcome)), qlonglong(one.elapsed()));
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    print(score, "ours", 1000.0 * seconds / truth.size());
    for (auto k = kinds.cbegin(); k != kinds.cend(); ++k)
        print(k.value(), qPrintable(QStringLiteral("  %1 (%2)").arg(k.key()).arg(k.value().photos)), 0);
    // Whole bibs with printed design against those without, drawn alike otherwise.
    const QStringList designs{QStringLiteral("bands"), QStringLiteral("gradient"), QStringLiteral("picture"),
                              QStringLiteral("outline")};
    const QStringList plain{QStringLiteral("flat"), QStringLiteral("tilt"), QStringLiteral("persp"),
                            QStringLiteral("shade")};
    const bool anyDesign = std::any_of(designs.cbegin(), designs.cend(),
                                       [&kinds](const QString &kind) { return kinds.contains(kind); });
    for (const auto &[label, group] : {std::pair{"  = design", designs}, std::pair{"  = no design", plain}}) {
        if (!anyDesign)
            break;
        test::BibReadingScore sum;
        for (const QString &kind : group)
            sum.merge(kinds.value(kind));
        if (sum.photos > 0)
            print(sum, qPrintable(QStringLiteral("%1 (%2)").arg(QLatin1String(label)).arg(sum.photos)), 0);
    }
    std::printf("(%lld photos in %.2f s, + %.2f s model load)\n", qlonglong(truth.size()), seconds, loadSeconds);
    return 0;
}

// The command line prints lines of text without confidences: a number counts as reported when the
// bib rules draw it from a line and it is long enough to be certain.
int score(const QString &dir, const QString &textDir, const QString &label)
{
    const QList<Truth> truth = readTruth(dir);
    test::BibReadingScore score;
    for (const Truth &t : truth) {
        QStringList numbers;
        QFile text(QDir(textDir).filePath(QFileInfo(t.file).completeBaseName() + QStringLiteral(".txt")));
        if (text.open(QIODevice::ReadOnly)) {
            for (const QString &line : QString::fromUtf8(text.readAll()).split(QLatin1Char('\n'))) {
                for (const BIBCodeReading &reading : BIBCode::ocrCandidates(line)) {
                    if (reading.confidenceMultiplier == 1.0f && reading.bibNumber.size() > 2 &&
                        !numbers.contains(reading.bibNumber))
                        numbers.append(reading.bibNumber);
                }
            }
        }
        score.add(t.bibs, t.printed, numbers, numbers);
    }
    print(score, qPrintable(label), qEnvironmentVariable("TROVARA_BENCH_MS").toDouble());
    return 0;
}

// What the reader is given for one photo: every line found, cut out, named by its place and size.
int lines(const QString &photo, const QString &outDir)
{
    // Decoded as the engine decodes it.
    const std::optional<QImage> decoded = TrovaraImageIO::thumbnail(photo, BIBAnalyzerEngine::maxPixelSize);
    if (!decoded)
        return 1;
    const QImage gray = decoded->convertToFormat(QImage::Format_Grayscale8);
    const QImage colour = decoded->convertToFormat(QImage::Format_RGB888);
    QDir().mkpath(outDir);
    int n = 0;
    for (const BIBTextLineFinder::TextLine &line : BIBTextLineFinder::find(gray, colour)) {
        const QString name = QStringLiteral("%1_x%2_y%3_h%4_%5.png")
                                 .arg(n++, 2, 10, QLatin1Char('0'))
                                 .arg(int(line.origin.x()))
                                 .arg(int(line.origin.y()))
                                 .arg(int(line.textHeight))
                                 .arg(line.lightText ? QStringLiteral("light") : QStringLiteral("dark"));
        BIBTextLineFinder::normalized(gray, line, colour).save(QDir(outDir).filePath(name));
        // Why a reading may be capped: an end that may be cut (and what was seen there), more characters
        // read than the line holds, or light the cut could not even out.
        std::printf("%s chars %d mostCharacters %d mayBeCut %d%s%s unevenLight %d contrast %.0f angle %.1f\n",
                    qPrintable(name), line.characters, line.mostCharacters, int(line.mayBeCut),
                    line.mayBeCut ? " " : "", line.mayBeCut ? line.mayBeCutWhy.constData() : "", int(line.unevenLight),
                    line.contrast, line.angle * 180 / M_PI);
    }
    for (const BIBTextObservation &observation : BIBTextRecognizer::recognize(colour)) {
        QStringList readings;
        for (const BIBRecognizedText &reading : observation.topCandidates)
            readings << QStringLiteral("\"%1\" %2").arg(reading.string).arg(reading.confidence, 0, 'f', 2);
        std::printf("  %s\n", qPrintable(readings.join(QStringLiteral(" | "))));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QStringLiteral("generate") && args.size() >= 2) {
        const QStringList options = args.mid(4);
        const bool clean = options.contains(QStringLiteral("clean"));
        const test::BibSetDrawing drawing{!options.contains(QStringLiteral("bare")),
                                          !options.contains(QStringLiteral("even")), !clean, !clean,
                                          options.contains(QStringLiteral("second"))};
        const QList<Truth> truth = generate(args[1], args.value(2, QStringLiteral("24")).toInt(),
                                            args.value(3, QStringLiteral("2026")).toUInt(), drawing);
        std::printf("%lld photos in %s\n", qlonglong(truth.size()), qPrintable(args[1]));
        return truth.isEmpty() ? 1 : 0;
    }
    if (mode == QStringLiteral("hands") && args.size() >= 2) {
        const QList<Truth> truth = hands(args[1]);
        std::printf("%lld photos in %s\n", qlonglong(truth.size()), qPrintable(args[1]));
        return truth.isEmpty() ? 1 : 0;
    }
    if ((mode == QStringLiteral("skew") || mode == QStringLiteral("shade")) && args.size() >= 2) {
        const QList<Truth> truth = reported(args[1], mode == QStringLiteral("shade"));
        std::printf("%lld photos in %s\n", qlonglong(truth.size()), qPrintable(args[1]));
        return truth.isEmpty() ? 1 : 0;
    }
    static const QStringList describedModes{QStringLiteral("frame"), QStringLiteral("behind"),
                                            QStringLiteral("printed"), QStringLiteral("misread")};
    if (describedModes.contains(mode) && args.size() >= 2) {
        const QList<Truth> truth = described(args[1], mode);
        std::printf("%lld photos in %s\n", qlonglong(truth.size()), qPrintable(args[1]));
        return truth.isEmpty() ? 1 : 0;
    }
    if (mode == QStringLiteral("batch") && args.size() >= 2) {
        const QList<Truth> truth = batches(args[1], args.value(2, QStringLiteral("35")).toInt());
        std::printf("%lld photos in %s\n", qlonglong(truth.size()), qPrintable(args[1]));
        return truth.isEmpty() ? 1 : 0;
    }
    if (mode == QStringLiteral("engine") && args.size() >= 2)
        return engine(args[1]);
    if (mode == QStringLiteral("score") && args.size() >= 3)
        return score(args[1], args[2], args.value(3, QStringLiteral("tesseract")));
    if (mode == QStringLiteral("lines") && args.size() >= 3)
        return lines(args[1], args[2]);
    if (!mode.isEmpty()) {
        std::fprintf(
            stderr,
            "usage: %s [generate <dir> [count] [seed] [bare] [even] [clean] [second] | hands <dir> | skew <dir> "
            "| shade <dir> | frame <dir> | behind <dir> | printed <dir> | misread <dir> | batch <dir> [count] "
            "| engine <dir> | score <dir> <text dir> [label] | lines <photo> <dir>]\n",
            argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    generate(dir.path(), 24, 2026, test::BibSetDrawing{});
    return engine(dir.path());
}
