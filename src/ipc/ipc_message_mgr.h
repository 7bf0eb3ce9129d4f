#pragma once
// The viewer's one channel to the companion tray program: settings the viewer owns (hot key, lock
// screen, file associations), the exit notice, and the tray program's quit request.
//
// User-interface thread only, except that the lazy creation is guarded.
#include "ipc/ipc_message.h"

#include <QString>

#include <memory>

class CChannel;
class IChannelListener;

// Types of the messages sent to the tray program (routing id 1, priority 2).
enum IPCMessageType : std::uint32_t {
  kIPCQuickIndex = 1,   // int32 flag
  kIPCExit = 2,         // none; received with routing 2: quit
  kIPCHotKey = 3,       // int32: low byte virtual key, next byte modifiers
  kIPCAssociation = 4,  // narrow string (extension in lower case, or "open"), int32 flag
  kIPCLockScreen = 5,   // int32 flag
  kIPCLockScreenTime = 6,  // int32 minutes
};

class CIPCMessageMgr {
 public:
  static constexpr const char* kChannelName = "VtIPC-be3d8fcf43482b49";

  // Made on first use.
  static CIPCMessageMgr& Instance();

  CIPCMessageMgr();
  virtual ~CIPCMessageMgr();
  CIPCMessageMgr(const CIPCMessageMgr&) = delete;
  CIPCMessageMgr& operator=(const CIPCMessageMgr&) = delete;

  // Opens the client end of the channel (once).
  void Connect();
  void AddListener(IChannelListener* listener);
  void RemoveListener(IChannelListener* listener);
  void Close();
  // False when the message could not be handed over (no channel, closed, no sender thread).
  bool Send(const IPC::Message& message, bool queued = false, bool deliver_now = false);

  // The messages the viewer sends, with their payloads.
  static IPC::Message MakeFlagMessage(std::uint32_t type, std::int32_t value);
  // Type 4: the text in the local 8-bit encoding, then the flag.
  static IPC::Message MakeAssociationMessage(const QString& extension, std::int32_t flag);

 private:
  std::unique_ptr<CChannel> channel_;
};
