#pragma once
// Becoming the default image viewer: the start-up check and its prompt, the menu switch, and the
// per-type choices of the settings page. The desktop work itself is done by the companion module
// (CAssocModule); this side decides when it is called and records the user's choices.
#include "basic_lib/win_types.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

class CAppConfig;
class CNamedMutex;

namespace default_viewer {

// Serialises installer runs with the start-up check, between processes.
inline constexpr const char* kMutexName = "VtMainSetFileAssociation-9c1a7e1574578709";
// Posted to the main window when the check finds the associations missing and the tip is on.
inline constexpr UINT kPromptMessage = 0x8200;
// The desktop entry the companion module installs.
inline constexpr const char* kDesktopId = "vistra.desktop";

// "user_assoc.ini" of the per-user data folder.
QString UserAssocFile();

// Type-4 notices to the tray program (text, flag). By default they go through CIPCMessageMgr;
// tests record them instead. An empty sender restores the default.
using AssociationSender = std::function<void(const QString& text, int flag)>;
void SetAssociationSenderForTesting(AssociationSender sender);

// true when every MIME type of ext opens with our desktop entry, as `xdg-mime query default`
// answers. A type without a MIME type, a missing xdg-mime or any failure counts as not default.
bool IsDefaultFor(const QString& ext);

// Records the request in user_set_default_viewer (saved), asks the module to make the viewer the
// default (flag non-zero) or to withdraw it, and tells the tray program ("open", flag).
void SetDefaultViewer(CAppConfig& config, int flag);

// The prompt's outcome (1 = accepted, anything else declined). "notip" ticked stops the prompt
// for good; accepting forgets the per-type choices and makes the viewer the default.
void OnDefaultViewerPrompt(CAppConfig& config, int result, bool notip);

// The settings page's per-type choices, for one opening of the settings dialog.
class CFileAssociationChoices {
 public:
  // Ordered by UTF-16 code units, which is the order the module receives them in.
  using PendingMap = std::map<std::u16string, int>;

  // A toggled check box: the JPEG group is recorded as a whole (jpg, jpeg, jfif, jpe) in the
  // pending map and in user_assoc.ini ("1" ticked, "x" unticked); the tray program is told ext.
  void RecordTypeChoice(const QString& ext, bool ticked);
  // Hands the pending choices to the module as "|ext:flag|..." and clears them. Nothing is
  // called when there are none.
  void ApplyTypeChoices();

  const PendingMap& pending() const { return pending_; }

 private:
  PendingMap pending_;
};

// "|ext:flag|" for every entry, in map order.
QString FormatTypeChoices(const CFileAssociationChoices::PendingMap& pending);

}  // namespace default_viewer

// The start-up check thread, owned by the main window; destruction waits for it.
class CStartDefaultViewerCheck {
 public:
  // Null when the mutex cannot be made or another check or an installer holds it. The mutex is
  // held until the check has finished. The result is stored in config.set_default_viewer on the
  // thread that called (it must run an event loop), which then posts kPromptMessage to
  // main_window when the result is 0 and default_viewer_start_tip is on.
  static std::unique_ptr<CStartDefaultViewerCheck> Start(HWND main_window, CAppConfig& config);

  ~CStartDefaultViewerCheck();
  CStartDefaultViewerCheck(const CStartDefaultViewerCheck&) = delete;
  CStartDefaultViewerCheck& operator=(const CStartDefaultViewerCheck&) = delete;

  // Waits for the worker (the destructor does too, and then stores a result that the event loop
  // has not delivered yet, without prompting).
  void Join();

 private:
  CStartDefaultViewerCheck() = default;
  // On the starting thread: stores the result, then prompts when due.
  void Deliver(bool prompt);

  HWND main_window_ = 0;
  CAppConfig* config_ = nullptr;
  int result_ = 1;         // written by the worker before it hands over
  bool finished_ = false;  // likewise
  bool delivered_ = false;
  std::unique_ptr<QObject> context_;  // receives the result on the starting thread
  std::thread worker_;
};

namespace default_viewer {
// The start-up check, run once after the main window's first paint.
inline std::unique_ptr<CStartDefaultViewerCheck> StartDefaultViewerCheck(HWND main_window, CAppConfig& config) {
  return CStartDefaultViewerCheck::Start(main_window, config);
}
}  // namespace default_viewer
