#pragma once
// Colour transform between two colour contexts on lcms2: RGB, grey and CMYK profiles, or an EXIF
// colour space. A profile lcms2 cannot read makes creation fail, so the caller keeps its pixels.
#include "imaging/bitmap_source.h"

namespace imaging {

class CColorTransformer : public CChainedSource {
 public:
  // format: BGRA32, PBGRA32, BGR32 or BGR24.
  static HRESULT Create(const BitmapSourcePtr& source, const ColorContextPtr& from, const ColorContextPtr& to,
                        PixelFormat format, BitmapSourcePtr* out);

  HRESULT Render(QImage* out) override;

  struct Transform;

 private:
  CColorTransformer(BitmapSourcePtr source, UINT w, UINT h, PixelFormat format, double dx, double dy,
                    std::shared_ptr<const Transform> transform)
      : CChainedSource(w, h, format, dx, dy), source_(std::move(source)), transform_(std::move(transform)) {}

  BitmapSourcePtr source_;
  std::shared_ptr<const Transform> transform_;
};

}  // namespace imaging
