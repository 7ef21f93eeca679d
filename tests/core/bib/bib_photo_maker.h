#pragma once

// Race photos made at test time with QPainter: bibs on cards or runners' shirts, over plain, busy or
// dark backgrounds, with a banner, noise and blur as asked. Shared by the bib tests and the
// recognition benchmark, which score what was read against the texts each photo carries.

#include "core/bib/bib_analyzer_engine.h"
#include "core/bib/bib_code.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace trovara::test {

enum class BibStyle {
    card, // a white card with black digits, held up or pinned on
    shirt, // a bib with the race's name on a runner's shirt
    whiteOnColour, // white digits on a coloured bib, as some races print them
};

enum class BibBackground { plain, busy, dark };

// What lies over a bib, as runners hold and swing their arms.
enum class BibCover {
    none,
    handOverFirst, // a hand hides the number's first character
    handOverLast,
    armOverFirst, // a forearm crosses the number at its first character, beyond the bib on both sides
    armOverLast,
    forearmAcrossCorner, // a forearm across one corner of the bib, clear of the number
};

// What is printed on a bib besides its number and the race's name.
enum class BibDesign {
    none,
    bands, // a sponsor's band right above the number and another right below it
    gradient, // the paper printed in a colour gradient
    picture, // a picture printed behind the digits, pale behind dark digits
    outline, // white digits in a dark outline on a coloured paper
};

// Something in front of the bib that hides part of its first or last digit.
enum class BibOccluder {
    none,
    shirt, // another runner's body, from beyond the bib's side
    sleeve, // a sleeve from the side, its end rounded
    pole, // a pole or a barrier's post, upright or leaning, as wide as a fraction of a digit or more
    flag, // a flag's cloth with a stripe, its edge waving
    skin, // an arm from above or below, skin of any tone
};

struct SceneBib
{
    QString number;
    double width = 0.2; // of the photo's width
    double x = 0.5; // centre, as fractions of the photo
    double y = 0.5;
    double angle = 0; // degrees
    BibStyle style = BibStyle::shirt;
    int font = 0; // index into bibFontFiles()
    // A card printed tight: a dark frame, the race's name on top and a number as wide as the card,
    // so that its outer digits touch the frame.
    bool toTheEdge = false;
    BibCover cover = BibCover::none;
    quint32 coverSeed = 0; // the cover's skin, size and lean
    int skin = -1; // index into detail::skinTones(), or drawn from coverSeed
    // Seen from one side, as on a curved torso: from -1 to 1, the share of the most the generator
    // draws (the top edge's near end shifted in by a 14th of the card's width, the far corners
    // dropped by a 20th of its height); the sign picks the side.
    double perspective = 0;
    // A shadow band (an arm's, a pole's) across this many of the number's characters, 0 for none,
    // with light falling off across the card.
    int shadowOver = 0;
    quint32 shadowSeed = 0; // the band's place, width, lean and darkness
    BibDesign design = BibDesign::none;
    quint32 designSeed = 0; // the design's colours, sizes, names and picture
    // A fold across one of the characters: the paper beyond it lies shifted along the fold and turned
    // from the light.
    bool crease = false;
    quint32 creaseSeed = 0; // the character, the fold's angle, shift and darkness
    // The photo's left side cuts this share of the first digit's width off (its right side, of the last
    // digit's), measured on the number's middle row; 0 for none. The bib is moved there.
    double frameCut = 0;
    bool frameCutsFirst = true;
    // What hides this share of the first (or last) digit's width from its outer side, on the number's
    // middle row.
    BibOccluder occluder = BibOccluder::none;
    double occluded = 0;
    bool occludesFirst = true;
    quint32 occluderSeed = 0; // colour, size and lean
    double occluderReach = 0.3; // how far past the bib's side it may reach, as a share of the bib's width
    quint32 lookSeed = 0; // in the second drawing: the face, the proportions and the colours

    // False when a character of the number is hidden: no reading of it can be right and certain.
    bool readable() const
    {
        return (cover == BibCover::none || cover == BibCover::forearmAcrossCorner) && frameCut == 0 &&
            occluder == BibOccluder::none;
    }
};

// The sponsors' names printed in a bib's bands.
inline QStringList sponsorNames(const SceneBib &bib)
{
    if (bib.design != BibDesign::bands)
        return {};
    static const QStringList names{QStringLiteral("SUSU NUSA"),   QStringLiteral("BANK MERDEKA"),
                                   QStringLiteral("KOPI SENJA"),  QStringLiteral("AIR GUNUNG"),
                                   QStringLiteral("TOKO MAJU"),   QStringLiteral("SEPATU KILAT"),
                                   QStringLiteral("RADIO CITRA"), QStringLiteral("BENGKEL JAYA")};
    QRandomGenerator rng(bib.designSeed ^ 0x5b0a5e5u);
    const int first = int(rng.bounded(int(names.size())));
    const int second = (first + 1 + int(rng.bounded(int(names.size()) - 1))) % int(names.size());
    return {names[first], names[second]};
}

// Every key the bib rules draw from these printed lines, read whole or word by word.
inline QSet<QString> printedKeysOf(const QStringList &lines)
{
    QSet<QString> keys;
    for (const QString &line : lines) {
        QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        parts.append(line);
        for (const QString &word : std::as_const(parts)) {
            for (const BIBCodeReading &reading : BIBCode::ocrCandidates(word))
                keys.insert(reading.bibNumber);
        }
    }
    return keys;
}

struct BibScene
{
    QList<SceneBib> bibs;
    int width = 3000;
    int height = 2000;
    quint32 seed = 1;
    BibBackground background = BibBackground::busy;
    QColor colour{0x66, 0x88, 0xaa}; // of a plain background
    QString banner; // text on a banner across the top, such as the race's date
    double noise = 0; // standard deviation, in levels of 255
    double blur = 0; // radius in pixels
    // Drawn the second way: other faces, proportions, colours and backgrounds (see bibSceneSet()).
    bool second = false;
    QString race = raceName(); // printed on the bibs

    // The numbers to be read, as search keys: those of bibs with every character in sight.
    QStringList bibKeys() const
    {
        QStringList keys;
        for (const SceneBib &bib : bibs) {
            if (bib.readable())
                keys.append(BIBCode::searchKey(bib.number));
        }
        return keys;
    }

    // Every key the bib rules can draw from the texts printed on the photo (bibs, banner, the race's
    // name): a reading of one of these is right, whether or not it is a bib.
    QSet<QString> printedKeys() const
    {
        QStringList lines{banner, race};
        for (const SceneBib &bib : bibs)
            lines << bib.number << sponsorNames(bib);
        return printedKeysOf(lines);
    }

    // What makes the photo hard, for scoring kinds apart, the first that applies: a character hidden
    // by a hand or an arm ("hand"), a digit cut by the photo's frame ("frame") or hidden in part by
    // something else in front ("behind"), a crease, printed design ("bands", "gradient", "picture",
    // "outline"), a shadow, perspective, a tilt of 5 degrees or more, or none of these ("flat").
    QString kind() const
    {
        auto any = [this](auto test) { return std::any_of(bibs.cbegin(), bibs.cend(), test); };
        if (any([](const SceneBib &b) { return b.cover != BibCover::none && b.cover != BibCover::forearmAcrossCorner; }))
            return QStringLiteral("hand");
        if (any([](const SceneBib &b) { return b.frameCut > 0; }))
            return QStringLiteral("frame");
        if (any([](const SceneBib &b) { return b.occluder != BibOccluder::none; }))
            return QStringLiteral("behind");
        if (any([](const SceneBib &b) { return b.crease; }))
            return QStringLiteral("crease");
        static const char *const designs[] = {"", "bands", "gradient", "picture", "outline"};
        for (const BibDesign design : {BibDesign::bands, BibDesign::gradient, BibDesign::picture, BibDesign::outline}) {
            if (any([design](const SceneBib &b) { return b.design == design; }))
                return QString::fromLatin1(designs[int(design)]);
        }
        if (any([](const SceneBib &b) { return b.shadowOver > 0; }))
            return QStringLiteral("shade");
        if (any([](const SceneBib &b) { return b.perspective != 0; }))
            return QStringLiteral("persp");
        if (any([](const SceneBib &b) { return std::abs(b.angle) >= 5; }))
            return QStringLiteral("tilt");
        return QStringLiteral("flat");
    }

    static QString raceName() { return QStringLiteral("Jakarta City Run"); }
};

// What a reader made of a set of photos. A bib is read when its number is among the photo's certain
// numbers (the photo is then "BIB yakin" and found by it); a certain number is wrong when nothing
// printed on the photo gives it. Numbers printed elsewhere (a banner's date) are counted apart.
struct BibReadingScore
{
    int photos = 0;
    int bibs = 0;
    int read = 0;
    int found = 0; // bibs among any of the numbers, certain or not
    int numbers = 0; // certain numbers
    int wrong = 0;
    int otherText = 0;
    int photosWithWrong = 0;

    // Adds one photo; true when every bib was read and nothing wrong.
    bool add(const QStringList &bibKeys, const QSet<QString> &printedKeys, const QStringList &certain,
             const QStringList &any)
    {
        ++photos;
        bibs += int(bibKeys.size());
        bool whole = true;
        for (const QString &bib : bibKeys) {
            read += certain.contains(bib);
            found += any.contains(bib);
            whole = whole && certain.contains(bib);
        }
        int wrongHere = 0;
        for (const QString &number : certain) {
            ++numbers;
            if (!printedKeys.contains(number))
                ++wrongHere;
            else if (!bibKeys.contains(number))
                ++otherText;
        }
        wrong += wrongHere;
        photosWithWrong += wrongHere > 0;
        return whole && wrongHere == 0;
    }

    // The same for what the engine made of the photo.
    bool add(const QStringList &bibKeys, const QSet<QString> &printedKeys, const BIBAnalysisOutcome &outcome)
    {
        QStringList certain;
        QStringList any;
        for (const BIBNumberCandidate &c : outcome.candidates) {
            any.append(c.bibNumber);
            if (c.isHighConfidence())
                certain.append(c.bibNumber);
        }
        return add(bibKeys, printedKeys, certain, any);
    }

    // The candidates as "KEY@confidence", for messages.
    static QString describe(const BIBAnalysisOutcome &outcome)
    {
        QStringList read;
        for (const BIBNumberCandidate &c : outcome.candidates)
            read << c.bibNumber + QStringLiteral("@") + QString::number(c.confidence, 'f', 2);
        return read.join(u' ');
    }

    void merge(const BibReadingScore &other)
    {
        photos += other.photos;
        bibs += other.bibs;
        read += other.read;
        found += other.found;
        numbers += other.numbers;
        wrong += other.wrong;
        otherText += other.otherText;
        photosWithWrong += other.photosWithWrong;
    }

    double recall() const { return bibs ? double(read) / bibs : 0.0; }
    double wrongShare() const { return numbers ? double(wrong) / numbers : 0.0; }
};

inline const QStringList &bibFontFiles()
{
    static const QStringList files{
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"),
    };
    return files;
}

inline QString bibFontFamily(int index = 1)
{
    static QStringList families;
    if (families.isEmpty()) {
        for (const QString &file : bibFontFiles()) {
            const QStringList found = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(file));
            families.append(found.isEmpty() ? QStringLiteral("Sans Serif") : found.first());
        }
    }
    return families.value(std::clamp<qsizetype>(index, 0, families.size() - 1));
}

inline QFont bibFont(int index, int pixelSize)
{
    QFont font(bibFontFamily(index));
    // The families share names between weights; the file decides, the weight picks it.
    const QString file = bibFontFiles().value(index);
    font.setBold(file.contains(QStringLiteral("Bold")));
    font.setPixelSize(std::max(4, pixelSize));
    return font;
}

// The face of this file; the weight and slant named in the file's name pick it among its family's.
inline QFont fontFromFile(const QString &file, int pixelSize)
{
    static QHash<QString, QString> families;
    if (!families.contains(file)) {
        const QStringList found = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(file));
        families.insert(file, found.isEmpty() ? QStringLiteral("Sans Serif") : found.first());
    }
    QFont font(families.value(file));
    font.setBold(file.contains(QStringLiteral("Bold")));
    if (file.contains(QStringLiteral("Demi")))
        font.setWeight(QFont::DemiBold);
    font.setItalic(file.contains(QStringLiteral("Italic")) || file.contains(QStringLiteral("Oblique")));
    font.setPixelSize(pixelSize);
    return font;
}

// The faces of the second drawing, none of them the first's, each listed as often as it is drawn:
// mostly plain, narrow and geometric sans, some italic, serif and typewriter faces (packages
// fonts-urw-base35, fonts-liberation2 and fonts-dejavu-core).
inline const QStringList &secondFontFiles()
{
    static const QStringList files = [] {
        const QString urw = QStringLiteral("/usr/share/fonts/opentype/urw-base35/");
        const QString liberation = QStringLiteral("/usr/share/fonts/truetype/liberation2/");
        const QString dejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/");
        return QStringList{urw + QStringLiteral("NimbusSans-Bold.otf"),
                           urw + QStringLiteral("NimbusSans-Bold.otf"),
                           urw + QStringLiteral("NimbusSans-Bold.otf"),
                           urw + QStringLiteral("NimbusSansNarrow-Bold.otf"),
                           urw + QStringLiteral("NimbusSansNarrow-Bold.otf"),
                           urw + QStringLiteral("NimbusSansNarrow-Bold.otf"),
                           urw + QStringLiteral("URWGothic-Demi.otf"),
                           urw + QStringLiteral("URWGothic-Demi.otf"),
                           urw + QStringLiteral("NimbusSans-BoldItalic.otf"),
                           liberation + QStringLiteral("LiberationSerif-Bold.ttf"),
                           urw + QStringLiteral("NimbusMonoPS-Bold.otf"),
                           urw + QStringLiteral("C059-Bold.otf"),
                           urw + QStringLiteral("P052-Bold.otf"),
                           urw + QStringLiteral("URWBookman-Demi.otf"),
                           dejaVu + QStringLiteral("DejaVuSerif-Bold.ttf")};
    }();
    return files;
}

