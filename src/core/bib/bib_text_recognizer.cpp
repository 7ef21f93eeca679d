#include "core/bib/bib_text_recognizer.h"

#include "core/bib/bib_text_line_finder.h"
#include "core/common/trovara_logger.h"

#include <QHash>
#include <QPointF>
#include <QRect>
#include <QSet>
#include <QTransform>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace trovara::BIBTextRecognizer {

namespace {

// A line read below this is read again with its characters set upright, where they lean by at least
// `leastLean` (the shift along the line per row down).
constexpr float doubtfulLineCeiling = 0.8f;
constexpr double leastLean = 0.05;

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
        // The space must stay allowed: without it the gap between words goes to the next character,
        // which then reads as doubtful ("K 512" came out as K512 at 0.07).
        engine->SetVariable("tessedit_char_whitelist",
                            "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz- ");
        // Each image it gets is one line, found and cut out beforehand.
        engine->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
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

// One piece of ink of a black-on-white line, 8-connected: its box and the centres of the holes it
// encloses relative to that box (0 at its top or left side, 1 at its bottom or right). A white dot of
// one pixel is the cut's grain, no hole. `bowls`: the holes a fifth of the piece's height tall or more,
// a bowl's counter rather than strokes run together.
struct Ink
{
    QRect box;
    std::vector<QPointF> holes;
    int bowls = 0;
    // Where it holds two holes one above the other, the width of its narrowest row between them, from
    // its first inked column to its last; -1 otherwise.
    int waist = -1;
    // Another piece lies inside one of its holes, apart from it: the dot or the slash of a 0.
    bool holdsAMark = false;
};

// Fills from `start`, already taken, through the neighbours `take` admits and marks as taken, 8- or
// 4-connected (`diagonal`); gives the area filled and widens `box` to it.
template<typename Take>
int flood(QPoint start, bool diagonal, std::vector<QPoint> &stack, QRect &box, Take take)
{
    int area = 0;
    stack.assign(1, start);
    while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        ++area;
        box |= QRect(p, QSize(1, 1));
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx != 0 || dy != 0) && (diagonal || dx == 0 || dy == 0) && take(p.x() + dx, p.y() + dy))
                    stack.emplace_back(p.x() + dx, p.y() + dy);
            }
        }
    }
    return area;
}

// The pieces of ink of a line from left to right, specks of a pixel or two left out.
std::vector<Ink> inkOf(const QImage &line)
{
    const int w = line.width();
    const int h = line.height();
    std::vector<int> label(size_t(w) * size_t(h), -1);
    std::vector<QPoint> stack;
    std::vector<Ink> pieces;
    std::vector<int> ids; // per label, the piece it makes, -1 for a speck
    std::vector<QPoint> starts; // per piece, its first pixel
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (line.constScanLine(y)[x] != 0 || label[size_t(y) * size_t(w) + size_t(x)] != -1)
                continue;
            const int id = int(ids.size());
            label[size_t(y) * size_t(w) + size_t(x)] = id;
            QRect box;
            const int area = flood(QPoint(x, y), true, stack, box, [&](int qx, int qy) {
                if (qx < 0 || qy < 0 || qx >= w || qy >= h || line.constScanLine(qy)[qx] != 0)
                    return false;
                int &l = label[size_t(qy) * size_t(w) + size_t(qx)];
                if (l != -1)
                    return false;
                l = id;
                return true;
            });
            ids.push_back(area >= 3 ? int(pieces.size()) : -1);
            if (area >= 3) {
                pieces.push_back({box, {}});
                starts.emplace_back(x, y);
            }
        }
    }
    // The holes: what each piece's box holds besides the piece that cannot be reached from the box's
    // border. Each piece's search marks its pixels with its own pass.
    std::vector<int> seen(size_t(w) * size_t(h), 0);
    int pass = 0;
    std::vector<int> enclosed(pieces.size(), -1); // per piece, the piece whose hole holds it
    for (size_t id = 0; id < ids.size(); ++id) {
        if (ids[id] < 0)
            continue;
        Ink &ink = pieces[size_t(ids[id])];
        const QRect box = ink.box;
        if (box.width() < 3 || box.height() < 3)
            continue;
        ++pass;
        std::vector<QRect> extents; // of the holes
        auto take = [&](int qx, int qy) {
            const size_t at = size_t(qy) * size_t(w) + size_t(qx);
            if (!box.contains(qx, qy) || label[at] == int(id) || seen[at] == pass)
                return false;
            seen[at] = pass;
            return true;
        };
        // First all that the border reaches, then each hole.
        for (int border = 0; border < 2; ++border) {
            if (border == 1) {
                // A piece within the box that the border did not reach lies inside a hole; a speck of grain
                // narrower or lower than 3 pixels is left as it was.
                for (size_t other = 0; other < pieces.size(); ++other) {
                    const QPoint at = starts[other];
                    const QRect mark = pieces[other].box;
                    if (int(other) != ids[id] && box.contains(mark) && mark.width() >= 3 && mark.height() >= 3 &&
                        seen[size_t(at.y()) * size_t(w) + size_t(at.x())] != pass)
                        enclosed[other] = ids[id];
                }
            }
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x) {
                    const bool edge = x == box.left() || y == box.top() || x == box.right() || y == box.bottom();
                    if ((border == 0) != edge || !take(x, y))
                        continue;
                    QRect extent;
                    if (flood(QPoint(x, y), false, stack, extent, take) >= 2 && border == 1) {
                        const QPointF centre = QRectF(extent).center() - QPointF(box.topLeft());
                        ink.holes.push_back({centre.x() / (box.width() - 1), centre.y() / (box.height() - 1)});
                        ink.bowls += extent.height() * 5 >= box.height();
                        extents.push_back(extent);
                    }
                }
            }
        }
        if (extents.size() == 2) {
            const int upper = std::min(extents[0].bottom(), extents[1].bottom()) + 1;
            const int lower = std::max(extents[0].top(), extents[1].top()) - 1;
            for (int y = upper; y <= lower; ++y) {
                int first = -1, last = -1;
                for (int x = box.left(); x <= box.right(); ++x) {
                    if (label[size_t(y) * size_t(w) + size_t(x)] == int(id)) {
                        first = first < 0 ? x : first;
                        last = x;
                    }
                }
                if (first >= 0 && (ink.waist < 0 || last - first + 1 < ink.waist))
                    ink.waist = last - first + 1;
            }
        }
    }
    // A piece inside another's hole is part of that character, not one of its own.
    std::vector<Ink> characters;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (enclosed[i] >= 0)
            pieces[size_t(enclosed[i])].holdsAMark = true;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (enclosed[i] < 0)
            characters.push_back(pieces[i]);
    }
    std::sort(characters.begin(), characters.end(),
              [](const Ink &a, const Ink &b) { return a.box.left() < b.box.left(); });
    return characters;
}

// A digit drawn with no closed counter.
bool openDigit(const QString &symbol)
{
    return symbol.size() == 1 && QStringLiteral("12357").contains(symbol);
}

// An 8's outline narrows between its two bowls to less than this share of its width; a 0 whose dot or
// slash blur joined to its sides holds two holes one above the other as an 8 does, but its sides run on
// straight past them.
constexpr double eightsWaist = 0.85;

