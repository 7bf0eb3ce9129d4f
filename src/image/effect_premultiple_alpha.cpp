#include "image/effect_premultiple_alpha.h"

#include "image/obj_image.h"

#include <algorithm>

bool FCEffectPremultipleAlpha::CanApply(const FCObjImage& image) const {
  return image.IsValid() && image.ColorBits() == 32;
}

void FCEffectPremultipleAlpha::SetAlphaPremultiplied(BYTE* pixel, int alpha) {
  alpha = std::clamp(alpha, 0, 255);
  pixel[0] = BYTE(pixel[0] * alpha / 255);
  pixel[1] = BYTE(pixel[1] * alpha / 255);
  pixel[2] = BYTE(pixel[2] * alpha / 255);
  pixel[3] = BYTE(alpha);
}
