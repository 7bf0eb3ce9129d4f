/*
 * Loads skin pictures into a process-wide cache and draws them by nine-grid. LoadSkinPicture reads
 * bytes from the resource archive or the resource folder and prefers the "@2x" file above ratio 1.
 * It caches the result, null ones included, keyed by folder, name and variant, until
 * ClearSkinPictures. DrawWidgetSkin parses a widget's skin properties, and DrawSkinImage scales
 * their 1x values into the picture's own pixels. DrawNineGrid cuts source and destination into
 * three columns and three rows, draws the nine patches into an offscreen buffer, and blends that
 * buffer at the painter's device pixel ratio.
 */
#include "ui_toolkit/skin_image.h"

#include "ui_toolkit/res_archive.h"

#include <QDir>
#include <QFile>
#include <QPaintDevice>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace ui_toolkit {
namespace {

// Area averaging: skins are mostly scaled down from their "@2x" pictures.
constexpr int kSkinInterpolation = 3;

std::mutex g_lock;
std::map<QString, SkinPicture> g_pictures;

// Same lookup as LoadPicture's fallback: the archive first, then a file under ResourceFolder(),
// with ".." and absolute names refused. An opened empty file still returns true; decoding then
// rejects it.
bool ReadPictureBytes(const QString& name, QByteArray* bytes) {
  if (ReadResource(name, bytes)) return true;
  if (name.contains(QLatin1String("..")) || QDir::isAbsolutePath(name)) return false;
  QFile file(ResourceFolder() + name);
  if (!file.open(QIODevice::ReadOnly)) return false;
  *bytes = file.readAll();
  return true;
}

// A null picture when the bytes are missing or do not decode. ratio records whether the bytes are
// the "@2x" variant.
SkinPicture Load(const QString& name, qreal ratio) {
  QByteArray bytes;
  if (!ReadPictureBytes(name, &bytes)) return {};
  auto image = std::make_shared<CToolkitImage>();
  if (!image->LoadFromMemory(bytes.constData(), std::size_t(bytes.size()))) return {};
  image->SetInterpolation(kSkinInterpolation);
  return SkinPicture{image, ratio};
}

// Parses "1, 2,,3" as 1, 2, 3, because empty parts are skipped. Any part that is not an integer
// empties the whole list, so the caller keeps its default.
QList<int> Numbers(const QVariant& value) {
  QList<int> out;
  for (const QString& part : value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int n = part.trimmed().toInt(&ok);
    if (!ok) return {};
    out << n;
  }
  return out;
}

// Splits a length into three: the two ends keep their share (shrunk in proportion when they
// do not fit), the middle takes the rest.
void Split(int length, int first, int last, int* out_first, int* out_last) {
  first = std::max(first, 0);
  last = std::max(last, 0);
  // Example: length 10, first 8, last 4. The sum 12 exceeds 10, so k is 0.833, first becomes
  // floor(6.67) = 6 and last becomes 10 − 6 = 4, leaving no middle. Taking last as the remainder
  // makes the ends sum exactly to length; skipping zero sums avoids dividing by zero.
  if (first + last > length && first + last > 0) {
    const double k = double(length) / (first + last);
    first = int(std::floor(first * k));
    last = length - first;
  }
  *out_first = first;
  *out_last = last;
}

}  // namespace

SkinPicture LoadSkinPicture(const QString& file, qreal device_pixel_ratio) {
  if (file.isEmpty()) return {};
  const bool fine = device_pixel_ratio > 1.0;
  // The key holds the current folder, so pictures of different folders never collide. It also
  // holds the variant, since fine and coarse screens load different files.
  const QString key = ResourceFolder() + QLatin1Char('|') + file + (fine ? QStringLiteral("|2") : QStringLiteral("|1"));
  {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_pictures.find(key);
    if (it != g_pictures.end()) return it->second;
  }
  // Loaded outside the lock. Two threads may load the same key at once, and the last one to store
  // wins.
  SkinPicture picture;
  if (fine) {
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    const QString hi = dot < 0 ? file + QStringLiteral("@2x") : file.left(dot) + QStringLiteral("@2x") + file.mid(dot);
    picture = Load(hi, 2.0);
  }
  // Falls back to the 1x file when the "@2x" file is missing or does not decode.
  if (!picture.image) picture = Load(file, 1.0);
  std::lock_guard<std::mutex> lock(g_lock);
  // A null result is stored too, so a missing picture is not searched again until
  // ClearSkinPictures.
  g_pictures[key] = picture;
  return picture;
}

void ClearSkinPictures() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_pictures.clear();
}

