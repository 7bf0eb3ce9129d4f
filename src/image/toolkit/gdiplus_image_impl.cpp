#include "image/toolkit/gdiplus_image_impl.h"

#include "image/toolkit/image_pixels.h"

#include <QByteArray>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QTransform>

#include <limits>

bool CGDIPlusImageImpl::Hold(const QImage& image) {
  const QImage pixels = image_toolkit::Premultiplied(image);
  if (pixels.isNull()) return false;
  bitmap_ = pixels;
  width_ = pixels.width();
  height_ = pixels.height();
  return true;
}

bool CGDIPlusImageImpl::LoadFromFile(const QString& path) {
  Clear();
  QImage image;
  if (path.isEmpty() || !image.load(path)) return false;
  return Hold(image);
}

bool CGDIPlusImageImpl::LoadFromMemory(const void* data, std::size_t size) {
  if (!data || size < 7 || size > std::size_t(std::numeric_limits<int>::max())) return false;
  Clear();
  QImage image;
  if (!image.loadFromData(static_cast<const uchar*>(data), int(size))) return false;
  return Hold(image);
}

bool CGDIPlusImageImpl::LoadFromBitmap(const QImage& bitmap) {
  Clear();
  return Hold(bitmap);
}

bool CGDIPlusImageImpl::CopyFrom(const IImageImpl& other) {
  if (!other.IsValid() || !Hold(other.CreateBitmap(nullptr, 0))) return false;
  if (auto* same = dynamic_cast<const CGDIPlusImageImpl*>(&other)) mode_ = same->mode_;
  return true;
}

bool CGDIPlusImageImpl::Resize(int width, int height) {
  if (bitmap_.isNull() || width <= 0 || height <= 0) return false;
  return Hold(bitmap_.scaled(width, height, Qt::IgnoreAspectRatio,
                             Smooth() ? Qt::SmoothTransformation : Qt::FastTransformation));
}

bool CGDIPlusImageImpl::Crop(int x, int y, int width, int height) {
  if (bitmap_.isNull() || width <= 0 || height <= 0) return false;
  // As a drawing of that rectangle: what lies outside the picture comes out transparent.
  QImage part(width, height, QImage::Format_ARGB32_Premultiplied);
  if (part.isNull()) return false;
  part.fill(Qt::transparent);
  QPainter p(&part);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPoint(-x, -y), bitmap_);
  p.end();
  return Hold(part);
}

bool CGDIPlusImageImpl::Rotate(int kind) {
  if (bitmap_.isNull()) return false;
  if (kind == 0) return true;
  if (kind < 1 || kind > 3) return false;
  return Hold(bitmap_.transformed(QTransform().rotate(90.0 * kind)));
}

bool CGDIPlusImageImpl::FlipHorizontal() {
  return !bitmap_.isNull() && Hold(bitmap_.mirrored(true, false));
}

bool CGDIPlusImageImpl::FlipVertical() { return !bitmap_.isNull() && Hold(bitmap_.mirrored(false, true)); }

bool CGDIPlusImageImpl::Blur(int radius) {
  return !bitmap_.isNull() && Hold(image_toolkit::GaussianBlur(bitmap_, radius));
}

bool CGDIPlusImageImpl::SetInterpolation(int kind) {
  switch (kind) {
    case 0:
    case 1: mode_ = kNearestNeighbor; break;
    case 2: mode_ = kHighQualityBilinear; break;
    case 3:
    case 4: mode_ = kHighQualityBicubic; break;
    default: break;
  }
  return true;
}

QImage CGDIPlusImageImpl::CreateBitmap(bool* transparent, std::uint32_t color_key) const {
  if (bitmap_.isNull()) return QImage();
  // The colour key and the transparency report work here as on the other backend: skins that
  // rely on a key would otherwise show the key colour on this one.
  QImage image = bitmap_.copy();
  image_toolkit::ApplyColorKey(&image, transparent, color_key);
  return image;
}

bool CGDIPlusImageImpl::SaveToFile(const QString& path) const {
  const char* format = image_toolkit::SaveFormatFor(path);
  if (bitmap_.isNull() || !format) return false;
  // Written beside the target and put in its place when complete: a failed save keeps the old file.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QImageWriter writer(&file, QByteArray(format));
  if (!writer.write(bitmap_)) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

bool CGDIPlusImageImpl::DrawStretched(QPainter* painter, int src_x, int src_y, int src_width, int src_height,
                                      int dst_x, int dst_y, int dst_width, int dst_height) const {
  if (!painter || bitmap_.isNull() || src_width <= 0 || src_height <= 0 || dst_width <= 0 || dst_height <= 0)
    return false;
  // The destination rectangle is cleared and then drawn, not the whole device: a nine-grid draws
  // its patches one after another on one painter.
  painter->save();
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, Smooth());
  const QRect dest(dst_x, dst_y, dst_width, dst_height);
  painter->fillRect(dest, Qt::transparent);
  painter->drawImage(dest, bitmap_, QRect(src_x, src_y, src_width, src_height));
  painter->restore();
  return true;
}

bool CGDIPlusImageImpl::Draw(QPainter* painter) const {
  return DrawStretched(painter, 0, 0, width_, height_, 0, 0, width_, height_);
}

bool CGDIPlusImageImpl::Clear() {
  bitmap_ = QImage();
  width_ = 0;
  height_ = 0;
  return true;
}

bool CGDIPlusImageImpl::RoundCorners(int radius) {
  if (radius == 0) return true;
  if (bitmap_.isNull() || radius < 0) return false;
  const int d = 2 * radius;
  const std::array<QPoint, 4> squares = {QPoint(-1, -1), QPoint(width_ - d, -1), QPoint(width_ - d, height_ - d),
                                         QPoint(-1, height_ - d)};
  return Hold(image_toolkit::ClipRoundCorners(bitmap_, radius, squares));
}
