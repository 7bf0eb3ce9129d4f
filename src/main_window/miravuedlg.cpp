/*
 * Runs the viewer's frameless main window. Create builds the children (image view, toolbar, logo,
 * menu button, caption buttons, resize grips), and DoModal runs a private event loop until
 * EndDialog. Keys and wheel turns arrive through an application-wide event filter. Toolbar, menus,
 * timers and other instances reach it as messages on the separate handle_, and HandleMessage
 * dispatches them into OnCommand and its helpers. The current picture lives in the CCurrentImage
 * singleton and the folder listing behind folder_list_. Process exit, trash, conversion and
 * similar effects go through the replaceable services_.
 */
#include "main_window/miravuedlg.h"

#include "app/app_config.h"
#include "app/command_line.h"
#include "app/language.h"
#include "app/log/my_log.h"
#include "basic_lib/desktop_open.h"
#include "basic_lib/local_ipc.h"
#include "basic_lib/message_window.h"
#include "basic_lib/paths.h"
#include "basic_lib/startup_trace.h"
#include "basic_lib/trash.h"
#include "browse/current_folder_image.h"
#include "browse/folder_scan.h"
#include "image/current_image.h"
#include "image/image_format.h"
#include "ipc/ipc_message_mgr.h"
#include "main_view/wnd_main_image_view.h"
#include "main_window/convert_format.h"
#include "main_window/main_commands.h"
#include "main_window/png_button.h"
#include "main_window/resize_worker.h"
#include "main_window/toolbar_floating_windows.h"
#include "main_window/window_frame.h"
#include "main_window/context_menu.h"
#include "main_window/main_menu.h"
#include "popup_dialog/default_viewer.h"
#include "popup_dialog/dlg_mouse_wheel.h"
#include "popup_dialog/render_module.h"
#include "ui_toolkit/markup_window.h"
#include "view_render/system_cache.h"
#include "wnd_main_toolbar/window_title.h"
#include "wnd_main_toolbar/wnd_main_logo.h"
#include "wnd_main_toolbar/wnd_main_menubar.h"
#include "wnd_main_toolbar/wnd_main_toolbar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QSessionManager>
#include <QWindow>

#include <cstdlib>

using namespace main_window;

namespace {

const QColor kStripColor(0xF8, 0xF8, 0xF8);
// 0x474140 as the system keeps colours: red 0x40, green 0x41, blue 0x47.
const QColor kTitleColor(0x40, 0x41, 0x47);
// Used for the one-pixel frame, which paintEvent draws only when the window is neither maximised
// nor full screen.
const QColor kBorderColor(0xDA, 0xDC, 0xE0);

QString MainString(const char* key) { return GetLanguageString(QStringLiteral("MAIN_WINDOW"), QString::fromLatin1(key)); }

// A hand-over block: UTF-16 text, normally with its terminating zero. Anything after the first
// zero is ignored; an odd byte count drops the last byte; unpaired surrogates become U+FFFD, so
// that no malformed text reaches a path.
QString HandOverText(const COPYDATASTRUCT& block) {
  // Fewer than two bytes cannot hold a UTF-16 unit, so the result is empty text, which HandOver
  // answers by only raising the window.
  if (!block.lpData || block.cbData < 2) return QString();
  const auto* units = static_cast<const char16_t*>(block.lpData);
  // Integer division drops a trailing odd byte: 7 bytes give 3 units.
  qsizetype count = block.cbData / 2;
  // Stops at the first zero unit. With no zero, all units are kept, so an unterminated block still
  // works.
  for (qsizetype i = 0; i < count; ++i)
    if (units[i] == 0) {
      count = i;
      break;
    }
  QString text(reinterpret_cast<const QChar*>(units), count);
  if (text.isValidUtf16()) return text;
  // toUcs4 turns each unpaired surrogate into U+FFFD.
  const QList<uint> code_points = text.toUcs4();
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(code_points.constData()), code_points.size());
}

}  // namespace

// The production wiring, where each lambda forwards to the real module. Tests can replace the
// members one by one.
CMiravueDlg::Services CMiravueDlg::DefaultServices() {
  Services s;
  // std::_Exit ends the process at once, without destructors or atexit handlers, so this window's
  // own settings save does not run on this path.
  s.end_process = [] { std::_Exit(0); };
  s.last_window_check = [] { CIPCMessageMgr::Instance().SendExitNoticeIfLast(); };
  s.start_default_viewer_check = [](HWND window) {
    return default_viewer::StartDefaultViewerCheck(window, CAppConfig::Instance());
  };
  s.move_to_trash = [](const QString& path) { return trash::MoveToTrash(path); };
  s.show_in_folder = [](const QString& path) { return desktop_open::ShowInFolder(path); };
  s.open_with = [](const QString& path) { return desktop_open::OpenWith(path); };
  s.convert = [](const QString& source, const QString& target, int quality, int orientation) {
    return CRenderModule::ConvertImg(source, target, quality, orientation);
  };
  return s;
}

CMiravueDlg::CMiravueDlg(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), services_(DefaultServices()) {
  // This handle receives every WM_ message of the window. Its callback captures this, which is why
  // the destructor destroys handle_ before the object goes.
  handle_ = CreateMessageWindow(QString::fromLatin1(kWindowClass), QString(),
                                [this](UINT m, WPARAM w, LPARAM l) { return HandleMessage(m, w, l); });
  setMinimumSize(kMinWidth, kMinHeight);
  setAcceptDrops(true);
  setMouseTracking(true);
}

