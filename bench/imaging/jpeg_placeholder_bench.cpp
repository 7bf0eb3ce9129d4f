// A 6000 x 4000 progressive JPEG: the placeholder (its first scan at 1/8 scale, scaled to the fit
// size) beside the fit frame through the loader, which must decode every scan at any DCT scale,
// on the same file in the same run.
#include "bench_pictures.h"
#include "ratio_reporter.h"
#include "image/wic_image_loader.h"
#include "imaging/byte_source.h"
#include "imaging/jpeg_preview.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kFitWidth = 1620, kFitHeight = 1080;

const QString& ProgressivePath() {
  static QTemporaryDir folder;
  static const QString path = [] {
    const QString file = folder.path() + QStringLiteral("/progressive-24mp.jpg");
    const QImage picture = bench_pictures::WavesAndGrain(kWidth, kHeight, 11);
    QImageWriter writer(file, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(true);
    if (!writer.write(picture)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return file;
  }();
  return path;
}

void BM_Placeholder(benchmark::State& state) {
  const CWICImageLoader::RenderOptions options;
  for (auto _ : state) {
    QImage preview, bitmap;
    if (FAILED(imaging::JpegPreview(imaging::CByteSource::FromFile(ProgressivePath()), kWidth / 8, &preview)) ||
        !CWICImageLoader::ThumbnailToDeviceBitmap(preview, kFitWidth, kFitHeight, bitmap, 0, nullptr, options)) {
      state.SkipWithError("no placeholder");
      break;
    }
    benchmark::DoNotOptimize(bitmap.constBits());
  }
}
BENCHMARK(BM_Placeholder)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FitFrame(benchmark::State& state) {
  const CWICImageLoader::RenderOptions options;
  for (auto _ : state) {
    const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(ProgressivePath());
    QImage bitmap;
    if (!loader || !loader->RenderToDeviceBitmap(kFitWidth, kFitHeight, bitmap, options)) {
      state.SkipWithError("no fit frame");
      break;
    }
    benchmark::DoNotOptimize(bitmap.constBits());
  }
}
BENCHMARK(BM_FitFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  ProgressivePath();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double placeholder = reporter.Seconds("BM_Placeholder");
  const double fit = reporter.Seconds("BM_FitFrame");
  if (placeholder > 0 && fit > 0)
    std::printf("placeholder %.1f ms, fit frame %.1f ms: shown %.1fx sooner\n", placeholder * 1e3, fit * 1e3,
                fit / placeholder);
  benchmark::Shutdown();
  return 0;
}
