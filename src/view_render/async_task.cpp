#include "view_render/async_task.h"

#include "basic_lib/message_window.h"

namespace {
// Ids start at 1. Atomic, although tasks are made on the UI thread, so a stray worker-made task cannot
// collide with another.
std::atomic<int> g_next_task_id{1};
}  // namespace

CAsyncTask::CAsyncTask() : m_id(g_next_task_id.fetch_add(1, std::memory_order_relaxed)) {}

CAsyncTask::~CAsyncTask() = default;

void CAsyncTask::SendOnQueueThread(HWND target, UINT message, WPARAM wparam, LPARAM lparam) const {
  AsyncSendRecord record{target, message, wparam, lparam};
  SendMessageW(m_notify_wnd, WM_ASYNC_SEND, reinterpret_cast<WPARAM>(&record), 0);
}