namespace detail {

// Lightest first; the darkest is as dark in grey as a red bib.
inline const QList<QColor> &skinTones()
{
    static const QList<QColor> tones{QColor(0xf1, 0xc2, 0x7d), QColor(0xe0, 0xac, 0x69), QColor(0xc6, 0x86, 0x42),
                                     QColor(0xa8, 0x6b, 0x3c), QColor(0x8d, 0x55, 0x24)};
    return tones;
}

// The second drawing's grounds: a painted wall or backdrop ("plain"); a road with its lanes and cones,
// a park, or spectators ("busy"); a street at night with blurred lights ("dark"). No text on any.
inline void drawSecondBackground(QPainter &p, const BibScene &scene, QRandomGenerator &rng)
{
    const int w = scene.width;
    const int h = scene.height;
    p.setPen(Qt::NoPen);
    if (scene.background == BibBackground::plain) {
        QLinearGradient wall(0, 0, 0, h);
        wall.setColorAt(0, scene.colour.lighter(115 + int(rng.bounded(20))));
        wall.setColorAt(1, scene.colour.darker(110 + int(rng.bounded(30))));
        p.fillRect(QRect(0, 0, w, h), wall);
        const int panel = w / (4 + int(rng.bounded(6)));
        p.setPen(QPen(scene.colour.darker(125), std::max(2, w / 600)));
        for (int x = int(rng.bounded(panel)); x < w; x += panel)
            p.drawLine(x, 0, x, h);
        p.setPen(Qt::NoPen);
        return;
    }
    if (scene.background == BibBackground::dark) {
        QLinearGradient night(0, 0, 0, h);
        night.setColorAt(0, QColor(10, 14, 40));
        night.setColorAt(1, QColor(30, 22, 18));
        p.fillRect(QRect(0, 0, w, h), night);
        for (int i = 0; i < 90; ++i) {
            const QColor light = QColor::fromHsv(rng.bounded(2) ? 30 + int(rng.bounded(30)) : 190 + int(rng.bounded(60)),
                                                 60 + int(rng.bounded(150)), 180 + int(rng.bounded(76)),
                                                 50 + int(rng.bounded(90)));
            p.setBrush(light);
            const double r = 10 + rng.bounded(70);
            p.drawEllipse(QPointF(rng.bounded(w), rng.bounded(h * 2 / 3)), r, r);
        }
        p.setBrush(QColor(40, 40, 44));
        p.drawRect(QRectF(0, h * 0.78, w, h * 0.22));
        return;
    }
    const double horizon = h * (0.2 + 0.15 * rng.generateDouble());
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, QColor(0x90, 0xb8, 0xe0));
    sky.setColorAt(1, QColor(0xe0, 0xe8, 0xf0));
    p.fillRect(QRectF(0, 0, w, horizon), sky);
    switch (rng.bounded(3)) {
    case 0: { // a road running away, its lanes, kerb and cones
        QLinearGradient road(0, horizon, 0, h);
        road.setColorAt(0, QColor(0x70, 0x6c, 0x68));
        road.setColorAt(1, QColor(0x40, 0x3e, 0x3c));
        p.fillRect(QRectF(0, horizon, w, h - horizon), road);
        for (int i = 0; i < 600; ++i) {
            const int grey = 50 + int(rng.bounded(90));
            p.setBrush(QColor(grey, grey, grey, 120));
            p.drawEllipse(QPointF(rng.bounded(w), horizon + rng.bounded(h - horizon)), 2 + rng.bounded(6),
                          2 + rng.bounded(4));
        }
        const QPointF vanish(w * (0.3 + 0.4 * rng.generateDouble()), horizon);
        p.setBrush(QColor(0xf0, 0xf0, 0xe8));
        for (const double lane : {-0.6, 0.0, 0.6}) {
            for (double t = 0.1; t < 1; t += 0.12) {
                const QPointF a = vanish + (QPointF(w * (0.5 + lane), h) - vanish) * t;
                const QPointF b = vanish + (QPointF(w * (0.5 + lane), h) - vanish) * (t + 0.05);
                const double thick = 2 + 14 * t;
                p.drawPolygon(QPolygonF{a - QPointF(thick, 0), a + QPointF(thick, 0), b + QPointF(thick, 0),
                                        b - QPointF(thick, 0)});
            }
        }
        p.setBrush(QColor(0xb0, 0xb0, 0xa8));
        p.drawPolygon(QPolygonF{vanish, QPointF(0, h * 0.8), QPointF(0, h * 0.86)});
        for (int i = 0; i < 6; ++i) {
            const QPointF base(rng.bounded(w), horizon + (h - horizon) * (0.2 + 0.8 * rng.generateDouble()));
            const double size = 20 + 80 * (base.y() - horizon) / (h - horizon);
            p.setBrush(QColor(0xff, 0x6d, 0x00));
            p.drawPolygon(
                QPolygonF{base + QPointF(-size / 2, 0), base + QPointF(size / 2, 0), base + QPointF(0, -size * 1.6)});
            p.setBrush(Qt::white);
            p.drawRect(QRectF(base + QPointF(-size * 0.25, -size * 0.8), QSizeF(size * 0.5, size * 0.2)));
        }
        break;
    }
    case 1: { // a park: trunks, leaves and grass
        QLinearGradient grass(0, horizon, 0, h);
        grass.setColorAt(0, QColor(0x7c, 0xb3, 0x42));
        grass.setColorAt(1, QColor(0x33, 0x69, 0x1e));
        p.fillRect(QRectF(0, horizon, w, h - horizon), grass);
        p.setBrush(QColor(0x5d, 0x40, 0x37));
        for (int i = 0; i < 8; ++i)
            p.drawRect(QRectF(rng.bounded(w), horizon * 0.5, 20 + rng.bounded(50), h * 0.5));
        for (int i = 0; i < 500; ++i) {
            p.setBrush(QColor::fromHsv(70 + int(rng.bounded(60)), 120 + int(rng.bounded(120)),
                                       60 + int(rng.bounded(160)), 150));
            p.drawEllipse(QPointF(rng.bounded(w), rng.bounded(h * 0.6)), 8 + rng.bounded(60), 6 + rng.bounded(40));
        }
        break;
    }
    default: { // spectators behind a barrier, nearer ones larger
        p.fillRect(QRectF(0, horizon, w, h - horizon), QColor(0x8a, 0x84, 0x7c));
        for (int i = 0; i < 140; ++i) {
            const double y = horizon + (h - horizon) * rng.generateDouble();
            const double size = 40 + 160 * (y - horizon) / (h - horizon);
            const double x = rng.bounded(w);
            p.setBrush(QColor::fromHsv(int(rng.bounded(360)), int(rng.bounded(256)), 40 + int(rng.bounded(216))));
            p.drawRoundedRect(QRectF(x - size * 0.5, y, size, size * 1.6), size * 0.25, size * 0.25);
            p.setBrush(skinTones().value(int(rng.bounded(int(skinTones().size())))));
            p.drawEllipse(QPointF(x, y - size * 0.35), size * 0.28, size * 0.34);
            p.setBrush(QColor(30, 25, 20));
            p.drawChord(QRectF(x - size * 0.3, y - size * 0.72, size * 0.6, size * 0.5), 0, 180 * 16);
        }
        p.setBrush(QColor(0xd0, 0xd0, 0xc8));
        p.drawRect(QRectF(0, h * 0.72, w, h * 0.03));
        break;
    }
    }
}

inline void drawBackground(QPainter &p, const BibScene &scene, QRandomGenerator &rng)
{
    const int w = scene.width;
    const int h = scene.height;
    if (scene.second) {
        drawSecondBackground(p, scene, rng);
        return;
    }
    if (scene.background == BibBackground::plain) {
        p.fillRect(0, 0, w, h, scene.colour);
        return;
    }
    const bool dark = scene.background == BibBackground::dark;
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, dark ? QColor(25, 30, 40) : QColor(60 + int(rng.bounded(40)), 90, 120));
    sky.setColorAt(1, dark ? QColor(50, 45, 35) : QColor(140, 120, 80 + int(rng.bounded(40))));
    p.fillRect(0, 0, w, h, sky);
    // Crowd, trees and road: soft blobs, branches and a fence for the recogniser to ignore.
    p.setPen(Qt::NoPen);
    const int ceiling = dark ? 110 : 256;
    for (int i = 0; i < 220; ++i) {
        p.setBrush(QColor(int(rng.bounded(ceiling)), int(rng.bounded(ceiling)), int(rng.bounded(ceiling)), 110));
        p.drawEllipse(QPointF(rng.bounded(w), rng.bounded(h)), rng.bounded(w / 18 + 1), rng.bounded(h / 18 + 1));
    }
    for (int i = 0; i < 60; ++i) {
        const int grey = int(rng.bounded(dark ? 120 : 220));
        p.setPen(QPen(QColor(grey, grey, grey, 200), 1 + rng.bounded(std::max(2, w / 400))));
        const QPointF from(rng.bounded(w), rng.bounded(h));
        p.drawLine(from, from + QPointF(rng.bounded(w / 5) - w / 10, rng.bounded(h / 5) - h / 10));
    }
    const int fenceTop = int(h * (0.7 + 0.2 * rng.generateDouble()));
    p.setPen(QPen(QColor(dark ? 90 : 230, dark ? 90 : 230, dark ? 90 : 225), std::max(2, w / 300)));
    for (int x = int(rng.bounded(w / 40 + 1)); x < w; x += w / 40 + 1)
        p.drawLine(x, fenceTop, x, fenceTop + h / 12);
    p.setPen(Qt::NoPen);
}

