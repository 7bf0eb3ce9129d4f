#include "imaging/bitmap.h"

#include "imaging/pixel_buffer.h"

namespace imaging {

CMemoryBitmap::CMemoryBitmap(QImage image, double dpi_x, double dpi_y)
    : image_(std::move(image)), dpi_x_(dpi_x), dpi_y_(dpi_y) {}

HRESULT CMemoryBitmap::GetSize(UINT* width, UINT* height) {
  if (!width || !height) return E_INVALIDARG;
  *width = UINT(image_.width());
  *height = UINT(image_.height());
  return S_OK;
}

HRESULT CMemoryBitmap::GetPixelFormat(PixelFormat* format) {
  if (!format) return E_INVALIDARG;
  *format = FromQImageFormat(image_.format());
  return S_OK;
}

HRESULT CMemoryBitmap::GetResolution(double* dpi_x, double* dpi_y) {
  if (!dpi_x || !dpi_y) return E_INVALIDARG;
  *dpi_x = dpi_x_;
  *dpi_y = dpi_y_;
  return S_OK;
}

HRESULT CMemoryBitmap::CopyPixels(const WICRect* rc, UINT stride, UINT buffer_size, BYTE* buffer) {
  return CopyImageRect(image_, rc, stride, buffer_size, buffer);
}

// constBits never detaches, so concurrent readers share one block of pixels.
const BYTE* CMemoryBitmap::Pixels() const { return image_.constBits(); }

UINT CMemoryBitmap::Stride() const { return UINT(image_.bytesPerLine()); }

HRESULT CMemoryBitmap::Render(QImage* out) {
  *out = image_;
  return S_OK;
}

}  // namespace imaging
