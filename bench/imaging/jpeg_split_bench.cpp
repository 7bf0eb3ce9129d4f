// A baseline JPEG's reduced decode (the fit frame's decode) on two threads beside libjpeg alone, in
// the same run: 6000 x 4000 at 1/4 and 12000 x 8000 at 1/8, both photo-like, quality 90, 4:2:0.
#include "bench_pictures.h"
#include "imaging/bitmap_source.h"
#include "imaging/decoder_jpeg.h"
#include "imaging/factory.h"
#include "ratio_reporter.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace imaging;

namespace {

QString Picture(int width, int height) {
  static QTemporaryDir folder;
  const QString file = folder.path() + QStringLiteral("/photo-%1x%2.jpg").arg(width).arg(height);
  if (!QFile::exists(file)) {
    QImageWriter writer(file, "jpeg");
    writer.setQuality(90);
    if (!writer.write(bench_pictures::GradientsAndShapes(width, height)))
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
  }
  return file;
}

// Arguments: picture width, whether the two-thread decode is on. The smallest frame at least
// 1500 x 1000 (1/4 of the 6000 x 4000 one, 1/8 of the 12000 x 8000 one).
void BM_ReducedDecode(benchmark::State& state) {
  const int width = int(state.range(0)), height = width * 2 / 3;
  const QString path = Picture(width, height);
  SetSplitJpegDecode(state.range(1) != 0);
  for (auto _ : state) {
    BitmapDecoderPtr decoder;
    BitmapFrameDecodePtr frame;
    QImage out;
    if (FAILED(ImagingFactory::Instance().CreateDecoderFromFilename(path, &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) ||
        FAILED(dynamic_cast<IRenderable*>(frame.get())->RenderReduced(1500, 1000, &out))) {
      state.SkipWithError("cannot decode the picture");
      break;
    }
    benchmark::DoNotOptimize(out.constBits());
  }
  SetSplitJpegDecode(true);
}
BENCHMARK(BM_ReducedDecode)
    ->ArgsProduct({{6000, 12000}, {0, 1}})
    ->ArgNames({"width", "two_threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
