#pragma once
// One piece of slow work: Run on a pool thread, then OnComplete on the thread that owns its queue.
#include "basic_lib/thread_pool.h"
#include "basic_lib/win_types.h"

#include <atomic>

// Private messages of the task queue's hidden window.
constexpr UINT WM_ASYNC_TASK_DONE = WM_APP + 0x81;  // wParam: task id, lParam: id of the sending thread
constexpr UINT WM_ASYNC_SEND = WM_APP + 0x82;       // wParam: AsyncSendRecord*, lParam: 0

// What a running task asks its queue to send, synchronously, on the queue's thread.
struct AsyncSendRecord {
  HWND target = 0;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
};

class CAsyncTask {
 public:
  CAsyncTask();
  virtual ~CAsyncTask();

  CAsyncTask(const CAsyncTask&) = delete;
  CAsyncTask& operator=(const CAsyncTask&) = delete;

  // The work, on a pool thread. Must not throw.
  virtual void Run() = 0;
  // On the queue's thread after Run returned; also for a cancelled task.
  virtual void OnComplete() {}
  // Only clears the active flag; Run and OnComplete decide what that means.
  virtual void Cancel() { m_active.store(0, std::memory_order_relaxed); }

  int GetID() const { return m_id; }
  bool IsActive() const { return m_active.load(std::memory_order_relaxed) != 0; }
  // The queue's hidden window once the task is dispatched; 0 for a task run without a queue.
  HWND GetNotifyWindow() const { return m_notify_wnd; }

 protected:
  // From Run: has the queue's thread send message to target, and waits until it has. Returns at once
  // when the task has no queue window or that window is gone (the queue is waiting or being destroyed).
  void SendOnQueueThread(HWND target, UINT message, WPARAM wparam, LPARAM lparam) const;

 private:
  friend class CAsyncTaskQueue;

  HWND m_notify_wnd = 0;
  PTP_WORK m_work = nullptr;
  const int m_id;
  // Written on the UI thread, polled by Run: atomic so the poll is well defined.
  std::atomic<int> m_active{1};
};
