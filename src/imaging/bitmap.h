#pragma once
// A materialised bitmap: the pixels held in memory, readable from any thread.
#include "imaging/bitmap_source.h"

namespace imaging {

class CMemoryBitmap : public IBitmap, public IRenderable {
 public:
  // image must be in one of our pixel formats and not null.
  CMemoryBitmap(QImage image, double dpi_x, double dpi_y);

  HRESULT GetSize(UINT* width, UINT* height) override;
  HRESULT GetPixelFormat(PixelFormat* format) override;
  HRESULT GetResolution(double* dpi_x, double* dpi_y) override;
  HRESULT CopyPixels(const WICRect* rc, UINT stride, UINT buffer_size, BYTE* buffer) override;
  const BYTE* Pixels() const override;
  UINT Stride() const override;
  HRESULT Render(QImage* out) override;

 private:
  const QImage image_;
  const double dpi_x_;
  const double dpi_y_;
};

}  // namespace imaging
