#pragma once
// Items that show a skin picture: a plain picture, and a button of three frames side by side
// (normal, hover, pressed).
#include "widget_window/skin_picture.h"
#include "widget_window/widget_item.h"

namespace widget_window {

class CWidgetItemImage : public CWidgetItem {
 public:
  using CWidgetItem::CWidgetItem;

  // Loads the picture (and its "@2x" sibling) and sizes the rectangle to it from its current
  // top-left. A missing picture leaves the item empty and its rectangle as it was.
  bool LoadImage(const QString& file_name);
  CSkinPicture& Picture() { return picture_; }

  // The whole picture scaled to the rectangle.
  void Draw(QPainter& painter) override;

 private:
  CSkinPicture picture_;
};

class CWidgetItemBitmapButton : public CWidgetItem {
 public:
  using CWidgetItem::CWidgetItem;

  // As CWidgetItemImage::LoadImage, the rectangle one frame wide.
  bool LoadImage(const QString& file_name);
  CSkinPicture& Picture() { return picture_; }
  // Logical size of one frame.
  int FrameWidth() const { return picture_.Width() / 3; }
  int FrameHeight() const { return picture_.Height(); }
  // 2 while pressed, else 1 while hovered, else 0.
  int CurrentFrame() const { return IsPressed() ? 2 : (IsHover() ? 1 : 0); }

  // The current frame at its own size at the item's origin.
  void Draw(QPainter& painter) override;

 private:
  CSkinPicture picture_;
};

}  // namespace widget_window
