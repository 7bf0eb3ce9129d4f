// Repaint cost of the view in a 1920 x 1080 window over a 24 MP picture: one zoomed frame at 2, 4
// and 8 times the fit ratio, and a pan step beside a full redraw of the same view.
#include "bench_env.h"
#include "image/wic_image_loader.h"
#include "imaging/bitmap.h"
#include "view_render/pre_render_key_frame.h"
#include "view_render/view_render.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

class NullHost : public IViewRenderHost {
 public:
  void InvalidateView() override {}
  void ReportZoomRatio(float) override {}
  void CancelBackgroundWork() override {}
};

// A 6000 x 4000 picture with detail everywhere (a smooth scale cannot take shortcuts over it).
WICImageLoaderPtr Picture() {
  static WICImageLoaderPtr loader = [] {
    QImage image(6000, 4000, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) row[x] = qRgb((x * 7) & 255, (y * 5) & 255, (x ^ y) & 255);
    }
    return std::make_shared<CWICImageLoader>(std::make_shared<imaging::CMemoryBitmap>(image, 96.0, 96.0),
                                             nullptr);
  }();
  return loader;
}

ViewSettings Settings() {
  ViewSettings settings;
  settings.max_zoom_ratio = 32;
  return settings;
}

// A view zoomed to multiple x fit about the centre, its first zoomed frame already drawn.
std::unique_ptr<CViewRender> ZoomedView(NullHost& host, double multiple) {
  auto view = std::make_unique<CViewRender>(&host, Picture(), 1920, 1080, nullptr, Settings());
  // The frames of a large picture are made in the background: measure with them in place.
  auto* pre_render = static_cast<CPreRenderKeyFrame*>(view->GetPreRender());
  auto pump_until = [](auto done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  };
  pump_until([&] { return !pre_render->GetFitBitmap(true).isNull(); });
  view->ZoomTo(float(view->GetFitRatio() * multiple), 960, 540);
  pump_until([&] { return bool(pre_render->Frame(CAsyncCreateZoomContext::kFull)); });
  view->Refresh();
  return view;
}

void BM_ZoomedFrame(benchmark::State& state) {
  NullHost host;
  auto view = ZoomedView(host, double(state.range(0)));
  for (auto _ : state) view->Refresh();
  state.SetLabel("x fit");
}
BENCHMARK(BM_ZoomedFrame)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// Back and forth by a drag step: the buffer scrolls and two thin strips are drawn.
void BM_PanStep(benchmark::State& state) {
  NullHost host;
  auto view = ZoomedView(host, 4);
  int direction = 1;
  for (auto _ : state) {
    view->Pan(24 * direction, 16 * direction);
    direction = -direction;
  }
}
BENCHMARK(BM_PanStep)->Unit(benchmark::kMillisecond);

// The baseline for a pan step: the same view redrawn whole.
void BM_PanFullRedraw(benchmark::State& state) {
  NullHost host;
  auto view = ZoomedView(host, 4);
  for (auto _ : state) view->Refresh();
}
BENCHMARK(BM_PanFullRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench_env::UseOffscreenPlatform();
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
