#pragma once
// The program's one main window: a frameless window with its own title strip (logo, title label,
// main-menu button, caption buttons), the toolbar band at the bottom or under the strip, and the
// image view. It is the single place where commands arrive, whatever their source: keys, toolbar
// and menu clicks (WM_COMMAND posted to Handle()), the private messages of the other windows,
// hand-overs of a second start, the tray program's quit. Each command is carried out by the part
// that owns the work: the current-image holder, the folder list, the image view, the dialogs.
//
// Use (the application object):
//   CMiravueDlg dlg;                 // optionally SetDialogs / SetServices / SetFolderList first
//   int code = dlg.DoModal();        // creates, shows and runs until the window ends
// A second start's request reaches it through the receivers as WM_COPYDATA on Handle(), or
// directly through HandOver(text). IsClosing() tells that a quit path has started (the close
// button, the tray's quit, the session's end): hand-overs are refused from then on. Quit() is the
// close button's path.
//
// User-interface thread only.
#include "basic_lib/win_types.h"
#include "ipc/channel.h"
#include "main_window/main_window_dialogs.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CCommandLine;
class CCurrentFolderImage;
class CPngButton;
class CResizeGrip;
class CResizeWorker;
class CStartDefaultViewerCheck;
class QEventLoop;
class QLabel;
class WndMainImageView;
class WndMainLogo;
namespace main_view {
class IWheelQuestion;
}
namespace local_ipc {
class CLocalWindow;
}
namespace wnd_main_toolbar {
class IToolbarFloatingWindows;
class WndMainToolbar;
class WndMainMenubar;
}  // namespace wnd_main_toolbar

class CMiravueDlg : public QWidget, public IChannelListener {
 public:
  static constexpr const char* kWindowClass = "VistraMainFrameClass-b1f78b3cc4bd764c";
  static constexpr int kTitleStripHeight = 31;
  static constexpr int kToolbarHeight = 62;
  static constexpr int kMinWidth = 700;
  static constexpr int kMinHeight = 500;

  // What the window reaches outside itself. An empty function skips that step.
  struct Services {
    // The companion library's usage event (category, event name).
    std::function<void(const QString& category, const QString& name)> usage_event;
    // LaunchTray with empty arguments, one second after creation.
    std::function<void()> launch_tray;
    // The companion library's quick-index flag: read at creation, set on WM_QUICK_INDEX_CHANGED.
    std::function<int()> read_quick_index;
    std::function<void(int flag)> set_quick_index;
    // With completely_exit set, after the close handling: the last-window check.
    std::function<void()> last_window_check;
    // Timer 4096: ends the process with exit code 0.
    std::function<void()> end_process;
    // The start-up default-viewer check (null when another check or an installer holds its mutex).
    std::function<std::unique_ptr<CStartDefaultViewerCheck>(HWND main_window)> start_default_viewer_check;
    // The desktop: the Trash (the trashed item's new path, empty on failure), the file manager, the
    // open-with choice, the conversion module.
    std::function<QString(const QString& path)> move_to_trash;
    std::function<bool(const QString& path)> show_in_folder;
    std::function<bool(const QString& path)> open_with;
    std::function<bool(const QString& source, const QString& target, int quality, int orientation)> convert;
    // The channel to the tray program and the socket other starts find this window by.
    bool connect_ipc = true;
    bool listen_for_other_starts = true;
    // Where the hand-overs of other starts go (null, or a null result: this window).
    std::function<HWND()> hand_over_target;
  };
  // The real ones: the desktop's, the IPC message manager's, and a process end.
  static Services DefaultServices();

  explicit CMiravueDlg(QWidget* parent = nullptr);
  // Saves the placement and the settings, leaves the IPC channel, releases the view.
  ~CMiravueDlg() override;

  // Before Create(): the dialogs (default: plain Qt ones), the services, the folder list (default:
  // one of the window's own) and the command line (default: the process's).
  void SetDialogs(std::unique_ptr<IMainWindowDialogs> dialogs);
  void SetServices(Services services) { services_ = std::move(services); }
  void SetFolderList(CCurrentFolderImage* folder_list) { folder_list_ = folder_list; }
  void SetCommandLine(const CCommandLine* command_line) { command_line_ = command_line; }

