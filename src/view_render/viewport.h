#pragma once
// Where the zoomed picture sits in the view: centred when it is smaller than the view, scrolled
// when it overflows. Plain arithmetic in view pixels, no drawing.
#include "basic_lib/win_types.h"

class CViewport {
 public:
  CViewport() = default;
  CViewport(SIZE view_size, SIZE zoomed_size);

  // Lays the zoomed picture out anew and scrolls to its top-left corner.
  void SetZoomedSize(SIZE zoomed_size);
  // Scrolls so that the zoomed-picture point (fx, fy) lies under the view point (ax, ay), as far as
  // the picture's edges allow. Directions without an overflow are left unscrolled.
  void SetScroll(float fx, float fy, int ax, int ay);
  // Moves the picture by (dx, dy) view pixels (positive dy shows more of its upper part), stopping
  // at its edges. Returns how far the content moved, (0, 0) when it did not.
  POINT Pan(int dx, int dy);

  SIZE ViewSize() const { return view_; }
  SIZE ZoomedSize() const { return zoomed_; }
  // The zoomed picture centred in the view, clipped to the view.
  const RECT& CentredRect() const { return centred_; }
  int OverflowX() const { return overflow_x_; }
  int OverflowY() const { return overflow_y_; }
  // The part of the zoomed picture that the view shows, in zoomed-picture pixels.
  const RECT& ScrollRect() const { return scroll_; }
  // The view position of the zoomed picture's top-left corner.
  POINT ImageOrigin() const;

 private:
  SIZE view_{};
  SIZE zoomed_{1, 1};
  RECT centred_{};
  int overflow_x_ = 0;
  int overflow_y_ = 0;
  RECT scroll_{};
};
