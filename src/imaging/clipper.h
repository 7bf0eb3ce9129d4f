#pragma once
// A rectangle of a source.
#include "imaging/bitmap_source.h"

namespace imaging {

class CBitmapClipper : public CChainedSource {
 public:
  // Fails with E_INVALIDARG when the rectangle is empty or not inside the source.
  static HRESULT Create(const BitmapSourcePtr& source, const WICRect& rect, BitmapSourcePtr* out);

  HRESULT Render(QImage* out) override;
  HRESULT RenderCmyk(UINT min_width, UINT min_height, QImage* out) override;

 private:
  CBitmapClipper(BitmapSourcePtr source, const WICRect& rect, PixelFormat format, double dx, double dy)
      : CChainedSource(UINT(rect.Width), UINT(rect.Height), format, dx, dy), source_(std::move(source)), rect_(rect) {}

  BitmapSourcePtr source_;
  WICRect rect_;
};

}  // namespace imaging