bool DrawNineGrid(QPainter& painter, const QRectF& dest, const CToolkitImage& image, const QRect& source,
                  const QMargins& corners, qreal picture_ratio) {
  if (!image.IsValid() || dest.isEmpty() || picture_ratio <= 0) return false;
  const QRect whole(0, 0, image.GetWidth(), image.GetHeight());
  // An empty source means the whole picture; any other source is clipped to the picture's bounds.
  const QRect src = source.isEmpty() ? whole : source.intersected(whole);
  if (src.isEmpty()) return false;
  // dest is in logical pixels, so width and height are its size in device pixels, rounded. Without
  // a device the ratio is 1.
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const int width = int(std::lround(dest.width() * ratio));
  const int height = int(std::lround(dest.height() * ratio));
  if (width <= 0 || height <= 0) return false;
  // The patches are drawn into a buffer of device pixels, each replacing its own rectangle, and
  // the buffer is then blended onto the painter as one picture.
  QImage buffer(width, height, QImage::Format_ARGB32_Premultiplied);
  if (buffer.isNull()) return false;
  buffer.fill(Qt::transparent);
  int sl, sr, st, sb;
  Split(src.width(), corners.left(), corners.right(), &sl, &sr);
  Split(src.height(), corners.top(), corners.bottom(), &st, &sb);
  // A corner keeps its logical size: picture pixels over the picture's ratio, times the device's.
  const qreal k = ratio / picture_ratio;
  int dl, dr, dt, db;
  // Example: device ratio 1.5 and an "@2x" picture give k = 0.75. An 8-pixel picture corner (4
  // logical) then takes 6 device pixels, which is again 4 logical.
  Split(width, int(std::lround(sl * k)), int(std::lround(sr * k)), &dl, &dr);
  Split(height, int(std::lround(st * k)), int(std::lround(sb * k)), &dt, &db);
  // Cut positions of the three columns and rows: sx and sy in picture pixels, dx and dy in buffer
  // pixels. A patch with zero width or height on either side is skipped.
  const int sx[4] = {src.left(), src.left() + sl, src.left() + src.width() - sr, src.left() + src.width()};
  const int sy[4] = {src.top(), src.top() + st, src.top() + src.height() - sb, src.top() + src.height()};
  const int dx[4] = {0, dl, width - dr, width};
  const int dy[4] = {0, dt, height - db, height};
  bool drawn = false;
  {
    QPainter p(&buffer);
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        const int sw = sx[col + 1] - sx[col];
        const int sh = sy[row + 1] - sy[row];
        const int dw = dx[col + 1] - dx[col];
        const int dh = dy[row + 1] - dy[row];
        if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
        drawn |= image.DrawStretched(&p, sx[col], sy[row], sw, sh, dx[col], dy[row], dw, dh);
      }
    }
  }
  // False when every patch was skipped or none of them was drawn.
  if (!drawn) return false;
  // With the device ratio set, drawImage places the buffer at dest's logical size, one buffer
  // pixel per device pixel.
  buffer.setDevicePixelRatio(ratio);
  painter.drawImage(dest.topLeft(), buffer);
  return true;
}

bool DrawSkinImage(QPainter& painter, const QRectF& dest, const QString& file, const QRect& source,
                   const QMargins& corners) {
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const SkinPicture picture = LoadSkinPicture(file, ratio);
  if (!picture.image) return false;
  const qreal r = picture.ratio;
  // Source and corners arrive in 1x pixels and are scaled by the picture's ratio, so an "@2x"
  // picture's 4-pixel corner covers 8 of its pixels. An empty source stays empty to mean the whole
  // picture.
  const QRect src = source.isEmpty() ? QRect()
                                     : QRect(int(std::lround(source.x() * r)), int(std::lround(source.y() * r)),
                                             int(std::lround(source.width() * r)), int(std::lround(source.height() * r)));
  const QMargins c(int(std::lround(corners.left() * r)), int(std::lround(corners.top() * r)),
                   int(std::lround(corners.right() * r)), int(std::lround(corners.bottom() * r)));
  return DrawNineGrid(painter, dest, *picture.image, src, c, r);
}

bool DrawWidgetSkin(QWidget* widget, QPainter& painter) {
  if (!widget) return false;
  const QString file = widget->property("skin").toString();
  if (file.isEmpty()) return false;
  QRect source;
  const QList<int> s = Numbers(widget->property("skinSource"));
  // Any count other than four keeps the whole picture. Corners take one number for all four sides
  // or four numbers, else zero.
  if (s.size() == 4) source = QRect(s[0], s[1], s[2], s[3]);
  QMargins corners;
  const QList<int> c = Numbers(widget->property("skinCorners"));
  if (c.size() == 1) corners = QMargins(c[0], c[0], c[0], c[0]);
  else if (c.size() == 4) corners = QMargins(c[0], c[1], c[2], c[3]);
  return DrawSkinImage(painter, QRectF(widget->rect()), file, source, corners);
}

}  // namespace ui_toolkit
