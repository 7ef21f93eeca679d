/*
 * Wraps the store's two flags and its change signal in closures that hold the store by reference,
 * so the store has to outlive every copy of the returned struct that is still called.
 */
#include "gui/imaging/hi_res_switches.h"

#include "core/hires/hi_res_monitor_store.h"

namespace trovara {

HiResSwitches HiResSwitches::of(HiResMonitorStore &store)
{
    HiResSwitches switches;
    switches.onChange = [&store](QObject *context, std::function<void()> callback) {
        QObject::connect(&store, &HiResMonitorStore::changed, context, std::move(callback));
    };
    switches.lut = [&store] { return store.applyLUTToHiRes(); };
    switches.setLUT = [&store](bool on) { store.setApplyLUTToHiRes(on); };
    switches.watermark = [&store] { return store.applyWatermarkToHiRes(); };
    switches.setWatermark = [&store](bool on) { store.setApplyWatermarkToHiRes(on); };
    return switches;
}

} // namespace trovara
