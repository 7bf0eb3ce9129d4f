/*
 * Carries IPC::Message blocks between two processes through named windows found by name. CChannel
 * derives its own and the peer's window names from one shared name and a role, and CChannelImpl
 * creates a message window on the connecting thread plus a local listening window that receives
 * copy-data blocks. Sends run either on the caller's thread or on one sender thread that drains a
 * queue held in Shared. Queued blocks that arrive are buffered and posted back to the owner thread
 * before Dispatch hands them to listeners by routing id. A timer watches the peer, and Close stops
 * the sender with a bounded wait before it tears the windows down.
 */
#include "ipc/channel.h"

#include "app/log/log_utils.h"
#include "basic_lib/local_ipc.h"
#include "basic_lib/message_window.h"

#include <QLocalSocket>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kInfoLevel = 1;
// Windows' codes, so that the log reads the same on every platform.
constexpr int kErrorTimeout = 1460;
constexpr int kErrorInvalidWindow = 1400;

void LogSendFailure(int error) {
  LogUtils::LoggerImpl& log = LogUtils::LoggerImpl::Instance();
  if (!log.IsEnabled(kInfoLevel)) return;
  log.Write(QString::asprintf("[I][%4d][channel] ", __LINE__) +
            QStringLiteral("CChannelImpl::SendImpl, SendMessageTimeout failed, error=%1").arg(error));
}

// A window that died without removing its socket refuses connections: that is "not a window".
bool IsLiveWindow(const local_ipc::RemoteWindow& window) {
  // An empty socket path counts as dead; otherwise a probe connection is tried, and it may block
  // for up to a second, both in SendImpl on each send and in the owner's timer.
  const QString path = local_ipc::SocketPath(window);
  if (path.isEmpty()) return false;
  QLocalSocket probe;
  probe.connectToServer(path);
  const bool live = probe.state() == QLocalSocket::ConnectedState || probe.waitForConnected(1000);
  probe.abort();
  return live;
}

}  // namespace

// What the sender thread shares with the channel. Owned jointly, so that a sender still stuck in a send
// after Close gave up waiting touches nothing that was freed.
struct CChannelImpl::Shared {
  QString peer_name;
  local_ipc::RemoteWindow self;
  // Atomic because SetSendTimeout may run on any thread while the sender thread reads it.
  std::atomic<int> send_timeout_ms{kSendTimeoutMs};

  // Guards peer, which both the sender thread and the owner thread's timer read and replace.
  std::mutex peer_lock;
  local_ipc::RemoteWindow peer;

  std::mutex queue_lock;
  std::condition_variable queue_event;
  std::deque<IPC::Message> queue;
  // Set by Close or by peer loss. Once it is set, SenderLoop exits even with messages still
  // queued, and Send stops queuing.
  bool quit = false;
  // Set under queue_lock as SenderLoop exits; Close waits on done_event for it.
  bool sender_done = false;
  std::condition_variable done_event;

  local_ipc::RemoteWindow Peer() {
    std::lock_guard<std::mutex> guard(peer_lock);
    return peer;
  }
  void SetPeer(const local_ipc::RemoteWindow& window) {
    std::lock_guard<std::mutex> guard(peer_lock);
    peer = window;
  }

  static bool SendBlock(const local_ipc::RemoteWindow& target, std::uint64_t dw_data, const QByteArray& bytes,
                        int timeout_ms) {
    LRESULT result = 0;
    if (local_ipc::SendMessageTimeout(target, WM_COPYDATA, 0, dw_data, bytes, timeout_ms, &result)) return true;
    // A failed send is logged as a timeout when the target still accepts a probe connection, and
    // as an invalid window otherwise.
    LogSendFailure(IsLiveWindow(target) ? kErrorTimeout : kErrorInvalidWindow);
    return false;
  }

  // Looks the peer up by name again when the cached window is invalid or dead, so a restarted peer
  // is picked up. A routing id of 0 is also sent to this process's own window so local listeners
  // see it. Only delivery to the peer decides the result.
  bool SendImpl(const IPC::Message& message, bool deliver_now) {
    const std::uint64_t dw_data = deliver_now ? CChannel::kDeliverNowBlock : CChannel::kQueuedBlock;
    const QByteArray bytes(message.data(), static_cast<qsizetype>(message.size()));
    const int timeout = send_timeout_ms.load();
    local_ipc::RemoteWindow target = Peer();
    if (!target.valid() || !IsLiveWindow(target)) {
      target = local_ipc::FindWindow(peer_name);
      SetPeer(target);
    }
    bool delivered = false;
    if (target.valid()) delivered = SendBlock(target, dw_data, bytes, timeout);
    if (message.routing_id() == 0 && self.valid()) SendBlock(self, dw_data, bytes, timeout);
    return delivered;
  }

