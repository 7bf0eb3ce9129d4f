#pragma once
// The arithmetic of the main window's stored placement, free of any window so it can be tested.
// The text is "MAX" or "left_top_right_bottom" in screen coordinates.
#include "basic_lib/win_types.h"

#include <QString>

namespace window_placement {

// Smallest restored size; anything smaller opens maximised.
constexpr LONG kMinWidth = 700;
constexpr LONG kMinHeight = 500;

struct Placement {
  bool maximised = false;
  RECT rect;  // valid when not maximised
  friend bool operator==(const Placement&, const Placement&) = default;
};

// "MAX" when maximised, else "%d_%d_%d_%d".
QString Encode(bool maximised, const RECT& rect);
// The work area shrunk by a sixth of its width on the left and right and a tenth of its height
// at the top and bottom.
QString DefaultText(const RECT& work_area);
// Clips the size to the work area, then shifts the rectangle back inside it.
RECT FitIntoWorkArea(const RECT& rect, const RECT& work_area);
// What to do with a stored text: an empty text means the default rectangle.
Placement Resolve(const QString& text, const RECT& work_area);

}  // namespace window_placement
