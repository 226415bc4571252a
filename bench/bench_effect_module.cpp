// Rendering through an effect module beside the same core driven directly:
// for a few film looks and the text overlay at 1280 x 720, frames per second
// of the core's own render call (as the host called it before it reached the
// effects only through their modules) and of the host's path through the
// module's effect object (Setup, Progress through IDXEffect, Execute), one
// pair after the other so both see the same machine.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_frames.h"
#include "effects/common/EffectInterfaces.h"
#include "effects/common/FrameEffect.h"
#include "effects/film/FilmEffect.h"
#include "effects/overlay/CDXTInkline.h"
#include "host/effect_client.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Module.h"

namespace {

using namespace vorna;

using vorna::bench::kHeight;
using vorna::bench::kWidth;
using vorna::bench::testFrame;
constexpr int kFrames = 50;  // Progress runs from 0 to 1 over this many frames

struct Case {
  const char* label;
  bool film;  // else the text overlay
  std::vector<std::pair<const char*, const char*>> settings;
};

const Case kCases[] = {
    {"Flash", true, {{"EffectType", "0"}, {"Brightness", "0.8"}}},
    {"Color", true, {{"EffectType", "1"}, {"FlashColor", "0xFFC080"}}},
    {"OldMovie", true, {{"EffectType", "4"}, {"SepiaGray", "1"}}},
    {"Cinema", true, {{"EffectType", "8"}}},
    {"Acid1", true, {{"EffectType", "12"}}},
    {"Grainy", true, {{"EffectType", "15"}}},
    {"Text", false, {{"TextString", "vorna renders this caption"}, {"HorizShadow", "2"}, {"VertShadow", "2"}}},
};

float progressOf(int64_t i) { return static_cast<float>(i % kFrames) / static_cast<float>(kFrames - 1); }

void reportFps(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Direct(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.label);
  std::unique_ptr<effects::FrameEffect> core = c.film ? film::createFilmEffect() : effects::CDXTInkline::create();
  for (const auto& [name, value] : c.settings) {
    std::string error;
    if (FAILED(effects::putText(*core, name, value, &error))) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  dxt::Image in = testFrame(), out(kWidth, kHeight);
  dxt::ContinueFlag flag;
  int64_t i = 0;
  for (auto _ : state) {
    flag.set(true);
    core->setProgress(progressOf(i++));
    if (FAILED(core->render(in.surface(), out.surface(), flag))) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out.data());
  }
  reportFps(state);
}

void BM_Module(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.label);
  const std::string path = std::string(VORNA_LIB_PATH) + (c.film ? "/libflash.so" : "/libinkline.so");
  const com::LoadedModule* module = nullptr;
  std::string error;
  com::ComPtr<IClassFactory> factory;
  com::ComPtr<IUnknown> object;
  host::EffectClient effect;
  if (FAILED(com::processModules().load(path, &module, &error)) ||
      FAILED(module->getClassObject(c.film ? effects::kFlashEffectClsid : effects::kInklineEffectClsid,
                                    IClassFactory::iid, factory.outVoid())) ||
      FAILED(factory->CreateInstance(nullptr, IUnknown::iid, object.outVoid())) || !effect.attach(object.get())) {
    state.SkipWithError(("cannot make the effect from " + path + " " + error).c_str());
    return;
  }
  for (const auto& [name, value] : c.settings) {
    if (FAILED(effect.putText(name, value, &error))) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  dxt::Image in = testFrame(), out(kWidth, kHeight);
  int64_t i = 0;
  for (auto _ : state) {
    // As vorna render does per frame: bind the pair, put Progress, Execute.
    effect.setup(in.surface(), out.surface());
    effect.setProgress(progressOf(i++));
    if (FAILED(effect.execute(&error))) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(out.data());
  }
  reportFps(state);
}

void registerPairs() {
  for (int k = 0; k < static_cast<int>(std::size(kCases)); ++k) {
    benchmark::RegisterBenchmark("BM_Direct", BM_Direct)->Arg(k)->Unit(benchmark::kMillisecond)->MinTime(1.0);
    benchmark::RegisterBenchmark("BM_Module", BM_Module)->Arg(k)->Unit(benchmark::kMillisecond)->MinTime(1.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerPairs();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