  // Unlocks before sending, so a slow peer does not block Send. Queued messages always go as
  // kQueuedBlock, and messages of type 0 are dropped here.
  void SenderLoop() {
    for (;;) {
      std::unique_lock<std::mutex> lock(queue_lock);
      queue_event.wait(lock, [this] { return quit || !queue.empty(); });
      if (quit) break;
      IPC::Message message = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      if (message.type() != 0) SendImpl(message, false);
    }
    std::lock_guard<std::mutex> guard(queue_lock);
    sender_done = true;
    done_event.notify_all();
  }
};

struct CChannelImpl::Impl {
  QString own_name;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  HWND hwnd = 0;
  // Thread that called Connect. The timer and window may only be touched there, so Close on
  // another thread sends kMsgDestroy instead.
  QThread* owner = nullptr;
  std::unique_ptr<local_ipc::CLocalWindow> window;
  bool timer_running = false;
  std::atomic<bool> closed{false};
  bool session_ending = false;
  bool peer_lost = false;

  std::mutex listener_lock;
  // Keyed by pointer, so adding the same listener twice leaves one entry.
  std::map<IChannelListener*, std::int32_t> listeners;

  // Received queued blocks awaiting kMsgQueuedBlock; pending_bytes tracks their total against
  // kMaxPendingBytes.
  std::deque<QByteArray> pending;  // owner thread only
  std::int64_t pending_bytes = 0;

  std::mutex sender_lock;
  std::thread sender;
  bool sender_started = false;
};

CChannelImpl::CChannelImpl(const QString& own_name) : d_(std::make_unique<Impl>()) { d_->own_name = own_name; }

CChannelImpl::~CChannelImpl() {
  Close();
  DestroyOwnWindow();
}

// Returns true again once a window exists and false after Close. The peer looked up here may not
// exist yet; the timer and SendImpl look again later.
bool CChannelImpl::Connect(const QString& peer_name) {
  if (d_->hwnd) return true;
  if (d_->closed) return false;
  d_->shared->peer_name = peer_name;
  d_->shared->SetPeer(local_ipc::FindWindow(peer_name));
  d_->owner = QThread::currentThread();
  d_->hwnd = CreateMessageWindow(d_->own_name, d_->own_name,
                                 [this](UINT message, WPARAM wparam, LPARAM lparam) {
                                   return WindowProc(message, wparam, lparam);
                                 });
  if (!d_->hwnd) return false;
  d_->window = std::make_unique<local_ipc::CLocalWindow>(
      d_->own_name,
      [this](const local_ipc::Request& request) -> LRESULT {
        if (request.message != WM_COPYDATA) return 0;
        return OnCopyData(request.dwData, request.bytes);
      },
      local_ipc::kMaxChannelBlock);
  if (!d_->window->IsListening()) {
    DestroyOwnWindow();
    return false;
  }
  d_->shared->self = d_->window->Handle();
  // A failed timer does not fail Connect; timer_running makes sure only a timer that exists is
  // killed.
  d_->timer_running = SetTimer(d_->hwnd, kPeerWatchTimer, kPeerWatchMs, nullptr) != 0;
  return true;
}

void CChannelImpl::AddListener(IChannelListener* listener) {
  if (!listener) return;
  std::lock_guard<std::mutex> guard(d_->listener_lock);
  d_->listeners.emplace(listener, 1);
}

void CChannelImpl::RemoveListener(IChannelListener* listener) {
  std::lock_guard<std::mutex> guard(d_->listener_lock);
  d_->listeners.erase(listener);
}

