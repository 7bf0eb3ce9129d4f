// The key-frame pre-render of a 24 MP JPEG in a 1920 x 1080 view: time to the final fit frame by
// the background decode and from a warm thumbnail cache, each beside a full decode plus smooth
// scale; one zoomed repaint at 2, 4 and 8 times the fit ratio beside a plain buffer copy; a pan
// step beside a full redraw.
#include "bench_env.h"
#include "image/current_image.h"
#include "image/wic_image_loader.h"
#include "imaging/bitmap_source.h"
#include "view_render/async_task_queue.h"
#include "view_render/pre_render_key_frame.h"
#include "view_render/system_cache.h"
#include "view_render/view_render.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;

QTemporaryDir& Home() {
  static QTemporaryDir dir;
  return dir;
}

// 6000 x 4000 with detail everywhere (a smooth scale cannot take shortcuts over it).
QImage Detailed() {
  QImage image(6000, 4000, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) row[x] = qRgb((x * 7) & 255, (y * 5) & 255, (x ^ y) & 255);
  }
  return image;
}

const QString& JpegPath() {
  static const QString path = [] {
    const QString file = QDir(Home().path()).filePath(QStringLiteral("photo.jpg"));
    Detailed().save(file, "JPEG", 90);
    return file;
  }();
  return path;
}

class NullHost : public IViewRenderHost {
 public:
  void InvalidateView() override {}
  void ReportZoomRatio(float) override {}
  void CancelBackgroundWork() override {}
};

// The fit-frame layout of the picture, without a view around it.
class FitOwner : public IPreRenderOwner {
 public:
  explicit FitOwner(SIZE image, int view_width = kViewWidth, int view_height = kViewHeight)
      : image_(image), fit_(CViewRender::FitRatioFor(image, view_width, view_height)) {}
  SIZE GetImageSize() const override { return image_; }
  float GetZoomRatio() const override { return fit_; }
  float GetFitRatio() const override { return fit_; }
  SIZE GetZoomedSize() const override { return CViewRender::ZoomedSizeFor(image_, fit_); }
  void Refresh() override {}

 private:
  SIZE image_;
  float fit_;
};

void PumpUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Background path: the file opened, the pre-render made, the event loop run until the decode
// task's result is in.
void BM_FitFrameBackground(benchmark::State& state) {
  CAsyncTaskQueue queue;
  for (auto _ : state) {
    PreRenderContext context;
    context.loader = CWICImageLoader::OpenImageFile(JpegPath());
    context.queue = &queue;
    FitOwner owner(context.loader->GetSize());
    CPreRenderKeyFrame pre_render(owner, context);
    PumpUntil([&] { return !pre_render.GetFitBitmap(true).isNull(); });
  }
}
BENCHMARK(BM_FitFrameBackground)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prefetched: the thumbnail is in the shared cache (read on the pool the first time, then kept in
// memory); time until a picture is there. Arguments: the
// view size. In 1920 x 1080 the fit size (1620 x 1080) is above the largest thumbnail, which then
// shows at once as a placeholder until the decoded frame replaces it; in 1000 x 700 (fit
// 1000 x 667) the thumbnail is the final frame.
void BM_FitFrameWarmThumbnail(benchmark::State& state) {
  CWICImageLoader::RequestThumbnail(JpegPath(), CWICImageLoader::kThumbnailLimit, 2);
  CCurrentImage holder;
  holder.Open(JpegPath());
  CSystemCache cache(&holder);
  CAsyncTaskQueue queue;
  const bool final_expected = state.range(0) <= int(CWICImageLoader::kThumbnailLimit);
  for (auto _ : state) {
    PreRenderContext context;
    context.loader = holder.GetLoader();
    context.path = JpegPath();
    context.queue = &queue;
    context.system_cache = &cache;
    FitOwner owner(context.loader->GetSize(), int(state.range(0)), int(state.range(1)));
    CPreRenderKeyFrame pre_render(owner, context);
    // The thumbnail is read on the pool and arrives as a message.
    PumpUntil([&] { return !pre_render.GetFitBitmap(final_expected).isNull(); });
    state.PauseTiming();
    queue.CancelAll();
    queue.WaitAll();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FitFrameWarmThumbnail)->Args({kViewWidth, kViewHeight})->Args({1000, 700})->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline for both: the whole picture decoded, then smoothly scaled to the fit size.
void BM_FullDecodeAndScale(benchmark::State& state) {
  for (auto _ : state) {
    WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(JpegPath());
    const SIZE fit = FitOwner(loader->GetSize()).GetZoomedSize();
    QImage full;
    imaging::RenderSource(loader->GetUprightBitmap(false).get(), &full);
    QImage scaled = full.scaled(int(fit.cx), int(fit.cy), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(scaled.constBits());
  }
}
BENCHMARK(BM_FullDecodeAndScale)->Unit(benchmark::kMillisecond)->UseRealTime();

WICImageLoaderPtr MemoryPicture() {
  static WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(JpegPath());
  return loader;
}

// A view zoomed to multiple x fit about the centre, with every key frame in place.
struct ZoomedView {
  NullHost host;
  CAsyncTaskQueue queue;
  std::unique_ptr<CViewRender> view;

  explicit ZoomedView(double multiple) {
    ViewSettings settings;
    settings.max_zoom_ratio = 32;
    auto factory = [this](IPreRenderOwner& owner) -> PreRenderPtr {
      PreRenderContext context;
      context.loader = MemoryPicture();
      context.queue = &queue;
      return std::make_unique<CPreRenderKeyFrame>(owner, context);
    };
    view = std::make_unique<CViewRender>(&host, MemoryPicture(), kViewWidth, kViewHeight, nullptr, settings, factory);
    auto* pre_render = static_cast<CPreRenderKeyFrame*>(view->GetPreRender());
    PumpUntil([&] { return !pre_render->GetFitBitmap(true).isNull(); });
    view->ZoomTo(float(view->GetFitRatio() * multiple), kViewWidth / 2, kViewHeight / 2);
    PumpUntil([&] {
      return pre_render->Frame(CAsyncCreateZoomContext::kFull) && queue.GetRunningCount() == 0;
    });
    view->Refresh();  // the first draw makes the reduced copies it needs
  }
};

void BM_ZoomedFrame(benchmark::State& state) {
  ZoomedView zoomed(double(state.range(0)));
  for (auto _ : state) zoomed.view->Refresh();
  state.SetLabel("x fit");
}
BENCHMARK(BM_ZoomedFrame)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// Baseline for a repaint: the back buffer copied to the window's surface.
void BM_BufferCopy(benchmark::State& state) {
  ZoomedView zoomed(2);
  QImage surface(kViewWidth, kViewHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&surface);
    zoomed.view->Paint(painter, kViewWidth, kViewHeight, false);
  }
}
BENCHMARK(BM_BufferCopy)->Unit(benchmark::kMillisecond);

// A drag step back and forth at 4 x fit: the buffer scrolls and two thin strips are drawn.
void BM_PanStep(benchmark::State& state) {
  ZoomedView zoomed(4);
  int direction = 1;
  for (auto _ : state) {
    zoomed.view->Pan(24 * direction, 16 * direction);
    direction = -direction;
  }
}
BENCHMARK(BM_PanStep)->Unit(benchmark::kMillisecond);

void BM_PanFullRedraw(benchmark::State& state) {
  ZoomedView zoomed(4);
  for (auto _ : state) zoomed.view->Refresh();
}
BENCHMARK(BM_PanFullRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench_env::UseHome(Home().path());
  bench_env::UseOffscreenPlatform();
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
