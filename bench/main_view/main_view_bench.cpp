// One repaint of the image view during a drag in a 1920 x 1080 window (the renderer pans, the
// window repaints at once), beside a plain copy of a buffer of the same size. Run with
// QT_SCALE_FACTOR=2 for a high-density screen: both then work on four times the pixels.
#include "basic_lib/paths.h"
#include "bench_env.h"
#include "image/current_image.h"
#include "main_view/wnd_main_image_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A 6000 x 4000 photograph-like picture, written once.
QString PicturePath(const QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("big.jpg"));
  QImage image(6000, 4000, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) row[x] = qRgb((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255);
  }
  image.save(path, "JPEG", 90);
  return path;
}

void BM_DragRepaint(benchmark::State& state) {
  QTemporaryDir dir;
  CCurrentImage::Instance().Open(PicturePath(dir));
  WndMainImageView view;
  view.resize(kWidth, kHeight);
  view.show();
  view.ShowCurrentImage();
  QElapsedTimer wait;
  wait.start();
  while (view.FindItem(main_view::kItemLoading) && wait.elapsed() < 60000) QApplication::processEvents();
  if (!view.Render()) {
    state.SkipWithError("no renderer");
    return;
  }
  // 100 %: one picture pixel per view unit, as many device pixels as the screen's ratio.
  const int ratio = int(view.devicePixelRatioF());
  view.Render()->ZoomTo(float(ratio), kWidth * ratio / 2, kHeight * ratio / 2);
  view.repaint();
  int direction = 1;
  for (auto _ : state) {
    // What a mouse move of the drag does.
    view.Render()->Pan(24 * ratio * direction, 16 * ratio * direction);
    view.repaint();
    direction = -direction;
  }
  CCurrentImage::Instance().Close();
}
BENCHMARK(BM_DragRepaint)->Unit(benchmark::kMillisecond);

// The baseline: one buffer of the window's device pixels copied whole.
void BM_PlainBufferCopy(benchmark::State& state) {
  const int ratio = int(qApp->devicePixelRatio());
  QImage source(kWidth * ratio, kHeight * ratio, QImage::Format_RGB32);
  source.fill(Qt::darkCyan);
  QImage target(kWidth * ratio, kHeight * ratio, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&target);
    painter.drawImage(0, 0, source);
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_PlainBufferCopy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench_env::UseOffscreenPlatform();
  QTemporaryDir home;
  bench_env::UseHome(home.path());
  QApplication app(argc, argv);
  paths::SetProgramFolderForTesting(QStringLiteral(VISTRA_BIN_DIR "/"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CCurrentImage::Instance().Close();
  return 0;
}
