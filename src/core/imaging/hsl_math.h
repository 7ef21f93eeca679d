#pragma once

#include <array>
#include <cmath>

// The hue/saturation/lightness conversions that both cube builders use.
namespace trovara::hsl {

// Limits to 0...1; NaN becomes 0 so that no "nan" ever reaches written cube text.
inline double clamp01(double v)
{
    return v > 0 ? (v < 1 ? v : 1) : 0;
}

// The fraction after truncation toward zero, plus 1 when negative.
inline double reduceUnit(double v)
{
    const double f = v - std::trunc(v);
    return f < 0 ? f + 1 : f;
}

struct HSL
{
    double h = 0;
    double s = 0;
    double l = 0;
    double delta = 0; // max − min of the RGB input
};

inline HSL fromRGB(double r, double g, double b)
{
    const double mx = std::max(r, std::max(g, b));
    const double mn = std::min(r, std::min(g, b));
    HSL out;
    out.l = (mx + mn) / 2;
    out.delta = mx - mn;
    if (out.delta < 0.000001)
        return out;
    out.s = out.delta / (1 - std::fabs(2 * out.l - 1));
    double h;
    if (mx == r)
        h = std::fmod((g - b) / out.delta, 6.0);
    else if (mx == g)
        h = (b - r) / out.delta + 2;
    else
        h = (r - g) / out.delta + 4;
    out.h = reduceUnit(h / 6);
    return out;
}

inline double hueToChannel(double p, double q, double t)
{
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 1.0 / 2)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

inline std::array<double, 3> toRGB(double h, double s, double l)
{
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    return {hueToChannel(p, q, h + 1.0 / 3), hueToChannel(p, q, h), hueToChannel(p, q, h - 1.0 / 3)};
}

} // namespace trovara::hsl
