#include "core/bib/bib_text_recognizer.h"

#include "core/common/trovara_logger.h"

#include <QSet>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace trovara::BIBTextRecognizer {

namespace {

using tesseract::PageIteratorLevel;

// Engines are costly to start (the model loads for each), so they are kept and lent out.
class EnginePool
{
public:
    static EnginePool &shared()
    {
        static EnginePool pool;
        return pool;
    }

    std::unique_ptr<tesseract::TessBaseAPI> take()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_broken)
                return nullptr;
            if (!m_idle.empty()) {
                auto engine = std::move(m_idle.back());
                m_idle.pop_back();
                return engine;
            }
        }
        auto engine = start();
        if (!engine) {
            std::lock_guard lock(m_mutex);
            if (!m_broken)
                TrovaraLogger::shared().log("[BIB] Tesseract tidak dapat dimuat (model bahasa \"eng\"); "
                                            "nomor BIB tidak dibaca.");
            m_broken = true;
        }
        return engine;
    }

    void give(std::unique_ptr<tesseract::TessBaseAPI> engine)
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(engine));
    }

private:
    static std::unique_ptr<tesseract::TessBaseAPI> start()
    {
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        // Language correction off: bib numbers are no words, and the dictionaries would bend
        // digits towards them.
        std::vector<std::string> names{"load_system_dawg", "load_freq_dawg",    "load_punc_dawg",
                                       "load_number_dawg", "load_unambig_dawg", "load_bigram_dawg"};
        std::vector<std::string> values(names.size(), "0");
        if (engine->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
            return nullptr;
        engine->SetVariable("debug_file", "/dev/null");
        // Per-character alternatives from the network's output, which make the alternative readings.
        engine->SetVariable("lstm_choice_mode", "2");
        engine->SetVariable("tessedit_char_whitelist", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-");
        // Text scattered over a photo, in no particular layout.
        engine->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
        return engine;
    }

    std::mutex m_mutex;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> m_idle;
    bool m_broken = false;
};

// Tesseract's network layers ask OpenMP for several threads each; on a busy machine that spins
// and multiplies the time by ten or more. Dynamic teams let the runtime shrink them to what the
// load leaves free. Set per calling thread, reached through the already loaded runtime.
void allowDynamicThreadTeams()
{
    thread_local bool done = false;
    if (done)
        return;
    done = true;
    using SetDynamic = void (*)(int);
    if (auto setDynamic = reinterpret_cast<SetDynamic>(dlsym(RTLD_DEFAULT, "omp_set_dynamic")))
        setDynamic(1);
}

float unitScore(float score)
{
    // The choice scores come as percentages with the fast models and as fractions otherwise.
    if (score > 1.0f)
        score /= 100.0f;
    return std::clamp(score, 0.0f, 1.0f);
}

CharacterChoices choicesAt(const tesseract::ResultIterator &it)
{
    CharacterChoices character;
    tesseract::ChoiceIterator choice(it);
    QSet<QString> seen;
    do {
        const char *text = choice.GetUTF8Text();
        if (!text)
            continue;
        const QString symbol = QString::fromUtf8(text).trimmed();
        if (symbol.isEmpty() || seen.contains(symbol))
            continue;
        seen.insert(symbol);
        character.choices.append({symbol, unitScore(choice.Confidence())});
    } while (choice.Next());
    if (character.choices.isEmpty()) {
        std::unique_ptr<char[]> text(it.GetUTF8Text(tesseract::RIL_SYMBOL));
        if (text)
            character.choices.append({QString::fromUtf8(text.get()), unitScore(it.Confidence(tesseract::RIL_SYMBOL))});
    }
    // The recogniser's pick leads, whatever the scores say.
    std::stable_sort(character.choices.begin() + (character.choices.isEmpty() ? 0 : 1), character.choices.end(),
                     [](const BIBRecognizedText &a, const BIBRecognizedText &b) { return a.confidence > b.confidence; });
    return character;
}

QImage scaledForRecognition(const QImage &image)
{
    QImage gray = image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
    if (std::max(gray.width(), gray.height()) > recognitionLongSide)
        gray = gray.scaled(recognitionLongSide, recognitionLongSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return gray;
}

} // namespace

QList<BIBRecognizedText> readings(const QList<CharacterChoices> &line, int count)
{
    QList<BIBRecognizedText> out;
    const qsizetype n = line.size();
    if (n == 0 || count <= 0)
        return out;

    // The weakest character bounds a reading; prefix and suffix minima give "all but one".
    std::vector<float> best(size_t(n), 1.0f);
    for (qsizetype i = 0; i < n; ++i) {
        if (!line[i].isSpace && !line[i].choices.isEmpty())
            best[size_t(i)] = line[i].choices.first().confidence;
    }
    std::vector<float> before(size_t(n) + 1, 1.0f);
    std::vector<float> after(size_t(n) + 1, 1.0f);
    for (qsizetype i = 0; i < n; ++i)
        before[size_t(i) + 1] = std::min(before[size_t(i)], best[size_t(i)]);
    for (qsizetype i = n - 1; i >= 0; --i)
        after[size_t(i)] = std::min(after[size_t(i) + 1], best[size_t(i)]);

    auto textWith = [&](qsizetype at, const QString &symbol) {
        QString text;
        for (qsizetype i = 0; i < n; ++i) {
            if (line[i].isSpace)
                text += QLatin1Char(' ');
            else if (i == at)
                text += symbol;
            else if (!line[i].choices.isEmpty())
                text += line[i].choices.first().string;
        }
        return text;
    };

    out.append({textWith(-1, {}), before[size_t(n)]});
    QList<BIBRecognizedText> swaps;
    for (qsizetype i = 0; i < n; ++i) {
        if (line[i].isSpace)
            continue;
        const float others = std::min(before[size_t(i)], after[size_t(i) + 1]);
        for (qsizetype j = 1; j < line[i].choices.size(); ++j) {
            const BIBRecognizedText &choice = line[i].choices[j];
            if (choice.confidence < minimumAlternativeScore)
                continue;
            swaps.append({textWith(i, choice.string), std::min(others, choice.confidence)});
        }
    }
    std::stable_sort(swaps.begin(), swaps.end(),
                     [](const BIBRecognizedText &a, const BIBRecognizedText &b) { return a.confidence > b.confidence; });
    // A swap that differs only in letter case would count the same number twice.
    QSet<QString> seen{out.first().string.toUpper()};
    for (const BIBRecognizedText &swap : std::as_const(swaps)) {
        if (out.size() >= count)
            break;
        const QString folded = swap.string.toUpper();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        out.append(swap);
    }
    return out;
}

QList<BIBTextObservation> recognize(const QImage &image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    allowDynamicThreadTeams();
    EnginePool &pool = EnginePool::shared();
    std::unique_ptr<tesseract::TessBaseAPI> engine = pool.take();
    if (!engine)
        return {};

    const QImage gray = scaledForRecognition(image);
    QList<BIBTextObservation> observations;
    engine->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    engine->SetSourceResolution(300);
    if (engine->Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
        const int minimumHeight = int(std::ceil(minimumTextHeight * gray.height()));
        QList<CharacterChoices> line;
        bool lineIsTallEnough = false;
        auto flush = [&] {
            if (!line.isEmpty() && lineIsTallEnough) {
                BIBTextObservation observation;
                observation.topCandidates = readings(line, BIBAnalyzerEngine::readingsPerLine);
                observations.append(std::move(observation));
            }
            line.clear();
        };
        if (it) {
            do {
                if (it->Empty(tesseract::RIL_SYMBOL))
                    continue;
                if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                    flush();
                    int left = 0, top = 0, right = 0, bottom = 0;
                    lineIsTallEnough = it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom) &&
                        bottom - top >= minimumHeight;
                } else if (it->IsAtBeginningOf(tesseract::RIL_WORD)) {
                    CharacterChoices space;
                    space.isSpace = true;
                    line.append(space);
                }
                line.append(choicesAt(*it));
            } while (it->Next(tesseract::RIL_SYMBOL));
        }
        flush();
    }
    engine->Clear();
    pool.give(std::move(engine));
    return observations;
}

bool isAvailable()
{
    EnginePool &pool = EnginePool::shared();
    auto engine = pool.take();
    if (!engine)
        return false;
    pool.give(std::move(engine));
    return true;
}

} // namespace trovara::BIBTextRecognizer
