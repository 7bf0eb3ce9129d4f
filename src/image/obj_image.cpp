#include "image/obj_image.h"

#include "imaging/factory.h"

#include <QPainter>

#include <climits>
#include <cstring>

bool FCObjImage::Create(int width, int height, int bpp) {
  Destroy();
  if (height == 0 || height == INT_MIN || width <= 0) return false;
  if (bpp != 8 && bpp != 24 && bpp != 32) return false;

  const int abs_height = height < 0 ? -height : height;
  const std::uint64_t stride = StrideFor(width, bpp);
  if (stride > INT_MAX || stride * std::uint64_t(abs_height) > kMaxBytes) return false;

  // calloc: the memory comes zero-filled, as a fresh DIB section does, without touching every page.
  BYTE* memory = static_cast<BYTE*>(std::calloc(std::size_t(stride) * std::size_t(abs_height), 1));
  if (!memory) return false;
  std::unique_ptr<BYTE*[]> rows(new (std::nothrow) BYTE*[std::size_t(abs_height)]);
  if (!rows) {
    std::free(memory);
    return false;
  }

  owned_.reset(memory);
  pixels_ = memory;
  rows_ = std::move(rows);
  width_ = width;
  height_ = abs_height;
  bpp_ = bpp;
  signed_height_ = height;
  BuildRowTable();
  return true;
}

void FCObjImage::BuildRowTable() {
  const std::size_t stride = std::size_t(StrideFor(width_, bpp_));
  for (int y = 0; y < height_; ++y) {
    const std::size_t memory_row = signed_height_ > 0 ? std::size_t(height_ - 1 - y) : std::size_t(y);
    rows_[y] = pixels_ + memory_row * stride;
  }
}

void FCObjImage::Destroy() {
  rows_.reset();
  owned_.reset();
  pixels_ = nullptr;
  width_ = height_ = bpp_ = signed_height_ = 0;
}

FCObjImage& FCObjImage::CopyFrom(const FCObjImage& source) {
  if (&source == this) return *this;
  if (!source.IsValid()) {
    Destroy();
    return *this;
  }
  if (Create(source.width_, source.signed_height_, source.bpp_)) {
    std::memcpy(pixels_, source.pixels_, std::size_t(GetPitch()) * std::size_t(height_));
    CopyPositionFrom(source);
  }
  return *this;
}

bool FCObjImage::CreateFromSource(const imaging::BitmapSourcePtr& source, imaging::PixelFormat format) {
  using imaging::PixelFormat;
  if (!source) return false;
  imaging::BitmapSourcePtr converted;
  if (FAILED(imaging::ImagingFactory::Instance().ConvertBitmapSource(format, source, &converted)) || !converted)
    return false;
  UINT width = 0, height = 0;
  if (FAILED(converted->GetSize(&width, &height))) return false;

  Destroy();
  int bpp = 0;
  switch (format) {
    case PixelFormat::BGR24: bpp = 24; break;
    case PixelFormat::BGR32:
    case PixelFormat::BGRA32:
    case PixelFormat::PBGRA32: bpp = 32; break;
    default: return false;
  }
  if (height == 0 || width < 1 || width > INT_MAX || height > INT_MAX) return false;
  if (!Create(int(width), -int(height), bpp)) return false;

  const std::uint64_t size = std::uint64_t(GetPitch()) * height_;
  if (FAILED(converted->CopyPixels(nullptr, UINT(GetPitch()), UINT(size > UINT_MAX ? UINT_MAX : size), pixels_))) {
    // A half-filled picture would be shown as if it were the real one.
    Destroy();
    return false;
  }
  return true;
}

bool FCObjImage::AttachBuffer(int width, int height, BYTE* pixels) {
  Destroy();
  if (width <= 0 || height <= 0 || !pixels) return false;
  std::unique_ptr<BYTE*[]> rows(new (std::nothrow) BYTE*[std::size_t(height)]);
  if (!rows) return false;
  rows_ = std::move(rows);
  pixels_ = pixels;
  width_ = width;
  height_ = height;
  bpp_ = 32;
  signed_height_ = -height;
  BuildRowTable();
  return true;
}

QImage FCObjImage::ToQImage() const {
  if (!IsValid()) return {};
  const qsizetype stride = GetPitch();
  if (bpp_ == 32 && signed_height_ < 0)
    return QImage(static_cast<const uchar*>(pixels_), width_, height_, stride, QImage::Format_ARGB32_Premultiplied);

  QImage::Format format = QImage::Format_ARGB32_Premultiplied;
  if (bpp_ == 24) format = QImage::Format_BGR888;
  // Nothing fills the 8-bit colour table; showing the indexes as grey levels is the useful reading.
  if (bpp_ == 8) format = QImage::Format_Grayscale8;
  QImage copy(width_, height_, format);
  if (copy.isNull()) return {};
  const std::size_t row_bytes = std::size_t(width_) * std::size_t(bpp_ / 8);
  for (int y = 0; y < height_; ++y) std::memcpy(copy.scanLine(y), rows_[y], row_bytes);
  return copy;
}

void FCObjImage::Draw(QPainter& painter, int left, int top, int right, int bottom, const RECT* src) const {
  if (!IsValid()) return;
  const QImage image = ToQImage();
  if (image.isNull()) return;
  const QRectF target(left, top, double(right) - left, double(bottom) - top);
  const QRectF source = src ? QRectF(src->left, src->top, double(src->right) - src->left,
                                     double(src->bottom) - src->top)
                            : QRectF(0, 0, width_, height_);
  if (bpp_ == 32) {
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(target, image, source);
    painter.setCompositionMode(mode);
    return;
  }
  // Palette and colour pictures are copied without smoothing; the caller's hints stay as they were.
  const QPainter::RenderHints hints = painter.renderHints();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(target, image, source);
  painter.setRenderHints(hints, true);
  painter.setRenderHints(~hints, false);
}
