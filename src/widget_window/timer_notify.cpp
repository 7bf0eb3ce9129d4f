#include "widget_window/timer_notify.h"

#include <map>
#include <mutex>

namespace {

// Timers are made and fired on the UI thread; the lock only guards the map's creation and removal
// against an object built on another thread.
std::mutex g_lock;
std::map<UINT_PTR, FCTimerNotify*>* g_timers = nullptr;
std::size_t g_live = 0;

}  // namespace

FCTimerNotify::FCTimerNotify() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_live++ == 0) g_timers = new std::map<UINT_PTR, FCTimerNotify*>();
}

FCTimerNotify::~FCTimerNotify() {
  StopTimer();
  std::lock_guard<std::mutex> guard(g_lock);
  if (--g_live == 0) {
    delete g_timers;
    g_timers = nullptr;
  }
}

void FCTimerNotify::StartTimer(unsigned elapse_ms) {
  StopTimer();
  const UINT_PTR id = ::SetTimer(0, 0, elapse_ms, &FCTimerNotify::TimerProc);
  if (!id) return;
  timer_id_ = id;
  std::lock_guard<std::mutex> guard(g_lock);
  (*g_timers)[id] = this;
}

void FCTimerNotify::StopTimer() {
  if (!timer_id_) return;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_timers->erase(timer_id_);
  }
  ::KillTimer(0, timer_id_);
  timer_id_ = 0;
}

void FCTimerNotify::Dispatch(UINT_PTR id) {
  FCTimerNotify* target = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_timers) return;
    const auto it = g_timers->find(id);
    if (it == g_timers->end()) return;
    target = it->second;
  }
  // Unlocked: the callback may start, stop or destroy timers, its own included.
  target->OnTimer();
}

void FCTimerNotify::TimerProc(HWND, UINT, UINT_PTR id, DWORD) { Dispatch(id); }

bool FCTimerNotify::MapExists() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_timers != nullptr;
}

std::size_t FCTimerNotify::MapSize() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_timers ? g_timers->size() : 0;
}
