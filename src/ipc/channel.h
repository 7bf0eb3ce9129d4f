#pragma once
// A message channel between two processes over named windows: each end owns a window named
// "Vistra.Client.MsgClass.<name>" or "Vistra.Server.MsgClass.<name>" and sends IPC::Message blocks to
// the other end's window as WM_COPYDATA. Received messages reach the listeners on the thread that
// created the channel.
//
// Threads: create, close and receive on one thread with an event loop (the user-interface thread).
// Send may be called from any thread; queued sends go out from a sender thread of the channel.
#include "basic_lib/win_types.h"
#include "ipc/ipc_message.h"

#include <QString>

#include <cstdint>
#include <memory>

class IChannelListener {
 public:
  virtual ~IChannelListener() = default;
  virtual void OnMessageReceived(const IPC::Message& message) = 0;
  // Messages with a non-zero routing id reach only the listeners that answer that id.
  virtual std::int32_t GetRoutingId() = 0;
};

class IChannelListener2 : public IChannelListener {
 public:
  // The peer's window went away (told once); session_ending when the desktop session is ending.
  virtual void OnChannelError(bool session_ending) = 0;
};

class CChannelImpl;

class CChannel {
 public:
  static constexpr std::uint64_t kQueuedBlock = 0x8888;      // the receiver delivers it from its loop
  static constexpr std::uint64_t kDeliverNowBlock = 0x8889;  // delivered before the send returns
  static constexpr int kMaxNameLength = 259;

  CChannel();
  ~CChannel();  // closes
  CChannel(const CChannel&) = delete;
  CChannel& operator=(const CChannel&) = delete;

  static QString ClientName(const QString& name);
  static QString ServerName(const QString& name);

  // Ignored for an empty name or when the channel exists. false when the own window could not be made.
  bool Create(const QString& name, bool as_client);
  bool IsCreated() const { return impl_ != nullptr; }

  void AddListener(IChannelListener* listener);
  void RemoveListener(IChannelListener* listener);

  // queued: handed to the sender thread, true once queued. Otherwise sent on the calling thread: true
  // when the peer took it. A broadcast (routing 0) also reaches this end's own listeners. false after
  // Close.
  bool Send(const IPC::Message& message, bool queued, bool deliver_now);

  // Waits at most kCloseWaitMs for a queued send in progress; the channel cannot be reopened.
  void Close();

  CChannelImpl* impl() { return impl_.get(); }

 private:
  std::unique_ptr<CChannelImpl> impl_;
};

class CChannelImpl {
 public:
  static constexpr int kSendTimeoutMs = 5000;
  static constexpr int kCloseWaitMs = 10000;
  static constexpr int kPeerWatchMs = 1000;
  static constexpr std::uintptr_t kPeerWatchTimer = 100;
  static constexpr UINT kMsgQueuedBlock = WM_USER + 100;
  static constexpr UINT kMsgDestroy = WM_USER + 101;
  // Received queued blocks waiting for the loop; a peer that floods us is refused beyond this.
  static constexpr std::int64_t kMaxPendingBytes = 64 * 1024 * 1024;

  explicit CChannelImpl(const QString& own_name);
  ~CChannelImpl();
  CChannelImpl(const CChannelImpl&) = delete;
  CChannelImpl& operator=(const CChannelImpl&) = delete;

  bool Connect(const QString& peer_name);
  void AddListener(IChannelListener* listener);
  void RemoveListener(IChannelListener* listener);
  bool Send(const IPC::Message& message, bool queued, bool deliver_now);
  void Close();

  // How long one send waits for the peer (kSendTimeoutMs unless changed).
  void SetSendTimeout(int ms);
  bool PeerKnown() const;
  bool IsClosed() const;
  // The message-only window that runs the channel's timer and queued deliveries.
  HWND Window() const;

  struct Shared;

 private:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnCopyData(std::uint64_t dw_data, const QByteArray& bytes);
  void Dispatch(const QByteArray& block);
  void OnPeerWatch();
  void DestroyOwnWindow();
  bool StartSender();

  struct Impl;
  std::unique_ptr<Impl> d_;
};
