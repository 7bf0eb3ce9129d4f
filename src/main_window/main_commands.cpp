/*
 * Turns key presses and menu results into the main window's command ids, and a launch "from"
 * switch value into a usage label. CommandForKey walks the static table from AcceleratorTable in
 * order and returns the first row that matches, so earlier rows win when two could match.
 * IsContextMenuCommand filters the ids that a menu's WM_CONTEXT_MENU_DONE may run.
 * LaunchSourceLabel is a plain lookup that falls back to "unknown".
 */
#include "main_window/main_commands.h"

#include <QKeyEvent>
#include <QString>

namespace main_window {

// Only these eight ids pass. Every other value returns false, including the -1 that a dismissed
// menu reports, so the window ignores it.
bool IsContextMenuCommand(int id) {
  switch (id) {
    case kCmdOpen:
    case kCmdTopMost:
    case kCmdWheelPages:
    case kCmdWheelZooms:
    case kCmdSettings:
    case kCmdAbout:
    case kCmdFeedback:
    case kCmdFlipDefaultViewer:
      return true;
    default:
      return false;
  }
}

const std::vector<Accelerator>& AcceleratorTable() {
  // Built on the first call and shared after that. Row order decides ties, because CommandForKey
  // returns the first hit.
  static const std::vector<Accelerator> table = {
      {Qt::Key_Tab, Qt::NoModifier, 0, kCmdInfo},
      {Qt::Key_G, Qt::NoModifier, 0, kCmdLocation},
      {Qt::Key_1, Qt::NoModifier, 0, kCmdZoomToggle},
      {0, Qt::NoModifier, u'/', kCmdZoomToggle},
      {0, Qt::NoModifier, u'+', kCmdZoomIn},
      {0, Qt::NoModifier, u'=', kCmdZoomIn},
      {0, Qt::NoModifier, u'-', kCmdZoomOut},
      {Qt::Key_Left, Qt::NoModifier, 0, kCmdPrevious},
      {Qt::Key_Right, Qt::NoModifier, 0, kCmdNext},
      {Qt::Key_Space, Qt::NoModifier, 0, kCmdNext},
      {Qt::Key_L, Qt::ControlModifier, 0, kCmdRotateLeft},
      {Qt::Key_R, Qt::ControlModifier, 0, kCmdRotateRight},
      {Qt::Key_Delete, Qt::NoModifier, 0, kCmdDelete},
      {Qt::Key_F2, Qt::NoModifier, 0, kCmdResize},
      {Qt::Key_E, Qt::ControlModifier, 0, kCmdEffects},
      {Qt::Key_M, Qt::NoModifier, 0, kCmdMainMenu},
      {Qt::Key_Return, Qt::NoModifier, 0, kCmdFullScreen},
      {Qt::Key_Enter, Qt::NoModifier, 0, kCmdFullScreen},
      {Qt::Key_O, Qt::ControlModifier, 0, kCmdOpen},
      {Qt::Key_S, Qt::ControlModifier, 0, kCmdSaveAs},
      {Qt::Key_C, Qt::ControlModifier, 0, kCmdCopy},
      {Qt::Key_P, Qt::ControlModifier, 0, kCmdPrint},
      {Qt::Key_T, Qt::NoModifier, 0, kCmdTopMost},
      {Qt::Key_F5, Qt::NoModifier, 0, kCmdSettings},
      {Qt::Key_Up, Qt::NoModifier, 0, kCmdScrollUp},
      {Qt::Key_Down, Qt::NoModifier, 0, kCmdScrollDown},
  };
  return table;
}

int CommandForKey(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  // The keypad is the same key; Shift matters only to keys, not to typed characters.
  modifiers &= ~Qt::KeypadModifier;
  // Only text of exactly one unit counts as a typed character. Empty or longer text gives 0, and 0
  // never matches a character row, because 0 marks a key row.
  const char16_t typed = text.size() == 1 ? char16_t(text.at(0).unicode()) : 0;
  const Qt::KeyboardModifiers without_shift = modifiers & ~Qt::ShiftModifier;
  // For a key row the modifiers must match exactly once the keypad bit is removed, so Ctrl+Shift+O
  // is not Ctrl+O and finds no command.
  for (const Accelerator& a : AcceleratorTable()) {
    if (a.character != 0) {
      // Shift is dropped only here: "+" typed with Shift still zooms in. "+" with Ctrl or Alt does
      // not match.
      if (typed == a.character && without_shift == Qt::NoModifier) return a.command;
    } else if (key == a.key && modifiers == a.modifiers) {
      return a.command;
    }
  }
  // 0 means no command, and the caller lets the event go on.
  return 0;
}

int CommandForKey(const QKeyEvent& event) { return CommandForKey(event.key(), event.modifiers(), event.text()); }

QString LaunchSourceLabel(const QString& from) {
  static const std::pair<const char*, const char*> table[] = {
      {"task", "auto"},         {"reg_run", "auto_reg"},     {"svc", "svc"},
      {"startmenu", "menu"},    {"main", "main"},            {"desktop", "lnk"},
      {"tray", "tray"},         {"newinstall", "newinstall"}, {"upinstall", "upinstall"},
      {"contextmenu", "contextmenu"}, {"openwith", "shell"},
  };
  // The comparison is exact and case-sensitive, so "Task" gives "unknown".
  for (const auto& [value, label] : table)
    if (from == QLatin1String(value)) return QString::fromLatin1(label);
  return QStringLiteral("unknown");
}

}  // namespace main_window
