#include "view_render/viewport.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds half away from zero, clamped to [0, limit].
int ScrollStart(float point, int anchor, int limit) {
  const double start = std::round(double(point)) - anchor;
  return int(std::clamp(start, 0.0, double(limit)));
}

}  // namespace

CViewport::CViewport(SIZE view_size, SIZE zoomed_size) : view_(view_size) { SetZoomedSize(zoomed_size); }

void CViewport::SetZoomedSize(SIZE zoomed_size) {
  zoomed_ = zoomed_size;
  // Integer division truncating towards zero, as the centring has always been computed.
  const LONG left = (view_.cx - zoomed_.cx) / 2;
  const LONG top = (view_.cy - zoomed_.cy) / 2;
  centred_.left = std::max<LONG>(left, 0);
  centred_.top = std::max<LONG>(top, 0);
  centred_.right = std::min<LONG>(left + zoomed_.cx, view_.cx);
  centred_.bottom = std::min<LONG>(top + zoomed_.cy, view_.cy);
  if (centred_.right < centred_.left) centred_.right = centred_.left;
  if (centred_.bottom < centred_.top) centred_.bottom = centred_.top;
  overflow_x_ = std::max<LONG>(zoomed_.cx - view_.cx, 0);
  overflow_y_ = std::max<LONG>(zoomed_.cy - view_.cy, 0);
  SetScroll(0, 0, 0, 0);
}

void CViewport::SetScroll(float fx, float fy, int ax, int ay) {
  scroll_ = {0, 0, zoomed_.cx, zoomed_.cy};
  if (overflow_x_ > 0) {
    scroll_.left = ScrollStart(fx, ax, overflow_x_);
    scroll_.right = scroll_.left + view_.cx;
  }
  if (overflow_y_ > 0) {
    scroll_.top = ScrollStart(fy, ay, overflow_y_);
    scroll_.bottom = scroll_.top + view_.cy;
  }
}

POINT CViewport::Pan(int dx, int dy) {
  const RECT old = scroll_;
  // Done in 64 bits: a drag delta is small, but a page scroll of a huge picture need not be.
  auto shift = [](LONG& start, LONG& end, long long delta, LONG extent) {
    long long s = start - delta;
    long long e = end - delta;
    if (s < 0) {
      e -= s;
      s = 0;
    } else if (e > extent) {
      s -= e - extent;
      e = extent;
    }
    start = LONG(s);
    end = LONG(e);
  };
  shift(scroll_.left, scroll_.right, dx, zoomed_.cx);
  shift(scroll_.top, scroll_.bottom, dy, zoomed_.cy);
  return {old.left - scroll_.left, old.top - scroll_.top};
}

POINT CViewport::ImageOrigin() const {
  return {overflow_x_ > 0 ? -scroll_.left : centred_.left, overflow_y_ > 0 ? -scroll_.top : centred_.top};
}
