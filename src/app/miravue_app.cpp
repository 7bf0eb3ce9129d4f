#include "app/miravue_app.h"

#include "app/app_config.h"
#include "app/app_init.h"
#include "app/command_line.h"
#include "app/crash_handler.h"
#include "app/log/my_log.h"
#include "app/plib_wrapper.h"
#include "app/hand_over.h"
#include "app/prepared_open.h"
#include "app/startup_switch.h"
#include "basic_lib/message_window.h"
#include "basic_lib/paths.h"
#include "basic_lib/startup_trace.h"
#include "basic_lib/system_info.h"
#include "image/current_image.h"
#include "ipc/ipc_message_mgr.h"
#include "ipc/ipc_receiver.h"
#include "popup_dialog/assoc_module.h"
#include "popup_dialog/dlg_setting.h"
#include "ui_toolkit/res_archive.h"
#include "view_render/system_cache.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <cstdlib>

namespace {

CMiravueApp* g_app = nullptr;

QString CrashFolder() { return paths::UserDataFolder() + QStringLiteral("temp/crash"); }

}  // namespace

CMiravueApp* CMiravueApp::Instance() { return g_app; }

CMiravueApp::CMiravueApp(MainWindowFactory make_main_window) : make_main_window_(std::move(make_main_window)) {
  g_app = this;
  hand_over::SetReceiverUpdate([this] { UpdateReceivers(); });
  // The settings dialog's single-window option opens or closes the receiver at once.
  settings_dialog::SetSingleWindowHook([](bool) { hand_over::UpdateReceivers(); });
}

CMiravueApp::~CMiravueApp() {
  settings_dialog::SetSingleWindowHook(nullptr);
  hand_over::SetReceiverUpdate(nullptr);
  if (g_app == this) g_app = nullptr;
}

QString CMiravueApp::ApplicationTitle() { return app_init::ApplicationName(); }

int CMiravueApp::Run() {
  InitInstance();
  return ExitInstance();
}

bool CMiravueApp::HasResources(const QString& program_folder) {
  const QString folder = paths::WithTrailingSlash(program_folder) + QStringLiteral("resources");
  // A damaged or cut archive has no layouts to build a window from: it counts as missing. The
  // archive is loaded here once, for every window after.
  return QFileInfo(folder).isDir() && QFileInfo(folder + QStringLiteral("/res.zip")).isFile() &&
         ui_toolkit::SetResourceFolder(folder);
}

bool CMiravueApp::DecideStart(const QStringList& arguments) {
  if (start_ != Start::kUndecided) return start_ == Start::kGoOn;
  start_ = Start::kStop;
  CCommandLine& command_line = CCommandLine::Instance();
  command_line.Parse(CCommandLine::FromArguments(arguments));

  CAppConfig& config = CAppConfig::Instance();
  const startup_switch::InstallerActions installer{[] { CAssocModule::SetDefaultImageViewer(); },
                                                   [] { CAssocModule::UnInstall(); }};
  if (startup_switch::HandleSwitches(command_line, config, ApplicationTitle(), installer) ==
      startup_switch::Decision::kStop)
    return false;
  if (startup_switch::HandOffUpdate(command_line, paths::ProgramFolder(),
                                    [](const QString& arguments) { return LaunchTray(arguments); }) ==
      startup_switch::Decision::kStop)
    return false;
  start_ = Start::kGoOn;
  startup_trace::Mark("start decided (no running window takes it)");
  // The view's size is known only once the framework has the screen; the size of the last start
  // (on a first start, that of a common screen) lets the decode begin before that. A wrong guess
  // costs little: a larger picture is scaled down, a smaller one is decoded again.
  QSize hint = ReadViewBoundHint();
  if (hint.isEmpty()) {
    const CAppConfig& settings = CAppConfig::Instance();
    hint = CPreparedOpen::ExpectedViewBound(QSize(1920, 1080), settings.toolbar_dock != 0, settings.view_margin);
  }
  StartPreparedDecode(hint);
  return true;
}

