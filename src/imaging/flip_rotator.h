#pragma once
// Flips and turns a source by a transform value: the flip first, then the clockwise turn, so that
// 9 (flip horizontal + 90) is the transverse and 17 (flip vertical + 90) the transpose.
#include "imaging/bitmap_source.h"

namespace imaging {

class CBitmapFlipRotator : public CChainedSource {
 public:
  // Fails with E_INVALIDARG for a value outside 0-3 with optional flip bits 8 and 16.
  static HRESULT Create(const BitmapSourcePtr& source, UINT transform, BitmapSourcePtr* out);

  HRESULT Render(QImage* out) override;
  HRESULT RenderCmyk(UINT min_width, UINT min_height, QImage* out) override;

 private:
  CBitmapFlipRotator(BitmapSourcePtr source, UINT w, UINT h, PixelFormat format, double dx, double dy, UINT t)
      : CChainedSource(w, h, format, dx, dy), source_(std::move(source)), transform_(t) {}

  BitmapSourcePtr source_;
  UINT transform_;
};

HRESULT FlipRotateImage(QImage* image, UINT transform);

}  // namespace imaging
