// A hover change on the toolbar of a 1280-pixel window (the pointer moves from one button to the
// next, and the window paints what that invalidated) beside a full repaint of the same toolbar.
// The painted area per change is reported as a counter. QT_SCALE_FACTOR=2 measures ratio 2.
#include "basic_lib/paths.h"
#include "wnd_main_toolbar/wnd_main_toolbar.h"

#include <QApplication>
#include <QPaintEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using wnd_main_toolbar::WndMainToolbar;

class CMeasuredToolbar : public WndMainToolbar {
 public:
  long long painted_pixels = 0;

 protected:
  void paintEvent(QPaintEvent* e) override {
    for (const QRect& r : e->region()) painted_pixels += (long long)r.width() * r.height();
    WndMainToolbar::paintEvent(e);
  }
};

// Shown toolbar with every button enabled.
struct Fixture {
  Fixture() {
    toolbar.resize(1280, 60);
    toolbar.show();
    for (const auto& item : toolbar.Items()) item->SetEnabled(true);
    toolbar.RecalcLayout();
    Flush();
    const RECT a = toolbar.Button(wnd_main_toolbar::kCmdZoomIn)->Rect();
    const RECT b = toolbar.Button(wnd_main_toolbar::kCmdZoomOut)->Rect();
    pa = QPoint(a.left + 26, a.top + 17);
    pb = QPoint(b.left + 26, b.top + 17);
  }
  static void Flush() { QCoreApplication::processEvents(); }
  CMeasuredToolbar toolbar;
  QPoint pa, pb;
};

void BM_HoverChange(benchmark::State& state) {
  Fixture f;
  bool to_b = true;
  f.toolbar.painted_pixels = 0;
  for (auto _ : state) {
    const QPoint p = to_b ? f.pb : f.pa;
    f.toolbar.UpdateHover(p.x(), p.y());
    Fixture::Flush();
    to_b = !to_b;
  }
  state.counters["painted_px"] = benchmark::Counter(double(f.toolbar.painted_pixels) / state.iterations());
}

void BM_FullRepaint_Baseline(benchmark::State& state) {
  Fixture f;
  f.toolbar.painted_pixels = 0;
  for (auto _ : state) {
    f.toolbar.update();
    Fixture::Flush();
  }
  state.counters["painted_px"] = benchmark::Counter(double(f.toolbar.painted_pixels) / state.iterations());
}

BENCHMARK(BM_HoverChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRepaint_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
  QApplication app(argc, argv);
  // The drawn pictures of the build's program folder.
  paths::SetProgramFolderForTesting(QStringLiteral(VISTRA_BIN_DIR "/"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
