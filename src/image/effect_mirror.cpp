#include "image/effect_mirror.h"

#include "image/obj_image.h"

#include <utility>

void FCEffectMirror::ApplyToPixel(FCObjImage& image, int x, int y, BYTE* pixel) {
  if (x >= image.Width() / 2) return;  // the right half is moved by its partner
  BYTE* partner = image.GetBits(image.Width() - 1 - x, y);
  const int bytes = image.ColorBits() / 8;
  for (int i = 0; i < bytes; ++i) std::swap(pixel[i], partner[i]);
}
