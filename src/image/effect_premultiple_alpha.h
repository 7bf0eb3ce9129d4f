#pragma once
// Base of the effects that set a new alpha and premultiply the colour bytes by it (32 bits only).
#include "image/image_effect.h"

class FCEffectPremultipleAlpha : public FCImageEffect {
 public:
  bool CanApply(const FCObjImage& image) const override;

 protected:
  // Stores alpha and scales blue, green and red by alpha / 255 (integer, truncating).
  static void SetAlphaPremultiplied(BYTE* pixel, int alpha);
};
