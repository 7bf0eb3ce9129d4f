#pragma once
// Hidden message-only windows: a handle, a handler and an owner thread, with the Win32 messaging calls
// the viewer relies on (send, post, reply, timers).
//
// Threading contract:
// - A window belongs to the thread that created it, which must run a Qt event loop. Its handler only
//   ever runs on that thread: posts, cross-thread sends and timers arrive through that loop.
// - SendMessageW from the owner thread calls the handler directly. From any other thread it blocks until
//   the handler returns, until the handler calls ReplyMessage, or until the window is destroyed; in the
//   last case (and for a window that no longer exists) it returns 0 at once, also for senders that were
//   already waiting. This is what lets the owner destroy a window and then wait for a worker safely.
// - A thread that sends must not itself own a window the receiver is sending to at the same time
//   (sends are not serviced while a sender waits). Sends go from worker threads to the UI thread.
// - DestroyWindow, SetWindowHandler, SetTimer and KillTimer work only on the owner thread. PostMessageW,
//   IsWindow and FindMessageWindow work from any thread.
// - Handles come from one process-wide counter and are never reused, so a stale handle can never reach
//   a newer window. 0 is "no window".
// - Messages posted to a window that is then destroyed are dropped.
#include "basic_lib/win_types.h"

#include <QString>

#include <functional>

using UINT_PTR = std::uintptr_t;
using TIMERPROC = void (*)(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

// The window procedure; an empty handler means DefWindowProcW.
using WindowHandler = std::function<LRESULT(UINT message, WPARAM wparam, LPARAM lparam)>;

// Creates a message-only window owned by the calling thread. Returns 0 without a QCoreApplication.
HWND CreateMessageWindow(const QString& class_name, const QString& window_name, WindowHandler handler);

// Replaces the handler (the stand-in for the object pointer kept in the window's user data).
// Owner thread only; false for a dead window or another thread.
bool SetWindowHandler(HWND hwnd, WindowHandler handler);

// Owner thread only. Pending posts and timers die with the window; waiting senders get 0.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// FALSE when the window does not exist.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Inside the handling of a message sent from another thread: releases the sender with result, which
// then no longer waits for the handler to return. FALSE (and no effect) otherwise.
BOOL ReplyMessage(LRESULT result);
// Message-only windows answer nothing by default.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// The first live window of this process with that class and name; a null QString matches any.
// (Windows of other processes are found through local IPC.)
HWND FindMessageWindow(const QString& class_name, const QString& window_name);

// With a window: (re)arms timer id of that window, returning id; each period delivers WM_TIMER with
// wParam = id to the handler, or calls proc when one is given. Without a window (hwnd 0): a thread timer
// of the calling thread that calls proc; the returned id is new unless id names a live thread timer of
// this thread, which is re-armed. Periods below 10 ms are raised to 10 ms, as Windows does.
// Returns 0 on failure. Owner thread only.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// The kernel id of the calling thread, never 0.
DWORD GetCurrentThreadId();

// The load address of the module holding this code (the stand-in for the module instance handle that
// names window classes).
std::int64_t ModuleInstanceHandle();
