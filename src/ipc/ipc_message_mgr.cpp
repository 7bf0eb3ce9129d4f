#include "ipc/ipc_message_mgr.h"

#include "basic_lib/local_ipc.h"
#include "basic_lib/named_mutex.h"
#include "ipc/channel.h"

#include <mutex>

namespace {

std::mutex g_instance_lock;
CIPCMessageMgr* g_instance = nullptr;

}  // namespace

CIPCMessageMgr& CIPCMessageMgr::Instance() {
  std::lock_guard<std::mutex> guard(g_instance_lock);
  if (!g_instance) g_instance = new CIPCMessageMgr;
  return *g_instance;
}

void CIPCMessageMgr::DestroyInstance() {
  CIPCMessageMgr* instance = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_instance_lock);
    instance = g_instance;
    g_instance = nullptr;
  }
  delete instance;
}

CIPCMessageMgr::CIPCMessageMgr() = default;

CIPCMessageMgr::~CIPCMessageMgr() = default;

void CIPCMessageMgr::Connect() {
  if (channel_ && channel_->IsCreated()) return;
  channel_ = std::make_unique<CChannel>();
  channel_->Create(QString::fromLatin1(kChannelName), true);
}

void CIPCMessageMgr::AddListener(IChannelListener* listener) {
  if (channel_) channel_->AddListener(listener);
}

void CIPCMessageMgr::RemoveListener(IChannelListener* listener) {
  if (channel_) channel_->RemoveListener(listener);
}

void CIPCMessageMgr::Close() {
  if (channel_) channel_->Close();
}

bool CIPCMessageMgr::Send(const IPC::Message& message, bool queued, bool deliver_now) {
  return channel_ && channel_->Send(message, queued, deliver_now);
}

IPC::Message CIPCMessageMgr::MakeFlagMessage(std::uint32_t type, std::int32_t value) {
  IPC::Message message(kTrayRoutingId, type, kPriority);
  message.WriteInt(value);
  return message;
}

IPC::Message CIPCMessageMgr::MakeAssociationMessage(const QString& extension, std::int32_t flag) {
  IPC::Message message(kTrayRoutingId, kIPCAssociation, kPriority);
  const QByteArray text = extension.toLower().toLocal8Bit();
  message.WriteString(std::string(text.constData(), static_cast<std::size_t>(text.size())));
  message.WriteInt(flag);
  return message;
}

bool CIPCMessageMgr::SendExitNoticeIfLast() {
  if (!exit_mutex_) {
    exit_mutex_ = CNamedMutex::Create(QString::fromLatin1(kExitMutexName));
    // Without the lock the count may race another closing viewer; it is still the best answer we have.
    if (exit_mutex_ && !exit_mutex_->Wait(kExitMutexWaitMs)) exit_mutex_.reset();
  }
  if (!local_ipc::EnumerateMainWindows(QString::fromLatin1(kMainWindowClass)).isEmpty()) return false;
  Connect();
  Send(IPC::Message(kTrayRoutingId, kIPCExit, kPriority));
  EndTrayProgram();
  return true;
}

void CIPCMessageMgr::EndTrayProgram() {}
