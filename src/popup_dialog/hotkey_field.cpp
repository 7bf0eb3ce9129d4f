/*
 * Converts between key presses, hot-key values and readable text, and captures a hot key in a
 * focusable field. VirtualKeyOf maps Qt key codes to virtual-key codes, HotKeyText and KeyName
 * turn a value built by hotkey::Make back into text such as "Ctrl + Alt + D". CHotKeyField keeps
 * two pieces of state: held_, the modifiers pressed so far, and value_, the last complete
 * combination. A non-modifier key turns held_ into value_ and emits HotKeyCaptured. DisplayText
 * and paintEvent show whichever applies: the held modifiers, the value, or a prompt chosen by
 * focus.
 */
#include "popup_dialog/hotkey_field.h"

#include "ui_toolkit/markup_style.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

namespace hotkey {
namespace {

struct NamedKey {
  int vk;
  const char* name;
};

// Names of the keys that are not letters, digits or function keys, as a US keyboard's caps read.
constexpr NamedKey kNames[] = {
    {0x08, "Backspace"}, {0x09, "Tab"},        {0x0D, "Enter"},       {0x13, "Pause"},
    {0x14, "Caps Lock"}, {0x1B, "Esc"},        {0x20, "Space"},       {0x21, "Page Up"},
    {0x22, "Page Down"}, {0x23, "End"},        {0x24, "Home"},        {0x25, "Left"},
    {0x26, "Up"},        {0x27, "Right"},      {0x28, "Down"},        {0x2C, "Print Screen"},
    {0x2D, "Insert"},    {0x2E, "Delete"},     {0x6A, "Num *"},       {0x6B, "Num +"},
    {0x6D, "Num -"},     {0x6E, "Num Del"},    {0x6F, "Num /"},       {0x90, "Num Lock"},
    {0x91, "Scroll Lock"}, {0xBA, ";"},        {0xBB, "="},           {0xBC, ","},
    {0xBD, "-"},         {0xBE, "."},          {0xBF, "/"},           {0xC0, "`"},
    {0xDB, "["},         {0xDC, "\\"},         {0xDD, "]"},           {0xDE, "'"},
};

// The keypad names the navigation keys carry when they arrive without the extended bit.
constexpr NamedKey kKeypadTwins[] = {
    {0x21, "Num 9"}, {0x22, "Num 3"}, {0x23, "Num 1"}, {0x24, "Num 7"}, {0x25, "Num 4"},
    {0x26, "Num 8"}, {0x27, "Num 6"}, {0x28, "Num 2"}, {0x2D, "Num 0"}, {0x2E, "Num Del"},
    {0x90, "Pause"},
};

// Shifted symbols of a US layout and the key that makes them.
struct SymbolKey {
  int qt_key;
  int vk;
};
// The unshifted and shifted characters of a key map to the same code, so Shift+1 arriving as
// Key_Exclam still records '1'.
constexpr SymbolKey kSymbols[] = {
    {Qt::Key_Exclam, '1'},     {Qt::Key_At, '2'},          {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},     {Qt::Key_Percent, '5'},     {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},  {Qt::Key_Asterisk, '8'},    {Qt::Key_ParenLeft, '9'},
    {Qt::Key_ParenRight, '0'}, {Qt::Key_Semicolon, 0xBA},  {Qt::Key_Colon, 0xBA},
    {Qt::Key_Equal, 0xBB},     {Qt::Key_Plus, 0xBB},       {Qt::Key_Comma, 0xBC},
    {Qt::Key_Less, 0xBC},      {Qt::Key_Minus, 0xBD},      {Qt::Key_Underscore, 0xBD},
    {Qt::Key_Period, 0xBE},    {Qt::Key_Greater, 0xBE},    {Qt::Key_Slash, 0xBF},
    {Qt::Key_Question, 0xBF},  {Qt::Key_QuoteLeft, 0xC0},  {Qt::Key_AsciiTilde, 0xC0},
    {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BraceLeft, 0xDB}, {Qt::Key_Backslash, 0xDC},
    {Qt::Key_Bar, 0xDC},       {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE}, {Qt::Key_QuoteDbl, 0xDE},
};

// Searched before kSymbols by VirtualKeyOf, for keys that carry no printed symbol.
constexpr SymbolKey kOthers[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},       {Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, 0x0D},     {Qt::Key_Pause, 0x13},     {Qt::Key_CapsLock, 0x14},
    {Qt::Key_Escape, 0x1B},    {Qt::Key_Space, 0x20},     {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},  {Qt::Key_End, 0x23},       {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25},      {Qt::Key_Up, 0x26},        {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},      {Qt::Key_Print, 0x2C},     {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},    {Qt::Key_NumLock, 0x90},   {Qt::Key_ScrollLock, 0x91},
};

}  // namespace