CMiravueDlg::~CMiravueDlg() {
  // Removed first, so no key or wheel event reaches a window that is partly torn down.
  qApp->removeEventFilter(this);
  // Pending work that reports here ends before the window goes.
  resize_worker_.reset();
  default_viewer_check_.reset();
  // Only a created window has a placement to save. Full screen is left first, so the capture
  // records the windowed geometry restored from saved_rect_.
  if (created_) {
    if (IsFullScreen()) ToggleFullScreen();
    CAppConfig& config = CAppConfig::Instance();
    config.CaptureWindowPlacement(*this);
    config.Save();
  }
  // ipc_connected_ is set only when Create connected, so a window built without IPC does not close
  // a connection it never opened.
  if (ipc_connected_) {
    CIPCMessageMgr::Instance().RemoveListener(this);
    CIPCMessageMgr::Instance().Close();
  }
  other_starts_.reset();
  // Detaches the title singleton from this window's handle and label, which are about to go.
  CMainWindowTitle::Instance().SetTarget(0, nullptr, nullptr);
  // Timers and posts die with the handle.
  DestroyWindow(handle_);
  handle_ = 0;
  // view_ is a child widget. Deleting it here removes it from this widget's children, so QWidget's
  // own child cleanup does not delete it a second time.
  delete view_;
  view_ = nullptr;
}

void CMiravueDlg::SetDialogs(std::unique_ptr<IMainWindowDialogs> dialogs) { dialogs_ = std::move(dialogs); }

// Searches the four caption buttons. Returns nullptr before Create has made them, or for any other
// id.
CPngButton* CMiravueDlg::CaptionButton(int id) const {
  for (CPngButton* b : {close_button_, max_button_, min_button_, full_button_})
    if (b && b->Id() == id) return b;
  return nullptr;
}

void CMiravueDlg::Create() {
  // Runs once. DoModal calls it, and later calls do nothing.
  if (created_) return;
  created_ = true;
  // Dialogs, command line and folder list can be injected before Create. Only the ones still unset
  // get the real implementations.
  if (!dialogs_) dialogs_ = MakeToolkitDialogs(handle_);
  if (!command_line_) command_line_ = &CCommandLine::Instance();
  if (!folder_list_) {
    // Owned here only when nothing was injected. folder_list_ always points at whichever list is
    // in use.
    own_folder_list_ = std::make_unique<CCurrentFolderImage>(&CMainWindowTitle::Instance(), &CSystemCache::Instance());
    folder_list_ = own_folder_list_.get();
  }
  CAppConfig& config = CAppConfig::Instance();
  config.RestoreWindowPlacement(*this);

  // The children.
  CMainWindowTitle& title = CMainWindowTitle::Instance();
  view_ = new WndMainImageView(this, handle_, folder_list_, &title);
  toolbar_ = new wnd_main_toolbar::WndMainToolbar(this, handle_);
  toolbar_->SetFolderList(folder_list_);
  floating_windows_ = MakeToolbarFloatingWindows(handle_);
  toolbar_->SetFloatingWindows(floating_windows_.get());
  toolbar_->SetUsageHooks([this](const QString& category, const QString& name) { Usage(name, category); }, {});
  logo_ = new WndMainLogo(this);
  menubar_ = new wnd_main_toolbar::WndMainMenubar(this, handle_);
  menubar_->SetMenuFactory(&CMainMenu::Open);
  wheel_question_ = std::make_unique<CWheelQuestion>();
  view_->SetWheelQuestion(wheel_question_.get());
  view_->SetContextMenuFactory([view = view_](HWND notify, QPoint screen) { return CContextMenu::Open(view, notify, screen); });
  Usage(QStringLiteral("main"), QStringLiteral("open"));

  // Posted, so the first file opens only once the loop in DoModal is running, after the window has
  // been shown.
  PostMessageW(handle_, WM_STARTUP_OPEN, 0, 0);
  // When both switches are present, "setting" wins over "LockscreenSet".
  if (command_line_->HasSwitch(QStringLiteral("setting")))
    PostMessageW(handle_, WM_COMMAND, kCmdSettings, 0);
  else if (command_line_->HasSwitch(QStringLiteral("LockscreenSet")))
    PostMessageW(handle_, WM_LOCKSCREEN_SETTING, 0, 0);

  title_label_ = new QLabel(this);
  title_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  title_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette palette = title_label_->palette();
  palette.setColor(QPalette::WindowText, kTitleColor);
  title_label_->setPalette(palette);
  // Zero width until WM_TITLE_LABEL_WIDTH reports the text's width. OnTitleLabelWidth then gives
  // the label its size.
  title_label_->setGeometry(105, 1, 0, 29);
  title_label_->show();
  close_button_ = new CPngButton(kCmdClose, this);
  close_button_->SetImage(QStringLiteral("caption_close.png"));
  max_button_ = new CPngButton(kCmdMaximize, this);
  max_button_->SetImage(QStringLiteral("caption_max.png"));
  min_button_ = new CPngButton(kCmdMinimize, this);
  min_button_->SetImage(QStringLiteral("caption_min.png"));
  full_button_ = new CPngButton(kCmdFullScreenButton, this);
  full_button_->SetImage(QStringLiteral("caption_fullscreen.png"));
  // Each click posts WM_COMMAND with the button's id, so the caption buttons take the same route
  // as keys and menus.
  for (CPngButton* b : {close_button_, max_button_, min_button_, full_button_}) {
    const int id = b->Id();
    connect(b, &QAbstractButton::clicked, this, [this, id] { PostMessageW(handle_, WM_COMMAND, WPARAM(id), 0); });
  }
  // Four sides, then four corners: one grip for each of the eight edges.
  const Qt::Edges edges[8] = {Qt::LeftEdge, Qt::RightEdge, Qt::TopEdge, Qt::BottomEdge,
                              Qt::LeftEdge | Qt::TopEdge, Qt::RightEdge | Qt::TopEdge,
                              Qt::LeftEdge | Qt::BottomEdge, Qt::RightEdge | Qt::BottomEdge};
  // While the window manager resizes, the view keeps its frame and lays out once the size rests.
  for (int i = 0; i < 8; ++i) grips_[i] = new CResizeGrip(edges[i], this, [this] { BeginSizing(); });

  title.SetTarget(handle_, title_label_, this);
  CCurrentImage::Instance().SetObserver(&title);
  setWindowTitle(title.AppName());
  Layout();

  // ipc_connected_ later tells the destructor and WM_QUICK_INDEX_CHANGED whether the connection
  // may be used.
  if (services_.connect_ipc) {
    CIPCMessageMgr& ipc = CIPCMessageMgr::Instance();
    ipc.Connect();
    ipc.AddListener(this);
    ipc_connected_ = true;
  }
  if (services_.listen_for_other_starts) {
    // Other starts list main windows by class and read their titles (an empty one is taken as
    // free); their hand-over arrives here as WM_COPYDATA.
    other_starts_ = std::make_unique<local_ipc::CLocalWindow>(
        QString::fromLatin1(kWindowClass), [this] { return windowTitle(); },
        [this](const local_ipc::Request& request) -> LRESULT {
          // Any request other than WM_COPYDATA is answered with 0.
          if (request.message != WM_COPYDATA) return 0;
          // The copy keeps the bytes alive through the synchronous SendMessageW below, which is
          // the only user of block's pointer.
          QByteArray bytes = request.bytes;
          COPYDATASTRUCT block;
          block.dwData = std::uintptr_t(request.dwData);
          block.cbData = DWORD(bytes.size());
          block.lpData = bytes.isEmpty() ? nullptr : bytes.data();
          // A test can redirect the hand-over. Otherwise it goes to this window's own WM_COPYDATA
          // case.
          const HWND target = services_.hand_over_target ? services_.hand_over_target() : HWND(0);
          return SendMessageW(target ? target : handle_, WM_COPYDATA, WPARAM(request.wParam),
                              reinterpret_cast<LPARAM>(&block));
        });
  }
  qApp->installEventFilter(this);
  // The session is ending: the same path as the close button; the session may go on ending.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { Quit(); });
  // Both timers fire once: OnTimer kills each one on its first tick, about a second after
  // creation.
  SetTimer(handle_, kTimerLaunchTray, 1000, nullptr);
  SetTimer(handle_, kTimerLaunchSource, 1000, nullptr);
  if (services_.read_quick_index) config.quick_index = services_.read_quick_index();
}