inline void drawBanner(QPainter &p, const BibScene &scene)
{
    if (scene.banner.isEmpty())
        return;
    const QRectF band(scene.width * 0.08, scene.height * 0.04, scene.width * 0.84, scene.height * 0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(scene.second ? QColor(150, 20, 30) : QColor(20, 40, 120));
    p.drawRect(band);
    QFont font = scene.second ? fontFromFile(secondFontFiles().value(6), int(band.height() * 0.55))
                              : bibFont(1, int(band.height() * 0.55));
    const double advance = QFontMetricsF(font).horizontalAdvance(scene.banner);
    if (advance > band.width() * 0.92)
        font.setPixelSize(std::max(4, int(font.pixelSize() * band.width() * 0.92 / advance)));
    p.setFont(font);
    p.setPen(QColor(250, 250, 245));
    p.drawText(band, Qt::AlignCenter, scene.banner);
}

// Where a number drawn centred in a box lands: its ink and the advances of its outer characters.
struct NumberPlace
{
    QRectF ink;
    double left = 0; // where the first character's advance begins
    double right = 0; // where the last one's ends
    double first = 0; // advance of the first character
    double last = 0;
    double baseline = 0;
    QRectF firstInk; // the first character's ink
    QRectF lastInk;
};

inline NumberPlace numberPlace(const QFont &font, const QString &number, const QRectF &box)
{
    const QFontMetricsF metrics(font);
    const double advance = metrics.horizontalAdvance(number);
    NumberPlace place;
    place.left = box.center().x() - advance / 2;
    place.right = place.left + advance;
    place.baseline = box.center().y() - metrics.height() / 2 + metrics.ascent();
    place.ink = metrics.tightBoundingRect(number).translated(place.left, place.baseline);
    place.first = metrics.horizontalAdvance(number.left(1));
    place.last = metrics.horizontalAdvance(number.right(1));
    place.firstInk = metrics.tightBoundingRect(number.left(1)).translated(place.left, place.baseline);
    place.lastInk = metrics.tightBoundingRect(number.right(1))
                        .translated(place.left + metrics.horizontalAdvance(number.chopped(1)), place.baseline);
    return place;
}

// A forearm or hand is rounder than a board: lit on one side, in shadow on the other.
inline QBrush skinBrush(const QColor &tone, QPointF from, QPointF to)
{
    QLinearGradient shade(from, to);
    shade.setColorAt(0, tone.lighter(112));
    shade.setColorAt(1, tone.darker(118));
    return QBrush(shade);
}

// A band of the given width along a line, with round ends.
inline void drawLimb(QPainter &p, QPointF a, QPointF b, double width, const QColor &tone)
{
    const QLineF axis(a, b);
    p.save();
    p.translate(a);
    p.rotate(-axis.angle());
    p.setBrush(skinBrush(tone, QPointF(0, -width / 2), QPointF(0, width / 2)));
    p.drawRoundedRect(QRectF(-width / 2, -width / 2, axis.length() + width, width), width / 2, width / 2);
    p.restore();
}

// A hand or an arm over the bib, in the bib's own coordinates (its paper is `paper`).
inline void drawCover(QPainter &p, const SceneBib &bib, const QRectF &paper, const NumberPlace &place)
{
    if (bib.cover == BibCover::none)
        return;
    QRandomGenerator rng(bib.coverSeed);
    const int drawn = int(rng.bounded(int(skinTones().size())));
    const QColor tone = skinTones().value(bib.skin >= 0 ? bib.skin : drawn);
    const double hd = place.ink.height();
    p.save();
    p.setPen(Qt::NoPen);
    const bool first = bib.cover == BibCover::handOverFirst || bib.cover == BibCover::armOverFirst;
    // The hidden character's advance, from its outer end to a little into the next one.
    const double outer = first ? place.left : place.right;
    const double inner = first ? place.left + place.first + hd * (0.02 + 0.08 * rng.generateDouble())
                               : place.right - place.last - hd * (0.02 + 0.08 * rng.generateDouble());
    switch (bib.cover) {
    case BibCover::handOverFirst:
    case BibCover::handOverLast: {
        // A palm from the bib's side over the character, sometimes holding the bib from beyond it, and a
        // thumb above.
        const double edge = first ? paper.left() - hd * 0.6 * rng.generateDouble()
                                  : paper.right() + hd * 0.6 * rng.generateDouble();
        const QRectF palm(QPointF(std::min(edge, inner), place.ink.top() - hd * (0.05 + 0.4 * rng.generateDouble())),
                          QPointF(std::max(edge, inner), place.ink.bottom() + hd * (0.05 + 0.4 * rng.generateDouble())));
        p.setBrush(skinBrush(tone, QPointF(palm.left(), palm.top()), QPointF(palm.right(), palm.bottom())));
        p.drawRoundedRect(palm, hd * 0.15, hd * 0.15);
        const double sign = first ? -1 : 1;
        drawLimb(p, QPointF(inner + sign * hd * 0.2, palm.top() + hd * 0.15),
                 QPointF(inner + sign * hd * 0.45, palm.top() - hd * 0.45), hd * 0.26, tone);
        break;
    }
    case BibCover::armOverFirst:
    case BibCover::armOverLast: {
        // Leaning up to 20 degrees from upright and wide enough to hide the character on every row.
        const double lean = (rng.generateDouble() * 40 - 20) * M_PI / 180;
        const double middle = (outer + inner) / 2;
        const double halfAcross = std::abs(inner - outer) / 2 + hd / 2 * std::abs(std::tan(lean)) + hd * 0.06;
        const double width = 2 * halfAcross * std::cos(lean);
        const double y = place.ink.center().y();
        const double reach = paper.height() + hd;
        const QPointF along(std::sin(lean), std::cos(lean));
        drawLimb(p, QPointF(middle, y) - along * reach, QPointF(middle, y) + along * reach, width, tone);
        break;
    }
    case BibCover::forearmAcrossCorner: {
        // Across the corner at 45 degrees, stopping a third of the text's height short of the number.
        const bool right = rng.bounded(2) == 1;
        const bool bottom = rng.bounded(2) == 1;
        const QPointF corner(right ? paper.right() : paper.left(), bottom ? paper.bottom() : paper.top());
        const QPointF inward(right ? -M_SQRT1_2 : M_SQRT1_2, bottom ? -M_SQRT1_2 : M_SQRT1_2);
        const QPointF nearest(right ? place.ink.right() : place.ink.left(),
                              bottom ? place.ink.bottom() : place.ink.top());
        const QPointF gap = nearest - corner;
        const double reach = gap.x() * inward.x() + gap.y() * inward.y() - hd * 0.35;
        if (reach < hd * 0.3)
            break;
        const double width = std::min(reach + hd * 0.5, hd * (0.9 + 0.6 * rng.generateDouble()));
        const QPointF centre = corner + inward * (reach - width / 2);
        const QPointF along(-inward.y(), inward.x());
        const double length = paper.width() + paper.height();
        drawLimb(p, centre - along * length, centre + along * length, width, tone);
        break;
    }
    case BibCover::none:
        break;
    }
    p.restore();
}

// The projective map of a card of this paper (centred on the origin) seen from one side.
inline QTransform perspectiveOf(const QRectF &paper, double amount)
{
    if (amount == 0)
        return {};
    const double dx = std::abs(amount) * paper.width() / 14;
    const double dy = std::abs(amount) * paper.height() / 20;
    const QPolygonF from{paper.topLeft(), paper.topRight(), paper.bottomRight(), paper.bottomLeft()};
    const QPolygonF to{paper.topLeft() + QPointF(dx, 0), paper.topRight() + QPointF(0, dy),
                       paper.bottomRight() + QPointF(-dx, -dy), paper.bottomLeft()};
    QTransform t;
    if (!QTransform::quadToQuad(from, to, t))
        return {};
    if (amount > 0)
        return t;
    const QTransform mirror = QTransform::fromScale(-1, 1);
    return mirror * t * mirror;
}

// A shadow across the paper, in the bib's own coordinates: light falling off from one edge of the
// card to the other, and a band over `shadowOver` characters, darker by 40 to 62 %, soft at its
// sides and leaning up to 9 degrees.
inline void drawShadow(QPainter &p, const SceneBib &bib, const QPainterPath &paper, const NumberPlace &place)
{
    if (bib.shadowOver <= 0 || bib.number.isEmpty())
        return;
    QRandomGenerator rng(bib.shadowSeed);
    const QRectF box = paper.boundingRect();
    p.save();
    p.setClipPath(paper);
    p.setPen(Qt::NoPen);
    const bool fromTop = rng.bounded(2) == 0;
    QLinearGradient fall(box.center().x(), fromTop ? box.top() : box.bottom(), box.center().x(),
                         fromTop ? box.bottom() : box.top());
    fall.setColorAt(0, QColor(0, 0, 0, 0));
    fall.setColorAt(1, QColor(0, 0, 0, int(255 * (0.2 + 0.25 * rng.generateDouble()))));
    p.fillRect(box, fall);

    const int characters = int(bib.number.size());
    const int span = std::min(bib.shadowOver, characters);
    const int first = int(rng.bounded(characters - span + 1));
    const double advance = (place.right - place.left) / characters;
    const double middle = place.left + advance * (first + span / 2.0);
    const double width = advance * span * (0.55 + 0.4 * rng.generateDouble());
    const double lean = (rng.generateDouble() * 2 - 1) * 9;
    const int dark = int(255 * (0.4 + 0.22 * rng.generateDouble()));
    p.translate(middle, place.ink.center().y());
    p.rotate(lean);
    const double soft = std::max(1.0, width * 0.06);
    QLinearGradient band(-width / 2, 0, width / 2, 0);
    band.setColorAt(0, QColor(0, 0, 0, 0));
    band.setColorAt(soft / width, QColor(0, 0, 0, dark));
    band.setColorAt(1 - soft / width, QColor(0, 0, 0, dark));
    band.setColorAt(1, QColor(0, 0, 0, 0));
    const double reach = box.width() + box.height();
    p.fillRect(QRectF(-width / 2, -reach, width, 2 * reach), band);
    p.restore();
}

inline double tightCardFrame(double cardWidth)
{
    return std::max(2.0, cardWidth * 0.012);
}

// A bib as printed, in its own coordinates (centred on the origin): what drawBib() draws, and where.
struct BibPrint
{
    QRectF paper;
    double corner = 0;
    QBrush paperBrush;
    QRectF frame; // a printed frame around the paper, or empty
    QColor frameColour;
    QRectF shirt; // the runner's shirt behind a bib, or empty
    QColor shirtColour;
    double shirtCorner = 0;
    QColor ink;
    QFont digits;
    QRectF numberBox;
    int numberFlags = Qt::AlignCenter;
    NumberPlace place;
    bool outlined = false; // the digits in an outline of this colour, half this width outside them
    QColor outlineColour;
    double outlineWidth = 0;
    QString name; // the race's name, or empty
    QFont nameFont;
    QRectF nameBox;
    int nameFlags = Qt::AlignCenter;
    QColor nameInk;

    QRectF outer() const { return frame.isEmpty() ? paper : frame; }
    QPainterPath paperShape() const
    {
        QPainterPath shape;
        shape.addRoundedRect(paper, corner, corner);
        return shape;
    }
};

inline double luma(const QColor &c)
{
    return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
}

// A colour of any hue whose grey lies between `low` and `high`.
inline QColor colourOfLuma(QRandomGenerator &rng, double low, double high, int minSaturation = 60)
{
    QColor colour;
    for (int tries = 0; tries < 64; ++tries) {
        colour = QColor::fromHsv(int(rng.bounded(360)), minSaturation + int(rng.bounded(256 - minSaturation)),
                                 int(rng.bounded(256)));
        if (luma(colour) >= low && luma(colour) <= high)
            return colour;
    }
    const int grey = int((low + high) / 2);
    return QColor(grey, grey, grey);
}

inline QColor mixed(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Anything worn or standing in a race: white, black or any colour.
inline QColor anyColour(QRandomGenerator &rng)
{
    const int pick = int(rng.bounded(10));
    if (pick < 2)
        return QColor::fromHsv(int(rng.bounded(360)), int(rng.bounded(30)), 220 + int(rng.bounded(36)));
    if (pick < 4)
        return QColor::fromHsv(int(rng.bounded(360)), int(rng.bounded(120)), 15 + int(rng.bounded(50)));
    return QColor::fromHsv(int(rng.bounded(360)), 80 + int(rng.bounded(176)), 80 + int(rng.bounded(176)));
}

// The first drawing: white cards with black digits (a third of them tight in a dark frame), bibs on
// runners' blue shirts with the race's name over the number, and red bibs with white digits.
inline BibPrint firstPrint(const BibScene &scene, const SceneBib &bib, QRandomGenerator &rng)
{
    BibPrint print;
    const double bw = scene.width * bib.width;
    const bool card = bib.style == BibStyle::card;
    if (card && bib.toTheEdge) {
        const double bh = bw * 2 / 3;
        const double frame = tightCardFrame(bw);
        print.frame = QRectF(-bw / 2 - frame, -bh / 2 - frame, bw + 2 * frame, bh + 2 * frame);
        print.frameColour = QColor(0x30, 0x30, 0x30);
        print.paper = QRectF(-bw / 2, -bh / 2, bw, bh);
        print.paperBrush = QBrush(Qt::white);
        // The digits' advance 2 % wider than the card: four digits of the bold face at 55 % of the
        // card's height, as such cards are printed.
        print.digits = bibFont(bib.font, int(bh * 0.55));
        const double advance = QFontMetricsF(print.digits).horizontalAdvance(bib.number);
        print.digits.setPixelSize(std::max(4, int(std::lround(print.digits.pixelSize() * bw * 1.02 / advance))));
        print.ink = Qt::black;
        print.numberBox = QRectF(-bw / 2, -bh / 2 + bh * 0.03, bw, bh);
        print.numberFlags = Qt::AlignCenter | Qt::TextDontClip;
        print.name = scene.race.toUpper();
        print.nameFont = bibFont(0, int(bh * 0.11));
        print.nameBox = QRectF(-bw / 2, -bh / 2 + bh * 0.024, bw, bh);
        print.nameFlags = Qt::AlignHCenter | Qt::AlignTop;
        print.nameInk = Qt::black;
        return print;
    }
    const double bh = bw * (card ? 0.57 : 0.68);
    if (!card) {
        print.shirtColour = QColor(30 + int(rng.bounded(60)), 60 + int(rng.bounded(120)), 140 + int(rng.bounded(100)));
        print.shirt = QRectF(-bw * 0.95, -bh * 1.3, bw * 1.9, bh * 2.8);
        print.shirtCorner = bw * 0.2;
    }
    const bool inverse = bib.style == BibStyle::whiteOnColour;
    print.paperBrush = QBrush(inverse ? QColor(200, 30, 40) : card ? QColor(255, 255, 255) : QColor(246, 245, 240));
    print.ink = inverse ? QColor(250, 250, 250) : card ? QColor(0, 0, 0) : QColor(15, 15, 20);
    print.paper = QRectF(-bw / 2, -bh / 2, bw, bh);
    print.corner = card ? 0 : bw * 0.04;
    // A card's number sits in its middle at about the size of the reported photos; a bib leaves
    // room for the race's name above it.
    print.numberBox = card ? QRectF(-bw / 2, -bh / 2, bw, bh) : QRectF(-bw / 2, -bh * 0.22, bw, bh * 0.62);
    print.digits = bibFont(bib.font, int(bh * (card ? 0.375 : 0.5)));
    const double advance = QFontMetricsF(print.digits).horizontalAdvance(bib.number);
    if (advance > bw * 0.86)
        print.digits.setPixelSize(std::max(4, int(print.digits.pixelSize() * bw * 0.86 / advance)));
    if (!card) {
        print.name = scene.race;
        print.nameFont = bibFont(1, int(bh * 0.11));
        print.nameBox = QRectF(-bw / 2, -bh * 0.47, bw, bh * 0.2);
        print.nameInk = inverse ? print.ink : QColor(20, 60, 160);
    }
    return print;
}

// The second drawing: other faces, cards and bibs from squat to nearly square, papers of pale
// colours with dark inks of several colours, dark or bright bibs with white or yellow digits, the
// race's name above, below or nowhere, and shirts of any colour.
inline BibPrint secondPrint(const BibScene &scene, const SceneBib &bib)
{
    QRandomGenerator look(bib.lookSeed);
    static const QList<QColor> papers{Qt::white,
                                      Qt::white,
                                      QColor(0xff, 0xf8, 0xe1),
                                      QColor(0xff, 0xf5, 0x9d),
                                      QColor(0xe1, 0xf5, 0xfe),
                                      QColor(0xe8, 0xf5, 0xe9),
                                      QColor(0xfc, 0xe4, 0xec),
                                      QColor(0xe0, 0xe0, 0xe0),
                                      QColor(0xff, 0xe0, 0xb2)};
    static const QList<QColor> inks{Qt::black,
                                    QColor(0x0d, 0x47, 0xa1),
                                    QColor(0xb7, 0x1c, 0x1c),
                                    QColor(0x1b, 0x5e, 0x20),
                                    QColor(0x26, 0x32, 0x38),
                                    QColor(0x4a, 0x14, 0x8c)};
    static const QList<QColor> grounds{QColor(0x1a, 0x23, 0x7e), QColor(0x2e, 0x7d, 0x32), QColor(0x21, 0x21, 0x21),
                                       QColor(0x6a, 0x1b, 0x9a), QColor(0xef, 0x6c, 0x00), QColor(0x00, 0x79, 0x6b),
                                       QColor(0x15, 0x65, 0xc0), QColor(0xad, 0x14, 0x57)};
    const QStringList &faces = secondFontFiles();
    const QString face = faces.value(int(look.bounded(int(faces.size()))));
    const QString nameFace = faces.value(look.bounded(2) ? 3 : 6);
    const bool inverse = bib.style == BibStyle::whiteOnColour;
    const QColor paper = inverse ? grounds.value(int(look.bounded(int(grounds.size()))))
                                 : papers.value(int(look.bounded(int(papers.size()))));
    const QColor ink = inverse ? (look.bounded(4) == 0 ? QColor(0xff, 0xee, 0x58) : QColor(Qt::white))
                               : inks.value(int(look.bounded(int(inks.size()))));
    const QColor accent = inverse ? ink : inks.value(int(look.bounded(int(inks.size()))));
    const double r1 = look.generateDouble();
    const double r2 = look.generateDouble();
    const double r3 = look.generateDouble();
    const int namePlace = int(look.bounded(3)); // none, above, below

    BibPrint print;
    const double bw = scene.width * bib.width;
    const bool card = bib.style == BibStyle::card;
    print.paperBrush = QBrush(paper);
    print.ink = ink;
    print.nameInk = accent;
    print.numberFlags = Qt::AlignCenter | Qt::TextDontClip;
    if (card && bib.toTheEdge) {
        const double bh = bw * (0.55 + 0.2 * r1);
        const double frame = bw * (0.008 + 0.02 * r2);
        print.frame = QRectF(-bw / 2 - frame, -bh / 2 - frame, bw + 2 * frame, bh + 2 * frame);
        print.frameColour = inks.value(int(look.bounded(int(inks.size()))));
        print.paper = QRectF(-bw / 2, -bh / 2, bw, bh);
        print.digits = fontFromFile(face, int(bh * 0.55));
        const double advance = QFontMetricsF(print.digits).horizontalAdvance(bib.number);
        print.digits.setPixelSize(
            std::max(4, int(std::lround(print.digits.pixelSize() * bw * (1.0 + 0.04 * r3) / advance))));
        print.numberBox = QRectF(-bw / 2, -bh / 2 + bh * 0.05, bw, bh);
        print.name = scene.race.toUpper();
        print.nameFont = fontFromFile(nameFace, int(bh * 0.1));
        print.nameBox = QRectF(-bw / 2, -bh / 2 + bh * 0.02, bw, bh);
        print.nameFlags = Qt::AlignHCenter | Qt::AlignTop;
        return print;
    }
    const double bh = bw * (card ? 0.48 + 0.34 * r1 : 0.55 + 0.3 * r1);
    if (!card) {
        print.shirtColour = QColor::fromHsv(int(look.bounded(360)), 60 + int(look.bounded(196)),
                                            40 + int(look.bounded(190)));
        print.shirt = QRectF(-bw * (0.8 + 0.3 * r2), -bh * 1.3, bw * (1.6 + 0.6 * r2), bh * 2.8);
        print.shirtCorner = bw * 0.2;
    }
    print.paper = QRectF(-bw / 2, -bh / 2, bw, bh);
    print.corner = bw * (card ? 0.05 : 0.06) * r2;
    const double nameHeight = bh * (0.09 + 0.05 * r3);
    const double top = -bh / 2 + (namePlace == 1 ? nameHeight * 1.7 : bh * 0.05);
    const double bottom = bh / 2 - (namePlace == 2 ? nameHeight * 1.7 : bh * 0.05);
    print.numberBox = QRectF(-bw / 2, top, bw, bottom - top);
    print.digits = fontFromFile(face, int(print.numberBox.height() * (0.55 + 0.25 * look.generateDouble())));
    const double widest = bw * (0.78 + 0.14 * look.generateDouble());
    const double advance = QFontMetricsF(print.digits).horizontalAdvance(bib.number);
    if (advance > widest)
        print.digits.setPixelSize(std::max(4, int(print.digits.pixelSize() * widest / advance)));
    if (namePlace != 0) {
        print.name = look.bounded(2) ? scene.race.toUpper() : scene.race;
        print.nameFont = fontFromFile(nameFace, int(nameHeight));
        print.nameBox = namePlace == 1 ? QRectF(-bw / 2, -bh / 2 + nameHeight * 0.35, bw, nameHeight * 1.2)
                                       : QRectF(-bw / 2, bh / 2 - nameHeight * 1.55, bw, nameHeight * 1.2);
    }
    return print;
}

// The design's colours: a gradient across the paper; or a coloured paper with white digits in a
// dark outline. Bands and pictures are drawn over the paper by drawPrint().
inline void applyDesign(BibPrint &print, const SceneBib &bib)
{
    QRandomGenerator rng(bib.designSeed);
    const bool darkInk = luma(print.ink) < 128;
    if (bib.design == BibDesign::gradient) {
        const double angle = rng.generateDouble() * 2 * M_PI;
        const QPointF half(std::cos(angle) * print.paper.width() / 2, std::sin(angle) * print.paper.height() / 2);
        QLinearGradient gradient(print.paper.center() - half, print.paper.center() + half);
        const int stops = 2 + int(rng.bounded(2));
        for (int i = 0; i < stops; ++i) {
            gradient.setColorAt(double(i) / (stops - 1),
                                darkInk ? colourOfLuma(rng, 140, 255) : colourOfLuma(rng, 15, 95, 120));
        }
        print.paperBrush = QBrush(gradient);
    } else if (bib.design == BibDesign::outline) {
        if (bib.style != BibStyle::whiteOnColour) {
            print.paperBrush = QBrush(colourOfLuma(rng, 80, 175, 140));
            print.ink = Qt::white;
            print.nameInk = Qt::white;
        }
        print.outlined = true;
        print.outlineColour = rng.bounded(2) ? QColor(0x1a, 0x1a, 0x1a) : colourOfLuma(rng, 10, 45, 120);
        print.outlineWidth = print.digits.pixelSize() * (0.03 + 0.045 * rng.generateDouble());
    }
}

// A picture printed on a bib, over `area`: a landscape, a city's skyline, the sea or sporty
// swooshes, pale behind dark digits and deep behind light ones.
inline void drawPrintedPicture(QPainter &p, const QRectF &area, QRandomGenerator &rng, bool pale)
{
    const double fade = 0.5 + 0.25 * rng.generateDouble();
    auto tint = [&](const QColor &c) { return mixed(c, pale ? QColor(Qt::white) : QColor(Qt::black), fade); };
    const double x = area.left();
    const double y = area.top();
    const double w = area.width();
    const double h = area.height();
    const double horizon = y + h * (0.45 + 0.2 * rng.generateDouble());
    p.save();
    p.setPen(Qt::NoPen);
    QLinearGradient sky(0, y, 0, horizon);
    sky.setColorAt(0, tint(QColor(0x42, 0x8b, 0xd6)));
    sky.setColorAt(1, tint(QColor(0xff, 0xcc, 0x80)));
    p.fillRect(area, sky);
    p.setBrush(tint(QColor(0xff, 0xc1, 0x07)));
    p.drawEllipse(QPointF(x + w * (0.15 + 0.7 * rng.generateDouble()), y + (horizon - y) * 0.4), h * 0.1, h * 0.1);
    switch (rng.bounded(4)) {
    case 0: { // hills, fields, trees and a road
        QPolygonF hills{QPointF(x, horizon)};
        for (int i = 1; i <= 5; ++i)
            hills << QPointF(x + w * i / 5.0, horizon - h * 0.25 * rng.generateDouble());
        hills << QPointF(x + w, y + h) << QPointF(x, y + h);
        p.setBrush(tint(QColor(0x66, 0xbb, 0x6a)));
        p.drawPolygon(hills);
        p.setBrush(tint(QColor(0x2e, 0x7d, 0x32)));
        for (int i = 0; i < 5; ++i)
            p.drawEllipse(QPointF(x + w * rng.generateDouble(), horizon + h * 0.05), w * 0.03, h * 0.08);
        p.setBrush(tint(QColor(0x8d, 0x6e, 0x63)));
        const double mid = x + w * (0.3 + 0.4 * rng.generateDouble());
        p.drawPolygon(QPolygonF{QPointF(mid - w * 0.02, horizon), QPointF(mid + w * 0.02, horizon),
                                QPointF(mid + w * 0.15, y + h), QPointF(mid - w * 0.15, y + h)});
        break;
    }
    case 1: { // a city's skyline with its windows
        for (double at = x; at < x + w;) {
            const double bw = w * (0.05 + 0.08 * rng.generateDouble());
            const double top = horizon - h * (0.1 + 0.35 * rng.generateDouble());
            p.setBrush(tint(QColor::fromHsv(int(rng.bounded(360)), 60, 90 + int(rng.bounded(80)))));
            p.drawRect(QRectF(at, top, bw, y + h - top));
            p.setBrush(tint(QColor(0xff, 0xf1, 0x76)));
            for (double wy = top + h * 0.04; wy < y + h - h * 0.05; wy += h * 0.07) {
                for (double wx = at + bw * 0.15; wx < at + bw * 0.8; wx += bw * 0.3)
                    p.drawRect(QRectF(wx, wy, bw * 0.15, h * 0.03));
            }
            at += bw * 1.05;
        }
        break;
    }
    case 2: { // the sea, its waves and a sail
        p.setBrush(tint(QColor(0x02, 0x88, 0xd1)));
        p.drawRect(QRectF(x, horizon, w, y + h - horizon));
        p.setPen(QPen(tint(QColor(0xe1, 0xf5, 0xfe)), std::max(1.0, h * 0.012)));
        p.setBrush(Qt::NoBrush);
        for (double wy = horizon + h * 0.06; wy < y + h; wy += h * 0.08) {
            QPainterPath wave(QPointF(x, wy));
            for (double wx = x; wx < x + w; wx += w * 0.05)
                wave.quadTo(QPointF(wx + w * 0.025, wy - h * 0.025), QPointF(wx + w * 0.05, wy));
            p.drawPath(wave);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(tint(QColor(0xfa, 0xfa, 0xfa)));
        const double sail = x + w * rng.generateDouble();
        p.drawPolygon(QPolygonF{QPointF(sail, horizon - h * 0.25), QPointF(sail + w * 0.06, horizon - h * 0.02),
                                QPointF(sail - w * 0.01, horizon - h * 0.02)});
        break;
    }
    default: { // swooshes of colour across the whole area
        for (int i = 0; i < 4; ++i) {
            p.setBrush(tint(QColor::fromHsv(int(rng.bounded(360)), 200, 220)));
            const double from = y + h * rng.generateDouble();
            const double to = y + h * rng.generateDouble();
            const double thick = h * (0.06 + 0.12 * rng.generateDouble());
            QPainterPath swoosh(QPointF(x, from));
            swoosh.cubicTo(QPointF(x + w * 0.4, from - h * 0.3), QPointF(x + w * 0.6, to + h * 0.3), QPointF(x + w, to));
            swoosh.lineTo(QPointF(x + w, to + thick));
            swoosh.cubicTo(QPointF(x + w * 0.6, to + thick + h * 0.3), QPointF(x + w * 0.4, from + thick - h * 0.3),
                           QPointF(x, from + thick));
            swoosh.closeSubpath();
            p.drawPath(swoosh);
        }
        break;
    }
    }
    p.restore();
}

// A sponsor's band right above the number and another right below it, each with a name and a logo.
inline void drawBands(QPainter &p, const SceneBib &bib, const BibPrint &print)
{
    QRandomGenerator rng(bib.designSeed ^ 0xba4d5u);
    const QRectF ink = print.place.ink;
    const double gap = ink.height() * (0.05 + 0.25 * rng.generateDouble());
    const double band = ink.height() * (0.3 + 0.3 * rng.generateDouble());
    const QStringList names = sponsorNames(bib);
    const QRectF bands[] = {QRectF(print.paper.left(), ink.top() - gap - band, print.paper.width(), band),
                            QRectF(print.paper.left(), ink.bottom() + gap, print.paper.width(), band)};
    for (int i = 0; i < 2; ++i) {
        const QColor colour = colourOfLuma(rng, 40, 170, 150);
        p.setBrush(colour);
        p.drawRect(bands[i]);
        const bool logoLeft = rng.bounded(2) == 0;
        const QPointF logo(bands[i].left() + bands[i].width() * (logoLeft ? 0.12 : 0.88), bands[i].center().y());
        p.setBrush(luma(colour) < 110 ? QColor(0xff, 0xd5, 0x4f) : QColor(0x21, 0x21, 0x21));
        if (rng.bounded(2))
            p.drawEllipse(logo, band * 0.32, band * 0.32);
        else
            p.drawPolygon(QPolygonF{logo + QPointF(-band * 0.35, 0), logo + QPointF(0, -band * 0.35),
                                    logo + QPointF(band * 0.35, 0), logo + QPointF(0, band * 0.35)});
        QFont font = fontFromFile(bibFontFiles().value(1), std::max(4, int(band * 0.5)));
        const double room = bands[i].width() * 0.65;
        const double advance = QFontMetricsF(font).horizontalAdvance(names.value(i));
        if (advance > room)
            font.setPixelSize(std::max(4, int(font.pixelSize() * room / advance)));
        p.setFont(font);
        p.setPen(luma(colour) < 120 ? QColor(Qt::white) : QColor(Qt::black));
        p.drawText(bands[i].adjusted(logoLeft ? bands[i].width() * 0.2 : 0, 0, logoLeft ? 0 : -bands[i].width() * 0.2, 0),
                   Qt::AlignCenter, names.value(i));
        p.setPen(Qt::NoPen);
    }
}

// Everything printed on the bib: its frame, paper, design, number and the race's name.
inline void drawPrint(QPainter &p, const SceneBib &bib, const BibPrint &print)
{
    p.setPen(Qt::NoPen);
    if (!print.frame.isEmpty()) {
        p.setBrush(print.frameColour);
        p.drawRoundedRect(print.frame, 0, 0);
    }
    p.setBrush(print.paperBrush);
    p.drawRoundedRect(print.paper, print.corner, print.corner);
    if (bib.design == BibDesign::picture || bib.design == BibDesign::bands) {
        p.save();
        p.setClipPath(print.paperShape(), Qt::IntersectClip);
        if (bib.design == BibDesign::picture) {
            QRandomGenerator rng(bib.designSeed);
            // The whole paper, or a panel behind the number.
            const QRectF panel = rng.bounded(2)
                ? print.paper
                : print.place.ink.adjusted(-print.place.ink.width() * 0.12, -print.place.ink.height() * 0.3,
                                           print.place.ink.width() * 0.12, print.place.ink.height() * 0.3);
            drawPrintedPicture(p, panel, rng, luma(print.ink) < 128);
        } else {
            drawBands(p, bib, print);
        }
        p.restore();
    }
    if (print.outlined) {
        QPainterPath glyphs;
        glyphs.addText(QPointF(print.place.left, print.place.baseline), print.digits, bib.number);
        p.strokePath(glyphs,
                     QPen(print.outlineColour, 2 * print.outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.fillPath(glyphs, print.ink);
    } else {
        p.setFont(print.digits);
        p.setPen(print.ink);
        p.drawText(print.numberBox, print.numberFlags, bib.number);
    }
    if (!print.name.isEmpty()) {
        p.setFont(print.nameFont);
        p.setPen(print.nameInk);
        p.drawText(print.nameBox, print.nameFlags, print.name);
    }
}

// A fold across one of the characters, leaning 25 to 65 degrees: the paper beyond it lies shifted
// along the fold by 4 to 12 % of the digits' height and turned from the light, with the fold's dark
// line and its lit ridge.
inline void drawCrease(QPainter &p, const SceneBib &bib, const BibPrint &print)
{
    if (!bib.crease || bib.number.isEmpty())
        return;
    QRandomGenerator rng(bib.creaseSeed);
    const int at = int(rng.bounded(int(bib.number.size())));
    const QFontMetricsF metrics(print.digits);
    const NumberPlace &place = print.place;
    const double hd = place.ink.height();
    const QPointF kink(place.left + metrics.horizontalAdvance(bib.number.left(at)) +
                           metrics.horizontalAdvance(bib.number.mid(at, 1)) / 2,
                       place.ink.center().y() + hd * (0.3 * rng.generateDouble() - 0.15));
    const double angle = (25 + 40 * rng.generateDouble()) * (rng.bounded(2) ? 1 : -1) * M_PI / 180;
    const QPointF along(std::cos(angle), -std::sin(angle));
    const QPointF across(std::sin(angle), std::cos(angle));
    const double shift = hd * (0.04 + 0.08 * rng.generateDouble()) * (rng.bounded(2) ? 1 : -1);
    const int turned = int(255 * (0.06 + 0.1 * rng.generateDouble()));
    const double reach = print.outer().width() + print.outer().height();
    QPainterPath beyond;
    beyond.addPolygon(QPolygonF{kink - along * reach, kink + along * reach, kink + along * reach + across * reach,
                                kink - along * reach + across * reach});
    p.save();
    p.setClipPath(print.paperShape().intersected(beyond), Qt::IntersectClip);
    p.save();
    p.translate(along * shift);
    drawPrint(p, bib, print);
    p.restore();
    p.fillRect(print.outer(), QColor(0, 0, 0, turned));
    p.restore();
    p.save();
    p.setClipPath(print.paperShape(), Qt::IntersectClip);
    const double line = std::max(1.0, hd * 0.02);
    p.setPen(QPen(QColor(0, 0, 0, 90), line));
    p.drawLine(kink - along * reach, kink + along * reach);
    p.setPen(QPen(QColor(255, 255, 255, 110), line));
    p.drawLine(kink + across * line * 1.5 - along * reach, kink + across * line * 1.5 + along * reach);
    p.restore();
}

// Something in front of the bib over the share `occluded` of its first (last) digit's width from
// its outer side, on the number's middle row: its inner edge stands there, and it reaches out past
// the bib's side.
inline void drawOccluder(QPainter &p, const SceneBib &bib, const BibPrint &print)
{
    if (bib.occluder == BibOccluder::none)
        return;
    QRandomGenerator rng(bib.occluderSeed);
    const NumberPlace &place = print.place;
    const QRectF digit = bib.occludesFirst ? place.firstInk : place.lastInk;
    const double hd = place.ink.height();
    const double out = bib.occludesFirst ? -1 : 1;
    const double edge = bib.occludesFirst ? digit.left() + digit.width() * bib.occluded
                                          : digit.right() - digit.width() * bib.occluded;
    const QRectF outer = print.outer();
    const double side = bib.occludesFirst ? outer.left() : outer.right();
    // How far out it reaches from its edge, and how far it runs above and below the number.
    const double width = std::abs(side - edge) + outer.width() * bib.occluderReach;
    const double tall = outer.height() * 1.6;
    QColor colour = anyColour(rng);
    const double lean = (rng.generateDouble() * 2 - 1) * 12;
    p.save();
    p.setPen(Qt::NoPen);
    p.translate(edge, place.ink.center().y());
    p.rotate(lean);
    p.scale(out, 1); // from here on, outward is +x
    switch (bib.occluder) {
    case BibOccluder::shirt: {
        QLinearGradient fold(0, 0, width, 0);
        fold.setColorAt(0, colour.darker(125));
        fold.setColorAt(0.3, colour);
        fold.setColorAt(1, colour.darker(110));
        p.setBrush(fold);
        p.drawRoundedRect(QRectF(0, -tall, width + hd, 2 * tall), hd * 0.8, hd * 0.8);
        break;
    }
    case BibOccluder::sleeve: {
        const double thick = hd * (1.4 + 1.2 * rng.generateDouble());
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(0, -thick / 2, width + thick, thick), thick / 2, thick / 2);
        if (rng.bounded(2)) { // a cuff of another colour
            p.setBrush(anyColour(rng));
            p.drawRect(QRectF(thick * 0.5, -thick / 2, thick * 0.15, thick));
        }
        break;
    }
    case BibOccluder::pole: {
        const double thick = std::max(digit.width() * (0.3 + 1.3 * rng.generateDouble()), 2.0);
        if (rng.bounded(2))
            colour = QColor::fromHsv(0, 0, 90 + int(rng.bounded(120)));
        QLinearGradient round(0, 0, thick, 0);
        round.setColorAt(0, colour.darker(130));
        round.setColorAt(0.4, colour.lighter(125));
        round.setColorAt(1, colour.darker(150));
        p.setBrush(round);
        p.drawRect(QRectF(0, -tall * 1.5, thick, 3 * tall));
        break;
    }
    case BibOccluder::flag: {
        const double thick = hd * (1.5 + 1.5 * rng.generateDouble());
        const double wave = hd * (0.04 + 0.08 * rng.generateDouble());
        QPainterPath cloth(QPointF(0, 0));
        // The waving edge passes through its place on the number's middle row.
        for (double y = 0; y >= -thick / 2; y -= hd * 0.05)
            cloth.lineTo(QPointF(wave * std::sin(y / hd * 4), y));
        cloth.lineTo(QPointF(width + hd, -thick / 2));
        cloth.lineTo(QPointF(width + hd, thick / 2));
        for (double y = thick / 2; y >= 0; y -= hd * 0.05)
            cloth.lineTo(QPointF(wave * std::sin(y / hd * 4), y));
        cloth.closeSubpath();
        p.setBrush(colour);
        p.drawPath(cloth);
        p.save();
        p.setClipPath(cloth, Qt::IntersectClip);
        p.setBrush(anyColour(rng));
        p.drawRect(QRectF(0, -thick / 6, width + hd, thick / 3));
        p.restore();
        break;
    }
    case BibOccluder::skin: {
        const QColor tone = rng.bounded(3) ? skinTones().value(int(rng.bounded(int(skinTones().size()))))
                                           : colourOfLuma(rng, 90, 200, 60);
        const double thick = hd * (0.8 + 0.8 * rng.generateDouble());
        const double from = rng.bounded(2) ? -1 : 1;
        drawLimb(p, QPointF(thick / 2, from * tall), QPointF(thick / 2, -from * hd * (0.6 + rng.generateDouble())),
                 thick, tone);
        break;
    }
    case BibOccluder::none:
        break;
    }
    p.restore();
}

inline void drawBib(QPainter &p, const BibScene &scene, const SceneBib &bib, QRandomGenerator &rng)
{
    BibPrint print = scene.second ? secondPrint(scene, bib) : firstPrint(scene, bib, rng);
    applyDesign(print, bib);
    print.place = numberPlace(print.digits, bib.number, print.numberBox);
    const QTransform view = perspectiveOf(print.outer(), bib.perspective);
    QPointF centre(scene.width * bib.x, scene.height * bib.y);
    if (bib.frameCut > 0) {
        // Moved so that the photo's side runs through the digit where asked, on the number's middle row.
        QTransform pose;
        pose.rotate(bib.angle);
        const QRectF digit = bib.frameCutsFirst ? print.place.firstInk : print.place.lastInk;
        const double at = bib.frameCutsFirst ? digit.left() + digit.width() * bib.frameCut
                                             : digit.right() - digit.width() * bib.frameCut;
        const double x = (view * pose).map(QPointF(at, print.place.ink.center().y())).x();
        centre.setX(bib.frameCutsFirst ? -x : scene.width - x);
    }
    p.save();
    p.translate(centre);
    p.rotate(bib.angle);
    p.setTransform(view, true);
    p.setPen(Qt::NoPen);
    if (!print.shirt.isEmpty()) {
        p.setBrush(print.shirtColour);
        p.drawRoundedRect(print.shirt, print.shirtCorner, print.shirtCorner);
    }
    drawPrint(p, bib, print);
    drawCrease(p, bib, print);
    drawShadow(p, bib, print.paperShape(), print.place);
    drawCover(p, bib, print.outer(), print.place);
    drawOccluder(p, bib, print);
    p.restore();
}

// Three box passes approximate a Gaussian of the given radius.
inline void blur(QImage &image, double radius)
{
    const int r = int(std::lround(radius / std::sqrt(3.0)));
    if (r < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    std::vector<int> line;
    // One pass over every row (step 3 bytes) or every column (step one row).
    auto pass = [&](int n, int lines, qsizetype along, qsizetype across) {
        line.resize(size_t(n));
        for (int l = 0; l < lines; ++l) {
            for (int c = 0; c < 3; ++c) {
                uchar *start = bits + l * across + c;
                for (int i = 0; i < n; ++i)
                    line[size_t(i)] = start[i * along];
                int sum = 0;
                for (int i = -r; i <= r; ++i)
                    sum += line[size_t(std::clamp(i, 0, n - 1))];
                for (int i = 0; i < n; ++i) {
                    start[i * along] = uchar(sum / (2 * r + 1));
                    sum += line[size_t(std::min(i + r + 1, n - 1))] - line[size_t(std::max(i - r, 0))];
                }
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(w, h, 3, stride);
        pass(h, w, stride, 3);
    }
}

inline void addNoise(QImage &image, double sigma, QRandomGenerator &rng)
{
    if (sigma <= 0)
        return;
    // The sum of four random bytes is close enough to normal for sensor noise (deviation 147.8).
    const double unit = sigma / 147.8;
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        for (int i = 0; i < image.width() * 3; ++i) {
            const quint32 bits = rng.generate();
            const int sum = int(bits & 0xff) + int((bits >> 8) & 0xff) + int((bits >> 16) & 0xff) + int(bits >> 24);
            row[i] = uchar(std::clamp(int(std::lround(row[i] + (sum - 510) * unit)), 0, 255));
        }
    }
}

// A blur along the rows over `length` pixels, as a runner passing a slow shutter leaves.
inline void motionBlur(QImage &image, int length)
{
    if (length < 2)
        return;
    const int w = image.width();
    std::vector<int> line(size_t(w) * 3);
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        std::copy(row, row + 3 * w, line.begin());
        for (int c = 0; c < 3; ++c) {
            int sum = 0;
            for (int x = 0; x < w + length; ++x) {
                if (x < w)
                    sum += line[size_t(3 * x + c)];
                if (x >= length)
                    sum -= line[size_t(3 * (x - length) + c)];
                const int out = x - length / 2;
                if (out >= 0 && out < w)
                    row[3 * out + c] = uchar(sum / std::min({length, x + 1, w + length - x}));
            }
        }
    }
}

// A blur over `length` pixels along the direction `angle` (degrees, 0 along the rows), inside `area`.
inline void smearAlong(QImage &image, double length, double angle, const QRect &area)
{
    const int n = std::max(2, int(std::lround(length)));
    const QRect inside = area & image.rect();
    const QImage source = image.copy();
    const double dx = std::cos(angle * M_PI / 180);
    const double dy = std::sin(angle * M_PI / 180);
    std::vector<QPoint> steps;
    for (int k = 0; k < n; ++k) {
        const double t = k - (n - 1) / 2.0;
        steps.emplace_back(int(std::lround(t * dx)), int(std::lround(t * dy)));
    }
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        uchar *row = image.scanLine(y);
        for (int x = inside.left(); x <= inside.right(); ++x) {
            int sum[3] = {0, 0, 0};
            for (const QPoint &step : steps) {
                const int sx = std::clamp(x + step.x(), 0, image.width() - 1);
                const int sy = std::clamp(y + step.y(), 0, image.height() - 1);
                const uchar *px = source.constScanLine(sy) + 3 * sx;
                for (int c = 0; c < 3; ++c)
                    sum[c] += px[c];
            }
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = uchar(sum[c] / n);
        }
    }
}

// A 3000 by 2000 photo as `draw` paints it, smeared along its rows over `smear` pixels (or inside
// `smearArea`, along the direction `smearAngle`), then grainy.
template<typename Draw>
QImage grainyPhoto(quint32 seed, Draw draw, int smear = 0, double smearAngle = 0, const QRect &smearArea = QRect())
{
    QImage photo(3000, 2000, QImage::Format_RGB888);
    {
        QPainter p(&photo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        draw(p);
    }
    if (smearArea.isNull())
        motionBlur(photo, smear);
    else if (smear > 1)
        smearAlong(photo, smear, smearAngle, smearArea);
    QRandomGenerator rng(seed);
    addNoise(photo, 4, rng);
    return photo;
}

// A sky fading into trees behind a runner's rounded shirt.
inline void drawSkyAndShirt(QPainter &p, const QColor &shirt, const QRectF &place, double corner)
{
    QLinearGradient sky(0, 0, 0, 2000);
    sky.setColorAt(0, QColor(0x8a, 0xa4, 0xc0));
    sky.setColorAt(1, QColor(0x4a, 0x5a, 0x3a));
    p.fillRect(QRect(0, 0, 3000, 2000), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(shirt);
    p.drawRoundedRect(place, corner, corner);
}

} // namespace detail

inline QImage makeBibScene(const BibScene &scene)
{
    QRandomGenerator rng(scene.seed);
    QImage image(scene.width, scene.height, QImage::Format_RGB888);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        detail::drawBackground(p, scene, rng);
        for (const SceneBib &bib : scene.bibs)
            detail::drawBib(p, scene, bib, rng);
        // The finish arch hangs in front of the runners.
        detail::drawBanner(p, scene);
    }
    detail::blur(image, scene.blur);
    detail::addNoise(image, scene.noise, rng);
    return image;
}

inline QString writeBibScene(const BibScene &scene, const QString &path, int quality = 88)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return makeBibScene(scene).save(path, nullptr, quality) ? path : QString();
}

// One bib on a runner's shirt over a busy background.
inline BibScene bibPhoto(const QString &number, quint32 seed = 1, double width = 0.22, double angle = 0)
{
    BibScene scene;
    scene.seed = seed;
    scene.bibs.append({number, width, 0.5, 0.5, angle});
    return scene;
}

// A runner's shirt on a plain blue ground with a tight card of `cardWidth` pixels pinned on it, turned
// by `angle` degrees (negative: anticlockwise), in a 3000 by 2000 photo; the turned card's bounding
// box begins at (1200, 800).
inline QImage tightCardPhoto(const QString &number, double angle, int cardWidth)
{
    BibScene scene;
    scene.background = BibBackground::plain;
    const double frame = detail::tightCardFrame(cardWidth);
    const double w = cardWidth + 2 * frame;
    const double h = cardWidth * 2 / 3 + 2 * frame;
    const double a = std::abs(angle) * M_PI / 180;
    const QPointF centre(1200 + (w * std::cos(a) + h * std::sin(a)) / 2, 800 + (w * std::sin(a) + h * std::cos(a)) / 2);
    const SceneBib card{.number = number,
                        .width = double(cardWidth) / scene.width,
                        .x = centre.x() / scene.width,
                        .y = centre.y() / scene.height,
                        .angle = angle,
                        .style = BibStyle::card,
                        .toTheEdge = true};
    QImage image(scene.width, scene.height, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(image.rect(), scene.colour);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xa0, 0x48, 0x80));
    p.drawRoundedRect(QRectF(1050, 650, 950, 1350), 80, 80);
    QRandomGenerator rng(scene.seed);
    detail::drawBib(p, scene, card, rng);
    return image;
}

// The reported photos of a hand over a bib's outer digit, drawn by our painter as the report's
// ImageMagick commands drew them: a number at 300 pixels in one of four faces on a white card twice
// its height, a palm over its first digit (even `index`) or its last one, reaching the card's side;
// the card framed, turned up to 5 degrees and pinned on a shirt in a 3000 by 2000 photo.
inline const QStringList &handPhotoNumbers()
{
    static const QStringList numbers{
        QStringLiteral("4821"), QStringLiteral("39517"), QStringLiteral("7206"), QStringLiteral("65934"),
        QStringLiteral("2958"), QStringLiteral("81473"), QStringLiteral("5360"), QStringLiteral("47192"),
        QStringLiteral("9075"), QStringLiteral("23846"), QStringLiteral("6139"), QStringLiteral("58207"),
        QStringLiteral("3794"), QStringLiteral("90568"), QStringLiteral("8642"), QStringLiteral("14735")};
    return numbers;
}

// The report's faces by file; a narrow and a geometric face stand in where those are not installed.
inline QString handPhotoFontFile(int index)
{
    static const QStringList reported{QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"),
                                      QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"),
                                      QStringLiteral("/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Bold.otf"),
                                      QStringLiteral("/usr/share/fonts/opentype/urw-base35/URWGothic-Demi.otf")};
    const QString file = reported.value(index % 4);
    return QFileInfo::exists(file) ? file : bibFontFiles().value(index % 4);
}

inline QImage handPhoto(int index)
{
    const QString number = handPhotoNumbers().value(index);
    const QFont digits = fontFromFile(handPhotoFontFile(index), 300);
    const QRectF tight = QFontMetricsF(digits).tightBoundingRect(number);
    const int w = int(std::ceil(tight.width()));
    const int h = int(std::ceil(tight.height()));
    const int cardW = w + w / 5;
    const int cardH = h * 2;
    const int mx = w / 10;
    const int top = h / 2;
    const int dw = w / int(number.size()) + 6;
    const bool first = index % 2 == 0;
    const int hx0 = first ? 0 : cardW - mx - dw;
    const int hx1 = first ? mx + dw : cardW;

    QImage card(cardW + 6, cardH + 6, QImage::Format_ARGB32_Premultiplied);
    card.fill(QColor(0x33, 0x33, 0x33));
    {
        QPainter p(&card);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.translate(3, 3);
        p.fillRect(QRect(0, 0, cardW, cardH), Qt::white);
        p.setFont(fontFromFile(handPhotoFontFile(1), h / 5));
        p.setPen(QColor(0xc0, 0x10, 0x10));
        p.drawText(QRectF(0, h / 10, cardW, cardH), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("CITY RUN"));
        p.setFont(digits);
        p.setPen(Qt::black);
        p.drawText(QPointF(mx - tight.left(), top - tight.top()), number);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xc6, 0x86, 0x42));
        p.drawRoundedRect(QRectF(QPointF(hx0, top - 12), QPointF(hx1, top + h + 12)), 15, 15);
    }

    QImage photo(3000, 2000, QImage::Format_RGB888);
    QPainter p(&photo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    detail::drawSkyAndShirt(p, QColor(0x2a, 0x52, 0xbe), QRectF(900, 600, 1200, 1400), 80);
    p.translate(1500, 1150);
    p.rotate((index * 7) % 11 - 5);
    p.drawImage(QPointF(-card.width() / 2.0, -card.height() / 2.0), card);
    return photo;
}

// The reported photos of a plain card seen three ways, drawn by our painter as the report's
// ImageMagick commands drew them: a 600 by 372 white card, its number in the bold face at half its
// height, "KOTA RUN" on top and a 3 pixel frame, flat, in perspective (the top edge's left end
// shifted in by a 14th of the width, the right corners raised and dropped by a 20th of the height)
// or turned by 8 degrees, pinned on a dark shirt in a 3000 by 2000 photo.
enum class CardForm { flat, perspective, tilted };

inline const QStringList &skewedCardNumbers()
{
    static const QStringList numbers{QStringLiteral("2718"), QStringLiteral("1947"), QStringLiteral("3142"),
                                     QStringLiteral("6633")};
    return numbers;
}

inline QImage skewedCardPhoto(const QString &number, CardForm form)
{
    const int w = 600;
    const int h = 372;
    QImage card(w + 6, h + 6, QImage::Format_RGB888);
    card.fill(QColor(0x44, 0x44, 0x44));
    {
        QPainter p(&card);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.translate(3, 3);
        p.fillRect(QRect(0, 0, w, h), Qt::white);
        p.setPen(Qt::black);
        p.setFont(fontFromFile(bibFontFiles().first(), h * 50 / 100));
        p.drawText(QRectF(0, h / 12, w, h), Qt::AlignCenter, number);
        p.setFont(fontFromFile(bibFontFiles().first(), h / 9));
        p.drawText(QRectF(0, h / 20, w, h), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("KOTA RUN"));
    }
    QImage photo(3000, 2000, QImage::Format_RGB888);
    photo.fill(QColor(0x6a, 0x8a, 0x5a));
    QPainter p(&photo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1b, 0x1b, 0x1b));
    p.drawRoundedRect(QRectF(1000, 700, 1000, 1300), 80, 80);
    p.translate(1500, 1250);
    if (form == CardForm::tilted)
        p.rotate(8);
    const QRectF place(-card.width() / 2.0, -card.height() / 2.0, card.width(), card.height());
    if (form == CardForm::perspective)
        p.setTransform(detail::perspectiveOf(place, 1), true);
    p.drawImage(place.topLeft(), card);
    return photo;
}

