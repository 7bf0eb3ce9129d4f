#pragma once
// The settings dialog: five pages (viewing habits, routine options, file association, the
// screenshot hot key, the lock screen). Every change goes into the configuration at once; there
// is no OK or Cancel. Options that change how pictures are drawn mark the dialog, and its owner
// rebuilds the view after it closes.
#include "app/language.h"
#include "basic_lib/win_types.h"
#include "popup_dialog/default_viewer.h"
#include "popup_dialog/hotkey_field.h"
#include "ui_toolkit/markup_window.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class CAppConfig;

class DlgSetting2 : public CMarkupWindow, private CMultiLanguageLoader {
 public:
  enum Page { kHabitPage = 0, kRoutinePage = 1, kAssociationPage = 2, kHotKeyPage = 3, kLockScreenPage = 4 };
  // Posted to the main window when the quick-index option changes (wParam 0, lParam the flag).
  static constexpr UINT kQuickIndexMessage = 0x8201;
  // The hot key "reset" restores: Alt+D.
  static constexpr int kDefaultHotKey = 0x0444;

  // page: the page shown first. main_window receives kQuickIndexMessage (0: nobody). The
  // settings are those of config (by default the process's configuration).
  explicit DlgSetting2(int page = kHabitPage, HWND main_window = 0, CAppConfig* config = nullptr);
  ~DlgSetting2() override;

  // The dialog that exists now, or null.
  static DlgSetting2* Instance();

  // Shows the initial page (SetInitialPage) on a dialog that is already open.
  void ShowPage();
  void SetInitialPage(int page) { initial_page_ = page; }

  // Whether an option that changes how pictures are drawn was changed during this opening.
  bool NeedsRedisplay() const { return redisplay_ != 0; }

  // The hot key shown (value and text), and setting it as the user would: the tray program is told.
  int HotKey() const { return hot_key_; }
  const QString& HotKeyText() const { return hot_key_text_; }
  void SetHotKey(int value);
  // The capture field of the hot-key page; null until that page has been shown.
  CHotKeyField* HotKeyField() const { return hot_key_field_.data(); }

  // The association page's ticks come from the desktop on a worker; true once they are shown.
  bool AssociationPageReady() const { return association_ready_; }
  const default_viewer::CFileAssociationChoices& AssociationChoices() const { return choices_; }

  // The association page's 24 types, in display order.
  static const std::vector<QString>& AssociationTypes();
  // The tray program's messages (type, value) go through CIPCMessageMgr; tests record them.
  using TrayMessageSender = std::function<void(std::uint32_t type, std::int32_t value)>;
  static void SetTrayMessageSenderForTesting(TrayMessageSender sender);
  // Which types open with the viewer now (default_viewer::IsDefaultFor); tests answer instead.
  using DefaultQuery = std::function<bool(const QString& ext)>;
  static void SetDefaultQueryForTesting(DefaultQuery query);

 protected:
  void Notify(const QString& name, const QString& sender) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Init();
  void SetTexts();
  void SetStates();
  void FillLockScreenPage();
  void FillAssociationPage();
  void ApplyDefaultTicks(const std::vector<char>& ticks);
  void ShowHotKeyField(bool show);
  void OnSelectChanged(const QString& sender);
  void OnTextChanged(const QString& sender);
  void ShowStoredNumber(const QString& field);
  void SendTray(std::uint32_t type, std::int32_t value);
  void SaveAndTellTray(std::uint32_t type, std::int32_t value);

  CAppConfig* config_;
  HWND main_window_;
  int redisplay_ = 0;
  QString hot_key_text_;
  int hot_key_ = 0;
  QPointer<CHotKeyField> hot_key_field_;
  default_viewer::CFileAssociationChoices choices_;
  int initial_page_;
  bool initialising_ = false;  // states set by the dialog itself are not the user's changes
  bool association_filled_ = false;
  bool association_ready_ = false;
  std::unique_ptr<QObject> association_context_;  // receives the worker's answer
  std::thread association_worker_;
};

namespace settings_dialog {

// Runs the settings dialog modally on page. When it changed how pictures are drawn,
// rebuild_view is called afterwards (to reopen the current file and rebuild the view). Returns
// whether it was. While a settings dialog is open, nothing new is opened: the lock-screen page
// is brought forward when that is the page asked for, any other request changes nothing.
bool Run(QWidget* owner, HWND main_window, int page, const std::function<void()>& rebuild_view);

// Called with the new state when the user switches single-window mode, so that the application
// opens or closes its hand-over receiver at once. Empty: nothing is called.
void SetSingleWindowHook(std::function<void(bool on)> hook);

}  // namespace settings_dialog
