#pragma once
// The main window's vocabulary: command ids (WM_COMMAND), private messages, timers and the keys
// that reach the commands. Keys, toolbar, menus and other processes all end in one of these.
#include "basic_lib/win_types.h"

#include <Qt>

#include <vector>

class QKeyEvent;

namespace main_window {

enum Command : int {
  kCmdInfo = 20000,
  kCmdLocation = 20001,
  kCmdZoomToggle = 20002,
  kCmdZoomIn = 20003,
  kCmdZoomOut = 20004,
  kCmdPrevious = 20005,
  kCmdNext = 20006,
  kCmdRotateLeft = 20007,
  kCmdRotateRight = 20008,
  kCmdDelete = 20009,
  kCmdResize = 20010,
  kCmdEffects = 20011,
  kCmdMainMenu = 20012,
  kCmdFullScreen = 20013,
  kCmdConvert = 20014,
  kCmdOpen = 21000,
  kCmdSaveAs = 21001,
  kCmdCopy = 21002,
  kCmdShowInFolder = 21003,
  kCmdNone = 21004,
  kCmdPrint = 21100,
  kCmdWallpaper = 21101,
  kCmdTopMost = 21600,
  kCmdWheelPages = 21700,
  kCmdWheelZooms = 21701,
  kCmdToolbarTop = 21750,
  kCmdToolbarBottom = 21751,
  kCmdSettings = 21800,
  kCmdAbout = 21801,
  kCmdReload = 21802,
  kCmdOpenWith = 21803,
  kCmdFeedback = 21804,
  kCmdScrollUp = 26000,
  kCmdScrollDown = 26001,
  kCmdFlipDefaultViewer = 26002,
  // The caption buttons.
  kCmdClose = 1023,
  kCmdMaximize = 1026,
  kCmdMinimize = 1027,
  kCmdFullScreenButton = 1029,
};

// Private messages of the main window.
constexpr UINT WM_VIEW_REFRESH = WM_APP + 0x1FC;
constexpr UINT WM_STARTUP_OPEN = WM_APP + 0x1FE;
// wParam = const char16_t* of a zero-terminated path, valid while the message is handled (sent).
constexpr UINT WM_OPEN_FILE = WM_APP + 0x1FF;
constexpr UINT WM_DEFAULT_VIEWER_PROMPT = WM_APP + 0x200;
constexpr UINT WM_QUICK_INDEX_CHANGED = WM_APP + 0x201;
constexpr UINT WM_SET_DEFAULT_VIEWER = WM_APP + 0x202;
constexpr UINT WM_CONTEXT_MENU_DONE = WM_APP + 0x203;
constexpr UINT WM_CLOSE_FEEDBACK = WM_APP + 0x204;
constexpr UINT WM_RESIZE_FINISHED = WM_APP + 0x205;
constexpr UINT WM_LOCKSCREEN_SETTING = WM_APP + 0x206;
constexpr UINT WM_TITLE_LABEL_WIDTH = 0x5220;
// The quit request ("Vistra_quit_broadcast_msg"): a fixed number in the registered-message range,
// since there is no system table to register it in.
constexpr UINT WM_QUIT_BROADCAST = 0xC1F0;

// The hand-over tag of WM_COPYDATA between instances.
constexpr std::uintptr_t kHandOverTag = 0x22678201;

enum Timer : UINT {
  kTimerEndProcess = 4096,
  kTimerLaunchTray = 4097,
  kTimerLaunchSource = 4098,
  kTimerSized = 4099,
};

// The commands the context menu may hand to the main window itself.
bool IsContextMenuCommand(int id);

// One accelerator: a key with its modifiers, or a character matched as typed.
struct Accelerator {
  int key = 0;                 // Qt::Key, 0 for a character accelerator
  Qt::KeyboardModifiers modifiers;
  char16_t character = 0;      // the typed character ("/", "+", "=", "-"), 0 for a key
  int command = 0;
};

// The accelerator table of the main window.
const std::vector<Accelerator>& AcceleratorTable();
// The command a key press stands for, 0 when none. Shift alone does not matter for characters;
// the keypad counts as the keys it carries.
int CommandForKey(int key, Qt::KeyboardModifiers modifiers, const QString& text);
int CommandForKey(const QKeyEvent& event);

// The usage label of a launch source ("from" switch value).
QString LaunchSourceLabel(const QString& from);

}  // namespace main_window
