#pragma once
// The hidden windows through which a second start of the viewer (or another program) hands a request
// to this instance: a WM_COPYDATA block sent to the window of that title is forwarded to the main window.
// Other processes reach them through a named window of the same title.
//
// Create, use and destroy on the user-interface thread.
#include "basic_lib/win_types.h"
#include "view_render/fc_message_window.h"

#include <QString>

#include <memory>

namespace local_ipc {
class CLocalWindow;
}

// Exists while "only_one_instance" is on; forwards the received wParam and lParam.
class CIPCReceiver : public FCMessageWindow {
 public:
  static constexpr const char* kTitle = "43AF68E358C97DCF97C45EA164F";

  explicit CIPCReceiver(HWND main_window = 0);
  ~CIPCReceiver() override;

  // Creates the window under its title and makes it reachable from other processes. false when the
  // message-only window could not be made; other processes then cannot reach it either.
  bool Open();
  void Close();
  bool IsOpen() const { return m_hwnd != 0; }
  // Whether other processes can find it.
  bool IsReachable() const;

  void SetMainWindow(HWND main_window) { main_window_ = main_window; }
  HWND MainWindow() const { return main_window_; }

  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 protected:
  CIPCReceiver(HWND main_window, const QString& title);
  LRESULT ForwardCopyData(WPARAM wparam, LPARAM lparam);

 private:
  HWND main_window_ = 0;
  QString title_;
  std::unique_ptr<local_ipc::CLocalWindow> remote_;
};

// Always present; forwards with wParam 0.
class CIPCAlwaysReceiver : public CIPCReceiver {
 public:
  static constexpr const char* kTitle = "IPC-2FF8B16C98D54B499063C7F270264781_Always";

  explicit CIPCAlwaysReceiver(HWND main_window = 0);

  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
};
