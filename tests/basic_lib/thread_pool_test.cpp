#include "basic_lib/thread_pool.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Polls without an event loop; false when the condition did not come true in time.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Pins the pool size for one test so that queuing is predictable.
class PoolSize {
 public:
  explicit PoolSize(int threads) : saved_(QThreadPool::globalInstance()->maxThreadCount()) {
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
  }
  ~PoolSize() { QThreadPool::globalInstance()->setMaxThreadCount(saved_); }

 private:
  int saved_;
};

struct Counter {
  std::atomic<int> runs{0};
  std::atomic<bool> saw_callback_thread{false};
  std::atomic<bool> release{true};
};

void CountingCallback(PTP_CALLBACK_INSTANCE, void* context, PTP_WORK) {
  auto* c = static_cast<Counter*>(context);
  c->saw_callback_thread = IsThreadpoolCallbackThread();
  WaitFor([c] { return c->release.load(); });
  ++c->runs;
}

TEST(ThreadPool, EverySubmissionRunsOnceAndWaitCoversThemAll) {
  Counter counter;
  PTP_WORK work = CreateThreadpoolWork(&CountingCallback, &counter, nullptr);
  ASSERT_NE(work, nullptr);
  for (int i = 0; i < 5; ++i) SubmitThreadpoolWork(work);
  WaitForThreadpoolWorkCallbacks(work, FALSE);
  EXPECT_EQ(counter.runs.load(), 5);
  EXPECT_TRUE(counter.saw_callback_thread.load());
  EXPECT_FALSE(IsThreadpoolCallbackThread());

  SubmitThreadpoolWork(work);  // a work object is reusable after a wait
  WaitForThreadpoolWorkCallbacks(work, FALSE);
  EXPECT_EQ(counter.runs.load(), 6);
  CloseThreadpoolWork(work);
}

TEST(ThreadPool, CancelPendingDropsRunsThatHaveNotStarted) {
  PoolSize one(1);
  Counter blocker;
  blocker.release = false;
  PTP_WORK blocking = CreateThreadpoolWork(&CountingCallback, &blocker, nullptr);
  SubmitThreadpoolWork(blocking);

  Counter queued;
  PTP_WORK behind = CreateThreadpoolWork(&CountingCallback, &queued, nullptr);
  for (int i = 0; i < 3; ++i) SubmitThreadpoolWork(behind);
  // The only pool thread is busy, so all three are still queued: the wait drops them and returns.
  WaitForThreadpoolWorkCallbacks(behind, TRUE);

  blocker.release = true;
  WaitForThreadpoolWorkCallbacks(blocking, FALSE);
  EXPECT_EQ(blocker.runs.load(), 1);
  EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
  EXPECT_EQ(queued.runs.load(), 0);
  CloseThreadpoolWork(behind);
  CloseThreadpoolWork(blocking);
}

TEST(ThreadPool, CloseWhileRunningLetsTheCallbackFinish) {
  Counter counter;
  counter.release = false;
  PTP_WORK work = CreateThreadpoolWork(&CountingCallback, &counter, nullptr);
  SubmitThreadpoolWork(work);
  SubmitThreadpoolWork(work);
  CloseThreadpoolWork(work);  // the object lives on until its last run has finished
  counter.release = true;
  EXPECT_TRUE(WaitFor([&] { return counter.runs.load() == 2; }));
  EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
}

TEST(ThreadPool, NullArgumentsAreHarmless) {
  EXPECT_EQ(CreateThreadpoolWork(nullptr, nullptr, nullptr), nullptr);
  SubmitThreadpoolWork(nullptr);
  WaitForThreadpoolWorkCallbacks(nullptr, TRUE);
  CloseThreadpoolWork(nullptr);
}

}  // namespace