int CMiravueDlg::DoModal() {
  Create();
  startup_trace::Mark("main window built");
  // If EndDialog has already run, the window is not shown and the recorded code is returned.
  if (ended_) return end_code_;
  show();
  startup_trace::Mark("main window shown");
  raise();
  activateWindow();
  QEventLoop loop;
  // loop_ lets EndDialog leave this loop. It is cleared after exec returns, so a later EndDialog
  // only hides the window.
  loop_ = &loop;
  loop.exec();
  loop_ = nullptr;
  return end_code_;
}

void CMiravueDlg::EndDialog(int code) {
  // The first code wins. For example, OnQuitMessage's EndDialog(2) followed by closeEvent's
  // EndDialog(1) still makes DoModal return 2.
  if (!ended_) {
    ended_ = true;
    end_code_ = code;
  }
  hide();
  if (loop_) loop_->exit(end_code_);
}

// ---- layout and frame ----

void CMiravueDlg::Layout() {
  if (!view_) return;
  const int w = width();
  const int h = height();
  const bool full = IsFullScreen();
  // A toolbar_dock of 1 puts the toolbar at the bottom, and any other value puts it at the top. At
  // 800x600 with the top dock, the toolbar takes y 33 to 93 and the view gets 800x507 from y 93.
  // In full screen the toolbar is hidden, so only the view is placed.
  const bool bottom = CAppConfig::Instance().toolbar_dock == 1;
  if (full) {
    view_->setGeometry(0, kTitleStripHeight, w, h - kTitleStripHeight);
  } else if (bottom) {
    view_->setGeometry(0, kTitleStripHeight, w, h - kToolbarHeight - kTitleStripHeight);
    toolbar_->setGeometry(0, h - kToolbarHeight, w, kToolbarHeight - 2);
  } else {
    toolbar_->setGeometry(0, 33, w, 60);
    view_->setGeometry(0, 93, w, h - 93);
  }
  PlaceCaptionButtons();
  // Edges resize only a window that is neither maximised nor full screen.
  const bool grips = !full && !isMaximized();
  for (CResizeGrip* grip : grips_) {
    grip->Place(w, h);
    grip->setVisible(grips);
  }
  // The info window follows the toolbar whenever layout moves it.
  if (toolbar_->isVisible()) toolbar_->PlaceInfoWindow();
}

