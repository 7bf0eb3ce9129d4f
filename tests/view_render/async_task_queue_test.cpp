#include "view_render/async_task_queue.h"

#include "basic_lib/message_window.h"

#include <QCoreApplication>
#include <QThread>

#include "common/test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms) {
  return test_env::PumpUntil(pred, limit);
}
using test_env::PumpFor;
using test_env::SpinUntil;

// What the tasks did, in order, from whichever thread.
class Journal {
 public:
  void Add(std::string entry) {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Entries() const {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> entries_;
};

// Opened from a helper thread so that the UI thread can block meanwhile.
class Gate {
 public:
  void Open() { open_ = true; }
  bool Wait() const { return SpinUntil([this] { return open_.load(); }); }
  std::thread OpenLater(std::chrono::milliseconds delay) {
    return std::thread([this, delay] {
      std::this_thread::sleep_for(delay);
      Open();
    });
  }

 private:
  std::atomic<bool> open_{false};
};

class RecordingTask : public CAsyncTask {
 public:
  RecordingTask(std::string name, Journal& journal, Gate* gate = nullptr, int* destroyed = nullptr)
      : name_(std::move(name)), journal_(journal), gate_(gate), destroyed_(destroyed) {}
  ~RecordingTask() override {
    if (destroyed_) ++*destroyed_;
  }

  void Run() override {
    started = true;
    run_thread = QThread::currentThread();
    journal_.Add("run " + name_);
    if (gate_) gate_->Wait();
    active_at_end_of_run = IsActive();
    finished = true;
  }
  void OnComplete() override {
    complete_thread = QThread::currentThread();
    journal_.Add("complete " + name_);
    ++completions;
  }

  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> active_at_end_of_run{true};
  QThread* run_thread = nullptr;  // read after the completion, which orders it
  QThread* complete_thread = nullptr;
  int completions = 0;

 private:
  std::string name_;
  Journal& journal_;
  Gate* gate_;
  int* destroyed_;
};

// A queue whose limit the test sets; 0 holds everything pending.
class LimitedQueue : public CAsyncTaskQueue {
 public:
  int GetMaxRunning() const override { return limit; }
  void OnTaskStart(const std::shared_ptr<CAsyncTask>& task) override {
    started_ids.push_back(task->GetID());
    EXPECT_NE(task->GetNotifyWindow(), 0u);
  }
  int limit = 1;
  std::vector<int> started_ids;
};

TEST(AsyncTaskQueue, TasksRunOneAfterAnotherWithEachCompletionOnTheUiThreadFirst) {
  Journal journal;
  CAsyncTaskQueue queue;
  std::vector<std::shared_ptr<RecordingTask>> tasks;
  for (const char* name : {"a", "b", "c"}) {
    tasks.push_back(std::make_shared<RecordingTask>(name, journal));
    queue.AddTask(tasks.back());
  }
  EXPECT_EQ(queue.GetRunningCount(), 1u);
  EXPECT_EQ(queue.GetPendingCount(), 2u);
  ASSERT_TRUE(PumpUntil([&] { return tasks[2]->completions == 1; }));
  EXPECT_EQ(journal.Entries(),
            (std::vector<std::string>{"run a", "complete a", "run b", "complete b", "run c", "complete c"}));
  for (const auto& task : tasks) {
    EXPECT_EQ(task->completions, 1);
    EXPECT_EQ(task->complete_thread, QThread::currentThread());
    EXPECT_NE(task->run_thread, QThread::currentThread());
  }
  EXPECT_EQ(queue.GetRunningCount(), 0u);
  EXPECT_EQ(queue.GetPendingCount(), 0u);
}

TEST(AsyncTaskQueue, AHeldQueueRunsNothingUntilItStartsThenRunsInOrder) {
  Journal journal;
  LimitedQueue queue;
  queue.limit = 0;
  std::vector<std::shared_ptr<RecordingTask>> tasks;
  for (const char* name : {"a", "b", "c"}) {
    tasks.push_back(std::make_shared<RecordingTask>(name, journal));
    queue.AddTask(tasks.back());
  }
  PumpFor(50ms);
  EXPECT_TRUE(journal.Entries().empty());
  EXPECT_EQ(queue.GetPendingCount(), 3u);

  queue.limit = 1;
  queue.Schedule();
  ASSERT_TRUE(PumpUntil([&] { return tasks[2]->completions == 1; }));
  EXPECT_EQ(journal.Entries(),
            (std::vector<std::string>{"run a", "complete a", "run b", "complete b", "run c", "complete c"}));
  EXPECT_EQ(queue.started_ids,
            (std::vector<int>{tasks[0]->GetID(), tasks[1]->GetID(), tasks[2]->GetID()}));
}

TEST(AsyncTaskQueue, AHigherLimitRunsThatManyAtOnce) {
  Journal journal;
  Gate gate;
  LimitedQueue queue;
  queue.limit = 2;
  std::vector<std::shared_ptr<RecordingTask>> tasks;
  for (const char* name : {"a", "b", "c"}) {
    tasks.push_back(std::make_shared<RecordingTask>(name, journal, &gate));
    queue.AddTask(tasks.back());
  }
  EXPECT_EQ(queue.GetRunningCount(), 2u);
  EXPECT_EQ(queue.GetPendingCount(), 1u);
  EXPECT_TRUE(SpinUntil([&] { return tasks[0]->started && tasks[1]->started; }));
  gate.Open();
  EXPECT_TRUE(PumpUntil([&] { return tasks[2]->completions == 1; }));
}

// The worker's completion either is already waiting when WaitAll starts, or arrives while WaitAll blocks
// the UI thread; neither may dead-lock, and OnComplete runs once, later, from the message loop.
TEST(AsyncTaskQueue, WaitAllReturnsAfterRunAndCompletesLater) {
  for (const bool finished_before_wait : {true, false}) {
    SCOPED_TRACE(finished_before_wait ? "sender already waiting" : "run ends during the wait");
    Journal journal;
    Gate gate;
    CAsyncTaskQueue queue;
    auto task = std::make_shared<RecordingTask>("long", journal, &gate);
    queue.AddTask(task);
    const HWND before = queue.m_hwnd;
    ASSERT_TRUE(SpinUntil([&] { return task->started.load(); }));
    std::thread opener;
    if (finished_before_wait) {
      gate.Open();
      ASSERT_TRUE(SpinUntil([&] { return task->finished.load(); }));
      std::this_thread::sleep_for(20ms);  // let its completion send be on its way
    } else {
      opener = gate.OpenLater(100ms);
    }

    queue.WaitAll();
    if (opener.joinable()) opener.join();
    EXPECT_TRUE(task->finished.load());
    EXPECT_EQ(task->completions, 0);
    EXPECT_EQ(queue.GetRunningCount(), 1u);
    EXPECT_EQ(IsWindow(before), FALSE);
    EXPECT_EQ(IsWindow(queue.m_hwnd), TRUE);

    EXPECT_TRUE(PumpUntil([&] { return task->completions == 1; }));
    PumpFor(30ms);
    EXPECT_EQ(task->completions, 1);
    EXPECT_EQ(queue.GetRunningCount(), 0u);
  }
}

TEST(AsyncTaskQueue, WaitAllWithNothingRunningKeepsTheWindow) {
  CAsyncTaskQueue queue;
  const HWND before = queue.m_hwnd;
  queue.WaitAll();
  EXPECT_EQ(queue.m_hwnd, before);
  EXPECT_EQ(IsWindow(before), TRUE);
}

TEST(AsyncTaskQueue, DestroyingTheQueueWaitsForRunAndDropsItsCompletion) {
  Journal journal;
  Gate gate;
  int destroyed = 0;
  auto queue = std::make_unique<CAsyncTaskQueue>();
  auto* task = new RecordingTask("long", journal, &gate, &destroyed);
  queue->AddTask(task);
  queue->AddTask(new RecordingTask("pending", journal, nullptr, &destroyed));
  ASSERT_TRUE(SpinUntil([&] { return task->started.load(); }));
  std::thread opener = gate.OpenLater(100ms);
  queue.reset();
  opener.join();
  EXPECT_EQ(destroyed, 2);  // both released by the queue; the long one only after its Run ended
  PumpFor(50ms);
  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"run long"}));
}

