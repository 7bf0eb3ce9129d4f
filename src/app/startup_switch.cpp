#include "app/startup_switch.h"

#include "app/app_config.h"
#include "app/command_line.h"
#include "app/hand_over.h"
#include "app/log/my_log.h"
#include "basic_lib/local_ipc.h"
#include "basic_lib/named_mutex.h"
#include "basic_lib/paths.h"
#include "basic_lib/profile.h"

#include <QDir>
#include <QFileInfo>

namespace startup_switch {

Decision HandleSwitches(const CCommandLine& command_line, CAppConfig& config, const QString& application_title,
                        const InstallerActions& installer) {
  if (command_line.HasSwitch(QStringLiteral("install"))) {
    // Waits for a default-viewer check of a running window, which must not see half an install.
    auto mutex = CNamedMutex::Create(QString::fromLatin1(kSetFileAssociationMutex));
    if (mutex) mutex->Wait(-1);
    config.user_set_default_viewer = 1;
    config.Save();
    if (installer.set_default_image_viewer) installer.set_default_image_viewer();
    return Decision::kStop;
  }
  if (command_line.HasSwitch(QStringLiteral("uninstall"))) {
    if (installer.uninstall) installer.uninstall();
    RemoveUserDataFolder(paths::UserDataFolder());
    return Decision::kStop;
  }
  // A request nobody running takes falls through: this start then carries it out itself.
  if (command_line.HasSwitch(QStringLiteral("setting")) &&
      hand_over::ForwardToAlwaysReceiver(QStringLiteral("--setting")) != 0)
    return Decision::kStop;
  for (const char* name : {"show-existing", "LockscreenSet"}) {
    if (command_line.HasSwitch(QString::fromLatin1(name)) &&
        hand_over::ForwardToAlwaysReceiver(command_line.GetRawCommandLine()) != 0)
      return Decision::kStop;
  }
  const QString path = command_line.GetFilePath();
  if (config.only_one_instance != 0) {
    const local_ipc::RemoteWindow receiver =
        local_ipc::FindWindow(QString::fromLatin1(hand_over::kSingleWindowReceiverName));
    if (receiver.valid() && hand_over::SendHandOver(receiver, path) != 0) return Decision::kStop;
  }
  // Whatever the mode, a running window that shows nothing takes the file.
  const QList<local_ipc::RemoteWindow> windows =
      local_ipc::EnumerateMainWindows(QString::fromLatin1(hand_over::kMainWindowClass));
  for (const local_ipc::RemoteWindow& window : windows) {
    if (window.title != application_title) continue;
    if (hand_over::SendHandOver(window, path) != 0) return Decision::kStop;
  }
  return Decision::kContinue;
}

bool RemoveUserDataFolder(const QString& folder) {
  const QString clean = QDir::cleanPath(folder);
  // Never more than our own folder, whatever the environment made of the path.
  if (QFileInfo(clean).fileName() != QLatin1String("Vistra") || !QFileInfo(clean).isDir()) return false;
  return QDir(clean).removeRecursively();
}

bool IsUpdatePending(const QString& program_folder) {
  const QString file = paths::WithTrailingSlash(program_folder) + QStringLiteral("config.ini");
  if (!paths::FileExists(file)) return false;
  const QString state = profile::GetString(QStringLiteral("update"), QStringLiteral("state"), QString(), 260, file);
  return state == QLatin1String(kUpdateState) && !CNamedMutex::Exists(QString::fromLatin1(kUpdateRunningMutex));
}

Decision HandOffUpdate(const CCommandLine& command_line, const QString& program_folder,
                       const std::function<bool(const QString& arguments)>& launch_tray) {
  if (!IsUpdatePending(program_folder)) return Decision::kContinue;
  // The updater holds the gate while it works: this start is not wanted now.
  if (CNamedMutex::Exists(QString::fromLatin1(kUpdateGateMutex))) return Decision::kStop;
  VLOG() << "update pending, handing over to the tray program";
  const QString arguments =
      command_line.GetRawCommandLine() + QStringLiteral(" --need-upgrade-privilege-now --entry=main");
  if (launch_tray && launch_tray(arguments)) return Decision::kStop;
  return Decision::kContinue;
}

}  // namespace startup_switch