void CMiravueDlg::PlaceCaptionButtons() {
  const int w = width();
  // Placed right to left from the right edge: close at w - kSize, then maximise and minimise, full
  // screen at w - 4*kSize, and the menu button at w - 5*kSize.
  int x = w - CPngButton::kSize;
  for (CPngButton* b : {close_button_, max_button_, min_button_, full_button_}) {
    b->move(x, 1);
    x -= CPngButton::kSize;
  }
  menubar_->setGeometry(x, 1, CPngButton::kSize, CPngButton::kSize);
  // The image follows the maximised state on every layout, so restoring the window brings back the
  // maximise image.
  max_button_->SetImage(isMaximized() ? QStringLiteral("caption_restore.png") : QStringLiteral("caption_max.png"));
  PlaceTitleLabel();
}

void CMiravueDlg::OnTitleLabelWidth(int width, int height) {
  UpdateLogo();
  // Remembered, so later layouts can clip the label without waiting for a new report.
  title_width_ = width;
  title_label_->resize(title_label_->width(), height);
  PlaceTitleLabel();
}

void CMiravueDlg::PlaceTitleLabel() {
  // Beside the logo, centred in the strip, never under the buttons at the right.
  const int x = logo_->x() + logo_->width() + 10;
  const int height = title_label_->height();
  const int y = (kTitleStripHeight - height) / 2;
  // The label stops 8 pixels short of the menu button, and a negative room becomes 0. For example,
  // a logo ending at 100 gives x 110; with the menu button at 680 the room is 562, so a 600-pixel
  // title is cut to 562.
  const int room = std::max(0, menubar_->x() - 8 - x);
  title_label_->setGeometry(x, y, std::min(title_width_, room), height);
}

void CMiravueDlg::UpdateLogo() {
  const bool open = !CCurrentImage::Instance().GetPath().isEmpty();
  // Acts only when the logo disagrees with the state: expanded with no picture, collapsed once one
  // is open. The title is re-placed because its x depends on the logo's width.
  if (logo_->IsExpanded() != open) return;
  logo_->SetExpanded(!open);
  PlaceTitleLabel();
}

void CMiravueDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.fillRect(QRect(0, 0, width(), kTitleStripHeight), kStripColor);
  // A hairline frame: a frameless window on a light desktop would otherwise have no edge.
  if (!IsFullScreen() && !isMaximized()) {
    painter.setPen(kBorderColor);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void CMiravueDlg::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // A minimised window is not laid out.
  if (isMinimized()) return;
  Layout();
  update();
  // Restarted on every resize event, so it fires only 50 ms after the last one. OnTimer then ends
  // the view's sizing mode.
  SetTimer(handle_, kTimerSized, 50, nullptr);
}

void CMiravueDlg::BeginSizing() {
  view_->BeginSizing();
  // The same timer ends sizing mode 50 ms after a grip starts, even if no resize event follows.
  SetTimer(handle_, kTimerSized, 50, nullptr);
}

void CMiravueDlg::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  if (toolbar_) toolbar_->PlaceInfoWindow();
}

void CMiravueDlg::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange && created_) {
    Layout();
    update();
  }
}

void CMiravueDlg::mousePressEvent(QMouseEvent* e) {
  // The title strip drags the window, except in full screen.
  if (e->button() == Qt::LeftButton && e->position().y() < kTitleStripHeight - 1 && !IsFullScreen()) {
    if (QWindow* window = windowHandle()) window->startSystemMove();
    e->accept();
    return;
  }
  QWidget::mousePressEvent(e);
}

void CMiravueDlg::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && e->position().y() < kTitleStripHeight - 1 && !IsFullScreen()) {
    OnCommand(kCmdMaximize);
    e->accept();
    return;
  }
  QWidget::mouseDoubleClickEvent(e);
}

void CMiravueDlg::closeEvent(QCloseEvent* e) {
  // Dialogs are closed first, so their modal loops end before this window's loop is left with code
  // 1.
  dialogs_->CloseAll(2);
  e->accept();
  EndDialog(1);
  // With completely_exit set, the IPC layer is asked to send its exit notice if this is the last
  // window.
  if (CAppConfig::Instance().completely_exit && services_.last_window_check) services_.last_window_check();
}

bool CMiravueDlg::eventFilter(QObject* watched, QEvent* e) {
  const QEvent::Type type = e->type();
  // Only key presses, shortcut overrides and wheel turns are examined. Everything else passes
  // through untouched.
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::Wheel)
    return QWidget::eventFilter(watched, e);
  auto* widget = qobject_cast<QWidget*>(watched);
  // Events of other top-level windows, such as dialogs and pop-ups, are left alone, as is
  // everything once the window has ended.
  if (!widget || widget->window() != this || ended_) return QWidget::eventFilter(watched, e);
  if (type == QEvent::Wheel) {
    // A wheel over the strip or the toolbar turns the picture as if over the view.
    if (widget == view_ || view_->isAncestorOf(widget)) return QWidget::eventFilter(watched, e);
    // The position is mapped into the view's coordinates. Ctrl and Alt are passed as flags to the
    // same handler that the view's own wheel events use.
    auto* wheel = static_cast<QWheelEvent*>(e);
    const QPoint p = view_->mapFromGlobal(wheel->globalPosition().toPoint());
    view_->OnMouseWheel(wheel->angleDelta().y(), wheel->modifiers() & Qt::ControlModifier,
                        wheel->modifiers() & Qt::AltModifier, p.x(), p.y());
    return true;
  }
  auto* key = static_cast<QKeyEvent*>(e);
  if (key->key() == Qt::Key_Escape) {
    // Accepting the override claims Escape before any widget shortcut can take it. The KeyPress
    // that follows does the work.
    if (type == QEvent::ShortcutOverride) {
      e->accept();
      return true;
    }
    // The dialog's cancel: leaves full screen, else ends the window.
    if (IsFullScreen())
      OnCommand(kCmdFullScreen);
    else
      EndDialog(2);
    return true;
  }
  // Both the override and the press reach this point. The override only claims the key, and the
  // press runs OnCommand, so Ctrl+O opens once, not twice.
  const int command = CommandForKey(*key);
  if (command == 0) return QWidget::eventFilter(watched, e);
  if (type == QEvent::ShortcutOverride) {
    // Ours before any widget's shortcut.
    e->accept();
    return true;
  }
  OnCommand(command);
  return true;
}

