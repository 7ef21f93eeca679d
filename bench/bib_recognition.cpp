// Race-bib recognition on drawn race photos (a bib with its number on a runner's shirt, on a busy
// background, at different sizes, angles and colours).
//   bench_bib_recognition generate <dir> [count] [width] [height]   photos + truth.tsv
//   bench_bib_recognition engine <dir>                               reads them one after another
//   bench_bib_recognition score <dir> <text dir>                     scores the tesseract command's text
// Without arguments: 24 photos of 3000 x 2000 in a temporary folder, read once. bench/bib_compare.sh
// runs the engine and the tesseract command line on the same photos, alternated, and prints the ratio.
#include "../tests/core/bib/bib_photo_maker.h"

#include "core/bib/bib_analyzer_engine.h"
#include "core/bib/bib_code.h"
#include "core/bib/bib_text_recognizer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

using namespace trovara;

namespace {

struct Truth
{
    QString file;
    QString key;
};

QString number(QRandomGenerator &rng)
{
    static const char letters[] = "ABCDEFGHKMNPRTUVWXY";
    const int digits = 3 + int(rng.bounded(3));
    QString text;
    if (rng.bounded(5) == 0)
        text += QLatin1Char(letters[rng.bounded(int(sizeof letters) - 1)]) + QStringLiteral("-");
    text += QString::number(1 + rng.bounded(9));
    for (int i = 1; i < digits; ++i)
        text += QString::number(rng.bounded(10));
    return text;
}

QList<Truth> generate(const QString &dir, int count, int width, int height)
{
    QDir().mkpath(dir);
    QRandomGenerator rng(2026);
    QList<Truth> truth;
    QFile list(QDir(dir).filePath(QStringLiteral("truth.tsv")));
    list.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (int i = 0; i < count; ++i) {
        test::BibPhoto photo;
        photo.number = number(rng);
        photo.width = width;
        photo.height = height;
        photo.seed = quint32(100 + i);
        photo.bibWidth = 0.10 + 0.15 * rng.generateDouble();
        photo.angle = -8 + 16 * rng.generateDouble();
        photo.whiteOnColour = rng.bounded(4) == 0;
        const QString file = QStringLiteral("bib_%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        test::writeBibPhoto(photo, QDir(dir).filePath(file));
        truth.append({file, BIBCode::searchKey(photo.number)});
        list.write((file + QLatin1Char('\t') + truth.last().key + QLatin1Char('\n')).toUtf8());
    }
    return truth;
}

QList<Truth> readTruth(const QString &dir)
{
    QList<Truth> truth;
    QFile list(QDir(dir).filePath(QStringLiteral("truth.tsv")));
    if (!list.open(QIODevice::ReadOnly))
        return truth;
    for (const QByteArray &line : list.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() == 2)
            truth.append({QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1])});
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
    int top = 0;
    int found = 0;
    int certain = 0;
    QElapsedTimer timer;
    timer.start();
    for (const Truth &t : truth) {
        const BIBAnalysisOutcome outcome = BIBAnalyzerEngine::analyze(QDir(dir).filePath(t.file));
        bool any = false;
        for (const BIBNumberCandidate &c : outcome.candidates)
            any = any || c.bibNumber == t.key;
        const bool first = !outcome.candidates.isEmpty() && outcome.candidates.first().bibNumber == t.key;
        top += first;
        found += any;
        certain += first && outcome.candidates.first().isHighConfidence();
        if (!first && qEnvironmentVariableIsSet("TROVARA_BENCH_VERBOSE")) {
            QStringList read;
            for (const BIBNumberCandidate &c : outcome.candidates)
                read << c.bibNumber + QStringLiteral("@") + QString::number(c.confidence, 'f', 2);
            std::printf("  miss %s want %s read %s\n", qPrintable(t.file), qPrintable(t.key),
                        qPrintable(read.join(u' ')));
        }
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("engine: %lld photos in %.2f s (+ %.2f s model load) = %.2f photos/s; first candidate right %d/%lld, "
                "certain and right %d, found anywhere %d/%lld\n",
                qlonglong(truth.size()), seconds, loadSeconds, double(truth.size()) / seconds, top,
                qlonglong(truth.size()), certain, found, qlonglong(truth.size()));
    return 0;
}

// The command line prints lines of text; a photo counts when one line carries the number by the
// same rules the engine applies.
int score(const QString &dir, const QString &textDir)
{
    const QList<Truth> truth = readTruth(dir);
    int found = 0;
    for (const Truth &t : truth) {
        QFile text(QDir(textDir).filePath(QFileInfo(t.file).completeBaseName() + QStringLiteral(".txt")));
        if (!text.open(QIODevice::ReadOnly))
            continue;
        bool any = false;
        for (const QString &line : QString::fromUtf8(text.readAll()).split(QLatin1Char('\n'))) {
            for (const BIBCodeReading &reading : BIBCode::ocrCandidates(line))
                any = any || reading.bibNumber == t.key;
        }
        found += any;
    }
    std::printf("tesseract command: found anywhere %d/%lld\n", found, qlonglong(truth.size()));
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
        const QList<Truth> truth = generate(args[1], args.value(2, QStringLiteral("24")).toInt(),
                                            args.value(3, QStringLiteral("3000")).toInt(),
                                            args.value(4, QStringLiteral("2000")).toInt());
        std::printf("%lld photos in %s\n", qlonglong(truth.size()), qPrintable(args[1]));
        return truth.isEmpty() ? 1 : 0;
    }
    if (mode == QStringLiteral("engine") && args.size() >= 2)
        return engine(args[1]);
    if (mode == QStringLiteral("score") && args.size() >= 3)
        return score(args[1], args[2]);
    if (!mode.isEmpty()) {
        std::fprintf(stderr, "usage: %s [generate <dir> [count] [w] [h] | engine <dir> | score <dir> <text dir>]\n",
                     argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    generate(dir.path(), 24, 3000, 2000);
    return engine(dir.path());
}
