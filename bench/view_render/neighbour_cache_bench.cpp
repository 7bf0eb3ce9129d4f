// The step to the next 12 MP JPEG of a folder after a pause, in a 1920 x 1080 view, from the key to
// the final fit frame: with the decoded neighbours beside without them (the thumbnail cache and its
// prefetch warm in both). The pause lets every background task finish, as a second of looking at
// a picture would.
#include "bench_env.h"
#include "browse/current_folder_image.h"
#include "image/current_image.h"
#include "view_render/neighbour_cache.h"
#include "view_render/system_cache.h"
#include "view_render/view_render.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;
constexpr int kPhotos = 14;

QString g_folder;

class NullHost : public IViewRenderHost {
 public:
  void InvalidateView() override {}
  void ReportZoomRatio(float) override {}
  void CancelBackgroundWork() override { CCurrentImage::Instance().GetTaskQueue().CancelAll(); }
};

// 4000 x 3000 with detail everywhere, different in each file.
bool MakePhoto(const QString& path, int seed) {
  QImage image(4000, 3000, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) row[x] = qRgb((x * 7 + seed * 40) & 255, (y * 5) & 255, (x ^ y) & 255);
  }
  return image.save(path, "jpg", 90);
}

bool Idle(const CAsyncTaskQueue& queue) { return queue.GetRunningCount() == 0 && queue.GetPendingCount() == 0; }

// Runs the event loop until pred holds or limit passes.
template <typename Pred>
bool Pump(Pred pred, std::chrono::milliseconds limit) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

void StepToNext(benchmark::State& state, bool neighbours) {
  CNeighbourCache::Instance().SetEnabled(neighbours);
  CCurrentImage& holder = CCurrentImage::Instance();
  CSystemCache& system = CSystemCache::Instance();
  NullHost host;
  CCurrentFolderImage folder_list(nullptr, &system);
  ViewSettings settings;
  std::unique_ptr<CViewRender> view;
  auto show = [&](const QString& path) {
    view.reset();
    holder.Open(path);
    view = std::make_unique<CViewRender>(&host, holder.GetLoader(), kViewWidth, kViewHeight, nullptr, settings);
    folder_list.SetCurrentFile(0, path);
  };
  auto final = [&] { return view && view->GetPreRender() && !view->GetPreRender()->GetFitBitmap(true).isNull(); };

  show(g_folder + "/p00.jpg");
  if (!Pump([&] { return !folder_list.IsScanning() && folder_list.Count() == kPhotos && final(); },
            std::chrono::seconds(20))) {
    state.SkipWithError("the folder could not be listed or shown");
    return;
  }
  int at_once = 0, steps = 0;
  for (auto _ : state) {
    // The pause: every background task of the picture shown has finished.
    Pump([&] { return Idle(holder.GetTaskQueue()) && Idle(system) && Idle(CNeighbourCache::Instance()); },
         std::chrono::seconds(5));
    const QString next = folder_list.GetPathByOffset(1);
    if (next.isEmpty()) {
      state.SkipWithError("ran out of pictures");
      return;
    }
    QElapsedTimer timer;
    timer.start();
    show(next);
    if (final()) ++at_once;
    if (!Pump(final, std::chrono::seconds(20))) {
      state.SkipWithError("no final fit frame");
      return;
    }
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    ++steps;
  }
  state.counters["shown_at_once"] = steps ? double(at_once) / steps : 0.0;
  view.reset();
  holder.Close();
  CNeighbourCache::Instance().SetEnabled(true);
}

void BM_NextAfterPause_WithoutNeighbours(benchmark::State& state) { StepToNext(state, false); }
void BM_NextAfterPause_WithNeighbours(benchmark::State& state) { StepToNext(state, true); }
BENCHMARK(BM_NextAfterPause_WithoutNeighbours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPhotos - 2);
BENCHMARK(BM_NextAfterPause_WithNeighbours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPhotos - 2);

}  // namespace

int main(int argc, char** argv) {
  bench_env::UseOffscreenPlatform();
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  bench_env::UseHome(home.path());
  QGuiApplication app(argc, argv);

  g_folder = home.path() + "/photos";
  QDir().mkpath(g_folder);
  for (int i = 0; i < kPhotos; ++i) {
    if (!MakePhoto(g_folder + QString::asprintf("/p%02d.jpg", i), i)) {
      std::fprintf(stderr, "could not write the photos\n");
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CCurrentImage::Instance().Close();
  return 0;
}
