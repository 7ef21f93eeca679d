#include "bib_photo_maker.h"
#include "test_util.h"

#include "core/bib/bib_analyzer_engine.h"
#include "core/bib/bib_text_recognizer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace trovara;
using namespace trovara::test;

namespace {

BIBTextObservation line(std::initializer_list<std::pair<const char *, float>> readings)
{
    BIBTextObservation observation;
    for (const auto &[text, confidence] : readings)
        observation.topCandidates.append({QString::fromUtf8(text), confidence});
    return observation;
}

// A recogniser that answers from a script: the first call is the whole image, then one per crop.
struct ScriptedRecognizer
{
    QList<QList<BIBTextObservation>> answers;
    std::shared_ptr<QList<QSize>> seen = std::make_shared<QList<QSize>>();

    QList<BIBTextObservation> operator()(const QImage &image) const
    {
        const qsizetype call = seen->size();
        seen->append(image.size());
        return call < answers.size() ? answers[call] : QList<BIBTextObservation>{};
    }
};

class BIBEngine : public ::testing::Test
{
protected:
    QString photo(int width = 120, int height = 80)
    {
        QImage image(width, height, QImage::Format_RGB888);
        image.fill(Qt::white);
        const QString path = dir.filePath(QStringLiteral("plain.png"));
        image.save(path);
        return path;
    }

    QTemporaryDir dir;
};

const BIBNumberCandidate *find(const BIBAnalysisOutcome &outcome, const QString &key)
{
    for (const BIBNumberCandidate &c : outcome.candidates) {
        if (c.bibNumber == key)
            return &c;
    }
    return nullptr;
}

} // namespace

TEST_F(BIBEngine, CropsCoverEachCornerOnce)
{
    EXPECT_EQ(BIBAnalyzerEngine::cropRects({100, 60}),
              (QList<QRect>{{0, 0, 62, 37}, {38, 0, 62, 37}, {0, 23, 62, 37}, {38, 23, 62, 37}}));
    EXPECT_EQ(BIBAnalyzerEngine::cropRects({1, 1}), (QList<QRect>{{0, 0, 1, 1}}));
    EXPECT_EQ(BIBAnalyzerEngine::cropRects({2, 1}), (QList<QRect>{{0, 0, 1, 1}, {1, 0, 1, 1}}));
}

TEST_F(BIBEngine, LooksAtCropsOnlyWhenNothingIsCertain)
{
    // Certain on the whole image: one recognition run, even though the crops would say more.
    ScriptedRecognizer certain{{{line({{"5027", 0.9f}})}, {line({{"777", 0.99f}})}}};
    BIBAnalysisOutcome outcome = BIBAnalyzerEngine::analyze(photo(), certain);
    EXPECT_EQ(certain.seen->size(), 1);
    ASSERT_EQ(outcome.candidates.size(), 1);
    EXPECT_FALSE(outcome.message.has_value());

    // 0.70 on the whole image, then 0.85 and 0.83 on two crops: the best confidence and its text,
    // three appearances. Crops are recognised at their own size.
    ScriptedRecognizer unsure{{{line({{"A 4321", 0.70f}})}, {line({{"A4321", 0.85f}})}, {}, {line({{"A-4321", 0.83f}})}}};
    outcome = BIBAnalyzerEngine::analyze(photo(100, 60), unsure);
    EXPECT_EQ(*unsure.seen, (QList<QSize>{{100, 60}, {62, 37}, {62, 37}, {62, 37}, {62, 37}}));
    const BIBNumberCandidate *merged = find(outcome, QStringLiteral("A4321"));
    ASSERT_NE(merged, nullptr);
    EXPECT_FLOAT_EQ(merged->confidence, 0.85f);
    EXPECT_EQ(merged->appearances, 3);
    EXPECT_EQ(merged->recognizedText, QStringLiteral("A4321"));

    // A look-alike reading is never certain alone: the crops run and the alternative is kept.
    ScriptedRecognizer lookAlike{{{line({{"O123", 1.0f}})}}};
    outcome = BIBAnalyzerEngine::analyze(photo(), lookAlike);
    EXPECT_EQ(lookAlike.seen->size(), 5);
    ASSERT_EQ(outcome.candidates.size(), 2);
    EXPECT_EQ(outcome.candidates[0].bibNumber, QStringLiteral("O123"));
    EXPECT_EQ(outcome.candidates[1].bibNumber, QStringLiteral("0123"));
    EXPECT_FLOAT_EQ(outcome.candidates[1].confidence, 0.65f);
}

