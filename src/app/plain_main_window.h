#pragma once
// A bare main window: the image view under a plain frame, the window title, hand-overs and the
// start-up open. It stands in until the full main window with its toolbar and commands is used.
#include "app/hand_over.h"
#include "app/miravue_app.h"

#include <QWidget>

#include <memory>

class WndMainImageView;
namespace local_ipc {
class CLocalWindow;
}

class CPlainMainWindow : public QWidget, public IMainWindow, public hand_over::IHandOverTarget {
 public:
  CPlainMainWindow();
  ~CPlainMainWindow() override;

  HWND Handle() const override { return handle_; }
  int RunModal() override;
  QSize ViewBound() const override { return size(); }

  bool IsClosing() const override { return closing_; }
  void ShowSettings() override;
  void RestoreOrRaise() override;
  void ShowLockscreenSetting() override {}
  void OpenFile(const QString& path) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

  HWND handle_ = 0;
  WndMainImageView* view_ = nullptr;
  std::unique_ptr<local_ipc::CLocalWindow> remote_;
  bool closing_ = false;
  class QEventLoop* loop_ = nullptr;
};