// False when the holes of a character's ink cannot be those of the digit read: a 6 holds its one
// hole low, a 9 high, an 8 one above the other. A hole centred on the middle row is a 0's ring, neither
// a 6's bowl nor a 9's: a crease that kinks a 0's side, or a mark beside it, makes the reader see the
// 6's or the 9's hook there with all its confidence. A 6 or a 9 whose ink holds no hole shows no bowl (a 5
// that lost its top bar on a shadow's edge reads as a 9): it is read again, as a 0 that blur closed
// is. A blurred 0 crossed by a slash or a dot keeps two small holes, or one, that the reader takes
// for a 6, an 8 or a 9 with all its confidence; an 8 is told from it by its waist. A 0 is a ring:
// ink with no hole is a 0 only as far as its outline goes, and smear that opened a 6's or a 9's bowl
// to its missing hook leaves the same outline. A 1, 2, 3, 5 or 7 encloses no bowl: ink that does is a
// 9 or a 6 the reader took for one of them.
bool holesFit(const QString &symbol, const Ink &ink)
{
    const std::vector<QPointF> &holes = ink.holes;
    if (symbol == QStringLiteral("0"))
        return !holes.empty();
    if (openDigit(symbol))
        return ink.bowls == 0;
    if (symbol == QStringLiteral("6"))
        return !holes.empty() &&
            std::none_of(holes.begin(), holes.end(), [](const QPointF &h) { return h.y() < 0.55; });
    if (symbol == QStringLiteral("9"))
        return !holes.empty() &&
            std::none_of(holes.begin(), holes.end(), [](const QPointF &h) { return h.y() > 0.45; });
    if (symbol == QStringLiteral("8") && holes.size() == 2)
        return std::abs(holes[0].x() - holes[1].x()) < 0.3 &&
            (ink.waist < 0 || ink.waist < eightsWaist * ink.box.width());
    return true;
}

// Whether the reader's pick for one character is a digit.
bool isOneDigit(const QString &pick)
{
    return pick.size() == 1 && pick.front().isDigit();
}

// A digit other than a 0 holds no mark inside its counter: ink around a piece apart from it is a 0 with
// its dot or its slash, whatever the reader took it for (a dotted 0 read as a 6).
bool markRulesOut(const QString &symbol, const Ink &ink)
{
    return ink.holdsAMark && isOneDigit(symbol) && symbol != u"0";
}

// True when a choice other than the reader's pick cannot be the character its ink shows: a 6 holds
// its hole in its lower half and a 9 in its upper half, so a hole across the middle, as a blurred 0
// keeps, is neither; an 8 never holds two holes side by side.
bool holesRuleOut(const QString &symbol, const Ink &ink)
{
    const std::vector<QPointF> &holes = ink.holes;
    if (symbol == QStringLiteral("0") || openDigit(symbol))
        return false;
    if (symbol == QStringLiteral("6"))
        return std::any_of(holes.begin(), holes.end(), [](const QPointF &h) { return h.y() < 0.55; });
    if (symbol == QStringLiteral("9"))
        return std::any_of(holes.begin(), holes.end(), [](const QPointF &h) { return h.y() > 0.45; });
    // A waist too wide for an 8 leaves the 8 in doubt, but rules nothing out: blur may fill a small 8's.
    if (symbol == QStringLiteral("8"))
        return holes.size() == 2 && std::abs(holes[0].x() - holes[1].x()) >= 0.3;
    return !holesFit(symbol, ink);
}

// Choices the ink rules out take no share of the character's place: the reader weighs a 9 or a 6
// nearly as high as the 0 of a slashed, blurred 0, and the number stays doubtful for nothing.
void dropRuledOutChoices(CharacterChoices &character, const Ink &ink)
{
    for (qsizetype j = 1; j < character.choices.size(); ++j) {
        BIBRecognizedText &choice = character.choices[j];
        if (holesRuleOut(choice.string, ink))
            choice.confidence = 0.0f;
    }
}

// Whether a line's first character, where a bib prints its letter, is a digit that the reader weighs
// at least half as much as the letter it resembles (B for 8, D for 0): blur rounds a B's straight side
// and a D's corners, and which of the two was printed cannot be told.
bool letterMayLead(const QList<CharacterChoices> &characters)
{
    if (characters.isEmpty() || characters.first().isSpace || characters.first().choices.isEmpty())
        return false;
    const QList<BIBRecognizedText> &choices = characters.first().choices;
    const QString pick = choices.first().string;
    const QString letter = pick == u"8" ? QStringLiteral("B") : pick == u"0" ? QStringLiteral("D") : QString();
    return !letter.isEmpty() && std::any_of(choices.cbegin() + 1, choices.cend(), [&](const BIBRecognizedText &c) {
               return c.string.toUpper() == letter && c.confidence >= 0.5f;
           });
}

// Whether a word of a line that holds a digit holds a letter the reader saw in its small form, where that
// form is drawn otherwise than the capital (an a, a t, an h): bibs print their letters as capitals, so the
// reader took some other shape for it, such as a 7 seen from one side read as a t, and the number it
// stands in is not what was printed. Small forms drawn as their capitals (c, o, s, v, w, ...) say nothing.
// Those read for a 1 (i, j, l) say nothing where they are the word's only letters, whose look-alike digits
// the number is also searched by; beside another letter, the number's letter, they stand for a 1 among its
// digits (Bi5480 for B15480) that no reading puts back.
bool smallLetterInNumber(const QList<CharacterChoices> &characters)
{
    bool digit = false;
    bool small = false;
    bool readForOne = false;
    bool otherLetter = false;
    for (qsizetype i = 0; i <= characters.size(); ++i) {
        if (i == characters.size() || characters[i].isSpace) {
            if (digit && (small || (readForOne && otherLetter)))
                return true;
            digit = small = readForOne = otherLetter = false;
            continue;
        }
        if (characters[i].choices.isEmpty())
            continue;
        const QString &pick = characters[i].choices.first().string;
        digit = digit || isOneDigit(pick);
        if (pick.size() != 1 || !pick.front().isLetter())
            continue;
        const bool forOne = QStringLiteral("ijl").contains(pick.front());
        small = small || QStringLiteral("abdefghmnqrty").contains(pick.front());
        readForOne = readForOne || forOne;
        otherLetter = otherLetter || !forOne;
    }
    return false;
}

// Whether a word of a line, as the reader picked its characters, holds letters both before and after its
// digits: a bib prints its letters together at one end of the number (W844, 512K), so letters on both
// sides are a word with a letter misread as a digit (JAK2RTA), or a number with a digit misread as a
// letter (W44S for W448).
bool lettersAroundDigits(const QList<CharacterChoices> &characters)
{
    // What the word has shown so far: nothing, a letter, then a digit after a letter.
    enum { nothing, letter, digitAfterLetter } seen = nothing;
    for (const CharacterChoices &c : characters) {
        if (c.isSpace) {
            seen = nothing;
            continue;
        }
        if (c.choices.isEmpty())
            continue;
        const QString &pick = c.choices.first().string;
        if (pick.size() != 1)
            continue;
        if (pick.front().isLetter()) {
            if (seen == digitAfterLetter)
                return true;
            seen = letter;
        } else if (pick.front().isDigit() && seen == letter) {
            seen = digitAfterLetter;
        }
    }
    return false;
}

