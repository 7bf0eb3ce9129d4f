#include "basic_lib/message_window.h"

#include "basic_lib/thread_pool.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include "common/test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr UINT kMsg = WM_APP + 1;

bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms) {
  return test_env::PumpUntil(pred, limit);
}
using test_env::PumpFor;
using test_env::SpinUntil;

// A window on the UI thread, destroyed with the test.
class TestWindow {
 public:
  explicit TestWindow(WindowHandler handler, const QString& name = QString())
      : hwnd_(CreateMessageWindow(QStringLiteral("test_class"), name, std::move(handler))) {}
  ~TestWindow() { DestroyWindow(hwnd_); }
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_;
};

TEST(MessageWindow, SendRunsTheHandlerOnTheOwnerThreadAndReturnsItsResult) {
  std::atomic<QThread*> handled_on{nullptr};
  TestWindow window([&](UINT message, WPARAM w, LPARAM l) -> LRESULT {
    handled_on = QThread::currentThread();
    return message == kMsg ? LRESULT(w) * 10 + l : -1;
  });
  ASSERT_NE(window.hwnd(), 0u);

  // Same thread: a direct call, no event loop needed.
  EXPECT_EQ(SendMessageW(window.hwnd(), kMsg, 4, 2), 42);

  // Another thread: blocks until the UI thread's loop handles it.
  handled_on = nullptr;
  std::atomic<LRESULT> result{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result = SendMessageW(window.hwnd(), kMsg, 7, 3);
    done = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(result.load(), 73);
  EXPECT_EQ(handled_on.load(), QThread::currentThread());
}

TEST(MessageWindow, ReplyMessageReleasesTheSenderBeforeTheHandlerReturns) {
  std::atomic<bool> sender_back{false};
  std::atomic<bool> back_before_handler_returned{false};
  std::atomic<BOOL> second_reply{TRUE};
  TestWindow window([&](UINT, WPARAM, LPARAM) -> LRESULT {
    ReplyMessage(5);
    second_reply = ReplyMessage(6);  // only the first reply counts
    back_before_handler_returned = SpinUntil([&] { return sender_back.load(); });
    return 9;
  });
  std::atomic<LRESULT> result{0};
  std::thread worker([&] {
    result = SendMessageW(window.hwnd(), kMsg, 0, 0);
    sender_back = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return sender_back.load(); }));
  worker.join();
  EXPECT_EQ(result.load(), 5);
  EXPECT_TRUE(back_before_handler_returned.load());
  EXPECT_EQ(second_reply.load(), FALSE);
}

TEST(MessageWindow, ReplyMessageOutsideACrossThreadSendDoesNothing) {
  EXPECT_EQ(ReplyMessage(1), FALSE);
  BOOL inside = TRUE;
  TestWindow window([&](UINT, WPARAM, LPARAM) -> LRESULT {
    inside = ReplyMessage(1);
    return 2;
  });
  EXPECT_EQ(SendMessageW(window.hwnd(), kMsg, 0, 0), 2);  // same thread: the handler's result stands
  EXPECT_EQ(inside, FALSE);
}

