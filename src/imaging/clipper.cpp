#include "imaging/clipper.h"

#include "imaging/pixel_buffer.h"

namespace imaging {

HRESULT CBitmapClipper::Create(const BitmapSourcePtr& source, const WICRect& rect, BitmapSourcePtr* out) {
  if (!source || !out) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    UINT w = 0, h = 0;
    PixelFormat format = PixelFormat::Undefined;
    double dx = 96, dy = 96;
    HRESULT hr = source->GetSize(&w, &h);
    if (FAILED(hr)) return hr;
    if (rect.X < 0 || rect.Y < 0 || rect.Width <= 0 || rect.Height <= 0 ||
        std::int64_t(rect.X) + rect.Width > std::int64_t(w) || std::int64_t(rect.Y) + rect.Height > std::int64_t(h)) {
      return E_INVALIDARG;
    }
    hr = source->GetPixelFormat(&format);
    if (FAILED(hr)) return hr;
    source->GetResolution(&dx, &dy);
    out->reset(new CBitmapClipper(source, rect, format, dx, dy));
    return S_OK;
  });
}

HRESULT CBitmapClipper::Render(QImage* out) {
  QImage image;
  HRESULT hr = RenderSource(source_.get(), &image);
  if (FAILED(hr)) return hr;
  QImage part = image.copy(rect_.X, rect_.Y, rect_.Width, rect_.Height);
  if (part.isNull()) return E_OUTOFMEMORY;
  *out = std::move(part);
  return S_OK;
}

HRESULT CBitmapClipper::RenderCmyk(UINT, UINT, QImage* out) {
  UINT w = 0, h = 0;
  HRESULT hr = source_->GetSize(&w, &h);
  if (FAILED(hr)) return hr;
  QImage ink;
  hr = RenderSourceCmyk(source_.get(), w, h, &ink);
  if (FAILED(hr)) return hr;
  if (UINT(ink.width()) != w || UINT(ink.height()) != h) return E_NOTIMPL;
  QImage part = ink.copy(rect_.X, rect_.Y, rect_.Width, rect_.Height);
  if (part.isNull()) return E_OUTOFMEMORY;
  *out = std::move(part);
  return S_OK;
}

}  // namespace imaging