// Whether the reader saw a space with a digit on each side of it: a number's digits stand close, and a
// shadow's band across the line can darken one of them into its own shade, leaving a gap where it stood.
bool spaceBetweenDigits(const QList<CharacterChoices> &characters)
{
    auto digitAt = [&](qsizetype i) {
        return i >= 0 && i < characters.size() && !characters[i].isSpace && !characters[i].choices.isEmpty() &&
            isOneDigit(characters[i].choices.first().string);
    };
    for (qsizetype i = 1; i + 1 < characters.size(); ++i) {
        if (characters[i].isSpace && digitAt(i - 1) && digitAt(i + 1))
            return true;
    }
    return false;
}

// The ink the reader saw as one character: how many rows it spans, and the middle of its strokes'
// widths along the rows.
struct Shape
{
    int rows = 0;
    int stroke = 0;
};

Shape shapeIn(const QImage &line, const QRect &box)
{
    Shape shape;
    const QRect inside = box & line.rect();
    std::vector<int> runs;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const uchar *row = line.constScanLine(y);
        int run = 0;
        bool inked = false;
        for (int x = inside.left(); x <= inside.right() + 1; ++x) {
            if (x <= inside.right() && row[x] == 0) {
                ++run;
                inked = true;
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
        shape.rows += inked;
    }
    if (!runs.empty()) {
        std::nth_element(runs.begin(), runs.begin() + qsizetype(runs.size() / 2), runs.end());
        shape.stroke = runs[runs.size() / 2];
    }
    return shape;
}

// Whether the first or the last character of a line is read from a fragment: ink that spans fewer rows
// than the line's other characters and is drawn with thinner strokes, such as the sliver of a digit a
// sleeve leaves, or a digit a shadow's edge splits; or a letter or a digit read from a piece of ink
// three quarters as tall as the others' or less that stops short of their top or their baseline by more
// than a quarter of their height, however bold, such as the corner of a digit a strap or a pole hides
// the rest of. A character printed whole on the card is as tall and as bold as its neighbours and stands
// on their baseline; a card seen from one side shrinks its far end towards the line's middle, from above
// and below alike, and would have to halve it. A digit is also read from a fragment where its ink, however
// centred, is under three quarters as tall as the other characters', or, for a digit other than a 1, under
// half as wide: that far end would have to lie at well under two thirds of the near end's size, while in
// any face the digits other than a 1 are more than half as wide as one another. Such a piece is what an arm
// or another runner in front left of the digit (the upright stroke left of a hidden 9 read as a 1, the
// right side of an 8 as a 3). The pieces of ink are known where each character was matched with one.
bool endReadFromFragment(const QImage &line, const QList<CharacterChoices> &characters)
{
    std::vector<Shape> shapes;
    std::vector<bool> letterOrDigit;
    std::vector<QString> picks;
    std::vector<QRect> inks;
    for (const CharacterChoices &c : characters) {
        if (!c.isSpace && !c.choices.isEmpty() && !c.box.isEmpty()) {
            shapes.push_back(shapeIn(line, c.box));
            inks.push_back(c.ink);
            const QString &pick = c.choices.first().string;
            picks.push_back(pick);
            letterOrDigit.push_back(!pick.isEmpty() && pick.front().isLetterOrNumber());
        }
    }
    if (shapes.size() < 3)
        return false;
    auto middle = [](std::vector<int> v) {
        std::nth_element(v.begin(), v.begin() + qsizetype(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    auto lowerMiddle = [](std::vector<int> v) {
        std::nth_element(v.begin(), v.begin() + qsizetype((v.size() - 1) / 2), v.end());
        return v[(v.size() - 1) / 2];
    };
    // Each character was matched with a piece of ink of its own, one after the other along the line,
    // overlapping the next by no more than a quarter of the narrower's width (a slanted stroke).
    bool apart = true;
    for (size_t i = 1; i < inks.size(); ++i) {
        if (!inks[i - 1].isValid() || !inks[i].isValid() ||
            inks[i].left() < inks[i - 1].right() + 1 - std::min(inks[i - 1].width(), inks[i].width()) / 4)
            apart = false;
    }
    for (const size_t end : {size_t(0), shapes.size() - 1}) {
        std::vector<int> rows, strokes;
        for (size_t i = 0; i < shapes.size(); ++i) {
            if (i != end) {
                rows.push_back(shapes[i].rows);
                strokes.push_back(shapes[i].stroke);
            }
        }
        if (shapes[end].rows < 0.85 * middle(rows) && shapes[end].stroke <= 0.6 * middle(strokes))
            return true;
        if (letterOrDigit[end] && inks[end].isValid()) {
            std::vector<int> tops, bottoms, heights, widths;
            for (size_t i = 0; i < inks.size(); ++i) {
                if (i != end && inks[i].isValid()) {
                    tops.push_back(inks[i].top());
                    bottoms.push_back(inks[i].bottom());
                    if (letterOrDigit[i]) {
                        heights.push_back(inks[i].height());
                        widths.push_back(inks[i].width());
                    }
                }
            }
            if (tops.size() >= 2) {
                const int top = middle(tops);
                const int bottom = middle(bottoms);
                const double height = bottom - top + 1;
                if (inks[end].height() < 0.75 * height &&
                    (inks[end].top() - top > height / 4 || bottom - inks[end].bottom() > height / 4))
                    return true;
            }
            // The digit's own measures, against the lower middle of the others': a piece of ink matched with
            // the wrong character, wider or taller than any, must not make a whole digit look small.
            const bool digit = isOneDigit(picks[end]);
            if (digit && apart && widths.size() >= 2) {
                if (inks[end].height() < 0.75 * lowerMiddle(heights))
                    return true;
                if (picks[end] != u"1" && 2 * inks[end].width() < lowerMiddle(widths))
                    return true;
            }
        }
    }
    return false;
}

// What the holes of a line's ink say of the 6s, 8s and 9s read in it.
enum class Holes { fit, unfit, untold };

// The characters of one prepared line, words apart by a space; `holes` tells whether a 6, an 8 or a 9
// was read where its ink cannot be one (it is then doubtful), or could not be matched with its ink.
// With `byInk`, every character is matched with its piece of ink whatever was read, and `holes` is
// `fit` only where each piece was matched and fits: a second look at a line is taken only when its
// ink confirms it.
QList<CharacterChoices> readLine(tesseract::TessBaseAPI &engine, const QImage &line, Holes &holes, bool byInk = false)
{
    holes = Holes::fit;
    QList<CharacterChoices> characters;
    engine.SetImage(line.constBits(), line.width(), line.height(), 1, int(line.bytesPerLine()));
    engine.SetSourceResolution(300);
    if (engine.Recognize(nullptr) != 0)
        return characters;
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    if (!it)
        return characters;
    do {
        if (it->Empty(tesseract::RIL_SYMBOL))
            continue;
        if (!characters.isEmpty() && it->IsAtBeginningOf(tesseract::RIL_WORD)) {
            CharacterChoices space;
            space.isSpace = true;
            characters.append(space);
        }
        CharacterChoices character = choicesAt(*it);
        int left = 0, top = 0, right = 0, bottom = 0;
        if (it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom))
            character.box = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
        characters.append(std::move(character));
    } while (it->Next(tesseract::RIL_SYMBOL));
    // A digit is held against its ink's holes. The reader's boxes of neighbouring characters
    // overlap, one at times spanning two, so each character is matched with a piece of ink in order,
    // where there are as many pieces as characters.
    const bool holed = std::any_of(characters.cbegin(), characters.cend(), [](const CharacterChoices &c) {
        return std::any_of(c.choices.cbegin(), c.choices.cend(), [](const BIBRecognizedText &choice) {
            return choice.string.size() == 1 && QStringLiteral("012356789").contains(choice.string);
        });
    });
    if (!holed && !byInk)
        return characters;
    const std::vector<Ink> pieces = inkOf(line);
    const auto read =
        std::count_if(characters.cbegin(), characters.cend(), [](const CharacterChoices &c) { return !c.isSpace; });
    if (qsizetype(pieces.size()) != read) {
        holes = Holes::untold;
        return characters;
    }
    size_t next = 0;
    for (CharacterChoices &character : characters) {
        if (character.isSpace)
            continue;
        const Ink &ink = pieces[next++];
        character.ink = ink.box;
        if (!character.choices.isEmpty() &&
            (!holesFit(character.choices.first().string, ink) || markRulesOut(character.choices.first().string, ink))) {
            holes = Holes::unfit;
            character.inkRulesOutPick = true;
            for (BIBRecognizedText &choice : character.choices)
                choice.confidence = std::min(choice.confidence, doubtfulReadingCeiling);
        } else {
            dropRuledOutChoices(character, ink);
        }
    }
    return characters;
}

// Each choice's score weighted by its share of the place: the reader's scores fall by 5 points per
// unit of its rating, and a rating works as a negative log-likelihood. Choices that differ only in
// letter case share one weight.
std::vector<float> choiceConfidences(const CharacterChoices &character)
{
    std::vector<float> out;
    if (character.isSpace)
        return out;
    QHash<QString, double> weightOf;
    double total = 0;
    for (const BIBRecognizedText &choice : character.choices) {
        const double weight = std::exp(-20.0 * (1.0 - double(choice.confidence)));
        weightOf[choice.string.toUpper()] += weight;
        total += weight;
    }
    for (const BIBRecognizedText &choice : character.choices)
        out.push_back(total > 0 ? float(choice.confidence * weightOf.value(choice.string.toUpper()) / total) : 0.0f);
    return out;
}

// Letters and digits of the reader's best reading of a line.
qsizetype lettersAndDigits(const QList<CharacterChoices> &line)
{
    return std::count_if(line.cbegin(), line.cend(), [](const CharacterChoices &c) {
        const QString symbol = c.isSpace || c.choices.isEmpty() ? QString() : c.choices.first().string;
        return !symbol.isEmpty() && symbol.front().isLetterOrNumber();
    });
}

// The characters of a line that the reader picked something for, spaces left out.
QList<const CharacterChoices *> charactersOf(const QList<CharacterChoices> &line)
{
    QList<const CharacterChoices *> out;
    for (const CharacterChoices &c : line) {
        if (!c.isSpace && !c.choices.isEmpty())
            out.append(&c);
    }
    return out;
}

// Whether a second look at a line reads nothing that the first look did not see as possible: read
// in order, each character of the second look is among the first look's choices at its place, or
// stands where the ink ruled out the first look's pick. Where the two counts differ (the reader gained
// or lost a character), the shorter reading is matched so within the longer. A second look alone never
// makes a doubtful line certain: a character only the second look saw, where nothing disputed the
// first, has nothing but the reader's word for it.
bool firstLookSaw(const QList<CharacterChoices> &second, const QList<CharacterChoices> &first)
{
    // Whether the first look's `other` saw `one`, the second look's character.
    auto sees = [](const CharacterChoices &one, const CharacterChoices &other) {
        const QString pick = one.choices.first().string.toUpper();
        return other.inkRulesOutPick ||
            std::any_of(other.choices.cbegin(), other.choices.cend(), [&](const BIBRecognizedText &choice) {
            return choice.confidence >= minimumAlternativeScore && choice.string.toUpper() == pick;
        });
    };
    const QList<const CharacterChoices *> again = charactersOf(second);
    const QList<const CharacterChoices *> before = charactersOf(first);
    const bool shorter = again.size() <= before.size();
    const QList<const CharacterChoices *> &inner = shorter ? again : before;
    const QList<const CharacterChoices *> &outer = shorter ? before : again;
    qsizetype at = 0;
    for (const CharacterChoices *c : inner) {
        while (at < outer.size() && !(shorter ? sees(*c, *outer[at]) : sees(*outer[at], *c)))
            ++at;
        if (at == outer.size())
            return false;
        ++at;
    }
    // Same count: every place matched in order, none skipped.
    return again.size() != before.size() || at == outer.size();
}

// The reader's picks of a line, upper-case, without spaces.
QString picksOf(const QList<CharacterChoices> &line)
{
    QString text;
    for (const CharacterChoices &c : line) {
        if (!c.isSpace && !c.choices.isEmpty())
            text += c.choices.first().string.toUpper();
    }
    return text;
}

// Whether the reader was in doubt about a character: it weighed another choice besides its pick.
bool inDoubt(const CharacterChoices &c)
{
    return std::any_of(c.choices.cbegin() + std::min<qsizetype>(1, c.choices.size()), c.choices.cend(),
                       [](const BIBRecognizedText &choice) { return choice.confidence >= minimumAlternativeScore; });
}

// Whether two more looks at a line read alike at each place where the first look was in doubt.
// Elsewhere the first look settled the character.
bool agreeWhereInDoubt(const QList<CharacterChoices> &second, const QList<CharacterChoices> &third,
                       const QList<CharacterChoices> &first)
{
    const QList<const CharacterChoices *> a = charactersOf(second), b = charactersOf(third), f = charactersOf(first);
    if (a.size() != b.size() || a.size() != f.size())
        return false;
    for (qsizetype i = 0; i < f.size(); ++i) {
        if (inDoubt(*f[i]) && a[i]->choices.first().string.toUpper() != b[i]->choices.first().string.toUpper())
            return false;
    }
    return true;
}

// Whether a second look at a line stands in for the first: it meets every test the first met, and
// never makes a doubtful line certain on its own. It stands where it reads what the first look read,
// with no 6, 8 or 9 that its ink rules out; where it reads otherwise, its ink must confirm each of its
// characters (`ink`, from readLine's `byInk`) and the first look must have seen each as possible.
bool secondLookStands(const QList<CharacterChoices> &second, Holes ink, const QList<CharacterChoices> &first)
{
    if (ink == Holes::unfit)
        return false;
    if (picksOf(second) == picksOf(first))
        return true;
    return ink == Holes::fit && firstLookSaw(second, first);
}

// Pieces of a cut's ink as tall as half a character: its characters where they stand apart, without
// hyphens, dots and grain.
qsizetype characterPieces(const QImage &line)
{
    const std::vector<Ink> pieces = inkOf(line);
    return std::count_if(pieces.cbegin(), pieces.cend(),
                         [](const Ink &ink) { return ink.box.height() >= BIBTextLineFinder::readingTextHeight / 2; });
}

// The cut made a quarter larger: the reader at times doubles a stroke of a clean line at one size
// ("85806" read `853806`) and not at another.
QImage enlarged(const QImage &line)
{
    QImage larger = line.scaled(line.width() * 5 / 4, line.height() * 5 / 4, Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < larger.height(); ++y) {
        uchar *row = larger.scanLine(y);
        for (int x = 0; x < larger.width(); ++x)
            row[x] = row[x] < 128 ? 0 : 255;
    }
    return larger;
}

// A second choice the reader weighs at this share or more: it saw the ink as either character.
constexpr float closeSecondChoice = 0.5f;
// A digit whose ink spans fewer rows than this share of the other characters' is missing part of it.
constexpr double shortDigit = 0.9;

// The median of the rows spanned by the ink of the characters other than the `i`th, among those `counts`
// takes and whose ink was measured; 0 where fewer than two are left to compare with.
template <typename Counts>
int medianOfOthers(const std::vector<int> &rows, qsizetype i, Counts counts)
{
    std::vector<int> others;
    for (qsizetype j = 0; j < qsizetype(rows.size()); ++j) {
        if (j != i && rows[size_t(j)] > 0 && counts(j))
            others.push_back(rows[size_t(j)]);
    }
    if (others.size() < 2)
        return 0;
    std::nth_element(others.begin(), others.begin() + qsizetype(others.size() / 2), others.end());
    return others[others.size() / 2];
}

// Least share of the rows under a digit's top whose left side holds ink for the digit to show a 5's
// stroke there.
constexpr double fivesStrokeRows = 0.8;

// Whether a digit's ink shows a 5's upright stroke: from under its top down toward its middle (the rows
// from 15 % to 40 % of its box) its left third holds ink in nearly every row. A 3 is open there, between
// its top arc and its middle, where a 5's stroke runs down from its bar to its bowl; a 5 read as a 3
// (a serif 5 whose bowl the reader took for a 3's lower arc) keeps the stroke.
bool fivesStrokeIn(const QImage &line, const QRect &box)
{
    const QRect inside = box & line.rect();
    if (inside.height() < 8 || inside.width() < 4)
        return false;
    const int top = inside.top() + int(0.15 * inside.height());
    const int bottom = inside.top() + int(0.40 * inside.height());
    const int right = inside.left() + int(0.35 * inside.width());
    int inked = 0;
    for (int y = top; y <= bottom; ++y) {
        const uchar *row = line.constScanLine(y);
        inked += std::any_of(row + inside.left(), row + right + 1, [](uchar v) { return v == 0; });
    }
    return inked >= fivesStrokeRows * (bottom - top + 1);
}

// Whether a line holds a character the reader could not settle between its pick and a second choice it
// weighed nearly as much. Every digit of a number is as tall as the others: one whose ink spans fewer rows
// lost a piece, as where an outline's gap took a 6's top and left a 0 as likely, or a picture took a 7's
// top bar and left a 1 or a T, and what is left cannot tell the two choices apart. A 3 weighed against a 5
// whose ink holds a 5's upright stroke under its top is as much a 5. A character whole on the
// cut is weighed again on the cut made a quarter larger, the same ink: where that reads the second choice,
// the pick hangs on the size the line was read at, as a 4 whose closed top reads as an A at one size, or an
// 8 whose upper bowl a blot filled reads as a 6. A close call read alike at both sizes stands.
bool closeCallOpen(tesseract::TessBaseAPI &engine, const QImage &line, const QList<CharacterChoices> &characters)
{
    const QList<const CharacterChoices *> read = charactersOf(characters);
    std::vector<int> rows(size_t(read.size()), 0);
    for (qsizetype i = 0; i < read.size(); ++i)
        rows[size_t(i)] = read[i]->box.isEmpty() ? 0 : shapeIn(line, read[i]->box).rows;
    auto letterOrDigit = [&](qsizetype i) {
        const QString &pick = read[i]->choices.first().string;
        return !pick.isEmpty() && pick.front().isLetterOrNumber();
    };
    QList<CharacterChoices> again;
    bool readAgain = false;
    for (qsizetype i = 0; i < read.size(); ++i) {
        const QString pick = read[i]->choices.first().string.toUpper();
        QString second;
        float weight = 0;
        for (const BIBRecognizedText &choice : read[i]->choices) {
            if (choice.string.toUpper() != pick && choice.confidence > weight) {
                weight = choice.confidence;
                second = choice.string.toUpper();
            }
        }
        if (weight < closeSecondChoice || !letterOrDigit(i))
            continue;
        const int othersRows = medianOfOthers(rows, i, letterOrDigit);
        if (othersRows == 0)
            continue;
        if (isOneDigit(pick) && rows[size_t(i)] > 0 && rows[size_t(i)] < shortDigit * othersRows)
            return true;
        if (pick == u"3" && second == u"5" && fivesStrokeIn(line, read[i]->box))
            return true;
        if (!readAgain) {
            Holes unused = Holes::untold;
            again = readLine(engine, enlarged(line), unused);
            readAgain = true;
        }
        const QList<const CharacterChoices *> larger = charactersOf(again);
        if (larger.size() == read.size() && larger[i]->choices.first().string.toUpper() == second)
            return true;
    }
    return false;
}

// Whether a digit whose ink spans fewer rows than the other digits' (it lost a piece) reads as another
// character in `again`, another look at the same line with as many characters.
bool shortDigitReadOtherwise(const QImage &line, const QList<CharacterChoices> &characters,
                             const QList<CharacterChoices> &again)
{
    const QList<const CharacterChoices *> read = charactersOf(characters), other = charactersOf(again);
    if (read.size() != other.size())
        return false;
    std::vector<int> rows(size_t(read.size()), 0);
    for (qsizetype i = 0; i < read.size(); ++i) {
        if (isOneDigit(read[i]->choices.first().string) && !read[i]->box.isEmpty())
            rows[size_t(i)] = shapeIn(line, read[i]->box).rows;
    }
    for (qsizetype i = 0; i < read.size(); ++i) {
        if (rows[size_t(i)] == 0 ||
            read[i]->choices.first().string.toUpper() == other[i]->choices.first().string.toUpper())
            continue;
        const int othersRows = medianOfOthers(rows, i, [](qsizetype) { return true; });
        if (othersRows > 0 && rows[size_t(i)] < shortDigit * othersRows)
            return true;
    }
    return false;
}

// How much larger than the reading size a line is cut for a second look at a 0 that reads as a 6, an 8
// or a 9.
constexpr double largerCutScale = 1.5;

// The line cut `largerCutScale` times larger, where the photo holds its characters at least that large;
// null otherwise. At the reading size blur joins the dot or slash inside a 0 to its sides, and its ink
// then holds two holes, one above the other, which the reader takes for a 6 as much as for a 0; the
// larger cut keeps the dot apart from them, and the 0 reads as one.
QImage largerCut(const QImage &gray, BIBTextLineFinder::TextLine line, const QImage &colour)
{
    if (line.textHeight < largerCutScale * BIBTextLineFinder::readingTextHeight)
        return {};
    line.textHeight /= largerCutScale;
    return BIBTextLineFinder::normalized(gray, line, colour);
}

// How far the characters of a black-on-white cut lean: the shift along the line per row down that sets
// their vertical strokes upright (positive where their tops lean forward). A card seen from one side
// leans them all alike, by less than a fifth. The shift chosen is the one that gathers the ink into the
// fewest, fullest columns; 0 where none does better than the cut as it is, or where the most the search
// allows does best: ink with no upright strokes to find.
double leanOf(const QImage &line)
{
    const int w = line.width();
    const int h = line.height();
    const double middle = (h - 1) / 2.0;
    constexpr double most = 0.3;
    constexpr double step = 0.05;
    const int reach = int(std::ceil(most * middle)) + 1;
    std::vector<int> columns(size_t(w + 2 * reach));
    double best = 0;
    double bestScore = -1;
    // From upright outwards, so that a tie keeps the smaller lean.
    for (int k = 0; k <= 2 * int(most / step + 0.5); ++k) {
        const double shift = (k % 2 == 0 ? 1 : -1) * ((k + 1) / 2) * step;
        std::fill(columns.begin(), columns.end(), 0);
        for (int y = 0; y < h; ++y) {
            const uchar *row = line.constScanLine(y);
            const int offset = reach + int(std::lround(shift * (y - middle)));
            for (int x = 0; x < w; ++x) {
                if (row[x] == 0)
                    ++columns[size_t(x + offset)];
            }
        }
        double score = 0;
        for (const int n : columns)
            score += double(n) * n;
        if (score > bestScore) {
            bestScore = score;
            best = shift;
        }
    }
    return std::abs(best) > most - step / 2 ? 0.0 : best;
}

// A black-on-white cut sheared so that characters leaning by `lean` (as leanOf measures it) stand upright.
QImage setUpright(const QImage &line, double lean)
{
    const int w = line.width();
    const int h = line.height();
    const double middle = (h - 1) / 2.0;
    const int reach = int(std::ceil(std::abs(lean) * middle)) + 1;
    QImage out(w + 2 * reach, h, QImage::Format_Grayscale8);
    out.fill(255);
    for (int y = 0; y < h; ++y) {
        const int offset = reach + int(std::lround(lean * (y - middle)));
        std::copy_n(line.constScanLine(y), w, out.scanLine(y) + offset);
    }
    return out;
}

// How many characters a line shows once it is cut: its blobs as the finder counted them, or the cut's
// pieces where there are more of these, up to as many as were read. Blur joins small digits into one
// blob ("453" seen as one), which the cut at reading size may separate, at least in part; a line of one
// blob read as several is otherwise taken for a coarser cut. A digit lost beside a joined pair looks
// the same ("2008" read `008` from two pieces): the finder tests the ends of such a line too.
int charactersOfCut(const BIBTextLineFinder::TextLine &found, qsizetype read, qsizetype pieces)
{
    if (found.characters > 0 && pieces > found.characters && pieces <= read && read <= std::max(found.mostCharacters, found.charactersInShade))
        return int(pieces);
    return found.characters;
}

// Most digits wide a capital leading a number's digits is: two digits run together are twice a digit's
// width less the overlap of their blurred rims.
constexpr double widestCapital = 1.75;

// Whether the character at `at` is a capital letter leading a number's digits that the finder may have
// counted as two characters by its width. A bib prints its letter as a capital of the digits' face, and in
// many faces (an A, a K, a U, an X, a serif F) a capital is wider than any digit: the finder counts a blob
// by the line's pitch, and such a capital comes to two there. It is one character where it is wider than
// every digit of the line but less than `widestCapital` digits wide. A 1 is left out of the digits' width,
// being narrow in every face. W and M, as wide as two digits, are counted apart.
bool wideLeadingCapital(const QList<CharacterChoices> &line, qsizetype at)
{
    const CharacterChoices &c = line[at];
    if (c.isSpace || c.choices.isEmpty() || c.box.isEmpty() || (at > 0 && !line[at - 1].isSpace))
        return false;
    const QString &pick = c.choices.first().string;
    if (pick.size() != 1 || pick.front() < u'A' || pick.front() > u'Z' || pick == u"W" || pick == u"M")
        return false;
    std::vector<int> digits; // widths of the digits of the word it leads
    for (qsizetype i = at + 1; i < line.size() && !line[i].isSpace; ++i) {
        if (line[i].choices.isEmpty() || line[i].box.isEmpty())
            return false;
        const QString &digit = line[i].choices.first().string;
        if (digit == u"-")
            continue;
        if (!isOneDigit(digit))
            return false;
        if (digit != u"1")
            digits.push_back(line[i].box.width());
    }
    if (digits.size() < 2)
        return false;
    const int widest = *std::max_element(digits.cbegin(), digits.cend());
    std::nth_element(digits.begin(), digits.begin() + qsizetype(digits.size() / 2), digits.end());
    const int middle = digits[digits.size() / 2];
    return c.box.width() > widest && c.box.width() < widestCapital * middle;
}

// Whether the cut a line was read from shows each character read, and no more, piece by piece. On the photo
// shrunk for the search, blur runs small digits together into blobs, or a crease or a picture's line breaks
// one up, and the finder's count of characters by their blobs' widths is a guess; at reading size the cut
// shows the line's pitch (the width of a piece that stands alone and the gap between pieces), and touching
// digits make one piece as many pitches wide as they are digits. The count holds where the cut's pieces as
// tall as half a character run from the line's one end to the other with no gap a character could stand in
// (a pale cover taken off the cut leaves one), each as wide as a whole number of pitches and holding as many
// of the characters read. It does not where a piece is between one pitch and two wide (a digit beside the
// remnant of a hidden one), save a capital leading the number, up to `widestCapital` digits wide; where a
// digit other than a 1 stands on a piece under half as wide as the others (a fragment); where the reader was
// in doubt about a character of a joined piece, which has no ink of its own to be held against; or where
// the holes of a digit's own piece rule it out. `length` is the line's length on the cut, set between equal
// margins.
bool cutShowsEachCharacter(const QImage &cut, const QList<CharacterChoices> &characters, double length)
{
    std::vector<Ink> pieces = inkOf(cut);
    std::erase_if(pieces, [](const Ink &ink) { return ink.box.height() < BIBTextLineFinder::readingTextHeight / 2; });
    std::vector<const CharacterChoices *> read;
    std::vector<bool> leadingCapital; // per character read
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const CharacterChoices &c = characters[i];
        if (c.isSpace || c.choices.isEmpty())
            continue;
        const QString &pick = c.choices.first().string;
        if (pick.isEmpty() || !pick.front().isLetterOrNumber())
            continue;
        if (c.box.isEmpty())
            return false;
        read.push_back(&c);
        leadingCapital.push_back(pick.size() == 1 && pick.front() >= u'A' && pick.front() <= u'Z' && pick != u"W" &&
                                 pick != u"M" && (i == 0 || characters[i - 1].isSpace));
    }
    if (pieces.size() < 2 || read.size() < 3)
        return false;
    std::vector<int> heights, alone, gaps;
    for (const Ink &ink : pieces)
        heights.push_back(ink.box.height());
    std::nth_element(heights.begin(), heights.begin() + qsizetype(heights.size() / 2), heights.end());
    const int height = heights[heights.size() / 2];
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].box.width() <= height)
            alone.push_back(pieces[i].box.width());
        if (i > 0)
            gaps.push_back(std::max(0, pieces[i].box.left() - pieces[i - 1].box.right() - 1));
    }
    if (alone.size() < 2)
        return false;
    std::nth_element(alone.begin(), alone.begin() + qsizetype(alone.size() / 2), alone.end());
    std::nth_element(gaps.begin(), gaps.begin() + qsizetype(gaps.size() / 2), gaps.end());
    const double gap = gaps[gaps.size() / 2];
    const double width = alone[alone.size() / 2];
    const double pitch = width + gap;
    const double slack = 0.25 * BIBTextLineFinder::readingTextHeight;
    const double margin = (cut.width() - length) / 2;
    if (std::abs(pieces.front().box.left() - margin) > slack ||
        std::abs(pieces.back().box.right() - (cut.width() - 1 - margin)) > slack)
        return false;
    size_t counted = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Ink &ink = pieces[i];
        if (i > 0 && ink.box.left() - pieces[i - 1].box.right() - 1 > pitch / 2)
            return false;
        const double pitches = (ink.box.width() + gap) / pitch;
        const int holds = std::max(1, int(std::lround(pitches)));
        std::vector<const CharacterChoices *> inside;
        bool capital = false;
        for (size_t k = 0; k < read.size(); ++k) {
            const int middle = read[k]->box.left() + read[k]->box.width() / 2;
            if (middle >= ink.box.left() && middle <= ink.box.right()) {
                inside.push_back(read[k]);
                capital = leadingCapital[k];
            }
        }
        if (int(inside.size()) != holds)
            return false;
        if (holds > 1 ? std::abs(pitches - holds) > 0.25
                      : pitches > 1.2 && !(capital && ink.box.width() < widestCapital * width))
            return false;
        if (holds == 1 && isOneDigit(inside.front()->choices.first().string) &&
            inside.front()->choices.first().string != u"1" && 2 * ink.box.width() < width)
            return false;
        counted += inside.size();
        for (const CharacterChoices *c : inside) {
            const QString &pick = c->choices.first().string;
            if (holds > 1 ? inDoubt(*c) : !holesFit(pick, ink) || markRulesOut(pick, ink))
                return false;
        }
    }
    return counted == read.size();
}

} // namespace