TEST(AsyncTaskQueue, CancelAllDropsPendingTasksAndCancelsTheRunningOne) {
  Journal journal;
  Gate gate;
  int destroyed = 0;
  CAsyncTaskQueue queue;
  auto running = std::make_shared<RecordingTask>("running", journal, &gate);
  queue.AddTask(running);
  queue.AddTask(new RecordingTask("p1", journal, nullptr, &destroyed));
  queue.AddTask(new RecordingTask("p2", journal, nullptr, &destroyed));
  ASSERT_TRUE(SpinUntil([&] { return running->started.load(); }));

  queue.CancelAll();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(queue.GetPendingCount(), 0u);
  EXPECT_FALSE(running->IsActive());

  gate.Open();
  ASSERT_TRUE(PumpUntil([&] { return running->completions == 1; }));
  EXPECT_FALSE(running->active_at_end_of_run.load());
  PumpFor(30ms);
  EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"run running", "complete running"}));
}

TEST(AsyncTaskQueue, CancelRunningLeavesPendingTasksAlone) {
  Journal journal;
  Gate gate;
  CAsyncTaskQueue queue;
  auto first = std::make_shared<RecordingTask>("first", journal, &gate);
  auto second = std::make_shared<RecordingTask>("second", journal);
  queue.AddTask(first);
  queue.AddTask(second);
  queue.CancelRunning();
  EXPECT_FALSE(first->IsActive());
  EXPECT_TRUE(second->IsActive());
  gate.Open();
  EXPECT_TRUE(PumpUntil([&] { return second->completions == 1; }));
}

