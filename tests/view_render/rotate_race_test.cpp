// A turn of the current picture on the user-interface thread while the pool renders it: every task
// must render the picture as it was turned when the task was queued, and no task may read the
// orientation while the turn writes it (ThreadSanitizer reports such a read in its builds).
#include "app/app_config.h"
#include "common/test_env.h"
#include "image/current_image.h"
#include "view_render/async_create_fit_view.h"
#include "view_render/async_create_zoom_context.h"
#include "view_render/async_task_queue.h"
#include "view_render/fc_message_window.h"
#include "view_render/pre_render.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// Left half red, right half blue: where the red half lies tells the turn.
QImage TwoHalves(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) row[x] = x < width / 2 ? qRgb(220, 20, 20) : qRgb(20, 20, 220);
  }
  return image;
}

// Where the centre of the red half lands, as fractions of the upright picture, per orientation.
QPointF RedCentre(int orientation) {
  switch (orientation) {
    case 6: return {0.5, 0.25};   // a clockwise quarter turn brings the left edge to the top
    case 3: return {0.75, 0.5};
    case 8: return {0.5, 0.75};
    default: return {0.25, 0.5};
  }
}

bool IsRed(QRgb pixel) { return qRed(pixel) > 150 && qBlue(pixel) < 100; }

// Collects the fit frames the tasks deliver.
class Receiver : public FCMessageWindow {
 public:
  Receiver() { Create(); }
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_FIT_VIEW_READY && wparam) {
      auto* task = reinterpret_cast<CAsyncCreateFitView*>(wparam);
      results[task] = task->TakeResult();
      return 1;
    }
    if (message == WM_ZOOM_CONTEXT_READY && wparam) return 1;
    return FCMessageWindow::WindowProc(message, wparam, lparam);
  }
  std::map<const void*, QImage> results;
};

class RotateRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_auto_save_ = CAppConfig::Instance().rotate_auto_save;
    CAppConfig::Instance().rotate_auto_save = 0;
    folder_ = test_env::HomeDir() + QStringLiteral("/rotate_race/");
    QDir().mkpath(folder_);
  }
  void TearDown() override {
    holder_.Close();
    CAppConfig::Instance().rotate_auto_save = saved_auto_save_;
  }

  CCurrentImage holder_;
  QString folder_;
  int saved_auto_save_ = 0;
};

TEST_F(RotateRaceTest, PoolTasksRenderTheTurnTheyWereQueuedWith) {
  const QString path = folder_ + QStringLiteral("halves.png");
  ASSERT_TRUE(TwoHalves(1600, 800).save(path));
  holder_.Open(path);
  ASSERT_TRUE(holder_.GetLoader());

  Receiver receiver;
  CAsyncTaskQueue& queue = holder_.GetTaskQueue();
  struct Queued {
    std::shared_ptr<CAsyncCreateFitView> task;
    int orientation;
    QSize size;
  };
  std::vector<Queued> queued;
  int orientation = 1;
  for (int turn = 0; turn < 8; ++turn) {
    PreRenderContext context;
    context.loader = holder_.GetLoader();
    context.path = holder_.GetPath();
    context.queue = &queue;
    // No thumbnails: every task decodes and turns the picture itself.
    context.rotated = true;
    const SIZE upright = context.loader->GetSize();
    const QSize size(int(upright.cx) / 4, int(upright.cy) / 4);
    auto task = std::make_shared<CAsyncCreateFitView>(context, receiver.m_hwnd, UINT(size.width()),
                                                      UINT(size.height()), true);
    queued.push_back({task, orientation, size});
    queue.AddTask(task);
    // The zoom frames read the picture upright as well.
    queue.AddTask(std::make_shared<CAsyncCreateZoomContext>(context, receiver.m_hwnd, 0.25f));
    // The turn comes while the pool works on the tasks just queued.
    holder_.Rotate(true);
    orientation = CWICImageLoader::NextOrientation(orientation, true);
  }
  ASSERT_TRUE(test_env::PumpUntil([&] { return queue.GetRunningCount() == 0 && queue.GetPendingCount() == 0; }));

  for (const Queued& q : queued) {
    SCOPED_TRACE(q.orientation);
    const auto found = receiver.results.find(q.task.get());
    ASSERT_NE(found, receiver.results.end());
    const QImage& result = found->second;
    ASSERT_EQ(result.size(), q.size);
    const QPointF red = RedCentre(q.orientation);
    EXPECT_TRUE(IsRed(result.pixel(int(red.x() * result.width()), int(red.y() * result.height()))));
  }
}

}  // namespace
