// The fit frame of a 24 MP JPEG for a 1920 x 1080 window from a warm thumbnail cache, beside the
// full display path (decode, scale, draw) of the same file.
#include "bench_env.h"
#include "basic_lib/thumbnail_cache.h"
#include "image/current_image.h"
#include "image/wic_image_loader.h"
#include "view_render/async_create_fit_view.h"
#include "view_render/pre_render.h"
#include "view_render/system_cache.h"
#include "view_render/thumbnail_memo.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <memory>

namespace {

constexpr int kFitWidth = 1620;  // 6000 x 4000 fitted into 1920 x 1080
constexpr int kFitHeight = 1080;

QString g_folder;
QString g_photo;

void Measure(benchmark::State& state, CSystemCache& cache);

// 6000 x 4000 with detail everywhere, so that the encoder and decoder cannot take shortcuts.
bool MakePhoto(const QString& path) {
  QImage image(6000, 4000, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) row[x] = qRgb((x * 7) & 255, (y * 5) & 255, (x ^ y) & 255);
  }
  return image.save(path, "jpg", 90);
}

// Warm as in use: the photo was a neighbour, extracted by the cache's own task.
void BM_WarmLookup(benchmark::State& state) {
  CCurrentImage holder;
  holder.Open(g_photo);
  CSystemCache cache(&holder);
  cache.Prefetch(g_folder, 0, std::deque<QString>{QStringLiteral("a.jpg"), QStringLiteral("photo.jpg")});
  cache.Start();
  while (cache.GetRunningCount() != 0 || cache.GetPendingCount() != 0)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  Measure(state, cache);
}
BENCHMARK(BM_WarmLookup)->Unit(benchmark::kMillisecond);

// Warm from an earlier session: the fit task reads the thumbnail back from the shared cache (on a
// pool thread; the look-up itself only reads memory).
void BM_WarmLookupFromDisk(benchmark::State& state) {
  CCurrentImage holder;
  holder.Open(g_photo);
  for (auto _ : state) {
    // A cache of its own each time: once read, a thumbnail is kept in memory.
    CSystemCache cache(&holder);
    PreRenderContext context;
    context.loader = holder.GetLoader();
    context.path = g_photo;
    context.system_cache = &cache;
    CAsyncCreateFitView task(context, 0, kFitWidth, kFitHeight, false);
    task.Run();
    if (task.TakeResult().isNull() || cache.Memo()->Count() == 0) state.SkipWithError("the thumbnail cache is not warm");
  }
}
BENCHMARK(BM_WarmLookupFromDisk)->Unit(benchmark::kMillisecond);

void Measure(benchmark::State& state, CSystemCache& cache) {
  QImage bitmap;
  // At a fit size above the largest thumbnail the bitmap is a placeholder (false): still what shows.
  cache.Lookup(kFitWidth, kFitHeight, &bitmap);
  if (bitmap.isNull()) {
    state.SkipWithError("the thumbnail cache is not warm");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(cache.Lookup(kFitWidth, kFitHeight, &bitmap));
}

// Its two halves: reading the cached thumbnail, and bringing it to the fit size for display.
void BM_ReadCachedThumbnail(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CWICImageLoader::RequestThumbnail(g_photo, kFitWidth, 0));
}
BENCHMARK(BM_ReadCachedThumbnail)->Unit(benchmark::kMillisecond);

void BM_ThumbnailToFitBitmap(benchmark::State& state) {
  const QImage thumbnail = CWICImageLoader::RequestThumbnail(g_photo, kFitWidth, 0).bitmap;
  QImage bitmap;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        CWICImageLoader::ThumbnailToDeviceBitmap(thumbnail, kFitWidth, kFitHeight, bitmap, 0, nullptr));
}
BENCHMARK(BM_ThumbnailToFitBitmap)->Unit(benchmark::kMillisecond);

// The baseline: the same fit frame decoded from the file (reduced DCT decode, then scaled).
void BM_RenderToDeviceBitmap(benchmark::State& state) {
  for (auto _ : state) {
    WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(g_photo);
    QImage bitmap;
    if (!loader || !loader->RenderToDeviceBitmap(kFitWidth, kFitHeight, bitmap)) {
      state.SkipWithError("the photo cannot be rendered");
      return;
    }
    benchmark::DoNotOptimize(bitmap);
  }
}
BENCHMARK(BM_RenderToDeviceBitmap)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench_env::UseOffscreenPlatform();
  // The picture and its thumbnail live in a folder of their own, not in the user's cache.
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  bench_env::UseHome(home.path());
  QGuiApplication app(argc, argv);

  g_folder = home.path();
  g_photo = g_folder + "/photo.jpg";
  if (!MakePhoto(g_photo) || !QImage(8, 8, QImage::Format_RGB32).save(g_folder + "/a.jpg") ||
      CWICImageLoader::RequestThumbnail(g_photo, CThumbnailCache::kLargestSize, 2).bitmap.isNull()) {
    std::fprintf(stderr, "could not prepare the photo and its thumbnail\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
