#include "imaging/flip_rotator.h"

#include "imaging/pixel_buffer.h"

#include <QTransform>

#include <utility>

namespace imaging {

HRESULT FlipRotateImage(QImage* image, UINT transform) {
  const bool flip_h = transform & WICBitmapTransformFlipHorizontal;
  const bool flip_v = transform & WICBitmapTransformFlipVertical;
  const UINT quarter_turns = transform & 3;
  // The turned copy is as large as the picture.
  HRESULT checked = CheckBudget(std::uint64_t(image->sizeInBytes()));
  if (FAILED(checked)) return checked;
  QImage result = *image;
  if (flip_h || flip_v) result = result.mirrored(flip_h, flip_v);
  if (quarter_turns == 2) {
    result = result.mirrored(true, true);
  } else if (quarter_turns != 0) {
    const QImage::Format format = result.format();
    result = result.transformed(QTransform().rotate(quarter_turns == 1 ? 90 : 270));
    if (!result.isNull() && result.format() != format) result = result.convertToFormat(format);
  }
  if (result.isNull()) return E_OUTOFMEMORY;
  HRESULT hr = TrackImage(&result);
  if (FAILED(hr)) return hr;
  *image = std::move(result);
  return S_OK;
}

HRESULT CBitmapFlipRotator::Create(const BitmapSourcePtr& source, UINT transform, BitmapSourcePtr* out) {
  if (!source || !out) return E_INVALIDARG;
  if (transform & ~UINT(3 | WICBitmapTransformFlipHorizontal | WICBitmapTransformFlipVertical)) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    UINT w = 0, h = 0;
    PixelFormat format = PixelFormat::Undefined;
    double dx = 96, dy = 96;
    HRESULT hr = source->GetSize(&w, &h);
    if (FAILED(hr)) return hr;
    hr = source->GetPixelFormat(&format);
    if (FAILED(hr)) return hr;
    if (ToQImageFormat(format) == QImage::Format_Invalid) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    source->GetResolution(&dx, &dy);
    if (transform & 1) {
      std::swap(w, h);
      std::swap(dx, dy);
    }
    out->reset(new CBitmapFlipRotator(source, w, h, format, dx, dy, transform));
    return S_OK;
  });
}

HRESULT CBitmapFlipRotator::Render(QImage* out) {
  QImage image;
  HRESULT hr = RenderSource(source_.get(), &image);
  if (FAILED(hr)) return hr;
  hr = FlipRotateImage(&image, transform_);
  if (FAILED(hr)) return hr;
  *out = std::move(image);
  return S_OK;
}

HRESULT CBitmapFlipRotator::RenderCmyk(UINT, UINT, QImage* out) {
  const bool swap = transform_ & 1;
  QImage ink;
  HRESULT hr = RenderSourceCmyk(source_.get(), swap ? height_ : width_, swap ? width_ : height_, &ink);
  if (FAILED(hr)) return hr;
  hr = FlipRotateImage(&ink, transform_);
  if (FAILED(hr)) return hr;
  if (UINT(ink.width()) != width_ || UINT(ink.height()) != height_) return E_NOTIMPL;
  *out = std::move(ink);
  return S_OK;
}

}  // namespace imaging