// ---- messages ----

LRESULT CMiravueDlg::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      // Only the low word is taken as the command id, so a WM_COMMAND whose high word is non-zero
      // still runs its command.
      OnCommand(int(wparam & 0xFFFF));
      return 0;
    case WM_TIMER:
      OnTimer(UINT(wparam));
      return 0;
    case WM_STARTUP_OPEN:
      startup_trace::Mark("start-up open");
      OnStartupOpen();
      return 0;
    case WM_VIEW_REFRESH:
      toolbar_->update();
      view_->ShowCurrentImage();
      return 0;
    case WM_OPEN_FILE: {
      if (isMinimized()) showNormal();
      raise();
      activateWindow();
      const auto* text = reinterpret_cast<const char16_t*>(wparam);
      // The pointer is read only during this handling. The sender must keep the string alive until
      // the send returns, as HandOver does.
      if (text) OpenPath(QString::fromUtf16(text));
      return 0;
    }
    case WM_DEFAULT_VIEWER_PROMPT: {
      bool notip = false;
      const int result = dialogs_->DefaultViewerPrompt(this, &notip);
      default_viewer::OnDefaultViewerPrompt(CAppConfig::Instance(), result, notip);
      return 0;
    }
    case WM_QUICK_INDEX_CHANGED: {
      // Other processes are told only on or off, while set_quick_index receives the full value.
      const int flag = lparam != 0 ? 1 : 0;
      if (services_.set_quick_index) services_.set_quick_index(int(lparam));
      if (ipc_connected_)
        CIPCMessageMgr::Instance().Send(CIPCMessageMgr::MakeFlagMessage(kIPCQuickIndex, flag));
      return 0;
    }
    case WM_SET_DEFAULT_VIEWER:
      default_viewer::SetDefaultViewer(CAppConfig::Instance(), int(lparam));
      return 0;
    case WM_CONTEXT_MENU_DONE:
      // Menus report -1 on dismissal and an entry's id on a choice. Only the ids in the
      // context-menu set run here.
      if (IsContextMenuCommand(int(wparam))) OnCommand(int(wparam));
      return 0;
    case WM_CLOSE_FEEDBACK:
      return 0;
    case WM_RESIZE_FINISHED:
      OnResizeFinished(wparam != 0, lparam != 0);
      return 0;
    case WM_LOCKSCREEN_SETTING:
      RunSettings(4);
      return 0;
    case WM_TITLE_LABEL_WIDTH:
      OnTitleLabelWidth(int(wparam), int(lparam));
      return 0;
    case WM_QUIT_BROADCAST:
      OnQuitMessage();
      return 0;
    // close() runs closeEvent, which ends the loop with 1 unless a code was already recorded.
    case WM_CLOSE:
      close();
      return 0;
    case WM_COPYDATA: {
      // After Quit, hand-overs from other starts are answered with 0.
      if (closing_) return 0;
      const auto* block = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      // Only blocks tagged kHandOverTag are read. Everything else is answered with 0.
      if (!block || block->dwData != kHandOverTag) return 0;
      if (!block->lpData) return 0;
      return HandOver(HandOverText(*block));
    }
    default:
      return DefWindowProcW(handle_, message, wparam, lparam);
  }
}

LRESULT CMiravueDlg::HandOver(const QString& text) {
  if (closing_ || ended_) return 0;
  CCommandLine line;
  line.Parse(text);
  const auto raise_window = [this] {
    if (isMinimized())
      showNormal();
    else
      raise();
    activateWindow();
  };
  // Switches are tested in order: setting, show-existing, LockscreenSet. The first one present
  // wins, and the text is then not read as a path.
  if (line.HasSwitch(QStringLiteral("setting"))) {
    raise_window();
    PostMessageW(handle_, WM_COMMAND, kCmdSettings, 0);
    return 1;
  }
  if (line.HasSwitch(QStringLiteral("show-existing"))) {
    raise_window();
    return 1;
  }
  // Unlike the other two switches, this one does not raise or restore the window itself.
  if (line.HasSwitch(QStringLiteral("LockscreenSet"))) {
    LOG_INFO << "Post LockscreenSet";
    PostMessageW(handle_, WM_LOCKSCREEN_SETTING, 0, 0);
    return 1;
  }
  // The sender quotes a path with spaces; the whole text names the file.
  QString path = text;
  // Only a pair of outer quotes is stripped: quoted "a b.jpg" becomes a b.jpg. Quotes anywhere
  // else stay.
  if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"'))) path = path.mid(1, path.size() - 2);
  if (!path.isEmpty() && paths::Exists(path)) {
    // Sent rather than posted, because path's buffer lives only until this function returns.
    SendMessageW(handle_, WM_OPEN_FILE, reinterpret_cast<WPARAM>(path.utf16()), 0);
    return 1;
  }
  // Text that names no existing file still brings the window forward and counts as handled.
  raise_window();
  return 1;
}