// Page Up through Down (33 to 40), Insert (45), Delete (46) and 144; these codes are shared with
// keypad keys, so the extended bit tells the two apart in KeyName.
bool IsExtendedKey(int vk) { return (vk >= 33 && vk <= 40) || vk == 45 || vk == 46 || vk == 144; }

QString KeyName(int vk, bool extended) {
  // Letters and digits name themselves; 0x60 to 0x69 read "Num 0" to "Num 9", and 0x70 to 0x87
  // read F1 to F24, so 0x7B gives "F12".
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return QString(QChar(vk));
  if (vk >= 0x60 && vk <= 0x69) return QStringLiteral("Num %1").arg(vk - 0x60);
  if (vk >= 0x70 && vk <= 0x87) return QStringLiteral("F%1").arg(vk - 0x70 + 1);
  // Without the extended bit the keypad name wins: 0x24 reads "Num 7" rather than "Home". An
  // unknown code yields an empty name.
  if (!extended) {
    for (const NamedKey& k : kKeypadTwins)
      if (k.vk == vk) return QString::fromLatin1(k.name);
  }
  for (const NamedKey& k : kNames)
    if (k.vk == vk) return QString::fromLatin1(k.name);
  return QString();
}

QString HotKeyText(int value) {
  // Zero stands for no hot key and reads as empty text. The modifiers are always written in the
  // order Ctrl, Shift, Alt.
  if (value == 0) return QString();
  const int modifiers = Modifiers(value);
  const int vk = Key(value);
  QString text;
  if (modifiers & kCtrl) text += QStringLiteral("Ctrl + ");
  if (modifiers & kShift) text += QStringLiteral("Shift + ");
  if (modifiers & kAlt) text += QStringLiteral("Alt + ");
  // The extended bit comes from either the key's own range or the stored flag. Because every code
  // in IsExtendedKey's range counts as extended here, Home reads "Home" here rather than its
  // keypad name.
  return text + KeyName(vk, IsExtendedKey(vk) || (modifiers & kExtended));
}

int VirtualKeyOf(int qt_key, bool keypad) {
  // Keypad digits and operators get the numpad codes: Key_5 gives 0x65 and Key_Plus gives 0x6B.
  // Any other keypad key falls through to the general rules below.
  if (keypad) {
    if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) return 0x60 + (qt_key - Qt::Key_0);
    switch (qt_key) {
      case Qt::Key_Asterisk: return 0x6A;
      case Qt::Key_Plus: return 0x6B;
      case Qt::Key_Minus: return 0x6D;
      case Qt::Key_Period: return 0x6E;
      case Qt::Key_Slash: return 0x6F;
      default: break;
    }
  }
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return 'A' + (qt_key - Qt::Key_A);
  if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) return '0' + (qt_key - Qt::Key_0);
  // Key_F5 gives 0x70 + 4 = 0x74. A key found in no rule or table yields 0, which the field
  // ignores.
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F24) return 0x70 + (qt_key - Qt::Key_F1);
  for (const SymbolKey& k : kOthers)
    if (k.qt_key == qt_key) return k.vk;
  for (const SymbolKey& k : kSymbols)
    if (k.qt_key == qt_key) return k.vk;
  return 0;
}

}  // namespace hotkey

CHotKeyField::CHotKeyField(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // With the input method off, key strokes arrive as key presses instead of being composed into
  // text.
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setCursor(Qt::IBeamCursor);
}

void CHotKeyField::SetValue(int value) {
  // Also drops any half-held modifiers, so a value set from outside replaces what the user was
  // typing.
  value_ = value;
  held_ = 0;
  update();
}

void CHotKeyField::SetPrompts(const QString& focused, const QString& idle) {
  focused_prompt_ = focused;
  idle_prompt_ = idle;
  update();
}

QString CHotKeyField::DisplayText() const {
  // Held modifiers are shown with key 0, so only their names appear, such as "Ctrl + Shift + ".
  if (held_) return hotkey::HotKeyText(hotkey::Make(0, held_));
  if (value_) return hotkey::HotKeyText(value_);
  return hasFocus() ? focused_prompt_ : idle_prompt_;
}

