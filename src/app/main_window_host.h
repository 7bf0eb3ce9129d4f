#pragma once
// The main window as the application object runs it: CMiravueDlg with the services of this process
// (the companion library's usage events and quick-index flag, the tray program, the last-window
// check). Other starts that find the window by its class reach it through the application's
// receiving window, so that a picture handed to it is prepared on the way.
#include "app/miravue_app.h"
#include "main_window/miravuedlg.h"

class CMainWindowHost : public IMainWindow {
 public:
  CMainWindowHost();
  ~CMainWindowHost() override;

  HWND Handle() const override { return window_.Handle(); }
  int RunModal() override;
  bool IsClosing() const override { return window_.IsClosing() || window_.IsEnded(); }
  QSize ViewBound() const override;

  // The services a main window of this process gets.
  static CMiravueDlg::Services Services();

  CMiravueDlg& Window() { return window_; }

 private:
  CMiravueDlg window_;
};
