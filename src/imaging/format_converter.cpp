#include "imaging/format_converter.h"

#include "imaging/pixel_buffer.h"

namespace imaging {

HRESULT ConvertImage(QImage* image, PixelFormat format) {
  const QImage::Format target = ToQImageFormat(format);
  if (target == QImage::Format_Invalid) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  if (image->format() == target) return S_OK;
  // Opaque 32-bit pixels already carry alpha 255: straight or premultiplied, the bytes are the same.
  if (image->format() == QImage::Format_RGB32 &&
      (target == QImage::Format_ARGB32 || target == QImage::Format_ARGB32_Premultiplied)) {
    image->reinterpretAsFormat(target);
    return S_OK;
  }
  return ConvertTracked(image, target);
}

HRESULT CFormatConverter::Create(PixelFormat format, const BitmapSourcePtr& source, BitmapSourcePtr* out) {
  if (!source || !out) return E_INVALIDARG;
  if (ToQImageFormat(format) == QImage::Format_Invalid) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  return Guarded([&]() -> HRESULT {
    PixelFormat current = PixelFormat::Undefined;
    HRESULT hr = source->GetPixelFormat(&current);
    if (FAILED(hr)) return hr;
    if (current == format) {
      *out = source;
      return S_OK;
    }
    UINT w = 0, h = 0;
    double dx = 96, dy = 96;
    hr = source->GetSize(&w, &h);
    if (FAILED(hr)) return hr;
    source->GetResolution(&dx, &dy);
    out->reset(new CFormatConverter(source, w, h, format, dx, dy));
    return S_OK;
  });
}

HRESULT CFormatConverter::Convert(QImage* image) const { return ConvertImage(image, format_); }

HRESULT CFormatConverter::Render(QImage* out) {
  QImage image;
  HRESULT hr = RenderSource(source_.get(), &image);
  if (FAILED(hr)) return hr;
  hr = Convert(&image);
  if (FAILED(hr)) return hr;
  *out = std::move(image);
  return S_OK;
}

HRESULT CFormatConverter::RenderReduced(UINT min_width, UINT min_height, QImage* out) {
  QImage image;
  HRESULT hr = RenderSourceReduced(source_.get(), min_width, min_height, &image);
  if (FAILED(hr)) return hr;
  // Opaque pixels scale faster as they are; the scaler converts its smaller result.
  if (image.format() == QImage::Format_RGB32 && (format_ == PixelFormat::BGRA32 || format_ == PixelFormat::PBGRA32)) {
    *out = std::move(image);
    return S_OK;
  }
  hr = Convert(&image);
  if (FAILED(hr)) return hr;
  *out = std::move(image);
  return S_OK;
}

HRESULT CFormatConverter::RenderCmyk(UINT min_width, UINT min_height, QImage* out) {
  return RenderSourceCmyk(source_.get(), min_width, min_height, out);
}

}  // namespace imaging