  // Builds the children, places the window and posts the start-up open (once).
  void Create();
  // Create(), show, and run until the window ends; the end code (1 for a close, 2 for a quit).
  int DoModal();
  // Ends the modal run with code and hides the window.
  void EndDialog(int code);
  bool IsEnded() const { return ended_; }

  // The receiving steps of a hand-over: the text a second start sent (a path, or switches). 0 when
  // the window is closing (the sender then opens its own window), else 1.
  LRESULT HandOver(const QString& text);
  // The close button's quit path.
  void Quit();
  bool IsClosing() const { return closing_; }

  // The message-only window every command and private message is sent or posted to.
  HWND Handle() const { return handle_; }
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // Carries out a command id.
  void OnCommand(int id);

  // Opens path in the current-image holder and shows it; a folder opens its first picture in
  // browsing order.
  void OpenPath(const QString& path);
  // A folder's first picture in browsing order; path itself when it is not a folder or holds none.
  static QString FirstPictureOf(const QString& path);

  bool IsFullScreen() const { return saved_rect_.has_value(); }
  bool IsTopMost() const;

  WndMainImageView* View() const { return view_; }
  wnd_main_toolbar::WndMainToolbar* Toolbar() const { return toolbar_; }
  wnd_main_toolbar::WndMainMenubar* Menubar() const { return menubar_; }
  WndMainLogo* Logo() const { return logo_; }
  QLabel* TitleLabel() const { return title_label_; }
  CPngButton* CaptionButton(int id) const;
  CCurrentFolderImage* FolderList() const { return folder_list_; }
  IMainWindowDialogs* Dialogs() const { return dialogs_.get(); }

  // IChannelListener: the tray program's quit (type 2).
  void OnMessageReceived(const IPC::Message& message) override;
  std::int32_t GetRoutingId() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void Layout();
  void PlaceCaptionButtons();
  void BeginSizing();
  void OnStartupOpen();
  void OnTimer(UINT id);
  void Navigate(int direction);
  void DeleteCurrent();
  void SaveAs();
  void OpenWithDialog();
  void ConvertFormat();
  void Resize();
  void OnResizeFinished(bool success, bool was_current);
  void RunSettings(int page);
  void ToggleFullScreen();
  void ToggleTopMost();
  void OnTitleLabelWidth(int width, int height);
  void PlaceTitleLabel();
  void OnQuitMessage();
  void CloseContextMenu();
  void Usage(const QString& category, const QString& name);
  void UpdateLogo();
  bool HasLoadedImage() const;
  QString CurrentPath() const;

  Services services_;
  std::unique_ptr<IMainWindowDialogs> dialogs_;
  const CCommandLine* command_line_ = nullptr;
  CCurrentFolderImage* folder_list_ = nullptr;
  std::unique_ptr<CCurrentFolderImage> own_folder_list_;

  HWND handle_ = 0;
  bool created_ = false;
  bool closing_ = false;
  bool ended_ = false;
  int end_code_ = 0;
  QEventLoop* loop_ = nullptr;
  bool about_open_ = false;
  bool ipc_connected_ = false;
  std::optional<QRect> saved_rect_;  // present while in full screen

  WndMainImageView* view_ = nullptr;
  wnd_main_toolbar::WndMainToolbar* toolbar_ = nullptr;
  wnd_main_toolbar::WndMainMenubar* menubar_ = nullptr;
  WndMainLogo* logo_ = nullptr;
  QLabel* title_label_ = nullptr;
  int title_width_ = 0;  // what the title model asked for
  CPngButton* close_button_ = nullptr;
  CPngButton* max_button_ = nullptr;
  CPngButton* min_button_ = nullptr;
  CPngButton* full_button_ = nullptr;
  CResizeGrip* grips_[8] = {};

  std::unique_ptr<main_view::IWheelQuestion> wheel_question_;
  std::unique_ptr<wnd_main_toolbar::IToolbarFloatingWindows> floating_windows_;
  std::unique_ptr<CResizeWorker> resize_worker_;
  std::unique_ptr<CStartDefaultViewerCheck> default_viewer_check_;
  std::unique_ptr<local_ipc::CLocalWindow> other_starts_;
};
