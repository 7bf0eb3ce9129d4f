/*
 * Runs resize-and-save jobs queued by Start on a background thread. The queue, the running flag
 * and the stop flag share one mutex, and Run waits on the condition variable until a job or a stop
 * arrives.
 */
#include "main_window/resize_worker.h"

#include "image/current_image.h"

#include <QCoreApplication>

#include <chrono>

CResizeWorker::CResizeWorker(HWND notify_window) : notify_window_(notify_window), thread_([this] { Run(); }) {}

CResizeWorker::~CResizeWorker() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  while (IsBusy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  thread_.join();
}

void CResizeWorker::Start(const QString& target, UINT width, UINT height) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    jobs_.push_back(Job{target, width, height});
  }
  wake_.notify_all();
}

bool CResizeWorker::IsBusy() const {
  std::lock_guard<std::mutex> guard(lock_);
  return running_ || !jobs_.empty();
}

void CResizeWorker::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return stop_ || !jobs_.empty(); });
    // The queue is only empty here when stopping; with stop set and jobs left, the loop keeps
    // saving them first.
    if (jobs_.empty()) return;
    const Job job = jobs_.front();
    jobs_.pop_front();
    running_ = true;
    // Unlocked during the save so Start and IsBusy don't block on it.
    guard.unlock();
    bool was_current = false;
    // Posts WM_RESIZE_SAVE_DONE itself.
    CCurrentImage::Instance().SaveResized(job.target, job.width, job.height, &was_current, notify_window_);
    guard.lock();
    running_ = false;
  }
}