TEST_F(BIBEngine, MergesOrdersAndCapsCandidates)
{
    // Equal confidence keeps the first text; all three readings of a line count, a fourth does not.
    QHash<QString, BIBNumberCandidate> found;
    BIBAnalyzerEngine::mergeObservations({line({{"A 12", 0.5f}, {"A12", 0.5f}, {"a-12", 0.4f}, {"A12", 0.9f}})}, found);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[QStringLiteral("A12")].recognizedText, QStringLiteral("A 12"));
    EXPECT_FLOAT_EQ(found[QStringLiteral("A12")].confidence, 0.5f);
    EXPECT_EQ(found[QStringLiteral("A12")].appearances, 3);

    QList<BIBTextObservation> many;
    for (int i = 0; i < 40; ++i)
        many.append(line({{QByteArray::number(100 + i).constData(), 0.5f + i / 100.0f}}));
    ScriptedRecognizer forty{{many}};
    const BIBAnalysisOutcome outcome = BIBAnalyzerEngine::analyze(photo(), forty);
    ASSERT_EQ(outcome.candidates.size(), 30);
    EXPECT_FALSE(outcome.message.has_value());
    EXPECT_EQ(outcome.candidates.first().bibNumber, QStringLiteral("139"));
    EXPECT_EQ(outcome.candidates.last().bibNumber, QStringLiteral("110"));

    // Same certainty, confidence and count: the key decides.
    EXPECT_TRUE(BIBAnalyzerEngine::comesBefore({QStringLiteral("A1"), {}, 0.5f, 1}, {QStringLiteral("B1"), {}, 0.5f, 1}));
    EXPECT_TRUE(BIBAnalyzerEngine::comesBefore({QStringLiteral("Z9"), {}, 0.5f, 2}, {QStringLiteral("A1"), {}, 0.5f, 1}));
}