// The reported photos of a shadow across a card, drawn by our painter as the report's ImageMagick
// commands drew them: a 640 by 400 white card, its number in the bold face at 48 % of its height and
// "PANTAI RUN" on top, lit from the top or the bottom (down to 55 %), a band leaving 38 % of the
// light across one or two of its characters, slanted by up to a 10th of the card's width, framed and
// pinned on a dark shirt in a grainy 3000 by 2000 photo. Two photos a number: the band over its
// middle, then further right.
inline const QStringList &shadedCardNumbers()
{
    static const QStringList numbers{QStringLiteral("365"),  QStringLiteral("4821"), QStringLiteral("2096"),
                                     QStringLiteral("5370"), QStringLiteral("718"),  QStringLiteral("90412"),
                                     QStringLiteral("6158"), QStringLiteral("3349")};
    return numbers;
}

inline QImage shadedCardPhoto(int index)
{
    const QString number = shadedCardNumbers().value(index / 2);
    const int band = index % 2;
    const int w = 640;
    const int h = 400;
    const int sx = w * (30 + 25 * band + (index % 3) * 7) / 100;
    const int sw = w * (10 + (index % 4) * 3) / 100;
    const int sk = w * ((index % 5) - 2) / 20;
    QImage light(w, h, QImage::Format_RGB888);
    {
        QPainter p(&light);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fall(0, index % 2 ? h : 0, 0, index % 2 ? 0 : h);
        fall.setColorAt(0, Qt::white);
        fall.setColorAt(1, QColor(140, 140, 140));
        p.fillRect(light.rect(), fall);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(97, 97, 97));
        p.drawPolygon(
            QPolygonF{QPointF(sx + sk, 0), QPointF(sx + sk + sw, 0), QPointF(sx - sk + sw, h), QPointF(sx - sk, h)});
    }
    detail::blur(light, 2);
    QImage card(w, h, QImage::Format_RGB888);
    card.fill(Qt::white);
    {
        QPainter p(&card);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(Qt::black);
        p.setFont(fontFromFile(bibFontFiles().first(), h * 48 / 100));
        p.drawText(QRectF(0, h / 12, w, h), Qt::AlignCenter | Qt::TextDontClip, number);
        p.setFont(fontFromFile(bibFontFiles().first(), h / 10));
        p.drawText(QRectF(0, h / 20, w, h), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("PANTAI RUN"));
    }
    for (int y = 0; y < h; ++y) {
        uchar *row = card.scanLine(y);
        const uchar *shade = light.constScanLine(y);
        for (int i = 0; i < 3 * w; ++i)
            row[i] = uchar(row[i] * shade[i] / 255);
    }
    QImage photo(3000, 2000, QImage::Format_RGB888);
    photo.fill(QColor(0x5a, 0x7a, 0x8a));
    {
        QPainter p(&photo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1b, 0x1b, 0x1b));
        p.drawRoundedRect(QRectF(1000, 650, 1000, 1350), 80, 80);
        p.fillRect(QRect(1500 - w / 2 - 3, 1250 - h / 2 - 3, w + 6, h + 6), QColor(0x44, 0x44, 0x44));
        p.drawImage(QPoint(1500 - w / 2, 1250 - h / 2), card);
    }
    QRandomGenerator rng{quint32(index)};
    detail::addNoise(photo, 4, rng);
    return photo;
}