bool CMiravueApp::InitInstance() {
  if (!DecideStart(QCoreApplication::arguments().mid(1))) return false;
  window_started_ = true;

  // From here on this process shows a window: its picture is decoded while the window is built.
  QSize work_area(1920, 1080);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    if (!screen->availableGeometry().isEmpty()) work_area = screen->availableGeometry().size();
  }
  const CAppConfig& config = CAppConfig::Instance();
  const QSize bound = CPreparedOpen::ExpectedViewBound(work_area, config.toolbar_dock != 0, config.view_margin);
  if (!prepared_open_) StartPreparedDecode(bound);
  if (ReadViewBoundHint() != bound) {
    QDir().mkpath(QFileInfo(ViewBoundHintFile()).path());
    QFile hint(ViewBoundHintFile());
    if (hint.open(QIODevice::WriteOnly | QIODevice::Truncate))
      hint.write(QStringLiteral("%1x%2\n").arg(bound.width()).arg(bound.height()).toLatin1());
  }
  if (!prepared_open_) prepared_open_ = std::make_unique<CPreparedOpen>();
  CPreparedOpen* prepared = prepared_open_.get();
  CCurrentImage::SetPreparedLoaderSource([prepared](const QString& asked) {
    return prepared->Take(asked, CSystemCache::Instance().Memo().get());
  });

  crash_handler::Options crash;
  crash.program_folder = paths::ProgramFolder();
  crash.crash_folder = CrashFolder();
  crash.version = system_info::FileVersion();
  // A crash skips the exit's pruning; making room here keeps the folder at its limit after one.
  crash_handler::PruneReports(crash.crash_folder, crash_handler::kMaxReports - 1);
  if (!crash_handler::Install(crash)) VLOG() << "crash handler not installed";

  if (!HasResources(paths::ProgramFolder())) {
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), QStringLiteral("图片查看失败，请重新下载看图软件"),
                    QMessageBox::Ok);
    box.exec();
    std::exit(-1);
  }

  receiver_target_ = CreateMessageWindow(QStringLiteral("VistraHandOver"), QString(),
                                         [this](UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
                                           if (message == WM_COPYDATA) return OnReceivedCopyData(wparam, lparam);
                                           return 0;
                                         });
  UpdateReceivers();
  startup_trace::Mark("resources and hand-over channel ready");

  if (!make_main_window_) return false;
  std::unique_ptr<IMainWindow> window = make_main_window_();
  if (!window) return false;
  main_window_ = window.get();
  main_window_handle_ = window->Handle();
  startup_trace::Mark("main window made");
  window->RunModal();
  main_window_ = nullptr;
  main_window_handle_ = 0;
  window.reset();
  return false;
}

QString CMiravueApp::ViewBoundHintFile() { return paths::UserDataFolder() + QStringLiteral("temp/view_bound"); }

QSize CMiravueApp::ReadViewBoundHint() {
  QFile file(ViewBoundHintFile());
  if (!file.open(QIODevice::ReadOnly)) return QSize();
  const QList<QByteArray> parts = file.read(32).trimmed().split('x');
  if (parts.size() != 2) return QSize();
  bool ok_width = false, ok_height = false;
  const QSize bound(parts[0].toInt(&ok_width), parts[1].toInt(&ok_height));
  if (!ok_width || !ok_height || bound.width() <= 0 || bound.height() <= 0 || bound.width() > 65535 ||
      bound.height() > 65535)
    return QSize();
  return bound;
}

void CMiravueApp::StartPreparedDecode(QSize bound) {
  const QString path = CCommandLine::Instance().GetFilePath();
  if (path.isEmpty() || !paths::Exists(path)) return;
  if (!prepared_open_) prepared_open_ = std::make_unique<CPreparedOpen>();
  prepared_open_->Start(path, bound);
}

LRESULT CMiravueApp::OnReceivedCopyData(WPARAM wparam, LPARAM lparam) {
  if (!main_window_ || !main_window_handle_) return 0;
  const auto* block = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  if (block && block->dwData == hand_over::kHandOverTag && block->lpData && !main_window_->IsClosing()) {
    // A picture handed over is decoded for the view while the window raises itself and opens it.
    startup_trace::Mark("hand-over received");
    const QString text = hand_over::DecodeText(block->lpData, block->cbData);
    if (!text.isEmpty() && paths::Exists(text)) prepared_open_->Start(text, main_window_->ViewBound());
  }
  return SendMessageW(main_window_handle_, WM_COPYDATA, wparam, lparam);
}

void CMiravueApp::UpdateReceivers() {
  if (CAppConfig::Instance().only_one_instance != 0) {
    if (!single_window_receiver_) {
      auto receiver = std::make_unique<CIPCReceiver>(receiver_target_);
      if (receiver->Open()) single_window_receiver_ = std::move(receiver);
    }
  } else {
    single_window_receiver_.reset();
  }
  if (!always_receiver_) {
    auto receiver = std::make_unique<CIPCAlwaysReceiver>(receiver_target_);
    if (receiver->Open()) always_receiver_ = std::move(receiver);
  }
}

bool CMiravueApp::HasSingleWindowReceiver() const { return single_window_receiver_ != nullptr; }
bool CMiravueApp::HasAlwaysReceiver() const { return always_receiver_ != nullptr; }

int CMiravueApp::ExitInstance() {
  if (window_started_) {
    CCurrentImage::SetPreparedLoaderSource(nullptr);
    prepared_open_.reset();
    CCurrentImage::Instance().Close();
    // The neighbours' extractions must not outlive the objects they report to.
    CSystemCache::Instance().CancelAll();
    CSystemCache::Instance().WaitAll();
  }

  const QString temp = paths::UserDataFolder() + QStringLiteral("temp/");
  QFile::remove(temp + QStringLiteral("tempprint.jpg"));
  crash_handler::PruneReports(CrashFolder(), crash_handler::kMaxReports);

  single_window_receiver_.reset();
  always_receiver_.reset();
  if (receiver_target_) DestroyWindow(receiver_target_);
  receiver_target_ = 0;
  CPLibWrapper::DestroyInstance();
  CIPCMessageMgr::DestroyInstance();
  CMyLog::Instance().Close();
  return 0;
}

bool CMiravueApp::CloseCompletely() {
  if (CAppConfig::Instance().completely_exit == 0) return false;
  return CIPCMessageMgr::Instance().SendExitNoticeIfLast();
}