// Starts the thread at most once; later calls only report whether it exists. The lambda holds its
// own shared_ptr so Shared survives a detach. When creation throws, sender_started stays set, so
// later queued sends fail.
bool CChannelImpl::StartSender() {
  std::lock_guard<std::mutex> guard(d_->sender_lock);
  if (d_->sender_started) return d_->sender.joinable();
  d_->sender_started = true;
  try {
    d_->sender = std::thread([shared = d_->shared] { shared->SenderLoop(); });
  } catch (...) {
    return false;
  }
  return true;
}

// An unqueued send blocks the caller for up to the send timeout; a queued one returns true once
// enqueued, not once delivered.
bool CChannelImpl::Send(const IPC::Message& message, bool queued, bool deliver_now) {
  if (d_->closed || !message.valid()) return false;
  if (!queued) return d_->shared->SendImpl(message, deliver_now);
  if (!StartSender()) return false;
  {
    std::lock_guard<std::mutex> guard(d_->shared->queue_lock);
    if (d_->shared->quit) return false;
    d_->shared->queue.push_back(message);
  }
  d_->shared->queue_event.notify_one();
  return true;
}

void CChannelImpl::Close() {
  // exchange turns every later call into a no-op.
  if (d_->closed.exchange(true)) return;
  if (QThread::currentThread() == d_->owner && d_->timer_running) {
    KillTimer(d_->hwnd, kPeerWatchTimer);
    d_->timer_running = false;
  }
  {
    std::lock_guard<std::mutex> guard(d_->sender_lock);
    if (d_->sender.joinable()) {
      std::shared_ptr<Shared> shared = d_->shared;
      std::unique_lock<std::mutex> lock(shared->queue_lock);
      shared->quit = true;
      shared->queue_event.notify_all();
      const bool done = shared->done_event.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs),
                                                    [&] { return shared->sender_done; });
      lock.unlock();
      // A sender still stuck in a send keeps the shared state alive by itself and ends on its own.
      if (done)
        d_->sender.join();
      else
        d_->sender.detach();
    }
  }
  // SendMessageW blocks until the owner thread has handled kMsgDestroy.
  if (!d_->hwnd) return;
  if (QThread::currentThread() == d_->owner)
    DestroyOwnWindow();
  else
    SendMessageW(d_->hwnd, kMsgDestroy, d_->hwnd, 0);
}

void CChannelImpl::SetSendTimeout(int ms) { d_->shared->send_timeout_ms = ms; }

bool CChannelImpl::PeerKnown() const { return d_->shared->Peer().valid(); }

bool CChannelImpl::IsClosed() const { return d_->closed; }

HWND CChannelImpl::Window() const { return d_->hwnd; }

// The listening window goes first so no new blocks arrive, and the handler is cleared before
// DestroyWindow so no further message reaches WindowProc. Pending blocks are dropped.
void CChannelImpl::DestroyOwnWindow() {
  d_->window.reset();
  if (d_->hwnd) {
    SetWindowHandler(d_->hwnd, nullptr);
    DestroyWindow(d_->hwnd);
    d_->hwnd = 0;
  }
  d_->timer_running = false;
  d_->pending.clear();
  d_->pending_bytes = 0;
}

// Queued blocks are buffered and dispatched later from the owner's message loop, not inside the
// sender's blocking send. Example: with 100 bytes pending, a 60-byte block is kept only if
// kMaxPendingBytes is at least 160. A block whose post fails is removed again, yet TRUE is still
// returned. Deliver-now blocks are dispatched at once, and any other dw_data is ignored.
LRESULT CChannelImpl::OnCopyData(std::uint64_t dw_data, const QByteArray& bytes) {
  if (dw_data == CChannel::kQueuedBlock) {
    if (d_->pending_bytes + bytes.size() > kMaxPendingBytes) return FALSE;
    d_->pending.push_back(bytes);
    d_->pending_bytes += bytes.size();
    if (!PostMessageW(d_->hwnd, kMsgQueuedBlock, d_->hwnd, 0)) {
      d_->pending_bytes -= bytes.size();
      d_->pending.pop_back();
    }
  } else if (dw_data == CChannel::kDeliverNowBlock) {
    Dispatch(bytes);
  }
  return TRUE;
}