void CMiravueDlg::OnTimer(UINT id) {
  switch (id) {
    case kTimerEndProcess:
      // This timer is never killed. Quit sets it, and it ends the process on its first tick, one
      // second later.
      if (services_.end_process) services_.end_process();
      break;
    case kTimerLaunchTray:
      KillTimer(handle_, id);
      if (services_.launch_tray) services_.launch_tray();
      break;
    case kTimerLaunchSource: {
      KillTimer(handle_, id);
      QString from;
      command_line_->GetSwitchValue(QStringLiteral("from"), from);
      // For example, from=tray gives "open_tray", and a value missing from the table gives
      // "open_unknown".
      Usage(QStringLiteral("main"), QStringLiteral("open_") + LaunchSourceLabel(from));
      break;
    }
    case kTimerSized:
      KillTimer(handle_, id);
      // The size has rested for a moment: the end of an interactive resize.
      if (view_->IsSizing()) view_->EndSizing();
      break;
    default:
      break;
  }
}

void CMiravueDlg::OnStartupOpen() {
  // Painted before the first decode.
  repaint();
  const QString path = command_line_->GetFilePath();
  CMainWindowTitle::Instance().PrepareFont(paths::FileName(path));
  OpenPath(path);
  // Kept in default_viewer_check_, so the destructor can end the check before the window goes.
  if (services_.start_default_viewer_check) default_viewer_check_ = services_.start_default_viewer_check(handle_);
}

void CMiravueDlg::OnMessageReceived(const IPC::Message& message) {
  // Only kIPCExit is acted on, and it takes the same path as the close button.
  if (message.type() == kIPCExit) Quit();
}

std::int32_t CMiravueDlg::GetRoutingId() { return CIPCMessageMgr::kViewerRoutingId; }

void CMiravueDlg::Quit() {
  // closing_ makes later hand-overs be refused. The close is sent at once and ends the loop with
  // 1. The broadcast is posted and handled afterwards; its EndDialog(2) no longer changes the
  // code.
  closing_ = true;
  PostMessageW(handle_, WM_QUIT_BROADCAST, 0, 0);
  SendMessageW(handle_, WM_CLOSE, 0, 0);
  SetTimer(handle_, kTimerEndProcess, 1000, nullptr);
}

void CMiravueDlg::OnQuitMessage() {
  // Dialogs are ended with 2 first, then the window.
  dialogs_->CloseAll(2);
  EndDialog(2);
}

// ---- commands ----

void CMiravueDlg::OnCommand(int id) {
  // Commands that arrive before Create are dropped, because the view, toolbar and menu button do
  // not exist yet.
  if (!created_) return;
  CCurrentImage& current = CCurrentImage::Instance();
  CAppConfig& config = CAppConfig::Instance();
  switch (id) {
    case kCmdInfo:
      CloseContextMenu();
      toolbar_->ToggleInfoWindow();
      break;
    case kCmdLocation: {
      const WICImageLoaderPtr loader = current.GetLoader();
      // A map opens only when the metadata carries GPS text. Usage is counted either way.
      if (loader && !loader->GetMetadata().gps.isEmpty()) config.OpenMapLink(loader->GetMetadata().gps);
      Usage(QStringLiteral("location"), QStringLiteral("feature"));
      break;
    }
    case kCmdZoomToggle:
      CloseContextMenu();
      view_->ToggleActualSizeCommand();
      break;
    case kCmdZoomIn:
      view_->ZoomStepCommand(true);
      break;
    case kCmdZoomOut:
      view_->ZoomStepCommand(false);
      break;
    case kCmdPrevious:
      Navigate(-1);
      break;
    case kCmdNext:
      Navigate(1);
      break;
    case kCmdRotateLeft:
      view_->RotateCurrent(false);
      break;
    case kCmdRotateRight:
      view_->RotateCurrent(true);
      break;
    case kCmdDelete:
      DeleteCurrent();
      break;
    case kCmdResize:
      Resize();
      break;
    case kCmdEffects:
      toolbar_->ToggleEffects();
      break;
    case kCmdMainMenu:
      menubar_->OpenMainMenu();
      break;
    case kCmdFullScreen:
    case kCmdFullScreenButton:
      ToggleFullScreen();
      break;
    case kCmdConvert:
      ConvertFormat();
      break;
    case kCmdOpen:
      OpenWithDialog();
      break;
    case kCmdSaveAs:
      SaveAs();
      break;
    case kCmdCopy:
      CloseContextMenu();
      current.CopyToClipboard();
      break;
    case kCmdShowInFolder: {
      const QString path = CurrentPath();
      if (!path.isEmpty() && paths::Exists(path) && services_.show_in_folder) services_.show_in_folder(path);
      break;
    }
    case kCmdPrint:
      CloseContextMenu();
      current.Print();
      break;
    case kCmdWallpaper:
      current.SetAsWallpaper(handle_);
      break;
    case kCmdTopMost:
      ToggleTopMost();
      break;
    case kCmdWheelPages:
    case kCmdWheelZooms:
      // 0 is the value for pages and 1 for zooms. Either choice also clears show_wheel_favorite.
      config.mouse_wheel_action = id == kCmdWheelPages ? 0 : 1;
      config.show_wheel_favorite = 0;
      break;
    case kCmdToolbarTop:
    case kCmdToolbarBottom:
      // Layout reads the new dock value at once. The picture is shown again because the view's
      // size changed.
      config.toolbar_dock = id == kCmdToolbarBottom ? 1 : 0;
      Layout();
      view_->ShowCurrentImage();
      update();
      break;
    case kCmdSettings:
      RunSettings(0);
      break;
    case kCmdAbout:
      // about_open_ keeps a second About from opening while the first still runs its modal loop.
      if (!about_open_) {
        about_open_ = true;
        dialogs_->ShowAbout(this);
        about_open_ = false;
      }
      break;
    case kCmdReload:
      view_->ShowCurrentImage();
      break;
    case kCmdOpenWith: {
      const QString path = CurrentPath();
      if (!path.isEmpty() && services_.open_with) services_.open_with(path);
      break;
    }
    case kCmdFeedback:
      dialogs_->ShowFeedback(this);
      break;
    case kCmdScrollUp:
    case kCmdScrollDown:
      view_->ScrollPage(id);
      break;
    case kCmdFlipDefaultViewer:
      // Flips between 0 and 1; any non-zero old value becomes 0.
      config.set_default_viewer = config.set_default_viewer ? 0 : 1;
      default_viewer::SetDefaultViewer(config, config.set_default_viewer);
      break;
    // The close button goes through Quit, which also arms the process-end timer.
    case kCmdClose:
      Quit();
      break;
    case kCmdMaximize:
      if (isMaximized())
        showNormal();
      else
        showMaximized();
      break;
    case kCmdMinimize:
      showMinimized();
      break;
    default:
      break;
  }
}

