#pragma once
// The screenshot hot key: its value (low byte a virtual-key code, next byte the modifier flags
// 1 Shift, 2 Ctrl, 4 Alt, 8 extended key), its display text, and the field that captures it from
// the keyboard. The tray program holds the hot key; the field only reports what the user pressed.
#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>

class QKeyEvent;

namespace hotkey {

inline constexpr int kShift = 1;
inline constexpr int kCtrl = 2;
inline constexpr int kAlt = 4;
inline constexpr int kExtended = 8;

inline constexpr int Make(int vk, int modifiers) { return (vk & 0xFF) | ((modifiers & 0xFF) << 8); }
inline constexpr int Key(int value) { return value & 0xFF; }
inline constexpr int Modifiers(int value) { return (value >> 8) & 0xFF; }

// The name of a virtual key as the keyboard's key caps call it ("D", "F5", "Page Up", "Num 3");
// extended picks the name of the extended twin where there is one (Page Up rather than Num 9).
// "" for a code that names no key.
QString KeyName(int vk, bool extended);
// "" for 0; else "Ctrl + ", "Shift + ", "Alt + " (in that order, for the flags present) and the
// key's name.
QString HotKeyText(int value);
// The virtual key of a Qt key press ("" keys, modifiers alone and keys we cannot name give 0).
int VirtualKeyOf(int qt_key, bool keypad);
// A virtual key that the system marks as extended (navigation block, Num Lock).
bool IsExtendedKey(int vk);

}  // namespace hotkey

// The capture field. Clicking or tabbing into it and pressing a combination reports the new
// value; a key without Ctrl, Alt or Shift is taken with Ctrl+Alt, as a global hot key needs a
// modifier. Modifiers held on their own only show what is being pressed and change nothing.
// Tab, Shift+Tab and a lone Escape keep their usual meaning.
class CHotKeyField : public QWidget {
  Q_OBJECT

 public:
  explicit CHotKeyField(QWidget* parent = nullptr);

  int Value() const { return value_; }
  // Shows value without reporting it.
  void SetValue(int value);
  // Placeholders shown when there is no hot key: while the field has the focus, and otherwise.
  void SetPrompts(const QString& focused, const QString& idle);
  // The text drawn now.
  QString DisplayText() const;

 Q_SIGNALS:
  // The user pressed a complete combination.
  void HotKeyCaptured(int value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  QSize sizeHint() const override;

 private:
  static int ModifierFlags(Qt::KeyboardModifiers modifiers);
  static int ModifierOfKey(int qt_key);

  int value_ = 0;
  int held_ = 0;  // modifiers pressed so far without a key
  QString focused_prompt_;
  QString idle_prompt_;
};
