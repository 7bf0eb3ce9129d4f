// A 4000 x 3000 photo-like PNG decoded through the fast path (ISA-L's inflate, else libspng)
// beside libpng alone, on the same file in the same run: the whole picture, and the fit frame of a
// 1440 x 1080 view through the loader (rows averaged as they come, then scaled).
#include "bench_pictures.h"
#include "ratio_reporter.h"
#include "image/wic_image_loader.h"
#include "imaging/bitmap_source.h"
#include "imaging/factory.h"
#include "imaging/png_fast.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kFitWidth = 1440, kFitHeight = 1080;

// Smooth light and colour changes under sensor-like grain, deflated as any PNG writer would.
const QString& PhotoPath() {
  static QTemporaryDir folder;
  static const QString path = [] {
    const QString file = folder.path() + QStringLiteral("/photo-12mp.png");
    const QImage picture = bench_pictures::WavesAndGrain(kWidth, kHeight, 7);
    if (!QImageWriter(file, "png").write(picture)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return file;
  }();
  return path;
}

void Whole(benchmark::State& state, bool fast) {
  imaging::SetFastPngDecode(fast);
  for (auto _ : state) {
    imaging::BitmapDecoderPtr decoder;
    imaging::BitmapFrameDecodePtr frame;
    QImage image;
    auto& f = imaging::ImagingFactory::Instance();
    if (FAILED(f.CreateDecoderFromFilename(PhotoPath(), &decoder)) || FAILED(decoder->GetFrame(0, &frame)) ||
        !dynamic_cast<imaging::IRenderable*>(frame.get()) ||
        FAILED(dynamic_cast<imaging::IRenderable*>(frame.get())->Render(&image))) {
      state.SkipWithError("cannot decode the PNG");
      break;
    }
    benchmark::DoNotOptimize(image.constBits());
  }
  imaging::SetFastPngDecode(true);
}

void Fit(benchmark::State& state, bool fast) {
  imaging::SetFastPngDecode(fast);
  CWICImageLoader::RenderOptions options;
  for (auto _ : state) {
    const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(PhotoPath());
    QImage bitmap;
    if (!loader || !loader->RenderToDeviceBitmap(kFitWidth, kFitHeight, bitmap, options)) {
      state.SkipWithError("the loader could not render the PNG");
      break;
    }
    benchmark::DoNotOptimize(bitmap.constBits());
  }
  imaging::SetFastPngDecode(true);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  PhotoPath();
  // Interleaved so that a change of machine load falls on both.
  benchmark::RegisterBenchmark("WholeLibpng", Whole, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
  benchmark::RegisterBenchmark("WholeFast", Whole, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
  benchmark::RegisterBenchmark("FitLibpng", Fit, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
  benchmark::RegisterBenchmark("FitFast", Fit, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* kind : {"Whole", "Fit"}) {
    const double slow = reporter.Seconds(std::string(kind) + "Libpng");
    const double fast = reporter.Seconds(std::string(kind) + "Fast");
    if (slow > 0 && fast > 0)
      std::printf("%s: fast path %.1f ms, libpng %.1f ms: %.2fx faster\n", kind, fast * 1e3, slow * 1e3, slow / fast);
  }
  benchmark::Shutdown();
  return 0;
}
