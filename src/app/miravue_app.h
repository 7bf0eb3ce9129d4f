#pragma once
// The application object: decides at start-up whether this process is needed at all (installer
// switches, requests forwarded to a running instance, an update handed to the tray program), then
// sets up crash reporting, the resources and the hand-over receivers, and runs the main window until
// it closes; at exit it releases the process-wide objects in a fixed order and prunes the temporary
// folder.
#include "basic_lib/win_types.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CIPCAlwaysReceiver;
class CIPCReceiver;
class CPreparedOpen;

// What the application needs of its main window.
class IMainWindow {
 public:
  virtual ~IMainWindow() = default;
  // The window that hand-overs received by the hidden receivers are forwarded to.
  virtual HWND Handle() const = 0;
  // Shows the window and runs until it has closed.
  virtual int RunModal() = 0;
  // Once closing, the window refuses hand-overs.
  virtual bool IsClosing() const = 0;
  // The size a picture is fitted into (the image view's).
  virtual QSize ViewBound() const = 0;
};

class CMiravueApp {
 public:
  using MainWindowFactory = std::function<std::unique_ptr<IMainWindow>()>;

  // The one application object of the process (null before it is made or after it is gone).
  static CMiravueApp* Instance();

  explicit CMiravueApp(MainWindowFactory make_main_window);
  ~CMiravueApp();
  CMiravueApp(const CMiravueApp&) = delete;
  CMiravueApp& operator=(const CMiravueApp&) = delete;

  // InitInstance, then ExitInstance: the process's exit code.
  int Run();

  // The decisions before any window: the command line (the process's arguments without the program),
  // installer switches, requests forwarded to a running instance, the update hand-off. false when
  // this process is not needed. Needs no application object, so that a start that only hands its
  // request over never connects to the display; InitInstance makes it when it has not been made.
  bool DecideStart(const QStringList& arguments);

  // Always false: the main window's own loop runs inside.
  bool InitInstance();
  int ExitInstance();

  // Creates the single-window receiver while "only_one_instance" is on and removes it when off;
  // creates the always-on receiver once. Run again whenever the setting changes.
  void UpdateReceivers();
  bool HasSingleWindowReceiver() const;
  bool HasAlwaysReceiver() const;

  // The main window's handle while it exists, else 0.
  HWND MainWindowHandle() const { return main_window_handle_; }
  // Where the receivers deliver: the hand-over's picture is prepared here before the block goes on
  // to the main window.
  HWND ReceiverTarget() const { return receiver_target_; }

  // The application title: what a main window shows while no picture is open.
  static QString ApplicationTitle();

  // The folder that must hold "res.zip"; false when it or the archive is missing.
  static bool HasResources(const QString& program_folder);

  // When the last main window of this user closes with "completely_exit" set, the tray program is
  // told to quit and ended. true when this window was the last.
  static bool CloseCompletely();

 private:
  void StartPreparedDecode(QSize bound);
  static QString ViewBoundHintFile();
  static QSize ReadViewBoundHint();
  LRESULT OnReceivedCopyData(WPARAM wparam, LPARAM lparam);

  MainWindowFactory make_main_window_;
  std::unique_ptr<CIPCReceiver> single_window_receiver_;
  std::unique_ptr<CIPCAlwaysReceiver> always_receiver_;
  std::unique_ptr<CPreparedOpen> prepared_open_;
  IMainWindow* main_window_ = nullptr;
  HWND main_window_handle_ = 0;
  HWND receiver_target_ = 0;
  enum class Start { kUndecided, kGoOn, kStop } start_ = Start::kUndecided;
  bool window_started_ = false;
};
