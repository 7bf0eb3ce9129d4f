#pragma once
// Hue and saturation through per-range tables (six hue ranges, 256 steps each), lightness kept.
#include "image/image_effect.h"

class FCEffectHueSaturation : public FCImageEffect {
 public:
  static constexpr int kRanges = 6;
  using Table = int[kRanges][256];

  // Identity hue tables and every saturation table scaled by saturation_percent / 100 (capped at 255).
  explicit FCEffectHueSaturation(int saturation_percent);
  FCEffectHueSaturation(const Table& hue, const Table& saturation);

  void ApplyToPixel(FCObjImage& image, int x, int y, BYTE* pixel) override;

  // The hue range (0..5) of a hue given in 0..255 steps.
  static int RangeOf(double hue255);

 private:
  Table hue_ = {};
  Table saturation_ = {};
};
