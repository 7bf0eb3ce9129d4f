/*
 * Tests CPreRenderKeyFrame, which holds a fit bitmap of a picture plus key frames at 2x and 4x the
 * fit ratio and at full size, and paints the view from whichever of these suits the zoom ratio.
 * Each test builds a TestOwner that reports a view's fit and zoom ratios and the picture's size.
 * It hands the pre-render an in-memory or file-backed loader and, optionally, a CAsyncTaskQueue.
 * It then drives the pre-render through Render or Draw and checks the frames, LastPainted and the
 * owner's refresh count. Background work is awaited by pumping the event loop, so that completions
 * are handled on this thread before anything is checked.
 */
#include "view_render/pre_render_key_frame.h"

#include "basic_lib/message_window.h"
#include "basic_lib/thumbnail_cache.h"
#include "common/test_env.h"
#include "image/current_image.h"
#include "imaging/bitmap.h"
#include "pre_render_test_util.h"
#include "view_render/async_task_queue.h"
#include "view_render/system_cache.h"
#include "view_render/view_render.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Painted = CPreRenderKeyFrame::Painted;
using Slot = CAsyncCreateZoomContext::Slot;

// Fine detail everywhere, so that each frame size has pixels of its own.
QImage Pattern(int width, int height, QRgb tint = qRgb(0, 0, 200)) {
  // Red and green cycle with x and y while blue stays at the tint's blue, so resampling shows up
  // in red and green and blue marks picture pixels against the black canvas; for example, pixel
  // (3, 2) is qRgb(111, 106, 200) with the default tint.
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) row[x] = qRgb((x * 37) & 255, (y * 53) & 255, qBlue(tint));
  }
  return image;
}

// Backs the loader with an in-memory bitmap of the image, so no file or disk decoder is involved.
WICImageLoaderPtr LoaderOf(const QImage& image) {
  return std::make_shared<CWICImageLoader>(std::make_shared<imaging::CMemoryBitmap>(image, 96.0, 96.0), nullptr);
}

// Only the loader and the queue are set; the tests that pass a null queue expect every frame to
// exist as soon as Render returns.
PreRenderContext ContextOf(WICImageLoaderPtr loader, CAsyncTaskQueue* queue) {
  PreRenderContext context;
  context.loader = std::move(loader);
  context.queue = queue;
  return context;
}

// Both counts must be zero, because a task that is still pending would deliver its result later.
bool QueueIdle(const CAsyncTaskQueue& queue) { return queue.GetRunningCount() == 0 && queue.GetPendingCount() == 0; }

