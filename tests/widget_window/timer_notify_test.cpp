// Item timers: ticks reach their own object, stop when stopped, restarted or destroyed, and the
// process-wide map lives exactly as long as some timer object does.
#include "widget_window/timer_notify.h"

#include "widget_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;

class CCountingTimer : public FCTimerNotify {
 public:
  void OnTimer() override {
    ++ticks;
    if (on_tick) on_tick();
  }
  int ticks = 0;
  std::function<void()> on_tick;
};

TEST(TimerNotify, TicksReachTheirOwnObjectUntilStopped) {
  CCountingTimer a, b;
  a.StartTimer(10);
  b.StartTimer(10);
  ASSERT_NE(a.TimerId(), 0u);
  EXPECT_NE(a.TimerId(), b.TimerId());
  EXPECT_EQ(FCTimerNotify::MapSize(), 2u);
  ASSERT_TRUE(test_env::PumpUntil([&] { return a.ticks >= 3 && b.ticks >= 3; }, 5s));

  a.StopTimer();
  EXPECT_EQ(a.TimerId(), 0u);
  EXPECT_EQ(FCTimerNotify::MapSize(), 1u);
  const int stopped_at = a.ticks;
  const int b_before = b.ticks;
  ASSERT_TRUE(test_env::PumpUntil([&] { return b.ticks >= b_before + 3; }, 5s));
  EXPECT_EQ(a.ticks, stopped_at);
}

TEST(TimerNotify, RestartReplacesTheRunningTimer) {
  CCountingTimer a;
  a.StartTimer(10);
  const UINT_PTR first = a.TimerId();
  a.StartTimer(20);
  EXPECT_NE(a.TimerId(), 0u);
  EXPECT_EQ(FCTimerNotify::MapSize(), 1u);
  // The old id no longer reaches the object.
  ASSERT_NE(first, a.TimerId());
  a.ticks = 0;
  FCTimerNotify::Dispatch(first);
  EXPECT_EQ(a.ticks, 0);
}

TEST(TimerNotify, DestroyedObjectsGetNoTicksAndTheMapGoesWithTheLastObject) {
  EXPECT_FALSE(FCTimerNotify::MapExists());
  auto a = std::make_unique<CCountingTimer>();
  EXPECT_TRUE(FCTimerNotify::MapExists());
  {
    CCountingTimer b;
    b.StartTimer(10);
    a->StartTimer(10);
    ASSERT_TRUE(test_env::PumpUntil([&] { return b.ticks >= 1; }, 5s));
  }
  EXPECT_EQ(FCTimerNotify::MapSize(), 1u);
  const UINT_PTR id = a->TimerId();
  a.reset();
  EXPECT_FALSE(FCTimerNotify::MapExists());
  // A tick already on its way for a gone object, and ids never issued, are ignored.
  FCTimerNotify::Dispatch(id);
  FCTimerNotify::Dispatch(0);
  test_env::PumpFor(50ms);
}

TEST(TimerNotify, CallbackMayStopOrDestroyTimers) {
  auto other = std::make_unique<CCountingTimer>();
  CCountingTimer self_stopping;
  self_stopping.on_tick = [&] {
    if (self_stopping.ticks == 2) self_stopping.StopTimer();
  };
  CCountingTimer killer;
  killer.on_tick = [&] { other.reset(); };
  other->StartTimer(10);
  self_stopping.StartTimer(10);
  killer.StartTimer(10);
  ASSERT_TRUE(test_env::PumpUntil([&] { return !other && self_stopping.ticks >= 2; }, 5s));
  test_env::PumpFor(60ms);
  EXPECT_EQ(self_stopping.ticks, 2);
  EXPECT_EQ(self_stopping.TimerId(), 0u);
}

TEST(TimerNotify, UnknownIdsAreIgnored) {
  CCountingTimer a;
  a.StartTimer(1000);
  FCTimerNotify::Dispatch(a.TimerId() + 1000);
  FCTimerNotify::Dispatch(0);
  EXPECT_EQ(a.ticks, 0);
  FCTimerNotify::Dispatch(a.TimerId());
  EXPECT_EQ(a.ticks, 1);
}

// An item that animates: each tick steps its shade and repaints it in its window.
class CFadingItem : public CWidgetItem, public FCTimerNotify {
 public:
  CFadingItem(int id, const RECT& rect, CWidgetWindow& window) : CWidgetItem(id), window_(window) { SetRect(rect); }
  void OnTimer() override {
    shade = std::min(shade + 50, 250);
    if (shade == 250) StopTimer();
    window_.InvalidateItem(this);
  }
  void Draw(QPainter& painter) override { painter.fillRect(QRect(0, 0, Width(), Height()), QColor(shade, 0, 0)); }
  int shade = 0;

 private:
  CWidgetWindow& window_;
};

// Ticks reach the item, which repaints itself until it stops; deleting an item with a running
// timer stops that timer.
TEST(TimerNotify, ItemTimersAnimateTheirItemAndDieWithIt) {
  widget_test::CRecordingWindow w;
  auto* fading = static_cast<CFadingItem*>(w.AddItem(std::make_unique<CFadingItem>(1, RECT{0, 0, 20, 20}, w)));
  auto* removed = static_cast<CFadingItem*>(w.AddItem(std::make_unique<CFadingItem>(2, RECT{30, 0, 50, 20}, w)));
  ASSERT_TRUE(widget_test::ShowAt(w, 60, 30));
  fading->StartTimer(10);
  removed->StartTimer(10);
  EXPECT_EQ(FCTimerNotify::MapSize(), 2u);
  w.DeleteItem(removed);
  EXPECT_EQ(FCTimerNotify::MapSize(), 1u);

  ASSERT_TRUE(test_env::PumpUntil([&] { return fading->TimerId() == 0; }, 5s));
  EXPECT_EQ(fading->shade, 250);
  widget_test::FlushPaints();
  EXPECT_EQ(widget_test::PixelAt(widget_test::Grab(w), 10, 10), QColor(250, 0, 0));
  EXPECT_EQ(FCTimerNotify::MapSize(), 0u);
}

}  // namespace
