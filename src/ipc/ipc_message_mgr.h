#pragma once
// The viewer's one channel to the companion tray program: settings the viewer owns (hot key, lock
// screen, file associations), the exit notice, and the tray program's quit request.
//
// User-interface thread only, except that the lazy creation is guarded.
#include "ipc/ipc_message.h"

#include <QString>

#include <memory>

class CChannel;
class CNamedMutex;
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
  static constexpr const char* kExitMutexName = "VtMainExitMutex-ad756f18033b6ea0";
  static constexpr const char* kMainWindowClass = "VistraMainFrameClass-b1f78b3cc4bd764c";
  static constexpr std::int32_t kTrayRoutingId = 1;
  static constexpr std::int32_t kViewerRoutingId = 2;
  static constexpr std::uint32_t kPriority = 2;
  static constexpr int kExitMutexWaitMs = 10000;

  // Made on first use.
  static CIPCMessageMgr& Instance();
  // Released at exit, after the main window is gone.
  static void DestroyInstance();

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

  // When the closing main window is the last one of this user, tells the tray program (type 2) and
  // returns true. The check is serialised between processes; the lock stays held until this object
  // dies, so a viewer closing at the same moment counts this one as gone only once it really is.
  bool SendExitNoticeIfLast();

  CChannel* channel() { return channel_.get(); }

  // The tray program's executable in the program folder.
  static constexpr const char* kTrayProgramName = "VistraTray";
  static constexpr int kMaxProcessesExamined = 2048;
  static constexpr int kEndGraceMs = 1000;
  // Ends every process of this user whose executable is program (compared upper-cased, as names
  // compare on the system this one stands in for): asked with SIGTERM, killed when still running
  // after kEndGraceMs. At most kMaxProcessesExamined processes are looked at. Returns how many were
  // running it.
  static int EndProgramProcesses(const QString& program);

 private:
  // After the exit notice: the tray program running from the viewer's folder ends with the viewer.
  void EndTrayProgram();

  std::unique_ptr<CChannel> channel_;
  std::unique_ptr<CNamedMutex> exit_mutex_;
};