namespace detail {

// The reported plain card: 640 by 400, white, its number in the bold face at 48 % of its height
// (five digits run past its sides and are cut there), "KOTA RUN" on top, in a 3 pixel #444 frame.
inline QImage reportedPlainCard(const QString &number)
{
    const int w = 640;
    const int h = 400;
    QImage card(w + 6, h + 6, QImage::Format_RGB888);
    card.fill(QColor(0x44, 0x44, 0x44));
    QPainter p(&card);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(3, 3);
    p.fillRect(QRect(0, 0, w, h), Qt::white);
    p.setClipRect(QRect(0, 0, w, h));
    p.setPen(Qt::black);
    p.setFont(fontFromFile(bibFontFiles().first(), h * 48 / 100));
    p.drawText(QRectF(0, h / 12, w, h), Qt::AlignCenter | Qt::TextDontClip, number);
    p.setFont(fontFromFile(bibFontFiles().first(), h / 10));
    p.drawText(QRectF(0, h / 20, w, h), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("KOTA RUN"));
    return card;
}

// The columns the number inks on a card of reportedPlainCard(), frame included, found as the
// report's commands find them: the pixels 30 % away from white between a fifth and 95 % of the
// card's height.
struct InkColumns
{
    int left = 0;
    int width = 0;
};

inline InkColumns numberInk(const QImage &card)
{
    const int w = card.width() - 6;
    const int h = card.height() - 6;
    int left = w;
    int right = -1;
    for (int y = h / 5; y < h / 5 + h * 3 / 4; ++y) {
        const uchar *row = card.constScanLine(y + 3) + 3 * 3;
        for (int x = 0; x < w; ++x) {
            if (std::min({row[3 * x], row[3 * x + 1], row[3 * x + 2]}) < 179) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right < left ? InkColumns{} : InkColumns{left + 3, right - left + 1};
}

// A reported card at (x, y) on a dark rounded shirt in a grainy 3000 by 2000 photo, with whatever
// `front` draws over it.
template<typename Front>
QImage plainCardPhoto(const QImage &card, int x, int y, quint32 seed, Front front)
{
    return grainyPhoto(seed, [&](QPainter &p) {
        p.fillRect(QRect(0, 0, 3000, 2000), QColor(0x6a, 0x8a, 0x5a));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1b, 0x1b, 0x1b));
        p.drawRoundedRect(QRectF(QPointF(x - 150, 700), QPointF(x + card.width() - 6 + 150, 2000)), 80, 80);
        p.drawImage(QPoint(x, y), card);
        front(p);
    });
}

} // namespace detail