int CHotKeyField::ModifierFlags(Qt::KeyboardModifiers modifiers) {
  int flags = 0;
  if (modifiers & Qt::ShiftModifier) flags |= hotkey::kShift;
  if (modifiers & Qt::ControlModifier) flags |= hotkey::kCtrl;
  if (modifiers & Qt::AltModifier) flags |= hotkey::kAlt;
  return flags;
}

int CHotKeyField::ModifierOfKey(int key) {
  if (key == Qt::Key_Shift) return hotkey::kShift;
  if (key == Qt::Key_Control) return hotkey::kCtrl;
  if (key == Qt::Key_Alt) return hotkey::kAlt;
  return 0;
}

void CHotKeyField::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const int modifiers = ModifierFlags(event->modifiers());
  // A modifier press only updates held_ and never completes a hot key.
  if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
      key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R) {
    // The press of a modifier does not always carry its own flag yet.
    held_ = modifiers | ModifierOfKey(key);
    update();
    return;
  }
  // Plain Escape goes to QWidget's handler, which lets it reach the enclosing window, and leaves
  // the value as it is.
  if (modifiers == 0 && key == Qt::Key_Escape) {
    held_ = 0;
    QWidget::keyPressEvent(event);
    return;
  }
  // Ctrl with keypad 5 gives vk 0x65; without the keypad flag the same key gives '5'.
  const int vk = hotkey::VirtualKeyOf(key, event->modifiers() & Qt::KeypadModifier);
  if (vk == 0) {
    // An unmapped key is ignored and the stored value stays.
    event->ignore();
    return;
  }
  // A key alone cannot serve as a global hot key.
  int flags = modifiers ? modifiers : hotkey::kCtrl | hotkey::kAlt;
  // Pressing Home alone stores Ctrl + Alt + Home with kExtended set.
  if (hotkey::IsExtendedKey(vk)) flags |= hotkey::kExtended;
  value_ = hotkey::Make(vk, flags);
  held_ = 0;
  update();
  Q_EMIT HotKeyCaptured(value_);
}

void CHotKeyField::keyReleaseEvent(QKeyEvent* event) {
  // Letting go of a modifier that was held alone leaves the hot key as it was.
  held_ = ModifierFlags(event->modifiers()) & ~ModifierOfKey(event->key());
  update();
}

void CHotKeyField::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void CHotKeyField::focusOutEvent(QFocusEvent* event) {
  // Leaving the field in the middle of a combination forgets the held modifiers, so the stored
  // value shows again.
  held_ = 0;
  QWidget::focusOutEvent(event);
  update();
}

void CHotKeyField::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  // A click focuses the field; accepting it keeps the press from reaching the parent.
  event->accept();
}

bool CHotKeyField::focusNextPrevChild(bool next) {
  // Tabbing out also clears the held modifiers, since focusOutEvent may not be the only path away.
  held_ = 0;
  return QWidget::focusNextPrevChild(next);
}

QSize CHotKeyField::sizeHint() const { return QSize(240, 32); }

void CHotKeyField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool focused = hasFocus();
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(focused ? ui_toolkit::kAccent : QColor(0xC9, 0xCD, 0xD4));
  p.setBrush(Qt::white);
  p.drawRoundedRect(frame, 4, 4);

  const QString text = DisplayText();
  // The hot key itself in the accent; the placeholders quieter, brighter while keys are awaited.
  QColor color = ui_toolkit::kAccent;
  // Three states: a prompt in grey, or in the accent while focused; held modifiers in dark grey; a
  // stored hot key in the accent.
  if (!held_ && value_ == 0) color = focused ? ui_toolkit::kAccent : QColor(0x86, 0x86, 0x86);
  else if (held_) color = QColor(0x47, 0x41, 0x40);
  p.setPen(color);
  p.setFont(font());
  const QRect inner = rect().adjusted(8, 0, -8, 0);
  const QString shown = fontMetrics().elidedText(text, Qt::ElideMiddle, inner.width());
  p.drawText(inner, Qt::AlignCenter, shown);
  if (focused) {
    // The caret at the end of the centred text, where the next key will show.
    const int w = fontMetrics().horizontalAdvance(shown);
    // The caret sits two pixels past the right edge of the centred text, clamped to the inner
    // right edge: with w = 60 and a centre at 120 it lands at 120 + 30 + 2 = 152.
    const int x = std::min(inner.right(), inner.center().x() + (w + 1) / 2 + 2);
    const int h = fontMetrics().height();
    p.setPen(QPen(QColor(0x20, 0x21, 0x24), 1));
    p.drawLine(QPointF(x + 0.5, (height() - h) / 2.0), QPointF(x + 0.5, (height() + h) / 2.0));
  }
}
