#pragma once
// The decisions a start makes before any window exists: installer switches, requests forwarded to a
// running instance, and the hand-off of a pending update to the tray program. Each either lets the
// start go on or ends the process without a window.
#include <QString>

#include <functional>

class CAppConfig;
class CCommandLine;

namespace startup_switch {

enum class Decision { kContinue, kStop };

// The association module's two entry points (a layer above this one provides them).
struct InstallerActions {
  std::function<void()> set_default_image_viewer;
  std::function<void()> uninstall;
};

constexpr const char* kSetFileAssociationMutex = "VtMainSetFileAssociation-9c1a7e1574578709";
constexpr const char* kUpdateRunningMutex = "VISTRA_570E6FBC-027B-461C-9218-8447018C832F";
constexpr const char* kUpdateGateMutex = "2D098700-B9D3-4C9A-BEE1-991CD8189F15";
constexpr const char* kUpdateState = "gazerUpdate";

// The first rule that applies decides: "/install", "/uninstall", "--setting", "--show-existing",
// "--LockscreenSet", the single-window hand-over, then the hand-over to a running main window whose
// title is application_title (it shows no picture).
Decision HandleSwitches(const CCommandLine& command_line, CAppConfig& config, const QString& application_title,
                        const InstallerActions& installer);

// Removes the per-user data folder and everything in it; only a folder named "Vistra" is removed.
bool RemoveUserDataFolder(const QString& folder);

// Whether the updater's file beside the program (program_folder + "config.ini") says an update is
// waiting to be applied and none is being applied now.
bool IsUpdatePending(const QString& program_folder);

// The update hand-off: when an update is pending, the tray program is started with this process's
// command line and the upgrade switches; launch_tray is LaunchTray. Stops when the tray took over,
// or when another process holds the update gate.
Decision HandOffUpdate(const CCommandLine& command_line, const QString& program_folder,
                       const std::function<bool(const QString& arguments)>& launch_tray);

}  // namespace startup_switch
