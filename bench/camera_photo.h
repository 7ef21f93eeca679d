#pragma once

#include "core/imaging/trovara_custom_lut_settings.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <random>

// What the imaging benchmarks work on: a camera-sized photo and develop settings that move every
// tone and colour control.
namespace trovara::bench {

// A photo-like 6000 × 4000 picture: smooth light, shapes and sensor-like noise, so the encoder and the
// filters see detail everywhere.
inline QImage makePhoto()
{
    QImage image(6000, 4000, QImage::Format_RGB888);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 6.0f);
    for (int y = 0; y < image.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const float fx = float(x) / image.width(), fy = float(y) / image.height();
            const float ring = 0.5f + 0.5f * std::sin(std::hypot(fx - 0.4f, fy - 0.6f) * 40.0f);
            const float r = 60 + 120 * fx + 40 * ring + noise(random);
            const float g = 50 + 100 * fy + 30 * ring + noise(random);
            const float b = 90 + 80 * (1 - fx) * fy + 20 * std::sin(float(x) * 0.05f) + noise(random);
            line[3 * x] = uchar(std::clamp(r, 0.0f, 255.0f));
            line[3 * x + 1] = uchar(std::clamp(g, 0.0f, 255.0f));
            line[3 * x + 2] = uchar(std::clamp(b, 0.0f, 255.0f));
        }
    }
    return image;
}

inline TrovaraCustomLUTSettings benchSettings()
{
    TrovaraCustomLUTSettings s;
    s.exposure = 0.3;
    s.contrast = 15;
    s.highlights = -30;
    s.shadows = 25;
    s.whites = 10;
    s.blacks = -5;
    s.saturation = 10;
    s.vibrance = 20;
    s.temperature = 12;
    s.tint = -4;
    s.curve.values = {0, 0.22, 0.5, 0.8, 1};
    s.hsl["Orange"] = {-5, -10, 8};
    s.hsl["Blue"] = {10, 20, -10};
    return s;
}

} // namespace trovara::bench
