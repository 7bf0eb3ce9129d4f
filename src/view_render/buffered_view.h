#pragma once
// The view's back buffer: a picture of exactly the view's size that is redrawn only when the layout
// or the content changes, and copied to the screen on every paint. A pan scrolls it in place, so
// only the strips it uncovers need drawing again.
#include <QImage>
#include <QRegion>

namespace view_render {

class CBufferedView {
 public:
  // A size of 0 in either direction gives an empty buffer that nothing is drawn into.
  CBufferedView(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool IsEmpty() const { return image_.isNull(); }
  QImage& Image() { return image_; }
  const QImage& Image() const { return image_; }

  // Moves the content by (dx, dy) pixels and returns the uncovered part, which holds stale pixels
  // until it is drawn again.
  QRegion Scroll(int dx, int dy);

 private:
  int width_;
  int height_;
  QImage image_;  // premultiplied ARGB32
};

}  // namespace view_render
