// The three enhancement modes on a 24 MP picture, in megapixels per second, beside a plain copy of
// the same buffer (the memory-bandwidth floor).
#include "image/enhancement.h"
#include "image/obj_image.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const FCObjImage& Photo() {
  static FCObjImage photo = [] {
    FCObjImage image;
    image.Create(kWidth, -kHeight, 32);
    std::mt19937 random(7);
    for (int y = 0; y < kHeight; ++y) {
      BYTE* p = image.GetBits(y);
      for (int x = 0; x < kWidth; ++x, p += 4) {
        const unsigned v = random();
        p[0] = BYTE(v), p[1] = BYTE(v >> 8), p[2] = BYTE(v >> 16), p[3] = 255;
      }
    }
    return image;
  }();
  return photo;
}

void SetRate(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(double(kWidth) * kHeight / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PlainCopy(benchmark::State& state) {
  FCObjImage work;
  work.Create(kWidth, -kHeight, 32);
  for (auto _ : state) {
    std::memcpy(work.GetMemStart(), Photo().GetMemStart(), std::size_t(work.GetPitch()) * kHeight);
    benchmark::DoNotOptimize(work.GetMemStart());
  }
  SetRate(state);
}

void BM_Enhance(benchmark::State& state) {
  FCObjImage work;
  work.Create(kWidth, -kHeight, 32);
  const int mode = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.GetMemStart(), Photo().GetMemStart(), std::size_t(work.GetPitch()) * kHeight);
    state.ResumeTiming();
    CEnhancement(mode).ApplyEnhancement(work);
    benchmark::DoNotOptimize(work.GetMemStart());
  }
  SetRate(state);
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Enhance)->Arg(CEnhancement::kBrighter)->Arg(CEnhancement::kColorful)->Arg(CEnhancement::kHd)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
