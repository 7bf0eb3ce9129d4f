/*
 * Loads skin pictures into the two image items and draws them. After a successful load, the
 * rectangle keeps its top-left and is resized to the whole picture or to one frame of three.
 */
#include "widget_window/widget_item_image.h"

#include <QPainter>

namespace widget_window {

namespace {

// Keeps left and top and sets right and bottom from the size: {5,8,…} with 30x20 becomes
// {5,8,35,28}.
void SizeFrom(CWidgetItem& item, int width, int height) {
  const RECT& r = item.Rect();
  item.SetRect(RECT{r.left, r.top, r.left + width, r.top + height});
}

}  // namespace

bool CWidgetItemImage::LoadImage(const QString& file_name) {
  if (!picture_.Load(file_name)) return false;
  SizeFrom(*this, picture_.Width(), picture_.Height());
  return true;
}

void CWidgetItemImage::Draw(QPainter& painter) { picture_.Draw(painter, QRectF(0, 0, Width(), Height())); }

bool CWidgetItemBitmapButton::LoadImage(const QString& file_name) {
  if (!picture_.Load(file_name)) return false;
  // One frame is a third of the picture width, rounded down by integer division.
  SizeFrom(*this, FrameWidth(), FrameHeight());
  return true;
}

void CWidgetItemBitmapButton::Draw(QPainter& painter) {
  const int w = FrameWidth();
  const int h = FrameHeight();
  // A picture less than three units wide gives a frame width of 0, so nothing is drawn.
  if (w <= 0 || h <= 0) return;
  // The source x steps one frame at a time: with w 20, the hover frame (1) is read from x 20 to
  // 40.
  picture_.Draw(painter, QRectF(0, 0, w, h), QRectF(CurrentFrame() * w, 0, w, h));
}

}  // namespace widget_window
