#pragma once
// Scales a source to an exact size. A downscale asks the source for a reduced render first, so a
// JPEG behind it decodes at a DCT scale and only the rest is averaged.
#include "imaging/bitmap_source.h"

namespace imaging {

class CBitmapScaler : public CChainedSource {
 public:
  static HRESULT Create(const BitmapSourcePtr& source, UINT width, UINT height, WICBitmapInterpolationMode mode,
                        BitmapSourcePtr* out);

  HRESULT Render(QImage* out) override;
  HRESULT RenderCmyk(UINT min_width, UINT min_height, QImage* out) override;

 private:
  CBitmapScaler(BitmapSourcePtr source, UINT w, UINT h, PixelFormat format, double dx, double dy,
                WICBitmapInterpolationMode mode)
      : CChainedSource(w, h, format, dx, dy), source_(std::move(source)), mode_(mode) {}

  BitmapSourcePtr source_;
  WICBitmapInterpolationMode mode_;
};

// Scales image to exactly width x height (area-averaging unless mode is nearest neighbour).
HRESULT ScaleImage(QImage* image, UINT width, UINT height, WICBitmapInterpolationMode mode);

}  // namespace imaging