LRESULT CChannelImpl::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      // Recorded so that a later peer loss is reported to listeners as part of session end.
      d_->session_ending = true;
      return TRUE;
    case WM_TIMER:
      if (wparam == kPeerWatchTimer) OnPeerWatch();
      return 0;
    case kMsgQueuedBlock: {
      // Each post carries one block, taken from the front, so arrival order is kept.
      if (d_->pending.empty()) return 0;
      const QByteArray block = std::move(d_->pending.front());
      d_->pending.pop_front();
      d_->pending_bytes -= block.size();
      Dispatch(block);
      return 0;
    }
    case kMsgDestroy:
      DestroyOwnWindow();
      return 0;
    default:
      return DefWindowProcW(d_->hwnd, message, wparam, lparam);
  }
}

// Listeners are copied under the lock and called without it, so a callback may add or remove
// listeners. A listener removed meanwhile can still get the current message.
void CChannelImpl::Dispatch(const QByteArray& block) {
  const IPC::Message message(block.constData(), static_cast<int>(block.size()));
  // Only a whole message: a header of its own size and a payload that fills the rest of the block.
  if (!message.valid() || message.header_size() != static_cast<std::size_t>(IPC::Message::kHeaderSize)) return;
  std::vector<IChannelListener*> snapshot;
  {
    std::lock_guard<std::mutex> guard(d_->listener_lock);
    for (const auto& entry : d_->listeners) snapshot.push_back(entry.first);
  }
  const std::int32_t routing = message.routing_id();
  for (IChannelListener* listener : snapshot) {
    // Routing id 0 reaches every listener; any other id reaches only listeners reporting that id.
    if (routing == 0 || listener->GetRoutingId() == routing) listener->OnMessageReceived(message);
  }
}

// On each timer tick an unknown peer is looked up by name and a known one is probed. The first
// failed probe stops the timer and the sender and tells IChannelListener2 listeners. The channel
// is not closed, so unqueued sends still run.
void CChannelImpl::OnPeerWatch() {
  if (d_->peer_lost) return;
  const local_ipc::RemoteWindow peer = d_->shared->Peer();
  if (!peer.valid()) {
    d_->shared->SetPeer(local_ipc::FindWindow(d_->shared->peer_name));
    return;
  }
  if (IsLiveWindow(peer)) return;
  d_->peer_lost = true;
  KillTimer(d_->hwnd, kPeerWatchTimer);
  d_->timer_running = false;
  {
    std::lock_guard<std::mutex> guard(d_->shared->queue_lock);
    d_->shared->quit = true;
  }
  d_->shared->queue_event.notify_all();
  std::vector<IChannelListener*> snapshot;
  {
    std::lock_guard<std::mutex> guard(d_->listener_lock);
    for (const auto& entry : d_->listeners) snapshot.push_back(entry.first);
  }
  for (IChannelListener* listener : snapshot) {
    if (auto* listener2 = dynamic_cast<IChannelListener2*>(listener)) listener2->OnChannelError(d_->session_ending);
  }
}

// ---------------------------------------------------------------------------------------------------

CChannel::CChannel() = default;

CChannel::~CChannel() {
  if (impl_) impl_->Close();
  impl_.reset();
}

QString CChannel::ClientName(const QString& name) {
  // Names longer than kMaxNameLength are cut, so two names that differ only past that length share
  // a window.
  return (QStringLiteral("Vistra.Client.MsgClass.") + name).left(kMaxNameLength);
}

QString CChannel::ServerName(const QString& name) {
  return (QStringLiteral("Vistra.Server.MsgClass.") + name).left(kMaxNameLength);
}

bool CChannel::Create(const QString& name, bool as_client) {
  // Once impl_ exists, further calls return true and change nothing.
  if (name.isEmpty() || impl_) return impl_ != nullptr;
  const QString own = as_client ? ClientName(name) : ServerName(name);
  // Each side's peer is the other role's name, so a client and a server made with the same name
  // find each other.
  const QString peer = as_client ? ServerName(name) : ClientName(name);
  impl_ = std::make_unique<CChannelImpl>(own);
  return impl_->Connect(peer);
}

void CChannel::AddListener(IChannelListener* listener) {
  if (impl_) impl_->AddListener(listener);
}

void CChannel::RemoveListener(IChannelListener* listener) {
  if (impl_) impl_->RemoveListener(listener);
}

bool CChannel::Send(const IPC::Message& message, bool queued, bool deliver_now) {
  return impl_ && impl_->Send(message, queued, deliver_now);
}

void CChannel::Close() {
  if (impl_) impl_->Close();
}
