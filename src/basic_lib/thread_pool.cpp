#include "basic_lib/thread_pool.h"

#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

struct TP_WORK {
  PTP_WORK_CALLBACK callback = nullptr;
  void* context = nullptr;

  std::mutex lock;
  std::condition_variable idle;
  int outstanding = 0;               // submitted runs not yet finished (or dropped)
  std::vector<QRunnable*> queued;    // submitted runs not yet started; guarded by lock
  std::shared_ptr<TP_WORK> self;     // the creator's reference, dropped by Close
};

namespace {

thread_local int t_callback_depth = 0;

class WorkRunnable final : public QRunnable {
 public:
  explicit WorkRunnable(std::shared_ptr<TP_WORK> work) : work_(std::move(work)) {
    setAutoDelete(true);
    published_.store(true, std::memory_order_release);
  }

  void run() override {
    // Orders our construction before this run by our own means: the pool's locks are not visible to
    // every race checker.
    (void)published_.load(std::memory_order_acquire);
    {
      // A cancel holds this lock while it takes queued runs back, so we are either taken (and never
      // get here) or started and still listed; in the latter case we unlist ourselves.
      std::lock_guard<std::mutex> guard(work_->lock);
      auto& q = work_->queued;
      q.erase(std::remove(q.begin(), q.end(), this), q.end());
    }
    ++t_callback_depth;
    work_->callback(nullptr, work_->context, work_.get());
    --t_callback_depth;
    std::lock_guard<std::mutex> guard(work_->lock);
    if (--work_->outstanding == 0) work_->idle.notify_all();
  }

 private:
  std::shared_ptr<TP_WORK> work_;
  std::atomic<bool> published_{false};
};

}  // namespace

PTP_WORK CreateThreadpoolWork(PTP_WORK_CALLBACK callback, void* context, PTP_CALLBACK_ENVIRON) {
  if (!callback) return nullptr;
  auto work = std::make_shared<TP_WORK>();
  work->callback = callback;
  work->context = context;
  work->self = work;
  return work.get();
}

void SubmitThreadpoolWork(PTP_WORK work) {
  if (!work) return;
  auto* runnable = new WorkRunnable(work->self);
  {
    std::lock_guard<std::mutex> guard(work->lock);
    ++work->outstanding;
    work->queued.push_back(runnable);
  }
  QThreadPool::globalInstance()->start(runnable);
}

void WaitForThreadpoolWorkCallbacks(PTP_WORK work, BOOL cancel_pending) {
  if (!work) return;
  std::unique_lock<std::mutex> guard(work->lock);
  if (cancel_pending) {
    QThreadPool* pool = QThreadPool::globalInstance();
    std::vector<QRunnable*> still_starting;
    for (QRunnable* runnable : work->queued) {
      if (pool->tryTake(runnable)) {
        delete runnable;  // ownership came back with tryTake
        --work->outstanding;
      } else {
        still_starting.push_back(runnable);
      }
    }
    work->queued = std::move(still_starting);
  }
  work->idle.wait(guard, [work] { return work->outstanding == 0; });
}

void CloseThreadpoolWork(PTP_WORK work) {
  if (!work) return;
  // Queued runnables hold their own references; the object dies with the last of them.
  std::shared_ptr<TP_WORK> release;
  {
    std::lock_guard<std::mutex> guard(work->lock);
    release = std::move(work->self);
  }
}

bool IsThreadpoolCallbackThread() { return t_callback_depth > 0; }
