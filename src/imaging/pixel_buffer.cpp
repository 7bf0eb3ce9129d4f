#include "imaging/pixel_buffer.h"

#include "imaging/factory.h"
#include "imaging/memory_budget.h"

#include <QColorSpace>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace imaging {

int BitsPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::BGRA32:
    case PixelFormat::PBGRA32:
    case PixelFormat::BGR32:
      return 32;
    case PixelFormat::BGR24:
      return 24;
    case PixelFormat::Gray8:
    case PixelFormat::Indexed8:
      return 8;
    case PixelFormat::Undefined:
      break;
  }
  return 0;
}

QImage::Format ToQImageFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::BGRA32: return QImage::Format_ARGB32;
    case PixelFormat::PBGRA32: return QImage::Format_ARGB32_Premultiplied;
    case PixelFormat::BGR32: return QImage::Format_RGB32;
    case PixelFormat::BGR24: return QImage::Format_BGR888;
    case PixelFormat::Gray8: return QImage::Format_Grayscale8;
    case PixelFormat::Indexed8: return QImage::Format_Indexed8;
    case PixelFormat::Undefined: break;
  }
  return QImage::Format_Invalid;
}

PixelFormat FromQImageFormat(QImage::Format format) {
  switch (format) {
    case QImage::Format_ARGB32: return PixelFormat::BGRA32;
    case QImage::Format_ARGB32_Premultiplied: return PixelFormat::PBGRA32;
    case QImage::Format_RGB32: return PixelFormat::BGR32;
    case QImage::Format_BGR888: return PixelFormat::BGR24;
    case QImage::Format_Grayscale8: return PixelFormat::Gray8;
    case QImage::Format_Indexed8: return PixelFormat::Indexed8;
    default: return PixelFormat::Undefined;
  }
}

bool IsAcceptableSize(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return false;
  // QImage keeps sides and strides in int; a 32-bit row must fit, as must the whole buffer.
  constexpr std::uint64_t kMaxInt = std::uint64_t(std::numeric_limits<int>::max());
  if (width > kMaxInt / 4 || height > kMaxInt) return false;
  if (width * height > ImagingFactory::MaxPixels()) return false;
  return true;
}

namespace {

// What a tracked buffer carries to its clean-up: where the bytes were charged.
struct Charge {
  MemoryBudgetPtr budget;
  std::uint64_t bytes;
  void* memory;  // ours to free, or null when a QImage below owns the pixels
  QImage kept;   // a picture Qt made, kept alive under the tracked one
};

void ReleaseCharge(void* info) {
  auto* charge = static_cast<Charge*>(info);
  charge->budget->Release(charge->bytes);
  CMemoryBudget::Process().Release(charge->bytes);
  std::free(charge->memory);
  delete charge;
}

// Reserves bytes against the thread's budget and the process total; null when over the budget.
Charge* Reserve(std::uint64_t bytes) {
  MemoryBudgetPtr budget = CMemoryBudget::ForAllocation();
  if (!budget->TryReserve(bytes)) return nullptr;
  CMemoryBudget::Process().TryReserve(bytes);
  return new Charge{std::move(budget), bytes, nullptr, QImage()};
}

}  // namespace

std::uint64_t ImageBytes(std::uint64_t width, std::uint64_t height, QImage::Format format) {
  const std::uint64_t depth = std::uint64_t(QImage::toPixelFormat(format).bitsPerPixel());
  return ((width * depth + 31) / 32) * 4 * height;
}

