#pragma once
// Left-right flip in place: each pixel of the left half trades places with its partner.
#include "image/image_effect.h"

class FCEffectMirror : public FCImageEffect {
 public:
  void ApplyToPixel(FCObjImage& image, int x, int y, BYTE* pixel) override;
};
