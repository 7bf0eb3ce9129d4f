#include "imaging/encoder.h"

#include "basic_lib/file_ops.h"
#include "imaging/factory.h"

#include <QFile>

#include <QImageWriter>

#include <climits>
#include <exception>

namespace imaging {

bool ContainerCanHoldExif(ContainerFormat container) {
  return container == ContainerFormat::Jpeg || container == ContainerFormat::Png;
}

bool ContainerCanHoldIcc(ContainerFormat container) {
  return container == ContainerFormat::Jpeg || container == ContainerFormat::Png ||
         container == ContainerFormat::Tiff;
}

QImage ReadPixelsBGRA(const BitmapSourcePtr& source) {
  if (!source) return {};
  BitmapSourcePtr bgra;
  if (FAILED(ImagingFactory::Instance().ConvertBitmapSource(PixelFormat::BGRA32, source, &bgra)) || !bgra)
    return {};
  UINT width = 0, height = 0;
  if (FAILED(bgra->GetSize(&width, &height)) || width == 0 || height == 0 || width > INT_MAX / 4 ||
      height > INT_MAX)
    return {};
  QImage pixels(int(width), int(height), QImage::Format_ARGB32);
  if (pixels.isNull()) return {};
  const std::uint64_t size = std::uint64_t(pixels.bytesPerLine()) * height;
  if (size > UINT_MAX || FAILED(bgra->CopyPixels(nullptr, UINT(pixels.bytesPerLine()), UINT(size), pixels.bits())))
    return {};
  return pixels;
}

HRESULT EncodeToFile(ContainerFormat container, const BitmapSourcePtr& source, const EncoderOptions& options,
                     const QString& path) {
  try {
    switch (container) {
      case ContainerFormat::Bmp:
      case ContainerFormat::Jpeg:
      case ContainerFormat::Gif:
      case ContainerFormat::Tiff:
      case ContainerFormat::Png:
        break;
      default:
        return E_INVALIDARG;
    }
    const QImage pixels = ReadPixelsBGRA(source);
    if (pixels.isNull()) return source ? E_FAIL : E_INVALIDARG;
    return EncodeToFile(container, pixels, options, path);
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT EncodeToFile(ContainerFormat container, const QImage& pixels, const EncoderOptions& options,
                     const QString& path) {
  try {
    if (pixels.isNull() || pixels.format() != QImage::Format_ARGB32) return E_INVALIDARG;
    HRESULT hr = E_INVALIDARG;
    file_ops::CReplaceFile file(path);
    if (!file.IsOpen()) return E_FAIL;
    switch (container) {
      case ContainerFormat::Bmp: hr = EncodeBmp(pixels, file.Descriptor()); break;
      case ContainerFormat::Jpeg: hr = EncodeJpeg(pixels, options, file.Descriptor()); break;
      case ContainerFormat::Gif: hr = EncodeGif(pixels, file.Descriptor()); break;
      case ContainerFormat::Tiff: hr = EncodeTiff(pixels, options, file.Descriptor()); break;
      case ContainerFormat::Png: hr = EncodePng(pixels, options, file.Descriptor()); break;
      default: break;
    }
    if (FAILED(hr)) return hr;
    return file.Commit() ? S_OK : E_FAIL;
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT EncodeBmp(const QImage& pixels, int fd) {
  // Qt's BMP writer keeps alpha only as a separate mask it does not write; an opaque copy over
  // white is what other programs will show anyway.
  QImage opaque = pixels;
  if (pixels.hasAlphaChannel()) {
    opaque = QImage(pixels.size(), QImage::Format_RGB32);
    if (opaque.isNull()) return E_OUTOFMEMORY;
    opaque.fill(Qt::white);
    for (int y = 0; y < pixels.height(); ++y) {
      const BYTE* s = pixels.constScanLine(y);
      BYTE* d = opaque.scanLine(y);
      for (int x = 0; x < pixels.width(); ++x, s += 4, d += 4) {
        const int a = s[3];
        for (int c = 0; c < 3; ++c) d[c] = BYTE((s[c] * a + 255 * (255 - a) + 127) / 255);
      }
    }
  }
  QFile file;
  if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) return E_FAIL;
  QImageWriter writer(&file, "bmp");
  const bool written = writer.write(opaque);
  return written && file.flush() && file.error() == QFileDevice::NoError ? S_OK : E_FAIL;
}

}  // namespace imaging