// Holds the queue's only runner until released, so that what follows stays pending.
class BlockingTask : public CAsyncTask {
 public:
  // The flag belongs to the test and must outlive the task, since only a pointer to it is kept.
  explicit BlockingTask(std::atomic<bool>* release) : release_(release) {}
  // Polls every millisecond; until the test sets the flag, the runner stays busy and the tasks
  // queued after this one stay pending.
  void Run() override {
    while (!release_->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  // Not owned; points at a local flag in the test.
  std::atomic<bool>* release_;
};

// The fit bitmap of a 1280-square picture is made inside GetFitBitmap, with the queue left idle
// and no Refresh. A 1281-square picture instead queues exactly one task, and the owner is
// refreshed when that task's result lands.
TEST(PreRenderKeyFrameTest, SmallPicturesAreBuiltAtOnceLargeOnesInTheBackground) {
  struct Case {
    int side;
    bool synchronous;
  };
  const Case cases[] = {{1280, true}, {1281, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    CAsyncTaskQueue queue;
    // A 640-square view puts the fit ratio at 0.5 for 1280 and just under 0.5 for 1281; in both
    // cases the expected fit bitmap is 640 x 640.
    TestOwner owner({c.side, c.side}, 640, 640);
    CPreRenderKeyFrame pre_render(owner, ContextOf(LoaderOf(Pattern(c.side, c.side)), &queue));
    if (c.synchronous) {
      EXPECT_FALSE(pre_render.GetFitBitmap(true).isNull());
      EXPECT_TRUE(QueueIdle(queue));
      EXPECT_EQ(owner.refreshes, 0);
    } else {
      // Before the task finishes, neither the final (true) nor the placeholder (false) request has
      // anything to show.
      EXPECT_TRUE(pre_render.GetFitBitmap(true).isNull());
      EXPECT_TRUE(pre_render.GetFitBitmap(false).isNull());
      EXPECT_EQ(queue.GetRunningCount() + queue.GetPendingCount(), 1u);
      // PumpUntil processes events until the predicate holds, and it returns whether the predicate
      // ever held.
      ASSERT_TRUE(test_env::PumpUntil([&] { return owner.refreshes > 0; }));
      EXPECT_FALSE(pre_render.GetFitBitmap(true).isNull());
    }
    const QImage fit = pre_render.GetFitBitmap(true);
    EXPECT_EQ(fit.size(), QSize(640, 640));
    // The fit bitmap is premultiplied ARGB, whether it was built at once or on the pool.
    EXPECT_EQ(fit.format(), QImage::Format_ARGB32_Premultiplied);
  }
}

// A zoom frame is made only if its ratio stays below 1, the full size. At fit 0.5, 2x would be
// 1.0, so there is none; at fit 0.25, 4x would be 1.0, so only 2x exists. The full frame is made
// in every case.
TEST(PreRenderKeyFrameTest, KeyFramesDependOnTheFitRatio) {
  struct Case {
    int view;  // 1000 x 1000 picture in a square view of this side
    bool has_2x, has_4x;
  };
  const Case cases[] = {
      {600, false, false},  // fit 0.6: 2 x fit would enlarge
      {500, false, false},  // fit 0.5 exactly
      {400, true, false},   // fit 0.4
      {250, true, false},   // fit 0.25: 4 x fit is 1.0
      {200, true, true},    // fit 0.2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    TestOwner owner({1000, 1000}, c.view, c.view);
    CPreRenderKeyFrame pre_render(owner, ContextOf(LoaderOf(Pattern(1000, 1000)), nullptr));
    // At fit nothing is requested. A ratio 10% above fit is a zoom, and with a null queue Render
    // builds every frame it needs at once.
    EXPECT_FALSE(pre_render.IsZoomContextRequested());
    owner.SetRatio(owner.GetFitRatio() * 1.1f);
    Render(pre_render, owner);
    EXPECT_TRUE(pre_render.IsZoomContextRequested());
    ASSERT_EQ(bool(pre_render.Frame(Slot::k2x)), c.has_2x);
    ASSERT_EQ(bool(pre_render.Frame(Slot::k4x)), c.has_4x);
    ASSERT_TRUE(pre_render.Frame(Slot::kFull));
    EXPECT_EQ(pre_render.Frame(Slot::kFull)->Bitmap().size(), QSize(1000, 1000));
    if (c.has_2x) {
      // The 2x frame is sized the way the view sizes a zoom; for example, view 400 gives fit 0.4,
      // a ratio of 0.8 and a frame of 800 x 800.
      const SIZE expected = CViewRender::ZoomedSizeFor({1000, 1000}, 2.0f * owner.GetFitRatio());
      EXPECT_EQ(pre_render.Frame(Slot::k2x)->Bitmap().size(), QSize(int(expected.cx), int(expected.cy)));
    }
  }
}

// Render picks the smallest frame whose ratio is at least the zoom ratio. In view 200 (fit 0.2,
// frames at 0.4, 0.8 and 1.0), 2.5x picks 4x and 4.5x picks full. At or below fit, the fit bitmap
// is drawn unsmoothed. View 400 has no 4x frame, so 3x (1.2) uses full; view 600 has no zoom frame
// at all, so 1.2x uses full.
TEST(PreRenderKeyFrameTest, EachRatioPaintsFromItsFrame) {
  struct Case {
    int view;         // 1000 x 1000 picture in a square view of this side
    float multiple;   // zoom ratio as a multiple of the fit ratio
    Painted painted;
  };
  const Case cases[] = {
      {200, 1.0f, Painted::kFitUnsmoothed}, {200, 0.5f, Painted::kFitUnsmoothed},
      {200, 1.5f, Painted::k2x},            {200, 2.0f, Painted::k2x},
      {200, 2.5f, Painted::k4x},            {200, 4.0f, Painted::k4x},
      {200, 4.5f, Painted::kFull},          {200, 20.0f, Painted::kFull},
      {400, 1.5f, Painted::k2x},            {400, 2.0f, Painted::k2x},
      {400, 3.0f, Painted::kFull},          {600, 1.2f, Painted::kFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.view << " x" << c.multiple);
    TestOwner owner({1000, 1000}, c.view, c.view);
    CPreRenderKeyFrame pre_render(owner, ContextOf(LoaderOf(Pattern(1000, 1000)), nullptr));
    owner.SetRatio(owner.GetFitRatio() * c.multiple);
    Render(pre_render, owner);
    EXPECT_EQ(pre_render.LastPainted(), c.painted);
  }
}

// At fit, and at each frame's own ratio, the canvas must equal that bitmap exactly, which holds
// only if it is copied 1:1 rather than scaled again.
TEST(PreRenderKeyFrameTest, PixelsComeFromTheChosenFrame) {
  TestOwner owner({1000, 1000}, 200, 200);
  CPreRenderKeyFrame pre_render(owner, ContextOf(LoaderOf(Pattern(1000, 1000)), nullptr));
  // Exactly at fit: the fit bitmap itself, pixel for pixel.
  EXPECT_EQ(Render(pre_render, owner), pre_render.GetFitBitmap(true));
  // At a frame's own ratio: that frame, pixel for pixel (no second resampling).
  const struct {
    float ratio;
    Slot slot;
  } frames[] = {{2.0f * owner.GetFitRatio(), Slot::k2x}, {4.0f * owner.GetFitRatio(), Slot::k4x}, {1.0f, Slot::kFull}};
  for (const auto& frame : frames) {
    SCOPED_TRACE(frame.ratio);
    owner.SetRatio(frame.ratio);
    const QImage painted = Render(pre_render, owner);
    ASSERT_TRUE(pre_render.Frame(frame.slot));
    // The frame is converted only to the canvas format, so any difference left would come from
    // resampling.
    EXPECT_EQ(painted, pre_render.Frame(frame.slot)->Bitmap().convertToFormat(painted.format()));
  }
}

// Transparent pixels must let the black canvas show through at every kind of frame.
TEST(PreRenderKeyFrameTest, TransparentPixelsShowTheCanvasAtEveryRatio) {
  // Left half transparent, right half opaque: frames must not be treated as opaque.
  QImage picture = Pattern(1000, 1000);
  for (int y = 0; y < 1000; ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < 500; ++x) row[x] = qRgba(255, 255, 255, 0);
  }
  TestOwner owner({1000, 1000}, 200, 200);
  CPreRenderKeyFrame pre_render(owner, ContextOf(LoaderOf(picture), nullptr));
  // At fit 0.2, multiples 1.5 and 2 paint from 2x, 4 paints from 4x and 5 paints from full, so
  // each kind of frame is checked.
  for (float multiple : {1.5f, 2.0f, 4.0f, 5.0f}) {
    SCOPED_TRACE(multiple);
    owner.SetRatio(owner.GetFitRatio() * multiple);
    const QImage painted = Render(pre_render, owner);  // over black
    const int w = painted.width();
    // Column w/8 lies in the transparent left half and must stay black; column 7w/8 lies in the
    // opaque picture, whose blue is 200. The row w/2 is the middle row because the canvas is
    // square.
    EXPECT_EQ(painted.pixel(w / 8, w / 2), qRgb(0, 0, 0));
    EXPECT_EQ(qBlue(painted.pixel(w * 7 / 8, w / 2)), 200);
  }
}

// Drawing in clipped strips must give the same pixels as one whole draw, so the result must not
// depend on the clip.
TEST(PreRenderKeyFrameTest, StripsMatchOneWholeDraw) {
  TestOwner owner({1000, 1000}, 100, 100);  // fit 0.1: the full frame is drawn below half scale
  CPreRenderKeyFrame pre_render(owner, ContextOf(LoaderOf(Pattern(1000, 1000)), nullptr));
  // At fit 0.1, the frames sit at 0.2, 0.4 and 1.0: 0.15 draws from 2x, 0.3 from 4x, 0.45 from
  // full (reduced) and 1.7 from full (enlarged).
  for (float ratio : {0.15f, 0.3f, 0.45f, 1.7f}) {
    SCOPED_TRACE(ratio);
    owner.SetRatio(ratio);
    const QImage whole = Render(pre_render, owner);
    QImage strips(whole.size(), QImage::Format_ARGB32_Premultiplied);
    strips.fill(Qt::black);
    QPainter painter(&strips);
    // 37 divides none of the canvas heights (150, 300, 450, 1700), so the last strip is always
    // partial and strip edges fall at odd rows.
    for (int y = 0; y < strips.height(); y += 37) {
      painter.setClipRect(QRect(0, y, strips.width(), 37));
      pre_render.Draw(painter, strips.rect());
    }
    painter.end();
    EXPECT_EQ(strips, whole);
  }
}

// Background zoom frames must arrive smallest first, with one Refresh each: 2x, then 4x, then
// full.
TEST(PreRenderKeyFrameTest, BackgroundFramesArriveSmallestFirst) {
  CAsyncTaskQueue queue;
  TestOwner owner({1500, 1500}, 300, 300);  // fit 0.2, above the synchronous limit
  CPreRenderKeyFrame pre_render(owner, ContextOf(LoaderOf(Pattern(1500, 1500)), &queue));
  // The test waits for the fit frame first, so that its Refresh is not recorded in seen.
  ASSERT_TRUE(test_env::PumpUntil([&] { return !pre_render.GetFitBitmap(true).isNull(); }));
  std::vector<std::vector<bool>> seen;
  owner.on_refresh = [&] {
    seen.push_back({bool(pre_render.Frame(Slot::k2x)), bool(pre_render.Frame(Slot::k4x)),
                    bool(pre_render.Frame(Slot::kFull))});
  };
  // 0.9 is above fit 0.2, so Render asks for all three zoom frames on the queue.
  owner.SetRatio(0.9f);
  Render(pre_render, owner);
  // Nothing yet: the fit frame stands in, smoothly.
  EXPECT_EQ(pre_render.LastPainted(), Painted::kFit);
  // seen holds the slots that exist at each Refresh, one entry per arriving frame.
  ASSERT_TRUE(test_env::PumpUntil([&] { return QueueIdle(queue) && seen.size() >= 3; }));
  const std::vector<std::vector<bool>> expected = {{true, false, false}, {true, true, false}, {true, true, true}};
  EXPECT_EQ(seen, expected);
  Render(pre_render, owner);
  EXPECT_EQ(pre_render.LastPainted(), Painted::kFull);
}

// Resetting while a zoom task runs must drop the request and every zoom frame, and the running
// task's result must never reach the owner; the fit bitmap stays.
TEST(PreRenderKeyFrameTest, ResetDropsFramesAndTheRunningTasksMessages) {
  CAsyncTaskQueue queue;
  TestOwner owner({1500, 1500}, 300, 300);
  CPreRenderKeyFrame pre_render(owner, ContextOf(LoaderOf(Pattern(1500, 1500)), &queue));
  ASSERT_TRUE(test_env::PumpUntil([&] { return !pre_render.GetFitBitmap(true).isNull(); }));
  const int refreshes = owner.refreshes;
  owner.SetRatio(0.5f);
  // 0.5 is above fit 0.2, so the first zoom task starts running at once.
  Render(pre_render, owner);
  ASSERT_EQ(queue.GetRunningCount(), 1u);
  pre_render.ResetZoomContext();
  EXPECT_FALSE(pre_render.IsZoomContextRequested());
  ASSERT_TRUE(test_env::PumpUntil([&] { return QueueIdle(queue); }));
  // The test pumps a little longer after the queue goes idle, so that a late completion would show
  // in the refresh count.
  test_env::PumpFor(std::chrono::milliseconds(20));
  EXPECT_EQ(owner.refreshes, refreshes);
  for (Slot slot : {Slot::k2x, Slot::k4x, Slot::kFull}) EXPECT_FALSE(pre_render.Frame(slot));
  EXPECT_FALSE(pre_render.GetFitBitmap(true).isNull());

  // The next zoom asks again, on the new window.
  Render(pre_render, owner);
  // Rendering at the same ratio requests again, and the full frame does arrive, so the reset does
  // not stop later requests.
  ASSERT_TRUE(test_env::PumpUntil([&] { return bool(pre_render.Frame(Slot::kFull)); }));
}

// ResetZoomContext must not cancel the fit frame that is still being built on the pool.
TEST(PreRenderKeyFrameTest, ResetWhileTheFitFrameIsOnItsWayStillDeliversIt) {
  CAsyncTaskQueue queue;
  TestOwner owner({1500, 1500}, 300, 300);
  CPreRenderKeyFrame pre_render(owner, ContextOf(LoaderOf(Pattern(1500, 1500)), &queue));
  pre_render.ResetZoomContext();
  ASSERT_TRUE(test_env::PumpUntil([&] { return !pre_render.GetFitBitmap(true).isNull(); }));
}

// The pre-render is destroyed while its zoom task runs; the queue finishes the task, but the owner
// must get no further Refresh.
TEST(PreRenderKeyFrameTest, DestroyedWhileAZoomTaskRunsDeliversNothing) {
  CAsyncTaskQueue queue;
  TestOwner owner({1500, 1500}, 300, 300);
  {
    CPreRenderKeyFrame pre_render(owner, ContextOf(LoaderOf(Pattern(1500, 1500)), &queue));
    ASSERT_TRUE(test_env::PumpUntil([&] { return !pre_render.GetFitBitmap(true).isNull(); }));
    owner.SetRatio(0.9f);
    Render(pre_render, owner);
    ASSERT_EQ(queue.GetRunningCount(), 1u);
  }
  // Counted after the destruction, so that only refreshes from the finished task would raise it.
  const int refreshes = owner.refreshes;
  ASSERT_TRUE(test_env::PumpUntil([&] { return QueueIdle(queue); }));
  test_env::PumpFor(std::chrono::milliseconds(20));
  EXPECT_EQ(owner.refreshes, refreshes);
}

TEST(PreRenderKeyFrameTest, FileGoneOrReplacedDuringTheBackgroundTask) {
  // A real JPEG with a path, so that the thumbnail cache may be asked for it. The decoder reads
  // the file when the pixels are needed, which is after the change here.
  const QString path = QDir(test_env::HomeDir()).filePath("gone.jpg");
  enum Change { kRemoved, kReplacedBySmaller, kReplacedBySameSize };
  for (Change change : {kRemoved, kReplacedBySmaller, kReplacedBySameSize}) {
    SCOPED_TRACE(int(change));
    QImage blue(1400, 1400, QImage::Format_RGB32);
    blue.fill(qRgb(0, 0, 255));
    ASSERT_TRUE(blue.save(path, "JPEG", 90));
    WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
    ASSERT_TRUE(loader);

    CAsyncTaskQueue queue;
    std::atomic<bool> release{false};
    // The blocking task holds the runner, so the pre-render's fit task stays pending while the
    // file is removed or rewritten.
    queue.AddTask(new BlockingTask(&release));
    TestOwner owner({1400, 1400}, 700, 700);
    PreRenderContext context = ContextOf(loader, &queue);
    context.path = path;
    CPreRenderKeyFrame pre_render(owner, context);
    // The one pending task is the fit task; the blocking task counts as running, not pending.
    ASSERT_EQ(queue.GetPendingCount(), 1u);

    ASSERT_TRUE(QFile::remove(path));
    if (change != kRemoved) {
      QImage red(1400, change == kReplacedBySmaller ? 900 : 1400, QImage::Format_RGB32);
      red.fill(qRgb(255, 0, 0));
      ASSERT_TRUE(red.save(path, "JPEG", 90));
    }
    // Releasing the runner lets the fit task decode the path as it is now.
    release = true;
    ASSERT_TRUE(test_env::PumpUntil([&] { return owner.refreshes > 0 && QueueIdle(queue); }));
    const QImage fit = pre_render.GetFitBitmap(false);
    // A same-size replacement decodes to the new red pixels at fit 0.5 (700 x 700) and is final. A
    // removed or smaller file leaves nothing, neither a placeholder nor a final bitmap.
    if (change == kReplacedBySameSize) {
      // The file's content now, whole: from the decoder, never a thumbnail that outlived it.
      ASSERT_EQ(fit.size(), QSize(700, 700));
      EXPECT_GT(qRed(fit.pixel(350, 350)), 200);
      EXPECT_FALSE(pre_render.GetFitBitmap(true).isNull());
    } else {
      // Nothing could be made: nothing is shown and nothing is called final.
      EXPECT_TRUE(fit.isNull());
      EXPECT_TRUE(pre_render.GetFitBitmap(true).isNull());
    }
    // Zooming in finds no picture either, and still paints what it has without failing.
    owner.SetRatio(0.9f);
    Render(pre_render, owner);
    ASSERT_TRUE(test_env::PumpUntil([&] { return QueueIdle(queue); }));
    QFile::remove(path);
  }
}

// Degenerate cases: strips one pixel thin, a zero-size view, a one-pixel view and a one-pixel
// picture. The fit bitmap must match the owner's zoomed size, and every multiple must paint
// something.
TEST(PreRenderKeyFrameTest, ExtremeShapesAndTinyViews) {
  struct Case {
    SIZE image;
    int view_w, view_h;
  };
  const Case cases[] = {
      {{1, 20000}, 1000, 700},
      {{20000, 1}, 1000, 700},
      {{800, 600}, 0, 0},
      {{800, 600}, 1, 1},
      {{1, 1}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.image.cx << "x" << c.image.cy << " in " << c.view_w << "x" << c.view_h);
    TestOwner owner(c.image, c.view_w, c.view_h);
    CPreRenderKeyFrame pre_render(owner, ContextOf(LoaderOf(Pattern(c.image.cx, c.image.cy)), nullptr));
    // The owner still sits at its fit ratio here, so this is the fit size.
    const SIZE fit = owner.GetZoomedSize();
    EXPECT_EQ(pre_render.GetFitBitmap(true).size(), QSize(int(fit.cx), int(fit.cy)));
    for (float multiple : {1.0f, 1.5f, 3.0f, 5.0f, 8.0f}) {
      owner.SetRatio(owner.GetFitRatio() * multiple);
      const QImage painted = Render(pre_render, owner);
      EXPECT_NE(pre_render.LastPainted(), Painted::kNothing);
      // Blue is 200 in every picture pixel: the whole canvas is covered by the picture.
      EXPECT_EQ(qBlue(painted.pixel(painted.width() / 2, painted.height() / 2)), 200);
    }
  }
}

// The first fit bitmap must post WM_FIT_VIEW_SHOWN to the owner's view window exactly once; it
// arrives while events are pumped.
TEST(PreRenderKeyFrameTest, FirstFitBitmapIsAnnouncedToTheViewWindow) {
  int shown = 0;
  const HWND view = CreateMessageWindow(QStringLiteral("test_view"), QString(), [&shown](UINT message, WPARAM, LPARAM) {
    if (message == WM_FIT_VIEW_SHOWN) ++shown;
    return LRESULT(0);
  });
  TestOwner owner({100, 100}, 50, 50);
  owner.view_window = view;
  CPreRenderKeyFrame pre_render(owner, ContextOf(LoaderOf(Pattern(100, 100)), nullptr));
  ASSERT_TRUE(test_env::PumpUntil([&] { return shown > 0; }));
  // The extra pumping gives a second message the chance to arrive, so that a duplicate would be
  // counted.
  test_env::PumpFor(std::chrono::milliseconds(20));  // and only once
  EXPECT_EQ(shown, 1);
  DestroyWindow(view);
}

// Thumbnail entries decoded from disk on the user-interface thread.
std::atomic<int> g_ui_thread_reads{0};

// Counts only calls on the application's main thread; the counter is atomic because the observer
// may also be called from pool threads.
void CountUiThreadRead(const QString&) {
  if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++g_ui_thread_reads;
}

// Three pre-renders share one system cache. The first finds the thumbnail only on disk, so the
// pool reads it and the memo keeps it. The second finds it in memory and is final at once with no
// task, even after the disk entry is removed. The third needs more than the thumbnail limit, so
// the thumbnail is only a placeholder until the decoded frame replaces it. The UI thread must read
// nothing from disk.
TEST(PreRenderKeyFrameTest, WarmThumbnailMakesTheFitFrameWithoutDecoding) {
  const QString path = QDir(test_env::HomeDir()).filePath("warm.jpg");
  ASSERT_TRUE(Pattern(2400, 1600).save(path, "JPEG", 90));
  // Warm the shared cache, as a file manager or our prefetch would have.
  ASSERT_FALSE(CWICImageLoader::RequestThumbnail(path, CWICImageLoader::kThumbnailLimit, 2).bitmap.isNull());

  // The holder opens the file, so its loader decodes the real JPEG and the system cache can see
  // the current path.
  CCurrentImage holder;
  holder.Open(path);
  ASSERT_TRUE(holder.GetLoader());
  CSystemCache cache(&holder);
  CAsyncTaskQueue queue;
  PreRenderContext context = ContextOf(holder.GetLoader(), &queue);
  context.path = path;
  context.system_cache = &cache;
  g_ui_thread_reads = 0;
  CThumbnailCache::SetReadObserverForTesting(&CountUiThreadRead);
  {
    // Warm on disk only: the PNG is read on the pool, and the final frame arrives as a message.
    TestOwner owner({2400, 1600}, 960, 640);
    CPreRenderKeyFrame pre_render(owner, context);
    EXPECT_EQ(g_ui_thread_reads, 0);
    // Nothing at once, not even a placeholder, because the disk read happens on the pool.
    EXPECT_TRUE(pre_render.GetFitBitmap(false).isNull());
    ASSERT_TRUE(test_env::PumpUntil([&] { return !pre_render.GetFitBitmap(true).isNull(); }));
    EXPECT_EQ(pre_render.GetFitBitmap(true).size(), QSize(960, 640));
    EXPECT_TRUE(cache.IsStarted());
    EXPECT_EQ(cache.Memo()->Count(), 1u) << "the read thumbnail is kept";
  }
  // The first pre-render is gone; its tasks must finish before the queue is checked for idleness
  // below.
  ASSERT_TRUE(test_env::PumpUntil([&] { return QueueIdle(queue); }));
  // The next layout finds it in memory: final at once, no task, the entry on disk no longer needed.
  ASSERT_TRUE(QFile::remove(CThumbnailCache::EntryPath(path, CWICImageLoader::kThumbnailLimit)));
  // A different fit size (900 x 600) is scaled from the remembered thumbnail.
  TestOwner again_owner({2400, 1600}, 900, 600);
  CPreRenderKeyFrame again(again_owner, context);
  EXPECT_TRUE(QueueIdle(queue));
  EXPECT_EQ(again.GetFitBitmap(true).size(), QSize(900, 600));

  // A fit size above the largest thumbnail: the enlarged thumbnail is only shown until the decoded
  // frame replaces it, so the picture at fit is as sharp as the display path makes it.
  TestOwner large_owner({2400, 1600}, 1500, 1000);
  // 1500 x 1000 is above kThumbnailLimit, so the thumbnail is only a placeholder.
  CPreRenderKeyFrame large(large_owner, context);
  EXPECT_FALSE(large.GetFitBitmap(false).isNull()) << "placeholder at once";
  EXPECT_TRUE(large.GetFitBitmap(true).isNull());
  ASSERT_TRUE(test_env::PumpUntil([&] { return !large.GetFitBitmap(true).isNull(); }));
  QImage decoded;
  // A direct render at the same size and options is the reference that the final fit bitmap must
  // match.
  ASSERT_TRUE(holder.GetLoader()->RenderToDeviceBitmap(1500, 1000, decoded, context.options));
  EXPECT_EQ(large.GetFitBitmap(true).convertToFormat(QImage::Format_RGB32),
            decoded.convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(g_ui_thread_reads, 0);
  CThumbnailCache::SetReadObserverForTesting(nullptr);
}

// Only one pre-render here, with a fit size above the thumbnail. The owner must be refreshed
// exactly twice: first with the thumbnail scaled to 1500 x 1000 and not final, then with the
// decoded frame as final.
TEST(PreRenderKeyFrameTest, WarmThumbnailSmallerThanTheFitSizeIsAPlaceholderFromThePool) {
  const QString path = QDir(test_env::HomeDir()).filePath("warm_large.jpg");
  ASSERT_TRUE(Pattern(2400, 1600).save(path, "JPEG", 90));
  ASSERT_FALSE(CWICImageLoader::RequestThumbnail(path, CWICImageLoader::kThumbnailLimit, 2).bitmap.isNull());

  CCurrentImage holder;
  holder.Open(path);
  CSystemCache cache(&holder);
  CAsyncTaskQueue queue;
  PreRenderContext context = ContextOf(holder.GetLoader(), &queue);
  context.path = path;
  context.system_cache = &cache;
  TestOwner owner({2400, 1600}, 1500, 1000);
  g_ui_thread_reads = 0;
  CThumbnailCache::SetReadObserverForTesting(&CountUiThreadRead);
  // Every bitmap shown until the final one, and whether it was final.
  std::vector<std::pair<QSize, bool>> shown;
  // Declared before the callback, which reads it through the pointer; the pointer is set before
  // any event is pumped.
  std::unique_ptr<CPreRenderKeyFrame> pre_render;
  owner.on_refresh = [&] {
    shown.emplace_back(pre_render->GetFitBitmap(false).size(), !pre_render->GetFitBitmap(true).isNull());
  };
  pre_render = std::make_unique<CPreRenderKeyFrame>(owner, context);
  // Nothing at construction; even the placeholder comes from the pool.
  EXPECT_TRUE(pre_render->GetFitBitmap(false).isNull());
  ASSERT_TRUE(test_env::PumpUntil([&] { return !pre_render->GetFitBitmap(true).isNull(); }));
  CThumbnailCache::SetReadObserverForTesting(nullptr);
  EXPECT_EQ(g_ui_thread_reads, 0);
  // The thumbnail first, as a placeholder, then the decoded frame.
  ASSERT_EQ(shown.size(), 2u);
  // The placeholder already has the fit size, so the later swap changes only whether the bitmap is
  // final.
  EXPECT_EQ(shown[0], std::make_pair(QSize(1500, 1000), false));
  EXPECT_EQ(shown[1], std::make_pair(QSize(1500, 1000), true));
}

}  // namespace

namespace {

// Host whose callbacks do nothing, so that a CViewRender can be built outside a window.
class SilentHost : public IViewRenderHost {
 public:
  void InvalidateView() override {}
  void ReportZoomRatio(float) override {}
  void CancelBackgroundWork() override {}
};

// Given its own loader, a CViewRender uses a CPreRenderKeyFrame and clears no_fit_bitmap_yet
// during construction. The buffer centre shows the picture (blue 200), and the corner shows the
// black canvas colour.
TEST(PreRenderKeyFrameTest, TheViewDrawsItsOwnPictureByDefault) {
  // The holder has no picture open; the view's loader is what must be shown.
  SilentHost host;
  bool no_fit_bitmap_yet = true;
  ViewSettings settings;
  settings.canvas_back_color = RGB(0, 0, 0);
  // A 200 x 100 picture in a 400 x 300 view.
  CViewRender view(&host, LoaderOf(Pattern(200, 100)), 400, 300, &no_fit_bitmap_yet, settings);
  EXPECT_FALSE(no_fit_bitmap_yet);
  ASSERT_NE(dynamic_cast<CPreRenderKeyFrame*>(view.GetPreRender()), nullptr);
  EXPECT_EQ(qBlue(view.GetBuffer()->Image().pixel(200, 150)), 200);
  EXPECT_EQ(view.GetBuffer()->Image().pixel(5, 5), qRgb(0, 0, 0));
}

}  // namespace