void CMiravueDlg::OpenPath(const QString& path) {
  // FirstPictureOf turns a folder into its first picture; any other path is opened as given.
  CCurrentImage::Instance().Open(FirstPictureOf(path));
  view_->ShowCurrentImage();
  UpdateLogo();
}

QString CMiravueDlg::FirstPictureOf(const QString& path) {
  // A non-folder path is returned unchanged. This covers a file, an empty path or a missing path.
  if (path.isEmpty() || !QFileInfo(path).isDir()) return path;
  FolderScanResult listing;
  // stop is never raised, so the scan always runs to the end.
  const std::atomic<int> stop{0};
  folder_scan::ListFolder(path, stop, listing);
  // A folder with no listed names is returned as the folder path itself.
  if (listing.names.empty()) return path;
  folder_scan::SortLogical(listing.names);
  // The folder is passed as if it held a file named x, so FolderOf receives a path inside that
  // folder. cleanPath first drops a trailing slash.
  return CCurrentFolderImage::JoinPath(CCurrentFolderImage::FolderOf(QDir::cleanPath(path) + QStringLiteral("/x")),
                                       listing.names.front());
}

QString CMiravueDlg::CurrentPath() const { return CCurrentImage::Instance().GetPath(); }

bool CMiravueDlg::HasLoadedImage() const { return CCurrentImage::Instance().GetLoader() != nullptr; }

void CMiravueDlg::CloseContextMenu() {
  // Closed as a dismissal: the view hears of it without a command.
  if (auto* menu = qobject_cast<CMarkupWindow*>(view_->ContextMenu())) {
    if (menu->IsVisible()) menu->Close();
  }
}

void CMiravueDlg::Usage(const QString& category, const QString& name) {
  if (services_.usage_event && !category.isEmpty() && !name.isEmpty()) services_.usage_event(category, name);
}

void CMiravueDlg::Navigate(int direction) {
  // An empty result at either end of the list leaves the picture and the cache direction as they
  // were.
  const QString path = folder_list_->GetPathByOffset(direction);
  if (path.isEmpty()) return;
  // The cache is told the direction before the open.
  CSystemCache::Instance().SetDirection(direction > 0 ? CSystemCache::kForward : CSystemCache::kBackward);
  OpenPath(path);
}

void CMiravueDlg::DeleteCurrent() {
  CloseContextMenu();
  const QString path = CurrentPath();
  // Only a regular file is deleted. An empty path, a folder or a missing file does nothing.
  if (path.isEmpty() || !QFileInfo(path).isFile()) return;
  // With show_delete_confirm at 1 the user is asked, and any answer other than 1 keeps the file.
  // Any other setting deletes without asking.
  if (CAppConfig::Instance().show_delete_confirm == 1 && dialogs_->ConfirmDelete(this, path) != 1) return;
  // The holder lets go of the file first, so that nothing of it is written or read afterwards.
  CCurrentImage::Instance().WaitForSaves();
  // If the file still exists after the first attempt, a second one is made. If it survives both,
  // the error box shows and the current picture stays.
  if (services_.move_to_trash) services_.move_to_trash(path);
  if (QFileInfo::exists(path) && services_.move_to_trash) services_.move_to_trash(path);
  if (QFileInfo::exists(path)) {
    dialogs_->MessageBox(this, MainString("DELETE_ERROR"), MainString("OK"));
    return;
  }
  // The path that RemoveFile returns is opened next, so the view moves on from the deleted
  // picture.
  OpenPath(folder_list_->RemoveFile(path));
}

