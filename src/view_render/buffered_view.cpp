#include "view_render/buffered_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace view_render {

CBufferedView::CBufferedView(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {
  if (width_ > 0 && height_ > 0) {
    image_ = QImage(width_, height_, QImage::Format_ARGB32_Premultiplied);
    // A failed allocation leaves a null picture: treated as an empty buffer.
    if (image_.isNull()) width_ = height_ = 0;
  }
}

QRegion CBufferedView::Scroll(int dx, int dy) {
  const QRect all(0, 0, width_, height_);
  if (image_.isNull()) return {};
  if (std::abs(dx) >= width_ || std::abs(dy) >= height_) return QRegion(all);
  // Rows are walked away from the direction of travel so that no source row is overwritten before
  // it is copied; memmove handles the overlap within a row.
  const int bytes_per_pixel = 4;
  const int row_bytes = (width_ - std::abs(dx)) * bytes_per_pixel;
  const int src_x = dx >= 0 ? 0 : -dx;
  const int dst_x = dx >= 0 ? dx : 0;
  auto move_row = [&](int dst_y) {
    const int src_y = dst_y - dy;
    std::memmove(image_.scanLine(dst_y) + dst_x * bytes_per_pixel,
                 image_.constScanLine(src_y) + src_x * bytes_per_pixel, size_t(row_bytes));
  };
  if (dy > 0) {
    for (int y = height_ - 1; y >= dy; --y) move_row(y);
  } else {
    for (int y = 0; y < height_ + dy; ++y) move_row(y);
  }
  return QRegion(all) - QRegion(QRect(dx, dy, width_, height_));
}

}  // namespace view_render