TEST(MessageWindow, DestroyReleasesWaitingSendersWithZeroAndLaterSendsFailAtOnce) {
  std::atomic<int> handled{0};
  HWND hwnd = CreateMessageWindow(QStringLiteral("test_class"), QString(), [&](UINT, WPARAM, LPARAM) -> LRESULT {
    ++handled;
    return 1;
  });
  std::atomic<int> started{0};
  std::vector<std::atomic<LRESULT>> results(3);
  std::vector<std::thread> senders;
  for (auto& r : results) {
    r = -1;
    senders.emplace_back([&] {
      ++started;
      r = SendMessageW(hwnd, kMsg, 0, 0);
    });
  }
  // Not pumping: the senders wait for this thread, which destroys the window instead.
  ASSERT_TRUE(SpinUntil([&] { return started.load() == 3; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(DestroyWindow(hwnd), TRUE);
  for (auto& t : senders) t.join();  // would hang if a sender were left waiting
  for (auto& r : results) EXPECT_EQ(r.load(), 0);

  PumpFor(50ms);
  EXPECT_EQ(handled.load(), 0);  // their queued sends died with the window
  EXPECT_EQ(IsWindow(hwnd), FALSE);
  std::thread late([&] { EXPECT_EQ(SendMessageW(hwnd, kMsg, 0, 0), 0); });
  late.join();
  EXPECT_EQ(SendMessageW(hwnd, kMsg, 0, 0), 0);
  EXPECT_EQ(PostMessageW(hwnd, kMsg, 0, 0), FALSE);
  EXPECT_EQ(DestroyWindow(hwnd), FALSE);
  EXPECT_EQ(handled.load(), 0);
}

TEST(MessageWindow, PostsArriveInOrderFromEveryThreadAndDieWithTheWindow) {
  std::vector<WPARAM> from_ui;
  std::vector<WPARAM> from_worker;
  TestWindow window([&](UINT message, WPARAM w, LPARAM) -> LRESULT {
    (message == kMsg ? from_ui : from_worker).push_back(w);
    return 0;
  });
  std::thread worker([&] {
    for (WPARAM i = 0; i < 200; ++i) EXPECT_EQ(PostMessageW(window.hwnd(), kMsg + 1, i, 0), TRUE);
  });
  for (WPARAM i = 0; i < 200; ++i) EXPECT_EQ(PostMessageW(window.hwnd(), kMsg, i, 0), TRUE);
  worker.join();
  EXPECT_TRUE(PumpUntil([&] { return from_ui.size() == 200 && from_worker.size() == 200; }));
  for (WPARAM i = 0; i < 200; ++i) {
    EXPECT_EQ(from_ui[i], i);
    EXPECT_EQ(from_worker[i], i);
  }

  int late = 0;
  HWND hwnd = CreateMessageWindow(QStringLiteral("test_class"), QString(), [&](UINT, WPARAM, LPARAM) -> LRESULT {
    ++late;
    return 0;
  });
  PostMessageW(hwnd, kMsg, 0, 0);
  DestroyWindow(hwnd);
  PumpFor(30ms);
  EXPECT_EQ(late, 0);
}

TEST(MessageWindow, DestroyInsideItsOwnHandlerDropsTheRest) {
  HWND hwnd = 0;
  std::vector<WPARAM> seen;
  hwnd = CreateMessageWindow(QStringLiteral("test_class"), QString(), [&](UINT, WPARAM w, LPARAM) -> LRESULT {
    seen.push_back(w);
    if (w == 1) {
      EXPECT_EQ(DestroyWindow(hwnd), TRUE);
    }
    return 0;
  });
  for (WPARAM i = 0; i < 3; ++i) PostMessageW(hwnd, kMsg, i, 0);
  PumpFor(50ms);
  EXPECT_EQ(seen, (std::vector<WPARAM>{0, 1}));
  EXPECT_EQ(IsWindow(hwnd), FALSE);
}

TEST(MessageWindow, OnlyTheOwnerThreadDestroysOrReplacesTheHandler) {
  TestWindow window([](UINT, WPARAM, LPARAM) -> LRESULT { return 3; });
  std::thread other([&] {
    EXPECT_EQ(DestroyWindow(window.hwnd()), FALSE);
    EXPECT_FALSE(SetWindowHandler(window.hwnd(), nullptr));
    EXPECT_EQ(SetTimer(window.hwnd(), 1, 10, nullptr), 0u);
  });
  other.join();
  EXPECT_EQ(IsWindow(window.hwnd()), TRUE);
  EXPECT_EQ(SendMessageW(window.hwnd(), kMsg, 0, 0), 3);
  EXPECT_TRUE(SetWindowHandler(window.hwnd(), nullptr));
  EXPECT_EQ(SendMessageW(window.hwnd(), kMsg, 0, 0), 0);  // no handler: DefWindowProcW
}

TEST(MessageWindow, HandlesAreNeverReused) {
  std::set<HWND> handles;
  for (int i = 0; i < 100; ++i) {
    HWND hwnd = CreateMessageWindow(QStringLiteral("test_class"), QString(), nullptr);
    ASSERT_NE(hwnd, 0u);
    EXPECT_EQ(IsWindow(hwnd), TRUE);
    EXPECT_TRUE(handles.insert(hwnd).second);
    DestroyWindow(hwnd);
  }
  for (HWND hwnd : handles) EXPECT_EQ(IsWindow(hwnd), FALSE);
  EXPECT_EQ(IsWindow(0), FALSE);
}

TEST(MessageWindow, FindsLiveWindowsByClassAndName) {
  TestWindow a(nullptr, QStringLiteral("receiver_a"));
  TestWindow b(nullptr, QStringLiteral("receiver_b"));
  EXPECT_EQ(FindMessageWindow(QStringLiteral("test_class"), QStringLiteral("receiver_b")), b.hwnd());
  EXPECT_EQ(FindMessageWindow(QString(), QStringLiteral("receiver_a")), a.hwnd());
  EXPECT_EQ(FindMessageWindow(QStringLiteral("other_class"), QStringLiteral("receiver_a")), 0u);
  EXPECT_EQ(FindMessageWindow(QString(), QStringLiteral("receiver_c")), 0u);
  HWND gone = CreateMessageWindow(QStringLiteral("test_class"), QStringLiteral("receiver_c"), nullptr);
  DestroyWindow(gone);
  EXPECT_EQ(FindMessageWindow(QString(), QStringLiteral("receiver_c")), 0u);
}

TEST(MessageWindow, WindowTimersDeliverTheirIdUntilKilled) {
  std::vector<WPARAM> ticks;
  TestWindow window([&](UINT message, WPARAM w, LPARAM) -> LRESULT {
    if (message == WM_TIMER) ticks.push_back(w);
    return 0;
  });
  EXPECT_EQ(SetTimer(window.hwnd(), 100, 10, nullptr), 100u);
  EXPECT_TRUE(PumpUntil([&] { return ticks.size() >= 3; }));
  EXPECT_EQ(KillTimer(window.hwnd(), 100), TRUE);
  for (WPARAM id : ticks) EXPECT_EQ(id, 100u);
  const size_t after_kill = ticks.size();
  PumpFor(60ms);
  EXPECT_EQ(ticks.size(), after_kill);
  EXPECT_EQ(KillTimer(window.hwnd(), 100), FALSE);

  // A timer dies with its window.
  HWND hwnd = CreateMessageWindow(QStringLiteral("test_class"), QString(), [&](UINT, WPARAM, LPARAM) -> LRESULT {
    ADD_FAILURE() << "timer of a destroyed window fired";
    return 0;
  });
  SetTimer(hwnd, 1, 10, nullptr);
  DestroyWindow(hwnd);
  PumpFor(60ms);
  EXPECT_EQ(KillTimer(hwnd, 1), FALSE);
}

std::atomic<int> g_thread_timer_calls{0};
std::atomic<UINT_PTR> g_thread_timer_id{0};
void ThreadTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD) {
  EXPECT_EQ(hwnd, 0u);
  EXPECT_EQ(message, WM_TIMER);
  g_thread_timer_id = id;
  ++g_thread_timer_calls;
}

TEST(MessageWindow, ThreadTimersCallTheirProcUntilKilled) {
  g_thread_timer_calls = 0;
  g_thread_timer_id = 0;
  EXPECT_EQ(SetTimer(0, 0, 10, nullptr), 0u);  // nowhere to deliver
  const UINT_PTR id = SetTimer(0, 0, 10, &ThreadTimerProc);
  ASSERT_NE(id, 0u);
  const UINT_PTR other = SetTimer(0, 0, 1000, &ThreadTimerProc);
  EXPECT_NE(other, id);
  EXPECT_EQ(SetTimer(0, id, 10, &ThreadTimerProc), id);  // re-arming keeps the id
  EXPECT_TRUE(PumpUntil([] { return g_thread_timer_calls.load() >= 2; }));
  EXPECT_EQ(g_thread_timer_id.load(), id);
  EXPECT_EQ(KillTimer(0, id), TRUE);
  EXPECT_EQ(KillTimer(0, other), TRUE);
  const int calls = g_thread_timer_calls;
  PumpFor(60ms);
  EXPECT_EQ(g_thread_timer_calls.load(), calls);
  EXPECT_EQ(KillTimer(0, id), FALSE);
}

TEST(MessageWindow, ThreadIdsAreStablePerThreadAndDistinct) {
  const DWORD mine = GetCurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(GetCurrentThreadId(), mine);
  DWORD theirs = 0;
  std::thread([&] { theirs = GetCurrentThreadId(); }).join();
  EXPECT_NE(theirs, 0u);
  EXPECT_NE(theirs, mine);
}

// A pool callback that waits in a send must not starve work queued behind it, or a UI thread that
// waits for that work would never wake up.
struct SendingWork {
  HWND target = 0;
  std::atomic<bool> sent{false};
};
void SendFromPool(PTP_CALLBACK_INSTANCE, void* context, PTP_WORK) {
  auto* w = static_cast<SendingWork*>(context);
  SendMessageW(w->target, kMsg, 0, 0);
  w->sent = true;
}
void SetFlag(PTP_CALLBACK_INSTANCE, void* context, PTP_WORK) { *static_cast<std::atomic<bool>*>(context) = true; }

TEST(MessageWindow, APoolThreadWaitingInASendLendsItsSlot) {
  QThreadPool* pool = QThreadPool::globalInstance();
  const int saved = pool->maxThreadCount();
  pool->setMaxThreadCount(1);

  TestWindow window([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  SendingWork sending;
  sending.target = window.hwnd();
  PTP_WORK first = CreateThreadpoolWork(&SendFromPool, &sending, nullptr);
  SubmitThreadpoolWork(first);

  std::atomic<bool> second_ran{false};
  PTP_WORK second = CreateThreadpoolWork(&SetFlag, &second_ran, nullptr);
  SubmitThreadpoolWork(second);
  // Not pumping: the first work stays blocked in its send while the second must still get a thread.
  EXPECT_TRUE(SpinUntil([&] { return second_ran.load(); }));
  EXPECT_FALSE(sending.sent.load());

  EXPECT_TRUE(PumpUntil([&] { return sending.sent.load(); }));
  WaitForThreadpoolWorkCallbacks(first, FALSE);
  WaitForThreadpoolWorkCallbacks(second, FALSE);
  CloseThreadpoolWork(first);
  CloseThreadpoolWork(second);
  pool->setMaxThreadCount(saved);
}

TEST(MessageWindow, ModuleInstanceHandleIsTheLoadAddress) {
  EXPECT_NE(ModuleInstanceHandle(), 0);
  EXPECT_EQ(ModuleInstanceHandle(), ModuleInstanceHandle());
}

}  // namespace
