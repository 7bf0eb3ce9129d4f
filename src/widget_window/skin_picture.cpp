#include "widget_window/skin_picture.h"

#include "basic_lib/paths.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace widget_window {

QString SkinFolder() { return paths::ProgramFolder() + QStringLiteral("resources/"); }

QString DoubleSizeName(const QString& file_name) {
  const int slash = file_name.lastIndexOf(QLatin1Char('/'));
  const int dot = file_name.lastIndexOf(QLatin1Char('.'));
  if (dot <= slash) return file_name + QStringLiteral("@2x");
  return file_name.left(dot) + QStringLiteral("@2x") + file_name.mid(dot);
}

bool LoadSkinImage(const QString& file_name, FCObjImage* image, bool premultiplied) {
  image->Destroy();
  if (file_name.isEmpty()) return false;
  const QString path = SkinFolder() + file_name;
  // Read as its extension says: a reader left to guess loads every image plug-in of the system
  // first (a few milliseconds of the window's start). Guessing stays for a file that is not what
  // its name says.
  const QFileInfo info(path);
  if (!info.isFile()) return false;  // many pictures have no double-size copy
  QImage picture;
  QImageReader reader(path, info.suffix().toLatin1());
  reader.setAutoDetectImageFormat(false);
  if (!reader.read(&picture) || picture.isNull()) {
    QImageReader guessing(path);
    if (!guessing.read(&picture) || picture.isNull()) return false;
  }
  picture = picture.convertToFormat(premultiplied ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
  if (picture.isNull() || !image->Create(picture.width(), -picture.height(), 32)) return false;
  const std::size_t row_bytes = std::size_t(picture.width()) * 4;
  for (int y = 0; y < picture.height(); ++y) std::memcpy(image->GetBits(y), picture.constScanLine(y), row_bytes);
  return true;
}

bool CSkinPicture::Load(const QString& file_name, bool premultiplied) {
  LoadSkinImage(file_name, &normal_, premultiplied);
  LoadSkinImage(DoubleSizeName(file_name), &double_, premultiplied);
  return !IsEmpty();
}

void CSkinPicture::Set(const FCObjImage& normal, const FCObjImage& double_size) {
  normal_ = normal;
  double_ = double_size;
}

void CSkinPicture::Clear() {
  normal_.Destroy();
  double_.Destroy();
}

int CSkinPicture::Width() const { return normal_.IsValid() ? normal_.Width() : (double_.Width() + 1) / 2; }

int CSkinPicture::Height() const { return normal_.IsValid() ? normal_.Height() : (double_.Height() + 1) / 2; }

const FCObjImage& CSkinPicture::ForRatio(qreal device_pixel_ratio) const {
  if (double_.IsValid() && (device_pixel_ratio > 1.0 || !normal_.IsValid())) return double_;
  return normal_;
}

void CSkinPicture::Draw(QPainter& painter, const QRectF& target, const QRectF& source) const {
  if (IsEmpty() || target.isEmpty()) return;
  // The device transform holds the device pixel ratio (also where a widget is rendered into a
  // picture of another ratio) and any scaling of the painter.
  const QTransform& t = painter.deviceTransform();
  const qreal ratio = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
  const FCObjImage& pixels = ForRatio(ratio);
  const QRectF logical = source.isNull() ? QRectF(0, 0, Width(), Height()) : source;
  const qreal sx = Width() > 0 ? qreal(pixels.Width()) / Width() : 1.0;
  const qreal sy = Height() > 0 ? qreal(pixels.Height()) / Height() : 1.0;
  const QRectF from(logical.x() * sx, logical.y() * sy, logical.width() * sx, logical.height() * sy);
  const QImage image = pixels.ToQImage();
  if (image.isNull()) return;

  const QPainter::RenderHints hints = painter.renderHints();
  const QPainter::CompositionMode mode = painter.compositionMode();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(target, image, from);
  painter.setCompositionMode(mode);
  painter.setRenderHints(hints, true);
  painter.setRenderHints(~hints, false);
}

}  // namespace widget_window
