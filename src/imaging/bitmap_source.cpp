#include "imaging/bitmap_source.h"

#include "imaging/pixel_buffer.h"

namespace imaging {

HRESULT RenderSource(IBitmapSource* source, QImage* out) {
  if (!source || !out) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    if (auto* r = dynamic_cast<IRenderable*>(source)) return r->Render(out);
    UINT w = 0, h = 0;
    PixelFormat format = PixelFormat::Undefined;
    HRESULT hr = source->GetSize(&w, &h);
    if (FAILED(hr)) return hr;
    hr = source->GetPixelFormat(&format);
    if (FAILED(hr)) return hr;
    // An indexed picture from outside comes without its palette: nothing we could show.
    const QImage::Format qf = ToQImageFormat(format);
    if (qf == QImage::Format_Invalid || format == PixelFormat::Indexed8) {
      return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    }
    QImage image;
    hr = AllocateImage(w, h, qf, &image);
    if (FAILED(hr)) return hr;
    hr = source->CopyPixels(nullptr, UINT(image.bytesPerLine()), UINT(image.sizeInBytes()), image.bits());
    if (FAILED(hr)) return hr;
    *out = std::move(image);
    return S_OK;
  });
}

HRESULT RenderSourceReduced(IBitmapSource* source, UINT min_width, UINT min_height, QImage* out) {
  if (!source || !out) return E_POINTER;
  if (auto* r = dynamic_cast<IRenderable*>(source)) {
    return Guarded([&] { return r->RenderReduced(min_width, min_height, out); });
  }
  return RenderSource(source, out);
}

HRESULT RenderSourceCmyk(IBitmapSource* source, UINT min_width, UINT min_height, QImage* out) {
  if (!source || !out) return E_POINTER;
  if (auto* r = dynamic_cast<IRenderable*>(source)) {
    return Guarded([&] { return r->RenderCmyk(min_width, min_height, out); });
  }
  return E_NOTIMPL;
}

HRESULT CopyRendered(IRenderable& r, UINT width, UINT height, const WICRect* rc, UINT stride,
                     UINT buffer_size, BYTE* buffer) {
  return Guarded([&]() -> HRESULT {
    if (!buffer) return E_INVALIDARG;
    if (rc) {
      if (rc->X < 0 || rc->Y < 0 || rc->Width < 0 || rc->Height < 0 ||
          std::int64_t(rc->X) + rc->Width > std::int64_t(width) ||
          std::int64_t(rc->Y) + rc->Height > std::int64_t(height)) {
        return E_INVALIDARG;
      }
    }
    QImage image;
    HRESULT hr = r.Render(&image);
    if (FAILED(hr)) return hr;
    // A file rewritten since its header was read may decode to another size: refuse it.
    if (UINT(image.width()) != width || UINT(image.height()) != height) return WINCODEC_ERR_BADIMAGE;
    return CopyImageRect(image, rc, stride, buffer_size, buffer);
  });
}

HRESULT CChainedSource::GetSize(UINT* width, UINT* height) {
  if (!width || !height) return E_INVALIDARG;
  *width = width_;
  *height = height_;
  return S_OK;
}

HRESULT CChainedSource::GetPixelFormat(PixelFormat* format) {
  if (!format) return E_INVALIDARG;
  *format = format_;
  return S_OK;
}

HRESULT CChainedSource::GetResolution(double* dpi_x, double* dpi_y) {
  if (!dpi_x || !dpi_y) return E_INVALIDARG;
  *dpi_x = dpi_x_;
  *dpi_y = dpi_y_;
  return S_OK;
}

HRESULT CChainedSource::CopyPixels(const WICRect* rc, UINT stride, UINT buffer_size, BYTE* buffer) {
  return CopyRendered(*this, width_, height_, rc, stride, buffer_size, buffer);
}

}  // namespace imaging
