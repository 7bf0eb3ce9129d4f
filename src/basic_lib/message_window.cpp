#include "basic_lib/message_window.h"

#include "basic_lib/thread_pool.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// One waiting cross-thread send. Its own lock, so that it can be released from anywhere (even from an
// event destructor that Qt runs while we hold the table lock).
struct SendState {
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  LRESULT result = 0;

  bool Complete(LRESULT value) {
    std::lock_guard<std::mutex> guard(lock);
    if (done) return false;
    done = true;
    result = value;
    cv.notify_all();
    return true;
  }
};

class WindowObject;

struct TimerEntry {
  int qt_id = 0;
  TIMERPROC proc = nullptr;
};

struct WindowRecord {
  HWND hwnd = 0;
  QString class_name;
  QString window_name;
  QThread* owner = nullptr;
  bool thread_timers = false;  // the hidden carrier of a thread's window-less timers

  // Guarded by g_lock.
  bool alive = false;
  WindowObject* object = nullptr;
  std::vector<std::shared_ptr<SendState>> waiting;

  // Owner thread only.
  WindowHandler handler;
  int dispatch_depth = 0;
  std::map<UINT_PTR, TimerEntry> timers;
};

std::mutex g_lock;
HWND g_next_handle = 0x10000;  // guarded by g_lock; never reused
// Guarded by g_lock. Once the application object is being destroyed its thread never runs another
// event: a worker that sent to one of its windows would wait for ever, and the application's own
// wait for the thread pool with it.
bool g_application_ending = false;
bool g_end_routine_added = false;
QThread* g_application_thread = nullptr;

// Never destroyed: worker threads may still ask about windows while the process exits.
std::map<HWND, std::shared_ptr<WindowRecord>>& Table() {
  static auto* table = new std::map<HWND, std::shared_ptr<WindowRecord>>();
  return *table;
}

std::shared_ptr<WindowRecord> FindLocked(HWND hwnd) {
  auto it = Table().find(hwnd);
  return it == Table().end() ? nullptr : it->second;
}

std::shared_ptr<WindowRecord> FindOwned(HWND hwnd) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto rec = FindLocked(hwnd);
  if (!rec || rec->owner != QThread::currentThread()) return nullptr;
  return rec;
}

// The send being handled on this thread, innermost last; a null state marks a same-thread send.
struct ReplyContext {
  std::shared_ptr<SendState> state;
};
thread_local std::vector<ReplyContext*> t_replies;

class ReplyScope {
 public:
  explicit ReplyScope(std::shared_ptr<SendState> state) : context_{std::move(state)} {
    t_replies.push_back(&context_);
  }
  ~ReplyScope() { t_replies.pop_back(); }
  ReplyScope(const ReplyScope&) = delete;
  ReplyScope& operator=(const ReplyScope&) = delete;

 private:
  ReplyContext context_;
};

LRESULT CallHandler(WindowRecord& rec, UINT message, WPARAM wparam, LPARAM lparam) {
  // A copy: the handler may replace itself or destroy its window while it runs.
  WindowHandler handler = rec.handler;
  ++rec.dispatch_depth;
  const LRESULT result = handler ? handler(message, wparam, lparam) : 0;
  --rec.dispatch_depth;
  return result;
}

const QEvent::Type kMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent final : public QEvent {
 public:
  MessageEvent(UINT message, WPARAM wparam, LPARAM lparam, std::shared_ptr<SendState> send)
      : QEvent(kMessageEventType), message_(message), wparam_(wparam), lparam_(lparam), send_(std::move(send)) {}
  // A send that is dropped undelivered (its window or thread went away) must not leave its sender waiting.
  ~MessageEvent() override {
    if (send_) send_->Complete(0);
  }

  UINT message_;
  WPARAM wparam_;
  LPARAM lparam_;
  std::shared_ptr<SendState> send_;
};

