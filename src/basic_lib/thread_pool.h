#pragma once
// The process's default thread pool, as work objects: one callback and context per object, submitted
// any number of times, waited for and closed by the creator.
//
// Threading contract:
// - Callbacks run on threads of QThreadPool::globalInstance().
// - Create, submit, wait and close may be called from any thread, but never wait for a work object from
//   inside one of its own callbacks (it would wait for itself).
// - Close may be called while callbacks are still running: they finish and then the object goes away.
//   The object must not be used after Close.
#include "basic_lib/win_types.h"

struct TP_WORK;
using PTP_WORK = TP_WORK*;
struct TP_CALLBACK_INSTANCE;
using PTP_CALLBACK_INSTANCE = TP_CALLBACK_INSTANCE*;
struct TP_CALLBACK_ENVIRON;
using PTP_CALLBACK_ENVIRON = TP_CALLBACK_ENVIRON*;
using PTP_WORK_CALLBACK = void (*)(PTP_CALLBACK_INSTANCE instance, void* context, PTP_WORK work);

// Returns null for a null callback. The environment is accepted for the familiar signature; the default
// pool is always used. The instance handed to the callback is always null.
PTP_WORK CreateThreadpoolWork(PTP_WORK_CALLBACK callback, void* context, PTP_CALLBACK_ENVIRON environment);

// Queues one run of the callback.
void SubmitThreadpoolWork(PTP_WORK work);

// Blocks until no callback of the work object is queued or running. With cancel_pending, runs that have
// not started yet are dropped (their callback never runs) and only started ones are waited for.
void WaitForThreadpoolWorkCallbacks(PTP_WORK work, BOOL cancel_pending);

// Releases the caller's reference; runs already queued still happen.
void CloseThreadpoolWork(PTP_WORK work);

// true while the calling thread is inside a work callback. Blocking calls use it to lend the pool
// another thread, so that queued work cannot starve behind callbacks that wait for the UI thread.
bool IsThreadpoolCallbackThread();