// The reported photos of a plain card cut by the photo's frame, drawn by our painter as the report's
// ImageMagick commands drew them: the photo's left edge (even `index`) or right edge cuts 30 to 70 %
// into the number's first or last digit, measured on the number's ink; nothing there can be read whole.
inline const QStringList &frameCutNumbers()
{
    static const QStringList numbers{
        QStringLiteral("61085"), QStringLiteral("4827"), QStringLiteral("39517"), QStringLiteral("2604"),
        QStringLiteral("75319"), QStringLiteral("8142"), QStringLiteral("50926"), QStringLiteral("3378"),
        QStringLiteral("94051"), QStringLiteral("7263"), QStringLiteral("18640"), QStringLiteral("5932"),
        QStringLiteral("27418"), QStringLiteral("6051"), QStringLiteral("83296"), QStringLiteral("4719")};
    return numbers;
}

inline QImage frameCutPhoto(int index)
{
    const QString number = frameCutNumbers().value(index);
    const QImage card = detail::reportedPlainCard(number);
    const detail::InkColumns ink = detail::numberInk(card);
    const int into = ink.width * (30 + (index * 13) % 41) / 100 / int(number.size());
    const int x = index % 2 == 0 ? -(ink.left + into) : 3000 - (ink.left + ink.width - into);
    return detail::plainCardPhoto(card, x, 800, quint32(index), [](QPainter &) {});
}

// The reported photos of another runner's shirt (no skin) in front of a plain card, drawn by our
// painter as the report's ImageMagick commands drew them: a rounded shirt of one of eight colours over
// 40 to 100 % of the number's last digit (even `index`) or its first one.
inline const QStringList &runnerInFrontNumbers()
{
    static const QStringList numbers = [] {
        QStringList list = frameCutNumbers();
        list[0] = QStringLiteral("54367");
        return list;
    }();
    return numbers;
}

inline QImage runnerInFrontPhoto(int index)
{
    static const QColor shirts[] = {QColor(0xfd, 0xd8, 0x35), QColor(0xc6, 0x28, 0x28), QColor(0x28, 0x35, 0x93),
                                    QColor(0x2e, 0x7d, 0x32), QColor(0xee, 0xee, 0xee), QColor(0xff, 0x70, 0x43),
                                    QColor(0x6a, 0x1b, 0x9a), QColor(0x00, 0x83, 0x8f)};
    const QString number = runnerInFrontNumbers().value(index);
    const QImage card = detail::reportedPlainCard(number);
    const detail::InkColumns ink = detail::numberInk(card);
    const int into = ink.width * (40 + (index * 17) % 61) / 100 / int(number.size());
    const int x = 1180;
    const int y = 800;
    const int edge = index % 2 == 0 ? x + ink.left + ink.width - into : x + ink.left + into;
    const QRectF shirt = index % 2 == 0 ? QRectF(QPointF(edge, y - 200), QPointF(edge + 900, 2000))
                                        : QRectF(QPointF(edge - 900, y - 200), QPointF(edge, 2000));
    return detail::plainCardPhoto(card, x, y, quint32(index), [&](QPainter &p) {
        p.setBrush(shirts[index % 8]);
        p.drawRoundedRect(shirt, 120, 120);
    });
}

// The reported photos described only in words, as our painter draws them: what makes each hard (the
// kind truth.tsv gives it), the bib to be read (none when no bib is on it) and every text printed on it.
struct DescribedPhoto
{
    QString kind;
    QString bib;
    QStringList printed;
};

namespace detail {

// A card of this size and paper in a 3 pixel frame, its painter set to draw inside the frame.
struct FramedCard
{
    QImage image;
    QPainter p;

    FramedCard(int w, int h, const QColor &paper, const QColor &frame = QColor(0x44, 0x44, 0x44))
        : image(w + 6, h + 6, QImage::Format_RGB888)
    {
        image.fill(frame);
        p.begin(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.translate(3, 3);
        p.fillRect(QRect(0, 0, w, h), paper);
    }

    QImage done()
    {
        p.end();
        return image;
    }
};

// A framed card (as FramedCard draws it) folded along a line through `kink`, leaning `angle` degrees:
// beyond the fold the paper lies shifted along it by `shift` pixels and turned from the light (its
// level times `beyond`), with the fold's dark line and its lit ridge.
inline QImage folded(const QImage &flat, QPointF kink, double angle, double shift, double beyond)
{
    QImage creased = flat;
    const int w = flat.width() - 6;
    const int h = flat.height() - 6;
    const double a = angle * M_PI / 180;
    const QPointF along(std::cos(a), -std::sin(a));
    const QPointF across(std::sin(a), std::cos(a));
    const QPointF offset = along * shift;
    for (int y = 3; y < h + 3; ++y) {
        uchar *row = creased.scanLine(y);
        for (int x = 3; x < w + 3; ++x) {
            const double side = (x - kink.x()) * across.x() + (y - kink.y()) * across.y();
            if (side < -2)
                continue;
            double level = 1.0;
            uchar *px = row + 3 * x;
            if (side < 0) {
                level = 0.7; // the fold's dark line
            } else {
                const int sx = std::clamp(int(std::lround(x - offset.x())), 3, w + 2);
                const int sy = std::clamp(int(std::lround(y - offset.y())), 3, h + 2);
                const uchar *from = flat.constScanLine(sy) + 3 * sx;
                std::copy(from, from + 3, px);
                level = side < 2 ? 1.15 : beyond; // its lit ridge, then the paper turned away
            }
            for (int c = 0; c < 3; ++c)
                px[c] = uchar(std::clamp(int(px[c] * level), 0, 255));
        }
    }
    return creased;
}

// Draws the text so that its ink is centred on the point; returns the ink's box.
inline QRectF drawTextInkCentred(QPainter &p, const QFont &font, const QString &text, QPointF centre)
{
    const QRectF ink = QFontMetricsF(font).tightBoundingRect(text);
    const QPointF origin = centre - ink.center();
    p.setFont(font);
    p.drawText(origin, text);
    return ink.translated(origin);
}

inline void drawRaceName(QPainter &p, int w, int h, const QColor &ink, const QString &name = QStringLiteral("KOTA RUN"))
{
    p.setPen(ink);
    p.setFont(fontFromFile(bibFontFiles().first(), h / 10));
    p.drawText(QRectF(0, h / 20, w, h), Qt::AlignHCenter | Qt::AlignTop, name);
}

// A card on a runner's shirt in a grainy 3000 by 2000 photo: centred at (1500, 1250), turned by
// `angle` degrees, seen from one side by `perspective` (as perspectiveOf()) and smeared over `smear`
// pixels before the grain: the whole photo along the rows, or with a `smearAngle`, the runner
// along that direction.
inline QImage cardOnShirt(const QImage &card, const QColor &ground, const QColor &shirt, double angle,
                          double perspective, quint32 seed, int smear = 0, double smearAngle = 0)
{
    return grainyPhoto(
        seed,
        [&](QPainter &p) {
            p.fillRect(QRect(0, 0, 3000, 2000), ground);
            p.setPen(Qt::NoPen);
            p.setBrush(shirt);
            p.drawRoundedRect(QRectF(950, 650, 1100, 1350), 90, 90);
            p.translate(1500, 1250);
            p.rotate(angle);
            const QRectF place(-card.width() / 2.0, -card.height() / 2.0, card.width(), card.height());
            p.setTransform(perspectiveOf(place, perspective), true);
            p.drawImage(place.topLeft(), card);
        },
        smear, smearAngle, smearAngle == 0 ? QRect() : QRect(950 - smear, 650 - smear, 1100 + 2 * smear, 1350 + smear));
}

} // namespace detail

// Whole bibs on printed cards, each read whole and certain by a reader that judges light on the
// card's ground: sponsor bands right above and below the number, a colour gradient or a picture
// printed behind the digits, white digits outlined in a dark colour on a coloured card, a card in
// slight perspective, and a large number near the right side of a turned card.
inline const QList<DescribedPhoto> &wholePrintedCards()
{
    static const QList<DescribedPhoto> photos{
        {QStringLiteral("bands"),
         QStringLiteral("107"),
         {QStringLiteral("107"), QStringLiteral("KOTA RUN"), QStringLiteral("SUSU NUSA"), QStringLiteral("BANK MERDEKA")}},
        {QStringLiteral("gradient"), QStringLiteral("683"), {QStringLiteral("683"), QStringLiteral("KOTA RUN")}},
        {QStringLiteral("picture"), QStringLiteral("3708"), {QStringLiteral("3708"), QStringLiteral("KOTA RUN")}},
        {QStringLiteral("outline"), QStringLiteral("128"), {QStringLiteral("128"), QStringLiteral("KOTA RUN")}},
        {QStringLiteral("outline"), QStringLiteral("190"), {QStringLiteral("190"), QStringLiteral("KOTA RUN")}},
        {QStringLiteral("persp"), QStringLiteral("15550"), {QStringLiteral("15550"), QStringLiteral("KOTA RUN")}},
        {QStringLiteral("turned"), QStringLiteral("4410"), {QStringLiteral("4410"), QStringLiteral("KOTA RUN")}},
    };
    return photos;
}

inline QImage wholePrintedCardPhoto(int index)
{
    const QString number = wholePrintedCards().value(index).bib;
    const QString dejaVu = bibFontFiles().value(0);
    const QString liberation = bibFontFiles().value(1);
    const QColor ground(0x6a, 0x8a, 0x5a);
    const QColor darkShirt(0x1b, 0x1b, 0x1b);
    switch (index) {
    case 0: { // a red and a blue sponsor band a tenth of the digits' height above and below them
        const int w = 600, h = 420;
        detail::FramedCard card(w, h, Qt::white);
        QPainter &p = card.p;
        detail::drawRaceName(p, w, h, Qt::black);
        const QFont digits = fontFromFile(dejaVu, h * 42 / 100);
        const double inkHeight = QFontMetricsF(digits).tightBoundingRect(number).height();
        const double gap = inkHeight / 10;
        const double band = h * 0.16;
        const QPointF centre(w / 2.0, h * 0.56);
        const QRectF above(0, centre.y() - inkHeight / 2 - gap - band, w, band);
        const QRectF below(0, centre.y() + inkHeight / 2 + gap, w, band);
        p.fillRect(above, QColor(0xd3, 0x2f, 0x2f));
        p.fillRect(below, QColor(0x15, 0x65, 0xc0));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(w * 0.16, above.center().y()), band * 0.32, band * 0.32);
        p.setBrush(QColor(0xff, 0xd5, 0x4f));
        p.drawPolygon(QPolygonF{QPointF(w * 0.1, below.center().y()), QPointF(w * 0.14, below.top() + band * 0.15),
                                QPointF(w * 0.18, below.center().y()), QPointF(w * 0.14, below.bottom() - band * 0.15)});
        p.setPen(Qt::white);
        p.setFont(fontFromFile(liberation, int(band * 0.5)));
        p.drawText(above.adjusted(w * 0.1, 0, 0, 0), Qt::AlignCenter, QStringLiteral("SUSU NUSA"));
        p.drawText(below.adjusted(w * 0.1, 0, 0, 0), Qt::AlignCenter, QStringLiteral("BANK MERDEKA"));
        p.setPen(Qt::black);
        detail::drawTextInkCentred(p, digits, number, centre);
        return detail::cardOnShirt(card.done(), ground, darkShirt, 0, 0, 300);
    }
    case 1: { // the card printed from light yellow on its left to pink on its right
        const int w = 640, h = 420;
        detail::FramedCard card(w, h, Qt::white);
        QPainter &p = card.p;
        QLinearGradient print(0, 0, w, 0);
        print.setColorAt(0, QColor(0xff, 0xf5, 0x9d));
        print.setColorAt(0.5, QColor(0xff, 0xb7, 0x4d));
        print.setColorAt(1, QColor(0xec, 0x40, 0x7a));
        p.fillRect(QRect(0, 0, w, h), print);
        detail::drawRaceName(p, w, h, Qt::black);
        p.setPen(Qt::black);
        detail::drawTextInkCentred(p, fontFromFile(dejaVu, h * 48 / 100), number, QPointF(w / 2.0, h * 0.58));
        return detail::cardOnShirt(card.done(), ground, darkShirt, 0, 0, 301);
    }
    case 2: { // a landscape printed behind the digits: sky, sun, hills and trees in pale print
        const int w = 640, h = 420;
        detail::FramedCard card(w, h, Qt::white);
        QPainter &p = card.p;
        const QRectF picture(w * 0.04, h * 0.2, w * 0.92, h * 0.76);
        p.save();
        p.setClipRect(picture);
        QLinearGradient sky(0, picture.top(), 0, picture.top() + picture.height() * 0.6);
        sky.setColorAt(0, QColor(0x90, 0xca, 0xf9));
        sky.setColorAt(1, QColor(0xff, 0xf3, 0xe0));
        p.fillRect(picture, sky);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0xe0, 0x82));
        p.drawEllipse(QPointF(picture.left() + picture.width() * 0.78, picture.top() + picture.height() * 0.3),
                      h * 0.09, h * 0.09);
        p.setBrush(QColor(0xff, 0xff, 0xff, 200));
        p.drawEllipse(QPointF(picture.left() + picture.width() * 0.25, picture.top() + picture.height() * 0.18),
                      w * 0.12, h * 0.05);
        const double horizon = picture.top() + picture.height() * 0.55;
        p.setBrush(QColor(0xa5, 0xd6, 0xa7));
        p.drawPolygon(QPolygonF{QPointF(picture.left(), horizon + 20), QPointF(picture.left() + w * 0.3, horizon - 50),
                                QPointF(picture.left() + w * 0.55, horizon),
                                QPointF(picture.left() + w * 0.8, horizon - 70), QPointF(picture.right(), horizon - 10),
                                QPointF(picture.right(), picture.bottom()), QPointF(picture.left(), picture.bottom())});
        p.setBrush(QColor(0x81, 0xc7, 0x84));
        p.drawRect(QRectF(picture.left(), horizon + 40, picture.width(), picture.bottom() - horizon));
        p.setBrush(QColor(0x43, 0xa0, 0x47));
        for (const double at : {0.08, 0.2, 0.62, 0.9})
            p.drawEllipse(QPointF(picture.left() + picture.width() * at, horizon + 25), w * 0.035, h * 0.07);
        p.setBrush(QColor(0xd7, 0xcc, 0xc8));
        p.drawPolygon(QPolygonF{
            QPointF(picture.left() + w * 0.42, picture.bottom()), QPointF(picture.left() + w * 0.47, horizon + 40),
            QPointF(picture.left() + w * 0.5, horizon + 40), QPointF(picture.left() + w * 0.62, picture.bottom())});
        p.restore();
        detail::drawRaceName(p, w, h, Qt::black);
        p.setPen(Qt::black);
        detail::drawTextInkCentred(p, fontFromFile(liberation, h * 46 / 100), number, QPointF(w / 2.0, h * 0.58));
        return detail::cardOnShirt(card.done(), ground, darkShirt, 0, 0, 302);
    }
    case 3: // white digits in a dark outline on an orange card, and on a blue one
    case 4: {
        const bool orange = index == 3;
        const int w = orange ? 640 : 600, h = orange ? 420 : 400;
        detail::FramedCard card(w, h, orange ? QColor(0xf5, 0x7c, 0x00) : QColor(0x19, 0x76, 0xd2));
        QPainter &p = card.p;
        detail::drawRaceName(p, w, h, Qt::white);
        const QFont digits = fontFromFile(orange ? dejaVu : liberation, h * (orange ? 50 : 52) / 100);
        const QRectF ink = QFontMetricsF(digits).tightBoundingRect(number);
        QPainterPath glyphs;
        glyphs.addText(QPointF(w / 2.0, h * 0.58) - ink.center(), digits, number);
        // The outline lies outside the white strokes, 5 % (6 %) of the face's size wide.
        p.strokePath(glyphs,
                     QPen(orange ? QColor(0x21, 0x21, 0x21) : QColor(0x0d, 0x1b, 0x3e),
                          2 * digits.pixelSize() * (orange ? 0.05 : 0.06), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.fillPath(glyphs, Qt::white);
        return detail::cardOnShirt(card.done(), ground, darkShirt, 0, 0, quint32(300 + index));
    }
    case 5: { // a larger pale blue card with navy digits, seen from one side, on a red shirt
        const int w = 820, h = 500;
        detail::FramedCard card(w, h, QColor(0xe1, 0xf5, 0xfe), QColor(0x5c, 0x6b, 0xc0));
        QPainter &p = card.p;
        const QColor navy(0x0d, 0x47, 0xa1);
        detail::drawRaceName(p, w, h, navy);
        QFont digits = fontFromFile(dejaVu, h / 2);
        digits.setPixelSize(int(digits.pixelSize() * w * 0.84 / QFontMetricsF(digits).horizontalAdvance(number)));
        p.setPen(navy);
        detail::drawTextInkCentred(p, digits, number, QPointF(w / 2.0, h * 0.58));
        return detail::cardOnShirt(card.done(), QColor(0x7a, 0x8a, 0x9a), QColor(0xb7, 0x1c, 0x1c), 0, 0.7, 305);
    }
    case 6: { // a large number whose last digit ends 3.5 % of the card's width from its right side, turned by -3.6 degrees
        const int w = 900, h = 560;
        detail::FramedCard card(w, h, Qt::white);
        QPainter &p = card.p;
        detail::drawRaceName(p, w, h, Qt::black);
        const QFont digits = fontFromFile(dejaVu, h / 2);
        const QRectF ink = QFontMetricsF(digits).tightBoundingRect(number);
        p.setPen(Qt::black);
        detail::drawTextInkCentred(p, digits, number, QPointF(w * 0.965 - ink.width() / 2, h * 0.58));
        return detail::cardOnShirt(card.done(), ground, darkShirt, -3.6, 0, 306);
    }
    default:
        return {};
    }
}