DWORD TickCount() {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

class WindowObject final : public QObject {
 public:
  explicit WindowObject(std::shared_ptr<WindowRecord> rec) : rec_(std::move(rec)) {}

  bool event(QEvent* e) override {
    bool alive = false;
    {
      // Posters build the event under this lock, so taking it first also orders their writes before
      // our reads.
      std::lock_guard<std::mutex> guard(g_lock);
      alive = rec_->alive;
    }
    if (e->type() != kMessageEventType) return QObject::event(e);
    auto* me = static_cast<MessageEvent*>(e);
    if (!alive) return true;  // destroyed after the post; its senders were released then
    if (!me->send_) {
      CallHandler(*rec_, me->message_, me->wparam_, me->lparam_);
      return true;
    }
    LRESULT result = 0;
    {
      ReplyScope scope(me->send_);
      result = CallHandler(*rec_, me->message_, me->wparam_, me->lparam_);
    }
    me->send_->Complete(result);
    std::lock_guard<std::mutex> guard(g_lock);
    auto& w = rec_->waiting;
    w.erase(std::remove(w.begin(), w.end(), me->send_), w.end());
    return true;
  }

 protected:
  void timerEvent(QTimerEvent* e) override {
    for (const auto& [id, entry] : rec_->timers) {
      if (entry.qt_id != e->timerId()) continue;
      const UINT_PTR timer_id = id;
      if (entry.proc) {
        const TIMERPROC proc = entry.proc;
        ++rec_->dispatch_depth;
        proc(rec_->thread_timers ? 0 : rec_->hwnd, WM_TIMER, timer_id, TickCount());
        --rec_->dispatch_depth;
      } else {
        CallHandler(*rec_, WM_TIMER, timer_id, 0);
      }
      return;  // the map may have changed under the callback
    }
  }

 private:
  std::shared_ptr<WindowRecord> rec_;
};

void OnApplicationEnd();

HWND CreateWindowRecord(const QString& class_name, const QString& window_name, WindowHandler handler,
                        bool thread_timers) {
  if (!QCoreApplication::instance()) return 0;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_end_routine_added) {
      g_end_routine_added = true;
      g_application_ending = false;
      g_application_thread = QCoreApplication::instance()->thread();
      qAddPostRoutine(OnApplicationEnd);
    }
  }
  auto rec = std::make_shared<WindowRecord>();
  rec->class_name = class_name;
  rec->window_name = window_name;
  rec->owner = QThread::currentThread();
  rec->thread_timers = thread_timers;
  rec->handler = std::move(handler);
  auto* object = new WindowObject(rec);
  std::lock_guard<std::mutex> guard(g_lock);
  rec->hwnd = g_next_handle++;
  rec->alive = true;
  rec->object = object;
  Table().emplace(rec->hwnd, rec);
  return rec->hwnd;
}

// Window-less timers of a thread ride on a hidden window of that thread.
thread_local HWND t_thread_timer_window = 0;
std::atomic<UINT_PTR> g_next_thread_timer{0x7E00};

std::shared_ptr<WindowRecord> ThreadTimerWindow(bool create) {
  if (!t_thread_timer_window && create)
    t_thread_timer_window = CreateWindowRecord(QStringLiteral("vistra_thread_timers"), QString(), {}, true);
  return FindOwned(t_thread_timer_window);
}

}  // namespace

namespace {

// Ends every send that waits for the application's thread, and answers later ones at once with 0.
void OnApplicationEnd() {
  std::vector<std::shared_ptr<SendState>> waiting;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_application_ending = true;
    g_end_routine_added = false;
    for (auto& [hwnd, rec] : Table()) {
      if (rec->owner != g_application_thread) continue;
      waiting.insert(waiting.end(), rec->waiting.begin(), rec->waiting.end());
      rec->waiting.clear();
    }
  }
  for (auto& state : waiting) state->Complete(0);
}

}  // namespace

HWND CreateMessageWindow(const QString& class_name, const QString& window_name, WindowHandler handler) {
  return CreateWindowRecord(class_name, window_name, std::move(handler), false);
}

bool SetWindowHandler(HWND hwnd, WindowHandler handler) {
  auto rec = FindOwned(hwnd);
  if (!rec) return false;
  rec->handler = std::move(handler);
  return true;
}

