// The fit frame of a 24 MP JPEG through the loader's display path, beside a full decode plus
// smooth scale of the same file, in the same run. The ratio is what counts (target: >= 1.6).
#include "bench_pictures.h"
#include "ratio_reporter.h"
#include "image/wic_image_loader.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kFitWidth = 1620, kFitHeight = 1080;

// A photo-like picture (smooth gradients, soft shapes, a little sensor grain) written once as a
// quality-90 JPEG; pure noise would measure the entropy decoder alone.
const QString& PhotoPath() {
  static QTemporaryDir folder;
  static const QString path = [] {
    const QString file = folder.path() + QStringLiteral("/photo-24mp.jpg");
    const QImage picture = bench_pictures::GradientsAndShapes(kWidth, kHeight);
    QImageWriter writer(file, "jpeg");
    writer.setQuality(90);
    if (!writer.write(picture)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return file;
  }();
  return path;
}

void BM_FitFrameThroughLoader(benchmark::State& state) {
  const QString path = PhotoPath();
  CWICImageLoader::RenderOptions options;
  for (auto _ : state) {
    const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
    QImage bitmap;
    if (!loader || !loader->RenderToDeviceBitmap(kFitWidth, kFitHeight, bitmap, options)) {
      state.SkipWithError("the loader could not render the photo");
      break;
    }
    benchmark::DoNotOptimize(bitmap.constBits());
  }
}
BENCHMARK(BM_FitFrameThroughLoader)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FullDecodeThenSmoothScale(benchmark::State& state) {
  const QString path = PhotoPath();
  for (auto _ : state) {
    QImageReader reader(path);
    reader.setAllocationLimit(1024);
    const QImage full = reader.read();
    if (full.isNull()) {
      state.SkipWithError("Qt could not decode the photo");
      break;
    }
    const QImage fit = full.scaled(kFitWidth, kFitHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(fit.constBits());
  }
}
BENCHMARK(BM_FullDecodeThenSmoothScale)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);


}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  PhotoPath();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double fit = reporter.Seconds("BM_FitFrameThroughLoader");
  const double baseline = reporter.Seconds("BM_FullDecodeThenSmoothScale");
  if (fit > 0 && baseline > 0)
    std::printf("fit frame %.1f ms, full decode + smooth scale %.1f ms: %.2fx faster (target >= 1.6x)\n",
                fit * 1e3, baseline * 1e3, baseline / fit);
  benchmark::Shutdown();
  return 0;
}
