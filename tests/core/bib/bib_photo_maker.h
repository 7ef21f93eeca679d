#pragma once

// Race photos made at test time: a busy background, a runner's shirt and a bib with its number,
// drawn with QPainter. Shared by the bib tests and the recognition benchmark.

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>

namespace trovara::test {

struct BibPhoto
{
    QString number;
    int width = 3000;
    int height = 2000;
    quint32 seed = 1;
    double bibWidth = 0.22; // of the photo's width
    double angle = 0; // degrees
    bool whiteOnColour = false; // white digits on a coloured bib, as some races print them
    QString sponsor = QStringLiteral("Jakarta City Run");
};

inline QString bibFontFamily()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("Sans Serif") : families.first();
    }();
    return family;
}

inline QImage makeBibPhoto(const BibPhoto &photo)
{
    QRandomGenerator rng(photo.seed);
    const int w = photo.width;
    const int h = photo.height;
    QImage image(w, h, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, QColor(60 + int(rng.bounded(40)), 90, 120));
    sky.setColorAt(1, QColor(140, 120, 80 + int(rng.bounded(40))));
    p.fillRect(image.rect(), sky);
    // Crowd, trees and road: soft blobs that give the recogniser something to ignore.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 220; ++i) {
        p.setBrush(QColor(int(rng.bounded(256)), int(rng.bounded(256)), int(rng.bounded(256)), 110));
        p.drawEllipse(QPointF(rng.bounded(w), rng.bounded(h)), rng.bounded(w / 18 + 1), rng.bounded(h / 18 + 1));
    }

    const double bw = w * photo.bibWidth;
    const double bh = bw * 0.68;
    const double cx = w * (0.3 + 0.4 * rng.generateDouble());
    const double cy = h * (0.35 + 0.3 * rng.generateDouble());
    p.save();
    p.translate(cx, cy);
    p.rotate(photo.angle);
    p.setBrush(QColor(30 + int(rng.bounded(60)), 60 + int(rng.bounded(120)), 140 + int(rng.bounded(100))));
    p.drawRoundedRect(QRectF(-bw * 0.95, -bh * 1.3, bw * 1.9, bh * 2.8), bw * 0.2, bw * 0.2);
    const QColor paper = photo.whiteOnColour ? QColor(200, 30, 40) : QColor(246, 245, 240);
    const QColor ink = photo.whiteOnColour ? QColor(250, 250, 250) : QColor(15, 15, 20);
    p.setBrush(paper);
    p.drawRoundedRect(QRectF(-bw / 2, -bh / 2, bw, bh), bw * 0.04, bw * 0.04);

    QFont digits(bibFontFamily());
    digits.setBold(true);
    digits.setPixelSize(std::max(4, int(bh * 0.5)));
    const double advance = QFontMetricsF(digits).horizontalAdvance(photo.number);
    if (advance > bw * 0.86)
        digits.setPixelSize(std::max(4, int(bh * 0.5 * bw * 0.86 / advance)));
    p.setFont(digits);
    p.setPen(ink);
    p.drawText(QRectF(-bw / 2, -bh * 0.22, bw, bh * 0.62), Qt::AlignCenter, photo.number);
    if (!photo.sponsor.isEmpty()) {
        QFont small(bibFontFamily());
        small.setPixelSize(std::max(4, int(bh * 0.11)));
        p.setFont(small);
        p.setPen(photo.whiteOnColour ? ink : QColor(20, 60, 160));
        p.drawText(QRectF(-bw / 2, -bh * 0.47, bw, bh * 0.2), Qt::AlignCenter, photo.sponsor);
    }
    p.restore();
    p.end();
    return image;
}

inline QString writeBibPhoto(const BibPhoto &photo, const QString &path, int quality = 88)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return makeBibPhoto(photo).save(path, nullptr, quality) ? path : QString();
}

} // namespace trovara::test