void CMiravueDlg::SaveAs() {
  // Nothing can be saved until a loader exists.
  if (!HasLoadedImage()) return;
  CloseContextMenu();
  const QString target = dialogs_->ChooseSaveAsFile(this, CurrentPath());
  if (target.isEmpty()) return;
  CCurrentImage::Instance().SaveAs(target, CAppConfig::Instance().save_jpeg_quality);
}

void CMiravueDlg::OpenWithDialog() {
  CloseContextMenu();
  const QString path = dialogs_->ChooseOpenFile(this, CurrentPath());
  if (!path.isEmpty()) OpenPath(path);
}

void CMiravueDlg::ConvertFormat() {
  const QString path = CurrentPath();
  if (path.isEmpty() || !QFileInfo(path).isFile()) return;
  if (convert_format::IsRefused(path)) {
    dialogs_->MessageBox(this, MainString("GIF_REFUSED"), MainString("GIF_REFUSED_BUTTON"));
    return;
  }
  const QStringList entries = convert_format::TargetEntries(path);
  QString chosen;
  // The cancel codes 2 and 8, and an empty choice, stop here.
  if (dialogs_->ChooseConversion(this, path, entries, &chosen) != 1 || chosen.isEmpty()) return;
  // "PNG (*.png)" gives ".png", and ReplaceExtension turns photo.jpg into photo.png in the same
  // folder.
  const QString extension = convert_format::TargetExtension(chosen);
  if (extension.isEmpty()) return;
  const QString target = convert_format::ReplaceExtension(path, extension);
  const WICImageLoaderPtr loader = CCurrentImage::Instance().GetLoader();
  // -1 is passed when no loader exists.
  const int orientation = loader ? loader->GetMetadata().orientation : -1;
  if (services_.convert) services_.convert(path, target, CAppConfig::Instance().save_jpeg_quality, orientation);
}

void CMiravueDlg::Resize() {
  const WICImageLoaderPtr loader = CCurrentImage::Instance().GetLoader();
  if (!loader) return;
  Usage(QStringLiteral("clip"), QStringLiteral("feature"));
  IMainWindowDialogs::ResizeChoice choice;
  if (!dialogs_->ChooseResize(this, CurrentPath(), loader->GetSize(), &choice)) return;
  view_->ShowSavingTip();
  // The toolbar stays disabled until WM_RESIZE_FINISHED reaches OnResizeFinished, which enables it
  // again.
  toolbar_->setEnabled(false);
  // Created on first use and kept. The destructor resets it before the window goes, so it cannot
  // report to a dead handle.
  if (!resize_worker_) resize_worker_ = std::make_unique<CResizeWorker>(handle_);
  resize_worker_->Start(choice.target, choice.width, choice.height);
}

void CMiravueDlg::OnResizeFinished(bool success, bool was_current) {
  toolbar_->setEnabled(true);
  view_->HideSavingTip();
  if (!success)
    dialogs_->MessageBox(this, GetLanguageString(QStringLiteral("FILE"), QStringLiteral("SAVE_ERROR")), MainString("OK"));
  // If the resized file was the current one it is reopened. Otherwise the view gets
  // WM_FOLDER_IMAGES_COLLECTED synchronously.
  if (was_current)
    OpenPath(CurrentPath());
  else
    SendMessageW(view_->Handle(), WM_FOLDER_IMAGES_COLLECTED, 0, 0);
}

void CMiravueDlg::RunSettings(int page) {
  // While settings are already open, only a lock-screen request (page 4) turns the page. Other
  // requests do nothing.
  if (dialogs_->IsSettingsOpen()) {
    if (page == 4) dialogs_->ShowSettingsPage(page);
    return;
  }
  // The picture is reopened only when the dialog reports that a reload is needed.
  if (dialogs_->RunSettings(this, page)) OpenPath(CurrentPath());
}

void CMiravueDlg::ToggleFullScreen() {
  CloseContextMenu();
  // Entering keeps the windowed geometry in saved_rect_. Leaving restores it after showNormal, so
  // the window returns to where it was.
  if (!IsFullScreen()) {
    toolbar_->hide();
    logo_->hide();
    menubar_->hide();
    saved_rect_ = geometry();
    showFullScreen();
  } else {
    // Leaving relies on saved_rect_ having been set when full screen was entered.
    const QRect rect = *saved_rect_;
    saved_rect_.reset();
    showNormal();
    setGeometry(rect);
    toolbar_->show();
    logo_->show();
    menubar_->show();
  }
  // Clears the pressed look of the full-screen button after either toggle.
  full_button_->setDown(false);
  Layout();
  update();
}

bool CMiravueDlg::IsTopMost() const { return windowFlags() & Qt::WindowStaysOnTopHint; }

void CMiravueDlg::ToggleTopMost() {
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, !IsTopMost());
  // Changing a flag hides a shown window; it comes back where it was.
  if (visible) show();
}

void CMiravueDlg::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CMiravueDlg::dropEvent(QDropEvent* e) {
  const QList<QUrl> urls = e->mimeData()->urls();
  // Only the first URL of a drop counts, and only when it is a local file.
  if (urls.isEmpty() || !urls.front().isLocalFile()) return;
  const QString path = urls.front().toLocalFile();
  // A folder, or a file in a known image format, is accepted and opened. Anything else is ignored,
  // and the drop is not accepted.
  if (QFileInfo(path).isDir() || GetImageFormat(path) != IMAGE_FORMAT_NONE) {
    e->acceptProposedAction();
    OpenPath(path);
  }
}
