#include "image/effect_lut.h"

void FCEffectLUT::Prepare(FCObjImage& image) {
  (void)image;
  for (int v = 0; v < 256; ++v) table_[v] = MapValue(v);
}

void FCEffectLUT::ApplyToPixel(FCObjImage& image, int x, int y, BYTE* pixel) {
  (void)image; (void)x; (void)y;
  pixel[0] = BYTE(table_[pixel[0]]);
  pixel[1] = BYTE(table_[pixel[1]]);
  pixel[2] = BYTE(table_[pixel[2]]);
}

int FCEffectBrightnessContrast::MapValue(int value) const {
  const double mapped = (contrast_ + 100) / 100.0 * (value - 128) + (brightness_ + 128) + 0.5;
  // Range-check in double first: a huge contrast must not overflow the int conversion.
  if (mapped >= 255.0) return 255;
  if (mapped <= 0.0) return 0;
  const int v = int(mapped);
  return v >= 255 ? 255 : (v <= 0 ? 0 : v);
}
