#pragma once
// The light-weight items a widget window draws and hit-tests: buttons, pictures, tips.
#include "basic_lib/win_types.h"

#include <QRect>
#include <QString>

#include <cstdint>

class CToolTipCtrl;
class CWidgetWindow;
class QPainter;

class CWidgetItem {
 public:
  // Bits of Flags().
  static constexpr std::uint32_t kHover = 0x01;    // the pointer is over the item
  static constexpr std::uint32_t kPressed = 0x02;  // the left button went down on it and is still down
  static constexpr std::uint32_t kVisible = 0x04;  // drawn, hit-testable, gets a tooltip
  static constexpr std::uint32_t kEnabled = 0x08;  // hit-testable
  static constexpr std::uint32_t kChecked = 0x10;  // a toggle is on

  // Bits of Align(), read by layouts.
  static constexpr std::uint32_t kAlignLeft = 1;
  static constexpr std::uint32_t kAlignCenter = 2;
  static constexpr std::uint32_t kAlignRight = 4;

  explicit CWidgetItem(int id = 0) : id_(id) {}
  virtual ~CWidgetItem() = default;
  CWidgetItem(const CWidgetItem&) = delete;
  CWidgetItem& operator=(const CWidgetItem&) = delete;

  virtual void OnMouseEnter() {}
  virtual void OnMouseLeave() {}
  // Paints the item; the painter's origin is the item's top-left corner.
  virtual void Draw(QPainter& painter) = 0;
  // Registers the item's text for its rectangle under tool_id; an item without text has no tooltip.
  virtual void AddToolTip(CToolTipCtrl& tool_tip, int tool_id);

  int Id() const { return id_; }
  void SetId(int id) { id_ = id; }
  std::uint32_t Align() const { return align_; }
  void SetAlign(std::uint32_t align) { align_ = align; }

  std::uint32_t Flags() const { return flags_; }
  bool IsHover() const { return flags_ & kHover; }
  bool IsPressed() const { return flags_ & kPressed; }
  bool IsVisible() const { return flags_ & kVisible; }
  bool IsEnabled() const { return flags_ & kEnabled; }
  bool IsChecked() const { return flags_ & kChecked; }
  // Hover and pressed belong to the window's mouse tracking; owners set only these three.
  void SetVisible(bool on) { SetBit(kVisible, on); }
  void SetEnabled(bool on) { SetBit(kEnabled, on); }
  void SetChecked(bool on) { SetBit(kChecked, on); }

  // In the window's client coordinates; right and bottom are outside the item.
  const RECT& Rect() const { return rect_; }
  void SetRect(const RECT& rect) { rect_ = rect; }
  int Width() const { return rect_.right - rect_.left; }
  int Height() const { return rect_.bottom - rect_.top; }
  QRect QtRect() const { return QRect(rect_.left, rect_.top, Width(), Height()); }
  // Contains the point; an empty or inverted rectangle contains none.
  bool Contains(int x, int y) const {
    return x >= rect_.left && x < rect_.right && y >= rect_.top && y < rect_.bottom;
  }

  const QString& Text() const { return text_; }
  void SetText(const QString& text) { text_ = text; }

 private:
  friend class CWidgetWindow;
  void SetBit(std::uint32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }

  int id_ = 0;
  std::uint32_t align_ = 0;
  std::uint32_t flags_ = kVisible | kEnabled;
  RECT rect_;
  QString text_;
};
