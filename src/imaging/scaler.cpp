#include "imaging/scaler.h"

#include "imaging/format_converter.h"
#include "imaging/pixel_buffer.h"

namespace imaging {

HRESULT ScaleImage(QImage* image, UINT width, UINT height, WICBitmapInterpolationMode mode) {
  if (UINT(image->width()) == width && UINT(image->height()) == height) return S_OK;
  const QImage::Format format = image->format();
  const Qt::TransformationMode how =
      mode == WICBitmapInterpolationModeNearestNeighbor ? Qt::FastTransformation : Qt::SmoothTransformation;
  // Smooth scaling works premultiplied: Qt would make that full-size copy unseen, so make it here,
  // where the budget sees it.
  QImage input = *image;
  HRESULT hr = S_OK;
  if (how == Qt::SmoothTransformation && input.format() == QImage::Format_ARGB32) {
    hr = ConvertTracked(&input, QImage::Format_ARGB32_Premultiplied);
    if (FAILED(hr)) return hr;
  }
  hr = CheckBudget(ImageBytes(width, height, QImage::Format_ARGB32));
  if (FAILED(hr)) return hr;
  QImage scaled = input.scaled(int(width), int(height), Qt::IgnoreAspectRatio, how);
  input = QImage();
  if (scaled.isNull()) return E_OUTOFMEMORY;
  hr = TrackImage(&scaled);
  if (FAILED(hr)) return hr;
  // Hand back the format we were given.
  hr = ConvertTracked(&scaled, format);
  if (FAILED(hr)) return hr;
  *image = std::move(scaled);
  return S_OK;
}

HRESULT CBitmapScaler::Create(const BitmapSourcePtr& source, UINT width, UINT height,
                              WICBitmapInterpolationMode mode, BitmapSourcePtr* out) {
  if (!source || !out) return E_INVALIDARG;
  if (!IsAcceptableSize(width, height)) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    PixelFormat format = PixelFormat::Undefined;
    HRESULT hr = source->GetPixelFormat(&format);
    if (FAILED(hr)) return hr;
    if (ToQImageFormat(format) == QImage::Format_Invalid) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    double dx = 96, dy = 96;
    source->GetResolution(&dx, &dy);
    out->reset(new CBitmapScaler(source, width, height, format, dx, dy, mode));
    return S_OK;
  });
}

HRESULT CBitmapScaler::Render(QImage* out) {
  QImage image;
  HRESULT hr = RenderSourceReduced(source_.get(), width_, height_, &image);
  if (FAILED(hr)) return hr;
  hr = ScaleImage(&image, width_, height_, mode_);
  if (FAILED(hr)) return hr;
  hr = ConvertImage(&image, format_);
  if (FAILED(hr)) return hr;
  *out = std::move(image);
  return S_OK;
}

HRESULT CBitmapScaler::RenderCmyk(UINT, UINT, QImage* out) {
  QImage ink;
  HRESULT hr = RenderSourceCmyk(source_.get(), width_, height_, &ink);
  if (FAILED(hr)) return hr;
  // Scale C, M, Y and K apart: in one RGBA image K would be taken for alpha.
  QImage cmy(ink.size(), QImage::Format_RGB888);
  QImage k(ink.size(), QImage::Format_Grayscale8);
  if (cmy.isNull() || k.isNull()) return E_OUTOFMEMORY;
  for (int y = 0; y < ink.height(); ++y) {
    const BYTE* s = ink.constScanLine(y);
    BYTE* c = cmy.scanLine(y);
    BYTE* d = k.scanLine(y);
    for (int x = 0; x < ink.width(); ++x) {
      c[3 * x] = s[4 * x];
      c[3 * x + 1] = s[4 * x + 1];
      c[3 * x + 2] = s[4 * x + 2];
      d[x] = s[4 * x + 3];
    }
  }
  const Qt::TransformationMode how =
      mode_ == WICBitmapInterpolationModeNearestNeighbor ? Qt::FastTransformation : Qt::SmoothTransformation;
  cmy = cmy.scaled(int(width_), int(height_), Qt::IgnoreAspectRatio, how).convertToFormat(QImage::Format_RGB888);
  k = k.scaled(int(width_), int(height_), Qt::IgnoreAspectRatio, how).convertToFormat(QImage::Format_Grayscale8);
  QImage result(int(width_), int(height_), QImage::Format_RGBA8888);
  if (cmy.isNull() || k.isNull() || result.isNull()) return E_OUTOFMEMORY;
  for (int y = 0; y < result.height(); ++y) {
    const BYTE* c = cmy.constScanLine(y);
    const BYTE* kk = k.constScanLine(y);
    BYTE* d = result.scanLine(y);
    for (int x = 0; x < result.width(); ++x) {
      d[4 * x] = c[3 * x];
      d[4 * x + 1] = c[3 * x + 1];
      d[4 * x + 2] = c[3 * x + 2];
      d[4 * x + 3] = kk[x];
    }
  }
  *out = std::move(result);
  return S_OK;
}

}  // namespace imaging