BOOL DestroyWindow(HWND hwnd) {
  std::shared_ptr<WindowRecord> rec;
  std::vector<std::shared_ptr<SendState>> waiting;
  WindowObject* object = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    rec = FindLocked(hwnd);
    if (!rec || rec->owner != QThread::currentThread()) return FALSE;
    Table().erase(hwnd);
    rec->alive = false;
    waiting.swap(rec->waiting);
    object = rec->object;
    rec->object = nullptr;
  }
  for (auto& state : waiting) state->Complete(0);
  for (const auto& [id, entry] : rec->timers) object->killTimer(entry.qt_id);
  rec->timers.clear();
  rec->handler = nullptr;
  // Inside one of its own messages the object is still on the stack; let the loop delete it.
  if (rec->dispatch_depth > 0)
    object->deleteLater();
  else
    delete object;  // drops its undelivered posts
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  std::lock_guard<std::mutex> guard(g_lock);
  return FindLocked(hwnd) ? TRUE : FALSE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  std::unique_lock<std::mutex> guard(g_lock);
  auto rec = FindLocked(hwnd);
  if (!rec) return 0;
  if (rec->owner == QThread::currentThread()) {
    guard.unlock();
    ReplyScope scope(nullptr);
    return CallHandler(*rec, message, wparam, lparam);
  }
  // Nobody will answer any more.
  if (g_application_ending && rec->owner == g_application_thread) return 0;
  auto state = std::make_shared<SendState>();
  rec->waiting.push_back(state);
  QCoreApplication::postEvent(rec->object, new MessageEvent(message, wparam, lparam, state));
  guard.unlock();

  // A pool thread that waits for the UI thread lends its slot, so that the work the UI thread may be
  // waiting for is never starved behind it.
  const bool lend = IsThreadpoolCallbackThread();
  if (lend) QThreadPool::globalInstance()->releaseThread();
  LRESULT result = 0;
  {
    std::unique_lock<std::mutex> wait(state->lock);
    state->cv.wait(wait, [&] { return state->done; });
    result = state->result;
  }
  if (lend) QThreadPool::globalInstance()->reserveThread();
  return result;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto rec = FindLocked(hwnd);
  if (!rec) return FALSE;
  QCoreApplication::postEvent(rec->object, new MessageEvent(message, wparam, lparam, nullptr));
  return TRUE;
}

BOOL ReplyMessage(LRESULT result) {
  if (t_replies.empty() || !t_replies.back()->state) return FALSE;
  return t_replies.back()->state->Complete(result) ? TRUE : FALSE;
}

LRESULT DefWindowProcW(HWND, UINT, WPARAM, LPARAM) { return 0; }

HWND FindMessageWindow(const QString& class_name, const QString& window_name) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (const auto& [hwnd, rec] : Table()) {
    if (rec->thread_timers) continue;
    if (!class_name.isNull() && rec->class_name != class_name) continue;
    if (!window_name.isNull() && rec->window_name != window_name) continue;
    return hwnd;
  }
  return 0;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  std::shared_ptr<WindowRecord> rec;
  if (hwnd) {
    rec = FindOwned(hwnd);
  } else {
    if (!proc) return 0;  // a window-less timer has nowhere else to go
    rec = ThreadTimerWindow(true);
    if (rec && !rec->timers.count(id)) id = g_next_thread_timer++;
  }
  if (!rec) return 0;
  WindowObject* object = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    object = rec->object;
  }
  auto it = rec->timers.find(id);
  if (it != rec->timers.end()) object->killTimer(it->second.qt_id);
  const int qt_id = object->startTimer(std::chrono::milliseconds(std::max<UINT>(elapse_ms, 10)),
                                       Qt::PreciseTimer);
  if (!qt_id) {
    rec->timers.erase(id);
    return 0;
  }
  rec->timers[id] = TimerEntry{qt_id, proc};
  return hwnd && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto rec = hwnd ? FindOwned(hwnd) : ThreadTimerWindow(false);
  if (!rec) return FALSE;
  auto it = rec->timers.find(id);
  if (it == rec->timers.end()) return FALSE;
  WindowObject* object = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    object = rec->object;
  }
  object->killTimer(it->second.qt_id);
  rec->timers.erase(it);
  return TRUE;
}

DWORD GetCurrentThreadId() {
  thread_local const DWORD id = static_cast<DWORD>(::gettid());
  return id;
}

std::int64_t ModuleInstanceHandle() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ModuleInstanceHandle), &info) && info.dli_fbase)
    return reinterpret_cast<std::intptr_t>(info.dli_fbase);
  return 0;
}
