// A window skin (a 96 x 96 frame picture, 12-pixel corners) drawn by its nine-grid into a
// 480 x 320 window at pixel ratio 2, through each backend of the toolkit image object, beside the
// baseline of one smooth QPainter stretch of the whole picture into the same rectangle.
#include "basic_lib/system_info.h"
#include "ui_toolkit/skin_image.h"

#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

constexpr qreal kRatio = 2.0;
const QRectF kDest(0, 0, 480, 320);

QImage Frame() {
  QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) image.setPixel(x, y, qRgba(x * 2, y * 2, 128, 255));
  return image;
}

QImage Target() {
  QImage target((kDest.size() * kRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
  target.setDevicePixelRatio(kRatio);
  return target;
}

void BM_PlainStretch(benchmark::State& state) {
  const QImage frame = Frame();
  QImage target = Target();
  for (auto _ : state) {
    QPainter p(&target);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(kDest, frame);
    benchmark::DoNotOptimize(target.bits());
  }
}
BENCHMARK(BM_PlainStretch)->Unit(benchmark::kMicrosecond);

void BM_NineGrid(benchmark::State& state) {
  system_info::SetMajorVersionForTesting(int(state.range(0)));
  CToolkitImage image;
  image.LoadFromBitmap(Frame());
  image.SetInterpolation(3);
  QImage target = Target();
  for (auto _ : state) {
    QPainter p(&target);
    ui_toolkit::DrawNineGrid(p, kDest, image, QRect(), QMargins(12, 12, 12, 12));
    benchmark::DoNotOptimize(target.bits());
  }
  state.SetLabel(state.range(0) >= 6 ? "imaging component" : "QImage");
  system_info::SetMajorVersionForTesting(0);
}
BENCHMARK(BM_NineGrid)->Arg(10)->Arg(5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
