#pragma once
// Effects that map each colour byte through one 256-entry table.
#include "image/image_effect.h"

class FCEffectLUT : public FCImageEffect {
 public:
  // value 0..255 -> 0..255; the table is filled from it once per run.
  virtual int MapValue(int value) const = 0;

  void Prepare(FCObjImage& image) override;
  // Blue, green and red through the table; the fourth byte is left alone.
  void ApplyToPixel(FCObjImage& image, int x, int y, BYTE* pixel) override;

 protected:
  int table_[256] = {};
};

class FCEffectBrightnessContrast : public FCEffectLUT {
 public:
  // Both in percent-like steps: brightness is added to the mid grey, contrast scales around it.
  FCEffectBrightnessContrast(int brightness, int contrast) : brightness_(brightness), contrast_(contrast) {}
  int MapValue(int value) const override;

 private:
  int brightness_;
  int contrast_;
};
