#pragma once

#include <QObject>

#include <functional>

namespace trovara {

class HiResMonitorStore;

// The hi-res monitor's two switches as the LUT and watermark screens use them: read, set, and a
// way to hear that either may have moved (the callback runs while `context` lives). Tests hand in
// their own.
struct HiResSwitches
{
    std::function<void(QObject *context, std::function<void()> callback)> onChange;
    std::function<bool()> lut;
    std::function<void(bool)> setLUT;
    std::function<bool()> watermark;
    std::function<void(bool)> setWatermark;

    static HiResSwitches of(HiResMonitorStore &store);
};

} // namespace trovara
