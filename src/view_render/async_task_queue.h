#pragma once
// Runs tasks on the default thread pool and delivers their completions, in the order the pool finishes
// them, on the thread that created the queue (through the queue's hidden window).
//
// Everything here is for the creating thread only, which must run a Qt event loop.
#include "view_render/async_task.h"
#include "view_render/fc_message_window.h"

#include <deque>
#include <map>
#include <memory>

class CAsyncTaskQueue : public FCMessageWindow {
 public:
  CAsyncTaskQueue();
  // Waits for the running tasks' Run; their OnComplete never runs. Then releases every task.
  ~CAsyncTaskQueue() override;

  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  // How many tasks may run at once; 0 holds every task pending.
  virtual int GetMaxRunning() const { return 1; }
  // Just before a task is submitted to the pool.
  virtual void OnTaskStart(const std::shared_ptr<CAsyncTask>& /*task*/) {}

  // Takes ownership of a newly allocated task and schedules it.
  void AddTask(CAsyncTask* task);
  void AddTask(std::shared_ptr<CAsyncTask> task);
  // Submits pending tasks while fewer than GetMaxRunning() run.
  void Schedule();
  // Blocks until every running task's Run has returned. Their OnComplete calls come later through the
  // message loop. The window is replaced first, so workers that report meanwhile are not waited for.
  void WaitAll();
  // Clears the active flag of every running task.
  void CancelRunning();
  // Releases the pending tasks without running them, then cancels the running ones.
  void CancelAll();

  size_t GetRunningCount() const { return m_running.size(); }
  size_t GetPendingCount() const { return m_pending.size(); }

 private:
  void OnTaskDone(int id, DWORD sender_thread);
  static void CloseWork(CAsyncTask& task);
  static void WorkCallback(PTP_CALLBACK_INSTANCE instance, void* context, PTP_WORK work);

  std::map<int, std::shared_ptr<CAsyncTask>> m_running;
  std::deque<std::shared_ptr<CAsyncTask>> m_pending;
};
