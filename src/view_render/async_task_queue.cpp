#include "view_render/async_task_queue.h"

#include <algorithm>
#include <vector>

CAsyncTaskQueue::CAsyncTaskQueue() { Create(); }

CAsyncTaskQueue::~CAsyncTaskQueue() {
  WaitAll();
  // The completions WaitAll posted die with the window.
  DestroyMessageWindow();
  m_running.clear();
  m_pending.clear();
}

void CAsyncTaskQueue::AddTask(CAsyncTask* task) {
  // If the shared state cannot be allocated, shared_ptr deletes the task itself and the error goes on.
  AddTask(std::shared_ptr<CAsyncTask>(task));
}

void CAsyncTaskQueue::AddTask(std::shared_ptr<CAsyncTask> task) {
  if (!task) return;
  m_pending.push_back(std::move(task));
  Schedule();
}

void CAsyncTaskQueue::Schedule() {
  const size_t max_running = static_cast<size_t>(std::max(GetMaxRunning(), 0));
  if (m_running.size() >= max_running) return;
  while (!m_pending.empty()) {
    std::shared_ptr<CAsyncTask> task = m_pending.front();
    task->m_notify_wnd = m_hwnd;
    OnTaskStart(task);
    m_pending.pop_front();
    m_running[task->GetID()] = task;

    // The work keeps its own reference, so the task outlives its Run whatever the queue does meanwhile.
    auto* context = new std::shared_ptr<CAsyncTask>(task);
    task->m_work = CreateThreadpoolWork(&CAsyncTaskQueue::WorkCallback, context, nullptr);
    SubmitThreadpoolWork(task->m_work);
    if (m_running.size() >= max_running) break;
  }
}

void CAsyncTaskQueue::WorkCallback(PTP_CALLBACK_INSTANCE, void* context, PTP_WORK) {
  auto* holder = static_cast<std::shared_ptr<CAsyncTask>*>(context);
  CAsyncTask& task = **holder;
  task.Run();
  // Blocks until the queue's thread replies; returns at once when the window is gone.
  SendMessageW(task.m_notify_wnd, WM_ASYNC_TASK_DONE, static_cast<WPARAM>(task.GetID()),
               static_cast<LPARAM>(GetCurrentThreadId()));
  delete holder;
}

LRESULT CAsyncTaskQueue::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ASYNC_SEND: {
      const auto* record = reinterpret_cast<const AsyncSendRecord*>(wparam);
      if (record) SendMessageW(record->target, record->message, record->wparam, record->lparam);
      return 0;
    }
    case WM_ASYNC_TASK_DONE:
      OnTaskDone(static_cast<int>(wparam), static_cast<DWORD>(lparam));
      return 0;
    default:
      return FCMessageWindow::WindowProc(message, wparam, lparam);
  }
}

void CAsyncTaskQueue::OnTaskDone(int id, DWORD sender_thread) {
  // A worker is waiting in its send: let it go before OnComplete, which may take a while.
  if (sender_thread != GetCurrentThreadId()) ReplyMessage(0);
  auto it = m_running.find(id);
  if (it != m_running.end()) {
    std::shared_ptr<CAsyncTask> task = it->second;
    task->OnComplete();
    CloseWork(*task);
    // OnComplete may have changed the map (a nested WaitAll or CancelAll); look again.
    m_running.erase(id);
  }
  Schedule();
}

void CAsyncTaskQueue::CloseWork(CAsyncTask& task) {
  if (!task.m_work) return;
  WaitForThreadpoolWorkCallbacks(task.m_work, FALSE);
  CloseThreadpoolWork(task.m_work);
  task.m_work = nullptr;
}

void CAsyncTaskQueue::WaitAll() {
  if (m_running.empty()) return;
  // Without a window, a worker's completion send fails at once instead of waiting for us: no dead-lock.
  DestroyMessageWindow();
  std::vector<int> ids;
  ids.reserve(m_running.size());
  for (const auto& [id, task] : m_running) {
    ids.push_back(id);
    CloseWork(*task);
  }
  Create();
  for (int id : ids)
    PostMessageW(m_hwnd, WM_ASYNC_TASK_DONE, static_cast<WPARAM>(id), static_cast<LPARAM>(GetCurrentThreadId()));
}

void CAsyncTaskQueue::CancelRunning() {
  for (const auto& [id, task] : m_running) task->Cancel();
}

void CAsyncTaskQueue::CancelAll() {
  m_pending.clear();
  CancelRunning();
}
