#pragma once
// Skin pictures: PNG files in the "resources/" folder of the program folder, kept as 32-bit
// FCObjImages.
//
// High-density screens: beside "name.png" a picture may have a sibling "name@2x.png" drawn at
// twice the size from the same design. The 1x picture fixes the logical size (the item's
// rectangle); the 2x one, when present, is drawn into that same logical rectangle whenever the
// painter maps one logical pixel to more than one device pixel (a window or grab with a device
// pixel ratio of 2, or a painter scaled up), so at a ratio of 2 every device pixel comes from its
// own source pixel. Without a 1x file the logical size is half the 2x picture's (rounded up).
// A picture that is missing or cannot be read stays empty and draws nothing.
#include "image/obj_image.h"

#include <QRectF>
#include <QString>

class QPainter;

namespace widget_window {

// "resources/" in the program folder, with a trailing "/".
QString SkinFolder();
// "toolbar.png" -> "toolbar@2x.png"; a name without extension gets "@2x" appended.
QString DoubleSizeName(const QString& file_name);

// Reads SkinFolder() + file_name into a top-down 32-bit image, with premultiplied alpha unless
// premultiplied is false (straight alpha, for pictures an effect premultiplies before they are
// drawn). On failure the
// image is left empty and false comes back.
bool LoadSkinImage(const QString& file_name, FCObjImage* image, bool premultiplied = true);

class CSkinPicture {
 public:
  // Loads file_name and its "@2x" sibling; true when at least one was read.
  bool Load(const QString& file_name, bool premultiplied = true);
  // Takes pictures made in memory; double_size may be empty.
  void Set(const FCObjImage& normal, const FCObjImage& double_size);
  void Clear();

  bool IsEmpty() const { return !normal_.IsValid() && !double_.IsValid(); }
  bool HasDoubleSize() const { return double_.IsValid(); }
  // Logical size.
  int Width() const;
  int Height() const;

  // The pixels for that many device pixels per logical pixel.
  const FCObjImage& ForRatio(qreal device_pixel_ratio) const;
  FCObjImage& Normal() { return normal_; }
  FCObjImage& DoubleSize() { return double_; }

  // Blends the part source (in logical coordinates; null rect: the whole picture) into target
  // (in the painter's coordinates), smoothly scaled where the sizes differ.
  void Draw(QPainter& painter, const QRectF& target, const QRectF& source = QRectF()) const;

 private:
  FCObjImage normal_;
  FCObjImage double_;
};

}  // namespace widget_window
