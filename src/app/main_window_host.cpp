#include "app/main_window_host.h"

#include "app/plib_wrapper.h"
#include "basic_lib/local_ipc.h"
#include "basic_lib/message_window.h"
#include "main_view/wnd_main_image_view.h"

CMiravueDlg::Services CMainWindowHost::Services() {
  CMiravueDlg::Services services = CMiravueDlg::DefaultServices();
  services.usage_event = [](const QString& category, const QString& name) {
    CPLibWrapper::SendStatUrl(category, name);
  };
  services.launch_tray = [] { LaunchTray(QString()); };
  services.read_quick_index = [] { return CPLibWrapper::Instance().GetQuickIndex(); };
  services.set_quick_index = [](int flag) { CPLibWrapper::Instance().SetQuickIndex(flag); };
  services.last_window_check = [] { CMiravueApp::CloseCompletely(); };
  // Listened for here instead (see RunModal).
  services.listen_for_other_starts = false;
  return services;
}

CMainWindowHost::CMainWindowHost() { window_.SetServices(Services()); }

CMainWindowHost::~CMainWindowHost() = default;

int CMainWindowHost::RunModal() {
  window_.Create();
  other_starts_ = std::make_unique<local_ipc::CLocalWindow>(
      QString::fromLatin1(CMiravueDlg::kWindowClass), [this] { return window_.windowTitle(); },
      [this](const local_ipc::Request& request) -> LRESULT {
        if (request.message != WM_COPYDATA) return 0;
        QByteArray bytes = request.bytes;
        COPYDATASTRUCT block;
        block.dwData = std::uintptr_t(request.dwData);
        block.cbData = DWORD(bytes.size());
        block.lpData = bytes.isEmpty() ? nullptr : bytes.data();
        const CMiravueApp* app = CMiravueApp::Instance();
        const HWND target = app && app->ReceiverTarget() ? app->ReceiverTarget() : window_.Handle();
        return SendMessageW(target, WM_COPYDATA, WPARAM(request.wParam), reinterpret_cast<LPARAM>(&block));
      });
  const int code = window_.DoModal();
  other_starts_.reset();
  return code;
}

QSize CMainWindowHost::ViewBound() const {
  if (const WndMainImageView* view = window_.View()) return view->size();
  return window_.size();
}