HRESULT AllocateImage(UINT width, UINT height, QImage::Format format, QImage* out) {
  if (!IsAcceptableSize(width, height)) return WINCODEC_ERR_VALUEOUTOFRANGE;
  const std::uint64_t depth = std::uint64_t(QImage::toPixelFormat(format).bitsPerPixel());
  if (depth == 0) return E_INVALIDARG;
  const std::uint64_t stride = ((std::uint64_t(width) * depth + 31) / 32) * 4;
  const std::uint64_t bytes = stride * height;
  if (stride > std::uint64_t(std::numeric_limits<int>::max())) return WINCODEC_ERR_VALUEOUTOFRANGE;
  Charge* charge = Reserve(bytes);
  if (!charge) return IMAGING_E_OVER_BUDGET;
  charge->memory = std::malloc(std::size_t(bytes));
  if (!charge->memory) {
    ReleaseCharge(charge);
    return E_OUTOFMEMORY;
  }
  QImage image(static_cast<uchar*>(charge->memory), int(width), int(height), qsizetype(stride), format,
               ReleaseCharge, charge);
  if (image.isNull()) {
    ReleaseCharge(charge);
    return E_OUTOFMEMORY;
  }
  *out = std::move(image);
  return S_OK;
}

HRESULT CheckBudget(std::uint64_t bytes) {
  MemoryBudgetPtr budget = CMemoryBudget::Current();
  const bool fits = budget ? budget->Fits(bytes) : bytes <= CMemoryBudget::kPictureBytes;
  return fits ? S_OK : IMAGING_E_OVER_BUDGET;
}

HRESULT TrackImage(QImage* image) {
  if (!image || image->isNull()) return S_OK;
  Charge* charge = Reserve(std::uint64_t(image->sizeInBytes()));
  if (!charge) {
    *image = QImage();
    return IMAGING_E_OVER_BUDGET;
  }
  charge->kept = std::move(*image);
  QImage& kept = charge->kept;
  // bits() of the only reference does not copy; the tracked image shares those bytes.
  uchar* bits = kept.bits();
  QImage tracked(bits, kept.width(), kept.height(), kept.bytesPerLine(), kept.format(), ReleaseCharge, charge);
  if (tracked.isNull()) {
    *image = std::move(kept);
    ReleaseCharge(charge);
    return S_OK;  // still usable, only uncounted
  }
  tracked.setColorTable(kept.colorTable());
  tracked.setDotsPerMeterX(kept.dotsPerMeterX());
  tracked.setDotsPerMeterY(kept.dotsPerMeterY());
  tracked.setColorSpace(kept.colorSpace());
  *image = std::move(tracked);
  return S_OK;
}

HRESULT ConvertTracked(QImage* image, QImage::Format format) {
  if (image->format() == format) return S_OK;
  HRESULT hr = CheckBudget(ImageBytes(UINT(image->width()), UINT(image->height()), format));
  if (FAILED(hr)) return hr;
  QImage converted = image->convertToFormat(format);
  if (converted.isNull()) return E_OUTOFMEMORY;
  hr = TrackImage(&converted);
  if (FAILED(hr)) return hr;
  *image = std::move(converted);
  return S_OK;
}

HRESULT CopyImageRect(const QImage& image, const WICRect* rc, UINT stride, UINT buffer_size, BYTE* buffer) {
  if (!buffer) return E_INVALIDARG;
  if (image.isNull()) return E_FAIL;
  WICRect r{0, 0, image.width(), image.height()};
  if (rc) r = *rc;
  if (r.X < 0 || r.Y < 0 || r.Width < 0 || r.Height < 0 ||
      std::int64_t(r.X) + r.Width > image.width() || std::int64_t(r.Y) + r.Height > image.height()) {
    return E_INVALIDARG;
  }
  if (r.Width == 0 || r.Height == 0) return S_OK;
  const std::uint64_t bpp = std::uint64_t(image.depth());
  const std::uint64_t row_bytes = (bpp * std::uint64_t(r.Width) + 7) / 8;
  if (stride < row_bytes) return E_INVALIDARG;
  if (std::uint64_t(stride) * (std::uint64_t(r.Height) - 1) + row_bytes > buffer_size) return E_INVALIDARG;
  if (bpp % 8 != 0) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  const std::size_t x_offset = std::size_t(r.X) * std::size_t(bpp / 8);
  for (int y = 0; y < r.Height; ++y) {
    std::memcpy(buffer + std::size_t(y) * stride, image.constScanLine(r.Y + y) + x_offset, row_bytes);
  }
  return S_OK;
}

}  // namespace imaging