TEST_F(BIBEngine, FilesThatCannotBeReadSayWhy)
{
    std::atomic<int> runs = 0;
    const BIBAnalyzerEngine::Recognizer counting = [&](const QImage &) {
        ++runs;
        return QList<BIBTextObservation>{};
    };
    BIBAnalysisOutcome outcome = BIBAnalyzerEngine::analyze(dir.filePath(QStringLiteral("missing.jpg")), counting);
    EXPECT_FALSE(outcome.sourceAvailable);
    EXPECT_EQ(outcome.message, BIBAnalyzerEngine::unavailableMessage);

    QFile garbage(dir.filePath(QStringLiteral("garbage.jpg")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not an image at all");
    garbage.close();
    // A JPEG cut short while it was being copied.
    QByteArray jpeg;
    {
        const QString whole = writeBibPhoto({QStringLiteral("123")}, dir.filePath(QStringLiteral("whole.jpg")));
        QFile file(whole);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        jpeg = file.readAll();
    }
    QFile cut(dir.filePath(QStringLiteral("cut.jpg")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(jpeg.left(jpeg.size() / 2));
    cut.close();
    for (const QString &name : {QStringLiteral("garbage.jpg"), QStringLiteral("cut.jpg")}) {
        outcome = BIBAnalyzerEngine::analyze(dir.filePath(name), counting);
        EXPECT_TRUE(outcome.sourceAvailable) << name.toStdString();
        EXPECT_EQ(outcome.message, BIBAnalyzerEngine::undecodableMessage) << name.toStdString();
    }
    EXPECT_EQ(runs, 0);

    outcome = BIBAnalyzerEngine::analyze(photo(), counting);
    EXPECT_TRUE(outcome.candidates.isEmpty());
    EXPECT_EQ(outcome.message, BIBAnalyzerEngine::nothingReadMessage);
    EXPECT_TRUE(outcome.sourceAvailable);
}

TEST(BIBTextReadings, AlternativesSwapTheLeastCertainCharacters)
{
    using Choices = BIBTextRecognizer::CharacterChoices;
    auto character = [](std::initializer_list<std::pair<const char *, float>> choices) {
        Choices c;
        for (const auto &[text, score] : choices)
            c.choices.append({QString::fromUtf8(text), score});
        return c;
    };
    Choices space;
    space.isSpace = true;
    // "A 0123" where the 0 might be an O and the 3 an 8; lower-case o would repeat the O reading.
    const QList<Choices> lineChoices{character({{"A", 0.95f}}),
                                     space,
                                     character({{"0", 0.9f}, {"O", 0.6f}, {"o", 0.55f}}),
                                     character({{"1", 0.97f}}),
                                     character({{"2", 0.96f}}),
                                     character({{"3", 0.93f}, {"8", 0.3f}, {"9", 0.05f}})};
    const QList<BIBRecognizedText> readings = BIBTextRecognizer::readings(lineChoices, 3);
    ASSERT_EQ(readings.size(), 3);
    EXPECT_EQ(readings[0].string, QStringLiteral("A 0123"));
    EXPECT_FLOAT_EQ(readings[0].confidence, 0.9f);
    EXPECT_EQ(readings[1].string, QStringLiteral("A O123"));
    EXPECT_FLOAT_EQ(readings[1].confidence, 0.6f);
    EXPECT_EQ(readings[2].string, QStringLiteral("A 0128"));
    EXPECT_FLOAT_EQ(readings[2].confidence, 0.3f);
}

// The real recogniser on drawn race photos.
TEST(BIBTesseract, ReadsBibsOnRacePhotos)
{
    ASSERT_TRUE(BIBTextRecognizer::isAvailable()) << "Tesseract with the English model is installed by scripts/setup";
    QTemporaryDir dir;
    struct Case
    {
        BibPhoto photo;
        const char *expected;
    };
    const Case cases[] = {
        {{QStringLiteral("50273"), 3000, 2000, 3, 0.22, -5}, "50273"},
        {{QStringLiteral("A-1207"), 3000, 2000, 4, 0.2, 4}, "A1207"},
        {{QStringLiteral("8146"), 2400, 1600, 5, 0.18, 2, true}, "8146"},
        {{QStringLiteral("731"), 6000, 4000, 6, 0.1, -3}, "731"}, // a small bib on a large photo
    };
    for (const Case &c : cases) {
        const QString path = writeBibPhoto(c.photo, dir.filePath(c.photo.number + QStringLiteral(".jpg")));
        const BIBAnalysisOutcome outcome = BIBAnalyzerEngine::analyze(path);
        ASSERT_FALSE(outcome.candidates.isEmpty())
            << c.expected << ": " << outcome.message.value_or(QString()).toStdString();
        EXPECT_EQ(outcome.candidates.first().bibNumber, QString::fromUtf8(c.expected));
        EXPECT_TRUE(outcome.candidates.first().isHighConfidence()) << c.expected;
    }

    // A bib printed with a letter O where a zero belongs is found under the digits too.
    const QString lookAlike = writeBibPhoto({QStringLiteral("O482"), 3000, 2000, 8},
                                            dir.filePath(QStringLiteral("o.jpg")));
    const BIBAnalysisOutcome outcome = BIBAnalyzerEngine::analyze(lookAlike);
    EXPECT_NE(find(outcome, QStringLiteral("0482")), nullptr);

    // No text at all.
    QImage empty(1200, 800, QImage::Format_RGB888);
    empty.fill(QColor(90, 120, 60));
    const QString blank = dir.filePath(QStringLiteral("blank.jpg"));
    ASSERT_TRUE(empty.save(blank));
    EXPECT_EQ(BIBAnalyzerEngine::analyze(blank).message, BIBAnalyzerEngine::nothingReadMessage);
}
