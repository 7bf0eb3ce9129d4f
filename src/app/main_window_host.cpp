#include "app/main_window_host.h"

#include "app/plib_wrapper.h"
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
  // Through the application's receiving window, which prepares the handed-over picture.
  services.hand_over_target = [] {
    const CMiravueApp* app = CMiravueApp::Instance();
    return app ? app->ReceiverTarget() : HWND(0);
  };
  return services;
}

CMainWindowHost::CMainWindowHost() { window_.SetServices(Services()); }

CMainWindowHost::~CMainWindowHost() = default;

int CMainWindowHost::RunModal() {
  window_.Create();
  return window_.DoModal();
}

QSize CMainWindowHost::ViewBound() const {
  if (const WndMainImageView* view = window_.View()) return view->size();
  return window_.size();
}
