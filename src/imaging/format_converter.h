#pragma once
// Converts a source to another of our pixel formats as it is read.
#include "imaging/bitmap_source.h"

namespace imaging {

class CFormatConverter : public CChainedSource {
 public:
  static HRESULT Create(PixelFormat format, const BitmapSourcePtr& source, BitmapSourcePtr* out);

  HRESULT Render(QImage* out) override;
  HRESULT RenderReduced(UINT min_width, UINT min_height, QImage* out) override;
  HRESULT RenderCmyk(UINT min_width, UINT min_height, QImage* out) override;

 private:
  CFormatConverter(BitmapSourcePtr source, UINT w, UINT h, PixelFormat format, double dx, double dy)
      : CChainedSource(w, h, format, dx, dy), source_(std::move(source)) {}
  HRESULT Convert(QImage* image) const;

  BitmapSourcePtr source_;
};

// Converts image to format in place (cheaply when only the alpha meaning changes).
HRESULT ConvertImage(QImage* image, PixelFormat format);

}  // namespace imaging
