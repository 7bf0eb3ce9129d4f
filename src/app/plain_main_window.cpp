#include "app/plain_main_window.h"

#include "app/app_config.h"
#include "app/command_line.h"
#include "basic_lib/local_ipc.h"
#include "basic_lib/message_window.h"
#include "image/current_image.h"
#include "main_view/wnd_main_image_view.h"
#include "wnd_main_toolbar/window_title.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>

namespace {
constexpr UINT kStartupOpen = WM_APP + 0x1FE;
}

CPlainMainWindow::CPlainMainWindow() {
  handle_ = CreateMessageWindow(QStringLiteral("VistraMainFrameClass-b1f78b3cc4bd764c"), QString(),
                                [this](UINT m, WPARAM w, LPARAM l) { return HandleMessage(m, w, l); });
  CMainWindowTitle& title = CMainWindowTitle::Instance();
  title.SetTarget(handle_, nullptr, this);
  CCurrentImage::Instance().SetObserver(&title);
  setWindowTitle(CMiravueApp::ApplicationTitle());
  view_ = new WndMainImageView(this, handle_, nullptr, &title);
  setMinimumSize(700, 500);
  CAppConfig::Instance().RestoreWindowPlacement(*this);
  remote_ = std::make_unique<local_ipc::CLocalWindow>(
      QString::fromLatin1(hand_over::kMainWindowClass), [this] { return windowTitle(); },
      [this](const local_ipc::Request& request) -> LRESULT {
        if (request.message != WM_COPYDATA) return 0;
        QByteArray bytes = request.bytes;
        COPYDATASTRUCT block;
        block.dwData = std::uintptr_t(request.dwData);
        block.cbData = DWORD(bytes.size());
        block.lpData = bytes.isEmpty() ? nullptr : bytes.data();
        return SendMessageW(handle_, WM_COPYDATA, WPARAM(request.wParam), reinterpret_cast<LPARAM>(&block));
      });
}

CPlainMainWindow::~CPlainMainWindow() {
  remote_.reset();
  CCurrentImage::Instance().SetObserver(nullptr);
  CMainWindowTitle::Instance().SetTarget(0, nullptr, nullptr);
  if (handle_) DestroyWindow(handle_);
}

int CPlainMainWindow::RunModal() {
  show();
  PostMessageW(handle_, kStartupOpen, 0, 0);
  QEventLoop loop;
  loop_ = &loop;
  loop.exec();
  loop_ = nullptr;
  return 0;
}

LRESULT CPlainMainWindow::HandleMessage(UINT message, WPARAM, LPARAM lparam) {
  if (message == WM_COPYDATA) return hand_over::ReceiveHandOver(*this, reinterpret_cast<const COPYDATASTRUCT*>(lparam));
  if (message == kStartupOpen) {
    repaint();
    CCurrentImage::Instance().Open(CCommandLine::Instance().GetFilePath());
    view_->ShowCurrentImage();
  }
  return 0;
}

void CPlainMainWindow::ShowSettings() { RestoreOrRaise(); }

void CPlainMainWindow::RestoreOrRaise() {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

void CPlainMainWindow::OpenFile(const QString& path) {
  RestoreOrRaise();
  CCurrentImage::Instance().Open(path);
  view_->ShowCurrentImage();
}

void CPlainMainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) close();
  QWidget::keyPressEvent(event);
}

void CPlainMainWindow::closeEvent(QCloseEvent* event) {
  closing_ = true;
  QWidget::closeEvent(event);
  CMiravueApp::CloseCompletely();
  if (loop_) loop_->quit();
}

void CPlainMainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  view_->setGeometry(rect());
  view_->OnParentResized();
}