QList<BIBRecognizedText> readings(const QList<CharacterChoices> &line, int count, int charactersSeen, int mostCharacters,
                                  int charactersInShade)
{
    QList<BIBRecognizedText> out;
    const qsizetype n = line.size();
    if (n == 0 || count <= 0)
        return out;

    // A character is only as certain as its lead over the other choices at its place: two close
    // choices make both readings doubtful, as a person reading the bib would find them.
    std::vector<std::vector<float>> shared(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        shared[size_t(i)] = choiceConfidences(line[i]);
    // The weakest character bounds a reading; prefix and suffix minima give "all but one".
    std::vector<float> best(size_t(n), 1.0f);
    for (qsizetype i = 0; i < n; ++i) {
        if (!shared[size_t(i)].empty())
            best[size_t(i)] = shared[size_t(i)].front();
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
            // The reader picks a character by the whole line, and may pick one it scores below another
            // choice at its place (a leaning 7 picked over the 2 it scores higher): the line and the
            // character disagree, and the reading with the choice it passed over is no more than doubtful.
            float confidence = std::min(others, shared[size_t(i)][size_t(j)]);
            if (shared[size_t(i)][size_t(j)] > shared[size_t(i)].front())
                confidence = std::min(confidence, doubtfulReadingCeiling);
            swaps.append({textWith(i, choice.string), confidence});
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

    const qsizetype read = lettersAndDigits(line);
    // A line of one blob read as several characters is a coarser cut; in a longer line, a blob as wide
    // as several characters may be that many run together by blur or tight print.
    const bool longer =
        (charactersSeen == 1 && read > 1) || (mostCharacters > 0 && read > std::max(mostCharacters, charactersInShade));
    // Fewer than the line holds: a character may be lost, under whatever lies at an end or inside a blob.
    // A hyphen joined to its letter widens that blob as a character would, a W or an M is as wide
    // as two digits, whichever case the reader gives it, and a wide capital before the digits may count
    // as two by the line's pitch.
    qsizetype doubled = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const CharacterChoices &c = line[i];
        if (c.isSpace || c.choices.isEmpty())
            continue;
        const QString &first = c.choices.first().string;
        doubled += first == QLatin1String("-") || first.compare(QLatin1String("W"), Qt::CaseInsensitive) == 0 ||
            first.compare(QLatin1String("M"), Qt::CaseInsensitive) == 0 || wideLeadingCapital(line, i);
    }
    const bool shorter = read < charactersSeen || read + doubled < mostCharacters;
    if (charactersSeen > 0 && (shorter || longer)) {
        const float share = float(std::min<qsizetype>(read, charactersSeen)) /
            float(std::max<qsizetype>(read, charactersSeen));
        for (BIBRecognizedText &reading : out)
            reading.confidence = std::min(reading.confidence * share, doubtfulReadingCeiling);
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

    const QImage gray = BIBTextLineFinder::grayOf(image);
    const double minimumHeight = minimumTextHeight * gray.height();
    QList<BIBTextObservation> observations;
    const QImage colour = image.format() == QImage::Format_Grayscale8 ? QImage()
        : image.format() == QImage::Format_RGB888                   ? image
                                                                    : image.convertToFormat(QImage::Format_RGB888);
    for (const BIBTextLineFinder::TextLine &found : BIBTextLineFinder::find(gray, colour)) {
        if (found.textHeight < minimumHeight)
            continue;
        const QImage line = BIBTextLineFinder::normalized(gray, found, colour);
        if (line.isNull())
            continue;
        Holes holes = Holes::fit;
        QList<CharacterChoices> characters = readLine(*engine, line, holes);
        QImage readFrom = line; // the cut `characters` were read from, where their boxes lie
        const bool fragment = endReadFromFragment(line, characters);
        // Blur may have closed a 0's holes: a thinner cut of the line is read again, then a larger one,
        // and a reading stands when it holds as many characters and stands in for the first look.
        if (holes == Holes::unfit) {
            for (const bool thinner : {true, false}) {
                const QImage again = thinner ? BIBTextLineFinder::normalized(gray, found, colour, true)
                                             : largerCut(gray, found, colour);
                Holes fit = Holes::untold;
                QList<CharacterChoices> second =
                    again.isNull() ? QList<CharacterChoices>() : readLine(*engine, again, fit, true);
                if (second.size() == characters.size() && secondLookStands(second, fit, characters)) {
                    characters = std::move(second);
                    readFrom = again;
                    break;
                }
            }
        }
        if (characters.isEmpty())
            continue;
        int seen = found.characters;
        if (lettersAndDigits(characters) != found.characters) {
            const qsizetype pieces = characterPieces(line);
            // The cut's pieces agree with the finder's blobs but not with the reading: the reader gained
            // or lost a character. Its reading of the cut made larger stands when it holds as many and
            // stands in for the first look. Fewer than three characters never make a certain number, and
            // are not read again.
            if (pieces == found.characters && pieces >= 3) {
                Holes again = Holes::untold;
                const QImage larger = enlarged(line);
                QList<CharacterChoices> second = readLine(*engine, larger, again, true);
                if (lettersAndDigits(second) == pieces && secondLookStands(second, again, characters)) {
                    characters = std::move(second);
                    readFrom = larger;
                }
            }
            seen = charactersOfCut(found, lettersAndDigits(characters), pieces);
        }
        // Where the cut read shows each character read, in pieces of ink as many pitches wide as the
        // characters they hold, the count read stands for the finder's.
        int most = found.mostCharacters;
        int inShade = found.charactersInShade;
        bool countFromCut = false;
        const qsizetype read = lettersAndDigits(characters);
        if ((read != seen || read < most || read > std::max(most, inShade)) && readFrom.size() == line.size() &&
            cutShowsEachCharacter(readFrom, characters,
                                  (found.right - found.left) * BIBTextLineFinder::readingTextHeight / found.textHeight)) {
            seen = most = int(read);
            inShade = 0;
            countFromCut = true;
        }
        BIBTextObservation observation;
        observation.topCandidates = readings(characters, BIBAnalyzerEngine::readingsPerLine, seen, most, inShade);
        // On a card seen from one side the characters lean, and the reader confuses some of them (a D
        // read as b, a 5 as 4). A doubtful line whose characters lean is read again set upright, and that
        // reading stands where it is the more confident, holds as many characters and stands in for the
        // first look. A line that stays doubtful whatever it reads, or holds too few characters for a
        // number, is not.
        if (!found.mayBeCut && !found.unevenLight && !observation.topCandidates.isEmpty() &&
            observation.topCandidates.first().confidence < doubtfulLineCeiling && lettersAndDigits(characters) >= 3) {
            const double lean = leanOf(line);
            if (std::abs(lean) >= leastLean) {
                Holes again = Holes::untold;
                const QImage uprightCut = setUpright(line, lean);
                QList<CharacterChoices> second = readLine(*engine, uprightCut, again, true);
                QList<BIBRecognizedText> upright = readings(second, BIBAnalyzerEngine::readingsPerLine, seen, most,
                                                            inShade);
                const float before = observation.topCandidates.first().confidence;
                if (!upright.isEmpty() && lettersAndDigits(second) == lettersAndDigits(characters) &&
                    secondLookStands(second, again, characters) && upright.first().confidence > before) {
                    // It is no more certain than the first look was unless the upright cut, made larger,
                    // reads as the upright cut did wherever the first look was in doubt, and more
                    // confidently than the first look: the reader's word once is not enough.
                    Holes larger = Holes::untold;
                    const QList<CharacterChoices> third = readLine(*engine, enlarged(uprightCut), larger);
                    const QList<BIBRecognizedText> confirmed = readings(third, 1, seen, most, inShade);
                    const bool confirms = larger != Holes::unfit && !confirmed.isEmpty() &&
                        confirmed.first().confidence > before && agreeWhereInDoubt(second, third, characters);
                    if (!confirms) {
                        for (BIBRecognizedText &reading : upright)
                            reading.confidence = std::min(reading.confidence, before);
                    }
                    characters = std::move(second);
                    readFrom = uprightCut;
                    observation.topCandidates = std::move(upright);
                }
            }
        }
        // The line cut thinner, read once for the two tests below that ask for it.
        std::optional<QList<CharacterChoices>> thinnerRead;
        auto readThinner = [&]() -> const QList<CharacterChoices> & {
            if (!thinnerRead) {
                const QImage thinner = BIBTextLineFinder::normalized(gray, found, colour, true);
                Holes unused = Holes::untold;
                thinnerRead = thinner.isNull() ? QList<CharacterChoices>() : readLine(*engine, thinner, unused);
            }
            return *thinnerRead;
        };
        // A character the reader was in doubt about is settled only where the line cut thinner reads it
        // alike: a crease, a shadow's edge or an outline that bends one character (a 0 to an 8, a 7 to
        // a 1) shows it otherwise at another cut level, and the reader's word at one level is not
        // enough. A thinner cut that splits or joins characters says nothing of them.
        // In a line partly in shade the reader can be sure of a character that is not there: where a
        // band's edge crosses a light 7, its bar in the shade goes with the ground and what stays lit,
        // shorter than the digits beside it, reads as a 1 with no second choice. There a short digit too
        // must read alike in the thinner cut.
        const bool partlyShaded = found.charactersInShade > 0;
        if (!found.mayBeCut && !fragment && !found.unevenLight && !observation.topCandidates.isEmpty() &&
            observation.topCandidates.first().confidence > doubtfulReadingCeiling &&
            (partlyShaded || std::any_of(characters.cbegin(), characters.cend(), inDoubt))) {
            const QList<CharacterChoices> &again = readThinner();
            if (charactersOf(again).size() == charactersOf(characters).size() &&
                (!agreeWhereInDoubt(characters, again, characters) ||
                 (partlyShaded && shortDigitReadOtherwise(readFrom, characters, again)))) {
                for (BIBRecognizedText &reading : observation.topCandidates)
                    reading.confidence = std::min(reading.confidence, doubtfulReadingCeiling);
            }
        }
        // A count read from the cut in place of the finder's rests on the reader's picks, and the finder
        // counted otherwise where a character is broken or filled in (an outlined 8 read as an R, a 1 broken
        // in two): it stands only where the line cut thinner reads the same characters, each of them.
        if (countFromCut && !found.mayBeCut && !fragment && !found.unevenLight &&
            !observation.topCandidates.isEmpty() &&
            observation.topCandidates.first().confidence > doubtfulReadingCeiling) {
            if (picksOf(readThinner()) != picksOf(characters)) {
                for (BIBRecognizedText &reading : observation.topCandidates)
                    reading.confidence = std::min(reading.confidence, doubtfulReadingCeiling);
            }
        }
        // A character the reader could not settle between two choices leaves the number in doubt.
        if (!found.mayBeCut && !fragment && !found.unevenLight && !observation.topCandidates.isEmpty() &&
            observation.topCandidates.first().confidence > doubtfulReadingCeiling &&
            closeCallOpen(*engine, readFrom, characters)) {
            for (BIBRecognizedText &reading : observation.topCandidates)
                reading.confidence = std::min(reading.confidence, doubtfulReadingCeiling);
        }
        // A character read from a fragment at an end was cut there.
        observation.mayBeCut = found.mayBeCut || fragment;
        observation.unevenLight = found.unevenLight;
        observation.textHeight = found.textHeight;
        observation.mostCharacters = most;
        observation.bounds = QTransform()
                                 .translate(found.origin.x(), found.origin.y())
                                 .rotateRadians(found.angle)
                                 .mapRect(QRectF(QPointF(found.left, found.top), QPointF(found.right, found.bottom)));
        // Where a shadow's band crosses the line, digits the reader parts by a space are pieces of one number
        // whose character the band hid between them, not two numbers.
        const bool partedInShade = found.charactersInShade > 0 && spaceBetweenDigits(characters);
        if (observation.mayBeCut || found.unevenLight || letterMayLead(characters) || smallLetterInNumber(characters) ||
            lettersAroundDigits(characters) || partedInShade) {
            for (BIBRecognizedText &reading : observation.topCandidates)
                reading.confidence = std::min(reading.confidence, doubtfulReadingCeiling);
        }
        observations.append(std::move(observation));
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
