#pragma once
// The main window's vocabulary: command ids (WM_COMMAND), private messages, timers and the keys
// that reach the commands. Keys, toolbar, menus and other processes all end in one of these.
#include "basic_lib/win_types.h"
#include "wnd_main_toolbar/wnd_main_toolbar.h"

#include <Qt>

#include <vector>

class QKeyEvent;

namespace main_window {

// The toolbar's buttons post their own ids: the same commands, taken from there.
enum Command : int {
  kCmdInfo = wnd_main_toolbar::kCmdInfo,
  kCmdLocation = wnd_main_toolbar::kCmdMap,
  kCmdZoomToggle = wnd_main_toolbar::kCmdZoomToggle,
  kCmdZoomIn = wnd_main_toolbar::kCmdZoomIn,
  kCmdZoomOut = wnd_main_toolbar::kCmdZoomOut,
  kCmdPrevious = wnd_main_toolbar::kCmdPrevious,
  kCmdNext = wnd_main_toolbar::kCmdNext,
  kCmdRotateLeft = wnd_main_toolbar::kCmdRotateLeft,
  kCmdRotateRight = wnd_main_toolbar::kCmdRotateRight,
  kCmdDelete = wnd_main_toolbar::kCmdDelete,
  kCmdResize = wnd_main_toolbar::kCmdResize,
  kCmdEffects = wnd_main_toolbar::kCmdEffects,
  kCmdMainMenu = wnd_main_toolbar::kCmdMainMenu,
  kCmdFullScreen = 20013,
  kCmdConvert = wnd_main_toolbar::kCmdConvert,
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
