#pragma once
// Square-kernel convolution over an unchanged copy of the picture; the edges are repeated.
#include "image/image_effect.h"
#include "image/obj_image.h"

#include <vector>

class FCEffectConvolute : public FCImageEffect {
 public:
  // kernel is row-major, edge x edge weights (edge odd and >= 1); each channel becomes
  // sum / divisor + offset, clamped to 0..255.
  void SetKernel(std::vector<int> kernel, int edge, int divisor, int offset);

  void Prepare(FCObjImage& image) override;
  void ApplyToPixel(FCObjImage& image, int x, int y, BYTE* pixel) override;
  bool CanApply(const FCObjImage& image) const override;

 private:
  std::vector<int> kernel_;
  int edge_ = 1;
  int divisor_ = 1;
  int offset_ = 0;
  FCObjImage copy_;
};

// The "hd" enhancement: centre 18, neighbours -1, divided by 10 (weights sum to the divisor, so a
// flat area stays as it is).
class FCEffectSharp : public FCEffectConvolute {
 public:
  FCEffectSharp();
};