TEST(AsyncTaskQueue, ACompletionForAnUnknownIdIsIgnored) {
  Journal journal;
  LimitedQueue queue;
  queue.limit = 0;
  auto task = std::make_shared<RecordingTask>("held", journal);
  queue.AddTask(task);
  queue.limit = 1;
  // The stray completion still schedules, which starts the held task.
  PostMessageW(queue.m_hwnd, WM_ASYNC_TASK_DONE, 0x7FFFFFFF, static_cast<LPARAM>(GetCurrentThreadId()));
  EXPECT_TRUE(PumpUntil([&] { return task->completions == 1; }));
}

// Sends a message to target through the queue while it is still running.
class SendingTask : public CAsyncTask {
 public:
  explicit SendingTask(HWND target) : target_(target) {}
  void Run() override {
    SendOnQueueThread(target_, WM_APP + 7, 5, 6);
    handled_before_send_returned = handled.load();
  }
  HWND target_;
  std::atomic<bool> handled{false};
  bool handled_before_send_returned = false;
};

TEST(AsyncTaskQueue, AsyncSendDeliversOnTheUiThreadWhileTheTaskWaits) {
  QThread* handled_on = nullptr;
  std::shared_ptr<SendingTask> task;
  HWND target = CreateMessageWindow(QStringLiteral("test_target"), QString(),
                                    [&](UINT message, WPARAM w, LPARAM l) -> LRESULT {
                                      EXPECT_EQ(message, WM_APP + 7);
                                      EXPECT_EQ(w, 5u);
                                      EXPECT_EQ(l, 6);
                                      handled_on = QThread::currentThread();
                                      task->handled = true;
                                      return 1;
                                    });
  task = std::make_shared<SendingTask>(target);
  CAsyncTaskQueue queue;
  queue.AddTask(task);
  EXPECT_TRUE(PumpUntil([&] { return queue.GetRunningCount() == 0; }));
  EXPECT_TRUE(task->handled_before_send_returned);
  EXPECT_EQ(handled_on, QThread::currentThread());

  // Run directly, without a queue: no window, so the request fails at once and nothing is delivered.
  SendingTask direct(target);
  direct.Run();
  EXPECT_EQ(direct.GetNotifyWindow(), 0u);
  EXPECT_FALSE(direct.handled_before_send_returned);
  EXPECT_FALSE(direct.handled.load());
  DestroyWindow(target);
}

TEST(AsyncTask, IdsCountUpFromConstructionAndCancelOnlyClearsTheFlag) {
  Journal journal;
  RecordingTask first("a", journal);
  RecordingTask second("b", journal);
  EXPECT_GE(first.GetID(), 1);
  EXPECT_EQ(second.GetID(), first.GetID() + 1);
  EXPECT_TRUE(first.IsActive());
  first.Cancel();
  EXPECT_FALSE(first.IsActive());
  EXPECT_TRUE(second.IsActive());
  EXPECT_TRUE(journal.Entries().empty());
}

class EchoWindow : public FCMessageWindow {
 public:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    return message == WM_APP + 1 ? LRESULT(wparam + 1) : FCMessageWindow::WindowProc(message, wparam, lparam);
  }
};

TEST(FCMessageWindow, NamedWindowsAreFoundAndGoAwayWithTheirObject) {
  const QString class_name = FCMessageWindow::ClassName();
  EXPECT_TRUE(class_name.startsWith(QStringLiteral("vizevov_msgwnd_")));
  bool ok = false;
  class_name.mid(15).toLongLong(&ok);
  EXPECT_TRUE(ok) << class_name.toStdString();

  HWND hwnd = 0;
  {
    EchoWindow window;
    EXPECT_EQ(window.m_hwnd, 0u);
    ASSERT_TRUE(window.Create(QStringLiteral("43AF68E358C97DCF97C45EA164F")));
    hwnd = window.m_hwnd;
    EXPECT_EQ(FindMessageWindow(class_name, QStringLiteral("43AF68E358C97DCF97C45EA164F")), hwnd);
    EXPECT_EQ(SendMessageW(hwnd, WM_APP + 1, 41, 0), 42);
    EXPECT_EQ(SendMessageW(hwnd, WM_APP + 2, 41, 0), 0);

    ASSERT_TRUE(window.Create());  // a new window replaces the old one
    EXPECT_EQ(IsWindow(hwnd), FALSE);
    EXPECT_NE(window.m_hwnd, hwnd);
    EXPECT_EQ(FindMessageWindow(class_name, QStringLiteral("43AF68E358C97DCF97C45EA164F")), 0u);
    hwnd = window.m_hwnd;
    PostMessageW(hwnd, WM_APP + 1, 0, 0);  // must not reach the destroyed object
  }
  EXPECT_EQ(IsWindow(hwnd), FALSE);
  PumpFor(20ms);
}

}  // namespace
