#pragma once
// The toolbar's buttons: cells of one shared sprite picture, placed in left, centre and right
// groups by the button layouts.
#include "widget_window/skin_picture.h"
#include "widget_window/widget_item.h"
#include "widget_window/widget_layout.h"

#include <cstdint>
#include <memory>

namespace wnd_main_toolbar {

using SharedSkinPicture = std::shared_ptr<widget_window::CSkinPicture>;

// Bits of a button's Align(): the group it is placed in.
constexpr std::uint32_t kGroupLeft = CWidgetItem::kAlignLeft;
constexpr std::uint32_t kGroupCenter = CWidgetItem::kAlignCenter;
constexpr std::uint32_t kGroupRight = CWidgetItem::kAlignRight;

// A toolbar button: one column of "toolbar.png", a grid of 52 x 34 cells in three rows (normal,
// hot, disabled).
class CToolbarButton : public CWidgetItem {
 public:
  static constexpr int kCellWidth = 52;
  static constexpr int kCellHeight = 34;

  CToolbarButton(int id, std::uint32_t group, int sprite, SharedSkinPicture picture);

  int Sprite() const { return sprite_; }
  void SetSprite(int sprite) { sprite_ = sprite; }
  // How many buttons hold the picture (this one included); 0 without a picture.
  long PictureShareCount() const { return picture_.use_count(); }
  // 2 when disabled, else 1 when hovered, pressed or checked, else 0.
  int CurrentRow() const;

  // The cell of the current row at its own size; a missing picture draws nothing. A checked
  // button also gets a short accent bar under its icon, so "on" reads apart from "hovered".
  void Draw(QPainter& painter) override;

 private:
  SharedSkinPicture picture_;
  std::int32_t sprite_;
};

// The menu button: frames of "wnd_menu.png" in one row, each the button's size (30 x 30):
// 3 disabled, else 2 pressed or checked, else 1 hovered, else 0.
class CToolbarButton2 : public CWidgetItem {
 public:
  static constexpr int kCellSize = 30;

  CToolbarButton2(int id, std::uint32_t group, int sprite, SharedSkinPicture picture);

  int CurrentFrame() const;
  void Draw(QPainter& painter) override;

 private:
  SharedSkinPicture picture_;
  std::int32_t sprite_;
};

// Places 52 x 34 buttons at top 13: the left group from x = 10, the right group ending 10 pixels
// from the right edge, the centre group centred; each group in list order.
class CToolbarButtonLayout : public CWidgetLayout {
 public:
  void Layout(CWidgetWindow& window, WidgetItemList& items) override;
};

// The same rule with 30 x 30 cells at top 0.
class CToolbarButtonLayout2 : public CWidgetLayout {
 public:
  void Layout(CWidgetWindow& window, WidgetItemList& items) override;
};

}  // namespace wnd_main_toolbar