namespace detail {

// A white plate with this number on a bike's bars over a road, in a grainy photo, seen from one
// side: its far side (the right, or the left) at `far` of its width, lowered by `drop` of its
// height at the top and raised by `rise` at the bottom; turned by `turn` degrees.
inline QImage bikePlatePhoto(const QString &number, const QString &name, const QString &face, int w, int h, double far,
                             double drop, double rise, double turn, bool farRight, quint32 seed)
{
    QImage plate(w, h, QImage::Format_ARGB32_Premultiplied);
    plate.fill(Qt::transparent);
    {
        QPainter p(&plate);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(QPen(Qt::black, 8));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(4, 4, w - 8, h - 8), 30, 30);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x55, 0x55, 0x55));
        p.drawEllipse(QPointF(40, 40), 9, 9);
        p.drawEllipse(QPointF(w - 40, 40), 9, 9);
        drawRaceName(p, w, h, Qt::black, name);
        QFont digits = fontFromFile(face, h * 60 / 100);
        const double advance = QFontMetricsF(digits).horizontalAdvance(number);
        if (advance > w * 0.86)
            digits.setPixelSize(int(digits.pixelSize() * w * 0.86 / advance));
        p.setPen(Qt::black);
        drawTextInkCentred(p, digits, number, QPointF(w / 2.0, h * 0.6));
    }
    return grainyPhoto(seed, [&](QPainter &p) {
        QLinearGradient road(0, 0, 0, 2000);
        road.setColorAt(0, QColor(0x9a, 0x9a, 0x94));
        road.setColorAt(1, QColor(0x5e, 0x5c, 0x58));
        p.fillRect(QRect(0, 0, 3000, 2000), road);
        p.setPen(QPen(QColor(0x15, 0x15, 0x15), 46));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(1500, 1750), 120, 420);
        p.setPen(QPen(QColor(0x25, 0x25, 0x25), 30, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(1470, 900), QPointF(1490, 1500));
        p.drawLine(QPointF(1540, 900), QPointF(1520, 1500));
        p.setPen(QPen(QColor(0x20, 0x20, 0x20), 36, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(900, 840), QPointF(2100, 800));
        p.translate(1500, 1080);
        p.rotate(turn);
        const QRectF place(-w / 2.0, -h / 2.0, w, h);
        const QPolygonF from{place.topLeft(), place.topRight(), place.bottomRight(), place.bottomLeft()};
        const QPolygonF to{place.topLeft(), QPointF(place.left() + w * far, place.top() + h * drop),
                           QPointF(place.left() + w * far, place.bottom() - h * rise), place.bottomLeft()};
        QTransform view;
        if (QTransform::quadToQuad(from, to, view)) {
            const QTransform mirror = QTransform::fromScale(-1, 1);
            p.setTransform(farRight ? view : mirror * view * mirror, true);
        }
        p.drawImage(place.topLeft(), plate);
    });
}

} // namespace detail

// Texts misread with all of the reader's confidence: a crease kinking the second 1 of a card's
// number, a bike plate in perspective, a card blurred by motion, and printed numbers on no bib (a
// shirt, a sign) whose words lie a dot and a space apart.
inline const QList<DescribedPhoto> &misreadTexts()
{
    static const QList<DescribedPhoto> photos{
        {QStringLiteral("crease"), QStringLiteral("8115"), {QStringLiteral("8115"), QStringLiteral("KOTA RUN")}},
        {QStringLiteral("plate"), QStringLiteral("6681"), {QStringLiteral("6681"), QStringLiteral("KOTA RIDE")}},
        {QStringLiteral("blur"), QStringLiteral("2026"), {QStringLiteral("2026"), QStringLiteral("KOTA RUN")}},
        {QStringLiteral("shirt"), QString(), {QStringLiteral("EST. 1998")}},
        {QStringLiteral("sign"), QString(), {QStringLiteral("No. 128")}},
    };
    return photos;
}

