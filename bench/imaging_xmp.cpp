// Converting develop presets: an ordinary preset, and crafted text of 256 KB, 1 MB and 4 MB. The
// throughput should stay flat as the text grows.

#include "core/imaging/lightroom_xmp_converter.h"

#include <benchmark/benchmark.h>

using namespace trovara;

namespace {

QByteArray ordinaryPreset()
{
    return QByteArrayLiteral(
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" crs:Exposure2012=\"+0.35\" "
        "crs:Contrast2012=\"+12\" crs:Highlights2012=\"-40\" crs:Shadows2012=\"+30\" crs:Whites2012=\"+8\" "
        "crs:Blacks2012=\"-6\" crs:Saturation=\"+5\" crs:Vibrance=\"+15\" crs:Temperature=\"5600\" crs:Tint=\"+4\" "
        "crs:HueAdjustmentOrange=\"-6\" crs:SaturationAdjustmentBlue=\"-20\" crs:LuminanceAdjustmentGreen=\"+10\">"
        "<crs:ToneCurvePV2012><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>64, 56</rdf:li><rdf:li>128, 132</rdf:li>"
        "<rdf:li>192, 200</rdf:li><rdf:li>255, 255</rdf:li></rdf:Seq></crs:ToneCurvePV2012>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>");
}

// Text that once made the converter quadratic: the tone-curve key over and over, and only at the end
// a sequence that is opened after the last close. A pattern search for the key's sequence scanned to
// the end of the text from every occurrence (128 KB: about 1 s, 1 MB: over a minute).
QByteArray craftedPreset(qsizetype size)
{
    QByteArray out = "<x:xmpmeta crs:Exposure2012=\"1\">";
    while (out.size() < size)
        out += "crs:ToneCurvePV2012 ";
    out += "</rdf:Seq><rdf:Seq>";
    return out;
}

void BM_ConvertOrdinaryPreset(benchmark::State &state)
{
    const QByteArray preset = ordinaryPreset();
    for (auto _ : state)
        benchmark::DoNotOptimize(LightroomXMPConverter::convert(preset, 32));
}

void BM_ConvertCraftedPreset(benchmark::State &state)
{
    const QByteArray preset = craftedPreset(state.range(0) * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(LightroomXMPConverter::convert(preset, 32));
    state.SetBytesProcessed(state.iterations() * preset.size());
}

} // namespace

BENCHMARK(BM_ConvertOrdinaryPreset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertCraftedPreset)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
