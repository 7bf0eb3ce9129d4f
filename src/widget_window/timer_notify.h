#pragma once
// Periodic callbacks for items that animate (fades, loading strips). Timers are thread timers of the
// UI thread; one process-wide map from timer id to object routes each tick, and exists only while
// at least one FCTimerNotify does.
#include "basic_lib/message_window.h"

#include <cstddef>

class FCTimerNotify {
 public:
  FCTimerNotify();
  // Stops the timer, so a tick can never reach a destroyed object.
  virtual ~FCTimerNotify();
  // A copy would share the timer id and stop the original's timer when it dies.
  FCTimerNotify(const FCTimerNotify&) = delete;
  FCTimerNotify& operator=(const FCTimerNotify&) = delete;

  virtual void OnTimer() = 0;

  // Replaces any running timer of this object. A failed start leaves no timer.
  void StartTimer(unsigned elapse_ms);
  void StopTimer();
  UINT_PTR TimerId() const { return timer_id_; }

  // The shared tick: calls OnTimer of the object that owns id; an unknown id is ignored.
  static void Dispatch(UINT_PTR id);
  // The map's state, for checks.
  static bool MapExists();
  static std::size_t MapSize();

 private:
  static void TimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

  UINT_PTR timer_id_ = 0;
};