inline QImage misreadTextPhoto(int index)
{
    const QString dejaVu = bibFontFiles().value(0);
    const QString liberation = bibFontFiles().value(1);
    const QColor ground(0x6a, 0x8a, 0x5a);
    const QColor darkShirt(0x1b, 0x1b, 0x1b);
    switch (index) {
    case 0: { // a crease at 40 degrees through the middle of the second 1: beyond it the paper lies shifted and darker
        const QString number = misreadTexts().value(index).bib;
        const int w = 640, h = 420;
        detail::FramedCard card(w, h, Qt::white);
        QPainter &p = card.p;
        detail::drawRaceName(p, w, h, Qt::black);
        const QFont digits = fontFromFile(dejaVu, h * 48 / 100);
        p.setPen(Qt::black);
        const QRectF ink = detail::drawTextInkCentred(p, digits, number, QPointF(w / 2.0, h * 0.58));
        // The second 1's middle, in the framed card's pixels.
        const QFontMetricsF metrics(digits);
        const double origin = ink.left() - metrics.tightBoundingRect(number).left();
        const QPointF kink(origin + metrics.horizontalAdvance(number.left(2)) +
                               metrics.horizontalAdvance(number.mid(2, 1)) / 2 + 3,
                           ink.center().y() + 3);
        return detail::cardOnShirt(detail::folded(card.done(), kink, 40, ink.height() * 0.08, 0.9), ground, darkShirt,
                                   0, 0, 400);
    }
    case 1: // a white plate on a bike's bars, its far side a fifth narrower, turned by -5 degrees, over a road
        return detail::bikePlatePhoto(misreadTexts().value(index).bib, misreadTexts().value(index).printed.value(1),
                                      dejaVu, 720, 380, 0.8, 0.1, 0.08, -5, true, 401);
    case 2: { // a plain card smeared along the rows over a fifth of its digits' height
        const QString number = misreadTexts().value(index).bib;
        const int w = 640, h = 420;
        detail::FramedCard card(w, h, Qt::white);
        QPainter &p = card.p;
        detail::drawRaceName(p, w, h, Qt::black);
        p.setPen(Qt::black);
        const QRectF ink = detail::drawTextInkCentred(p, fontFromFile(dejaVu, h * 48 / 100), number,
                                                      QPointF(w / 2.0, h * 0.58));
        return detail::cardOnShirt(card.done(), ground, darkShirt, 0, 0, 402, int(std::lround(ink.height() / 5)));
    }
    case 3: { // a navy T-shirt printed "EST. 1998" in white serif capitals, no bib
        return detail::grainyPhoto(403, [&](QPainter &p) {
            detail::drawSkyAndShirt(p, QColor(0x1a, 0x23, 0x7e), QRectF(900, 500, 1200, 1500), 140);
            p.translate(1500, 1000);
            p.rotate(-2);
            p.setPen(QColor(0xf5, 0xf5, 0xf0));
            detail::drawTextInkCentred(
                p, fontFromFile(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"), 120),
                misreadTexts().value(index).printed.value(0), QPointF(0, 0));
        });
    }
    case 4: { // a blue enamel sign "No. 128" with a white rim on a brick wall, no bib
        return detail::grainyPhoto(404, [&](QPainter &p) {
            p.fillRect(QRect(0, 0, 3000, 2000), QColor(0xb0, 0xa8, 0x98));
            p.setPen(Qt::NoPen);
            for (int row = 0; row * 80 < 2000; ++row) {
                for (int col = -1; col * 240 < 3000; ++col) {
                    const int tone = std::abs(row * 7 + col * 13) % 5;
                    p.setBrush(QColor(0x9a + 6 * tone, 0x4a + 3 * tone, 0x30 + 2 * tone));
                    p.drawRect(QRectF(col * 240 + (row % 2) * 120 + 8, row * 80 + 8, 224, 64));
                }
            }
            const QRectF sign(1150, 770, 700, 260);
            p.setBrush(QColor(0x15, 0x65, 0xc0));
            p.drawRoundedRect(sign, 30, 30);
            p.setPen(QPen(Qt::white, 8));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(sign.adjusted(18, 18, -18, -18), 18, 18);
            p.setPen(Qt::white);
            detail::drawTextInkCentred(p, fontFromFile(liberation, 150), misreadTexts().value(index).printed.value(0),
                                       sign.center());
        });
    }
    default:
        return {};
    }
}

// Batches of one kind each, to measure faults that show on some photos of a kind and not on others:
// the same kind drawn over card sizes, papers, inks, faces, numbers and strengths.
// - "persp": a card in slight perspective (up to the generator's most), turned up to 3 degrees;
// - "turned": a large number whose last (or first) digit ends 2.5 to 6 % of the card's width from its
//   side, on a card turned 2 to 6 degrees either way;
// - "crease": a card folded across one of its digits (a 1 where the number has one, mostly);
// - "plate": a bike's plate seen from one side, its far side 10 to 30 % narrower, turned up to 8 degrees;
// - "blur": a card smeared by motion over 10 to 30 % of its digits' height, in any direction.
// Every number is whole and printed once: it is to be read, and nothing else is.
inline const QStringList &batchKinds()
{
    static const QStringList kinds{QStringLiteral("persp"), QStringLiteral("turned"), QStringLiteral("crease"),
                                   QStringLiteral("plate"), QStringLiteral("blur")};
    return kinds;
}

struct BatchPhoto
{
    DescribedPhoto truth;
    QImage photo;
};

inline BatchPhoto batchPhoto(const QString &kind, int index)
{
    static const QList<QColor> papers{Qt::white,
                                      Qt::white,
                                      QColor(0xe1, 0xf5, 0xfe),
                                      QColor(0xff, 0xf9, 0xc4),
                                      QColor(0xe8, 0xf5, 0xe9),
                                      QColor(0xfc, 0xe4, 0xec),
                                      QColor(0xee, 0xee, 0xee),
                                      QColor(0xff, 0xf3, 0xe0)};
    static const QList<QColor> inks{Qt::black,
                                    Qt::black,
                                    QColor(0x0d, 0x47, 0xa1),
                                    QColor(0xb7, 0x1c, 0x1c),
                                    QColor(0x1b, 0x5e, 0x20),
                                    QColor(0x26, 0x32, 0x38)};
    static const QList<QColor> shirts{QColor(0x1b, 0x1b, 0x1b), QColor(0xb7, 0x1c, 0x1c), QColor(0x1a, 0x23, 0x7e),
                                      QColor(0x2e, 0x7d, 0x32), QColor(0xe6, 0x51, 0x00), QColor(0x61, 0x61, 0x61),
                                      QColor(0xbd, 0xbd, 0xbd), QColor(0x4a, 0x14, 0x8c)};
    static const QList<QColor> grounds{QColor(0x6a, 0x8a, 0x5a), QColor(0x7a, 0x8a, 0x9a), QColor(0x8d, 0x6e, 0x63),
                                       QColor(0x9e, 0x9e, 0x9e), QColor(0x5d, 0x7b, 0x8a)};
    const int k = int(batchKinds().indexOf(kind));
    QRandomGenerator rng(quint32(7000 + 1000 * k + index));
    auto any = [&rng](const QList<QColor> &list) { return list.value(int(rng.bounded(int(list.size())))); };
    const QString face = bibFontFiles().value(int(rng.bounded(2)));
    auto digits = [&rng](int count, bool withOne) {
        QString text = QString::number(1 + rng.bounded(9));
        while (text.size() < count)
            text += QString::number(rng.bounded(10));
        if (withOne) // a 1 or two where the reader may take it for another digit
            text[1 + int(rng.bounded(count - 1))] = QLatin1Char('1');
        return text;
    };
    const QColor paper = any(papers);
    const QColor ink = any(inks);
    const QColor shirt = any(shirts);
    const QColor ground = any(grounds);
    const QString name = kind == QStringLiteral("plate") ? QStringLiteral("KOTA RIDE") : QStringLiteral("KOTA RUN");
    BatchPhoto out;
    const quint32 seed = quint32(7000 + 1000 * k + index);
    switch (k) {
    case 0: { // slight perspective
        const QString number = digits(4 + int(rng.bounded(2)), false);
        const int w = 520 + int(rng.bounded(380));
        const int h = int(w * (0.5 + 0.22 * rng.generateDouble()));
        detail::FramedCard card(w, h, paper);
        detail::drawRaceName(card.p, w, h, ink);
        QFont font = fontFromFile(face, int(h * (0.4 + 0.15 * rng.generateDouble())));
        const double widest = w * (0.7 + 0.18 * rng.generateDouble());
        const double advance = QFontMetricsF(font).horizontalAdvance(number);
        if (advance > widest)
            font.setPixelSize(int(font.pixelSize() * widest / advance));
        card.p.setPen(ink);
        detail::drawTextInkCentred(card.p, font, number, QPointF(w / 2.0, h * 0.58));
        const double amount = (rng.bounded(2) ? 1 : -1) * (0.4 + 0.6 * rng.generateDouble());
        out.photo = detail::cardOnShirt(card.done(), ground, shirt, rng.generateDouble() * 6 - 3, amount, seed);
        out.truth = {kind, number, {number, name}};
        break;
    }
    case 1: { // a large number near the side of a turned card
        const QString number = digits(4, false);
        const int w = 700 + int(rng.bounded(250));
        const int h = int(w * (0.56 + 0.1 * rng.generateDouble()));
        detail::FramedCard card(w, h, rng.bounded(3) ? QColor(Qt::white) : paper);
        detail::drawRaceName(card.p, w, h, ink);
        QFont font = fontFromFile(face, int(h * (0.48 + 0.07 * rng.generateDouble())));
        const QRectF ink0 = QFontMetricsF(font).tightBoundingRect(number);
        if (ink0.width() > w * 0.9)
            font.setPixelSize(int(font.pixelSize() * w * 0.9 / ink0.width()));
        const double inkWidth = QFontMetricsF(font).tightBoundingRect(number).width();
        const double margin = w * (0.025 + 0.035 * rng.generateDouble());
        const bool right = rng.bounded(3) != 0;
        card.p.setPen(ink);
        detail::drawTextInkCentred(card.p, font, number,
                                   QPointF(right ? w - margin - inkWidth / 2 : margin + inkWidth / 2, h * 0.58));
        const double turn = (rng.bounded(2) ? 1 : -1) * (2 + 4 * rng.generateDouble());
        out.photo = detail::cardOnShirt(card.done(), ground, shirt, turn, 0, seed);
        out.truth = {kind, number, {number, name}};
        break;
    }
    case 2: { // a crease across a digit
        const bool withOne = rng.bounded(10) < 7;
        const QString number = digits(4, withOne);
        const int w = 560 + int(rng.bounded(160));
        const int h = int(w * (0.6 + 0.1 * rng.generateDouble()));
        detail::FramedCard card(w, h, paper);
        detail::drawRaceName(card.p, w, h, ink);
        const QFont font = fontFromFile(face, h * 48 / 100);
        card.p.setPen(ink);
        const QRectF inkBox = detail::drawTextInkCentred(card.p, font, number, QPointF(w / 2.0, h * 0.58));
        int at = int(rng.bounded(int(number.size())));
        if (withOne && rng.bounded(10) < 7)
            at = int(number.indexOf(QLatin1Char('1'), 1));
        const QFontMetricsF metrics(font);
        const double origin = inkBox.left() - metrics.tightBoundingRect(number).left();
        const QPointF kink(origin + metrics.horizontalAdvance(number.left(at)) +
                               metrics.horizontalAdvance(number.mid(at, 1)) / 2 + 3,
                           inkBox.center().y() + 3 + inkBox.height() * (0.3 * rng.generateDouble() - 0.15));
        const double angle = (rng.bounded(2) ? 1 : -1) * (25 + 35 * rng.generateDouble());
        const double shift = inkBox.height() * (0.05 + 0.07 * rng.generateDouble());
        out.photo = detail::cardOnShirt(detail::folded(card.done(), kink, angle, shift, 0.8 + 0.13 * rng.generateDouble()),
                                        ground, shirt, 0, 0, seed);
        out.truth = {kind, number, {number, name}};
        break;
    }
    case 3: { // a bike's plate
        const QString number = digits(3 + int(rng.bounded(2)), false);
        const int w = 600 + int(rng.bounded(200));
        const int h = int(w * (0.45 + 0.13 * rng.generateDouble()));
        const double narrow = 0.1 + 0.2 * rng.generateDouble();
        out.photo = detail::bikePlatePhoto(number, name, face, w, h, 1 - narrow, narrow / 2, narrow * 0.4,
                                           rng.generateDouble() * 16 - 8, rng.bounded(2) == 0, seed);
        out.truth = {kind, number, {number, name}};
        break;
    }
    case 4: { // motion blur in any direction
        const QString number = digits(4, false);
        const int w = 560 + int(rng.bounded(160));
        const int h = int(w * (0.6 + 0.1 * rng.generateDouble()));
        detail::FramedCard card(w, h, paper);
        detail::drawRaceName(card.p, w, h, ink);
        card.p.setPen(ink);
        const QRectF inkBox = detail::drawTextInkCentred(card.p, fontFromFile(face, h * 48 / 100), number,
                                                         QPointF(w / 2.0, h * 0.58));
        const int length = int(std::lround(inkBox.height() * (0.1 + 0.2 * rng.generateDouble())));
        // Any direction but along the rows (0 there means the whole photo's rows).
        const double direction = 1 + 178 * rng.generateDouble();
        out.photo = detail::cardOnShirt(card.done(), ground, shirt, 0, 0, seed, length, direction);
        out.truth = {kind, number, {number, name}};
        break;
    }
    default:
        break;
    }
    return out;
}

// What bibSceneSet() draws into its photos.
struct BibSetDrawing
{
    bool covers = true; // hands and arms over a character, forearms across a corner
    bool light = true; // perspective and shadows
    bool hiddenEnds = true; // the photo's frame or something else in front over a first or last digit
    bool design = true; // printed bands, gradients, pictures and outlines; creases
    bool second = false; // the second drawing
};

// A varied set of race photos, the same for the same seed: bibs from 5 % of the photo's width up,
// in the centre or anywhere, tilted up to 10 degrees, on cards (a third of them filled to the edge)
// and shirts, on plain, busy and dark backgrounds, some with noise, blur, a second runner or a
// banner with the race's date.
// - Covers: a fifth of the bibs have a hand or an arm over an outer character, and a tenth a forearm
//   across a corner.
// - Light: three in ten are seen in perspective and a fifth have a shadow across one or two
//   characters (a tenth both).
// - Hidden ends, on bibs with no hand or arm over a character: 5 % are cut by the photo's left or
//   right side 20 to 80 % into their first or last digit (with two runners, the left one by the left
//   side); 9 % have a shirt, sleeve, pole, flag or arm of any colour over 30 to 100 % of it.
// - Design, on all but tight cards: 8 % each have sponsor bands right above and below the number, a
//   gradient printed on the paper, a picture behind the digits, or white digits in a dark outline on
//   a coloured paper; and 6 % of all bibs are creased across a character.
// Each group comes from a generator of its own: without any of them the runners are the same as with
// it, and a seed draws the same runners, covers and light as before the later groups were added.
// The second drawing draws other runners from the same seed, in the faces of secondFontFiles(), with
// the proportions and colours of detail::secondPrint() on the grounds of detail::drawSecondBackground().
inline QList<BibScene> bibSceneSet(int count, quint32 seed, const BibSetDrawing &drawing)
{
    const quint32 base = drawing.second ? seed ^ 0x2d5ec0d2u : seed;
    QRandomGenerator rng(base);
    QRandomGenerator covers(base ^ 0x5eedc0feu);
    QRandomGenerator light(base ^ 0x11947a5eu);
    QRandomGenerator ends(base ^ 0x3e4d51deu);
    QRandomGenerator printed(base ^ 0x9a1e77edu);
    QRandomGenerator looks(base ^ 0x010c4a11u);
    static const QStringList races{QStringLiteral("Maraton Bandung"),        QStringLiteral("Lari Pagi Surabaya"),
                                   QStringLiteral("Bali Night Run"),         QStringLiteral("Trail Lombok"),
                                   QStringLiteral("Semarang Half Marathon"), QStringLiteral("Medan Fun Run")};
    auto number = [&rng] {
        static const char letters[] = "ABCDEFGHKMNPRTUVWXY";
        QString text;
        if (rng.bounded(6) == 0)
            text += QLatin1Char(letters[rng.bounded(int(sizeof letters) - 1)]) +
                QString::fromLatin1(rng.bounded(2) ? "-" : "");
        const int digits = 3 + int(rng.bounded(3));
        text += QString::number(1 + rng.bounded(9));
        for (int i = 1; i < digits; ++i)
            text += QString::number(rng.bounded(10));
        return text;
    };
    auto pick = [&rng](std::initializer_list<double> values) {
        return *(values.begin() + rng.bounded(int(values.size())));
    };
    QList<BibScene> scenes;
    for (int i = 0; i < count; ++i) {
        BibScene scene;
        scene.seed = base * 1000 + quint32(i);
        scene.second = drawing.second;
        const QString race = races.value(int(looks.bounded(int(races.size()))));
        if (drawing.second)
            scene.race = race;
        const int backdrop = int(rng.bounded(10));
        scene.background = backdrop < 3 ? BibBackground::plain
            : backdrop < 8              ? BibBackground::busy
                                        : BibBackground::dark;
        scene.colour = QColor::fromHsv(int(rng.bounded(360)), 60 + int(rng.bounded(120)), 90 + int(rng.bounded(120)));
        const int runners = rng.bounded(6) == 0 ? 2 : 1;
        for (int r = 0; r < runners; ++r) {
            SceneBib bib;
            bib.number = number();
            // Sizes spread evenly over the log scale from 5 % to 45 % of the width; two runners share it.
            bib.width = 0.05 * std::pow(9.0, rng.generateDouble()) / runners;
            bib.width = std::max(bib.width, 0.05);
            const double half = runners == 1 ? 0.0 : (r == 0 ? -0.25 : 0.25);
            const double room = std::max(0.0, 0.5 / runners - bib.width * 0.9);
            bib.x = rng.bounded(5) == 0 && runners == 1 ? 0.5 : 0.5 + half + (rng.generateDouble() * 2 - 1) * room;
            const double vroom = std::max(0.0, 0.3 - bib.width * 0.9);
            bib.y = 0.58 + (rng.generateDouble() * 2 - 1) * vroom;
            bib.angle = -10 + 20 * rng.generateDouble();
            const int style = int(rng.bounded(7));
            bib.style = style < 3 ? BibStyle::card : style < 6 ? BibStyle::shirt : BibStyle::whiteOnColour;
            bib.toTheEdge = bib.style == BibStyle::card && rng.bounded(3) == 0;
            bib.font = int(rng.bounded(int(bibFontFiles().size())));
            bib.lookSeed = looks.generate();
            // Hands and arms come from a generator of their own, so a seed still draws the same runners.
            const quint32 cover = covers.bounded(100u);
            bib.cover = cover < 6 ? BibCover::handOverFirst
                : cover < 12      ? BibCover::handOverLast
                : cover < 16      ? BibCover::armOverFirst
                : cover < 20      ? BibCover::armOverLast
                : cover < 30      ? BibCover::forearmAcrossCorner
                                  : BibCover::none;
            bib.coverSeed = covers.generate();
            if (!drawing.covers)
                bib.cover = BibCover::none;
            // Perspective and shadows from a third generator, for the same reason.
            const quint32 form = light.bounded(100u);
            if (form < 30)
                bib.perspective = (light.bounded(2) ? 1 : -1) * (0.4 + 0.6 * light.generateDouble());
            bib.shadowOver = form >= 20 && form < 40 ? 1 + int(light.bounded(2)) : 0;
            bib.shadowSeed = light.generate();
            if (!drawing.light) {
                bib.perspective = 0;
                bib.shadowOver = 0;
            }
            // The frame and other things in front from a fourth, design and creases from a fifth: every
            // value is drawn whether it is used or not.
            const quint32 end = ends.bounded(100u);
            const bool endFirst = ends.bounded(2) == 0;
            const double share = ends.generateDouble();
            const auto occluder = BibOccluder(1 + int(ends.bounded(5)));
            bib.occluderSeed = ends.generate();
            if (drawing.hiddenEnds && bib.readable()) {
                if (end < 5) {
                    bib.frameCut = 0.2 + 0.6 * share;
                    bib.frameCutsFirst = runners == 1 ? endFirst : r == 0;
                } else if (end < 14) {
                    bib.occluder = occluder;
                    bib.occluded = 0.3 + 0.7 * share;
                    bib.occludesFirst = endFirst;
                    // Clear of the other runner's bib.
                    bib.occluderReach = runners == 1 ? 0.8 : 0.3;
                }
            }
            const quint32 design = printed.bounded(100u);
            bib.designSeed = printed.generate();
            const bool creased = printed.bounded(100u) < 6;
            bib.creaseSeed = printed.generate();
            if (drawing.design) {
                if (!bib.toTheEdge) {
                    bib.design = design < 8 ? BibDesign::bands
                        : design < 16       ? BibDesign::gradient
                        : design < 24       ? BibDesign::picture
                        : design < 32       ? BibDesign::outline
                                            : BibDesign::none;
                }
                bib.crease = creased;
            }
            scene.bibs.append(bib);
        }
        if (rng.bounded(4) == 0)
            scene.banner = QStringLiteral("MINGGU %1-%2-2025")
                               .arg(1 + rng.bounded(28))
                               .arg(1 + rng.bounded(12), 2, 10, QLatin1Char('0'));
        scene.noise = pick({0, 0, 6, 12});
        scene.blur = pick({0, 0, 1.5, 3});
        scenes.append(scene);
    }
    return scenes;
}

// The set as drawn before hidden ends and design were added.
inline QList<BibScene> bibSceneSet(int count, quint32 seed, bool withCovers = true, bool withLight = true)
{
    return bibSceneSet(count, seed, BibSetDrawing{withCovers, withLight, false, false, false});
}

} // namespace trovara::test
