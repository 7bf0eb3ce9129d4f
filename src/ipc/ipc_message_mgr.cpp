#include "ipc/ipc_message_mgr.h"

#include "app/log/my_log.h"
#include "basic_lib/local_ipc.h"
#include "basic_lib/named_mutex.h"
#include "basic_lib/paths.h"
#include "ipc/channel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

std::mutex g_instance_lock;
CIPCMessageMgr* g_instance = nullptr;

// The executable a process runs, as the kernel names it; empty for a process that is gone, a
// zombie, or one of another user.
QString ExecutableOf(pid_t pid) {
  return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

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

void CIPCMessageMgr::EndTrayProgram() {
  const QString tray = paths::ProgramFolder() + QString::fromLatin1(kTrayProgramName);
  const int ended = EndProgramProcesses(tray);
  if (ended > 0) VLOG() << "Ended the tray program, processes:" << ended;
}

int CIPCMessageMgr::EndProgramProcesses(const QString& program) {
  if (program.isEmpty()) return 0;
  // The kernel names executables by their real path: the folder is resolved as it would be.
  const QFileInfo info(program);
  QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  if (folder.isEmpty()) folder = info.absolutePath();
  const QString wanted = (folder + QLatin1Char('/') + info.fileName()).toUpper();
  const pid_t self = ::getpid();
  std::vector<pid_t> running;
  int examined = 0;
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool is_pid = false;
    const pid_t pid = pid_t(entry.toInt(&is_pid));
    if (!is_pid || pid == self) continue;
    if (++examined > kMaxProcessesExamined) break;
    if (ExecutableOf(pid).toUpper() == wanted && ::kill(pid, SIGTERM) == 0) running.push_back(pid);
  }
  if (running.empty()) return 0;
  // One that ignores the request is ended all the same, as the last viewer closes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndGraceMs);
  std::vector<pid_t> left = running;
  while (!left.empty()) {
    std::erase_if(left, [&](pid_t pid) { return ExecutableOf(pid).toUpper() != wanted; });
    if (left.empty()) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      for (const pid_t pid : left) ::kill(pid, SIGKILL);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return int(running.size());
}
