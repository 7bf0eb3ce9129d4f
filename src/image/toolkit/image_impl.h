#pragma once
// A small image object for the markup toolkit, which must scale skin pictures with good quality
// (nine-grid stretching, the animation control). Two interchangeable backends stand behind it: one
// on the imaging component and one on QImage; CreateImageImpl picks one by the system version.
// The viewer's own pictures never pass through here.
//
// Pictures handed in and out ("bitmaps") are QImages; those handed out are always
// Format_ARGB32_Premultiplied. Painting goes to a QPainter, replacing the destination's pixels the
// way a plain copy does. No operation throws: each returns false (or a null image) on failure.
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

class QPainter;

class IImageImpl {
 public:
  virtual ~IImageImpl() = default;

  virtual bool LoadFromFile(const QString& path) = 0;
  // Encoded file bytes; fewer than 7 bytes are refused without touching the held picture.
  virtual bool LoadFromMemory(const void* data, std::size_t size) = 0;
  virtual bool LoadFromBitmap(const QImage& bitmap) = 0;
  // The other's picture, size and interpolation.
  virtual bool CopyFrom(const IImageImpl& other) = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual bool Resize(int width, int height) = 0;
  virtual bool Crop(int x, int y, int width, int height) = 0;
  // 1 = 90, 2 = 180, 3 = 270 degrees clockwise.
  virtual bool Rotate(int kind) = 0;
  virtual bool FlipHorizontal() = 0;
  virtual bool FlipVertical() = 0;
  // Gaussian blur; the result is opaque.
  virtual bool Blur(int radius) = 0;
  // 0, 1 nearest neighbour; 2 linear; 3 area averaging ("Fant"); 4 high-quality cubic.
  virtual bool SetInterpolation(int kind) = 0;
  // A copy of the pixels. With transparent given, it reports whether any pixel is not opaque,
  // and every pixel whose 32-bit value (0xAARRGGBB) equals color_key becomes fully transparent.
  virtual QImage CreateBitmap(bool* transparent, std::uint32_t color_key) const = 0;
  // The encoder by the name's extension: .jpg/.jpeg, .png, .bmp (any case); others fail.
  virtual bool SaveToFile(const QString& path) const = 0;
  virtual bool DrawStretched(QPainter* painter, int src_x, int src_y, int src_width, int src_height, int dst_x,
                             int dst_y, int dst_width, int dst_height) const = 0;
  virtual bool Draw(QPainter* painter) const = 0;
  virtual bool Clear() = 0;
  virtual bool IsValid() const = 0;
  // Clips the picture to a rectangle with rounded corners; radius 0 leaves it as it is.
  virtual bool RoundCorners(int radius) = 0;
};

// The backend for this system: the imaging component from major version 6 on, else QImage.
std::unique_ptr<IImageImpl> CreateImageImpl();

// Owns one image object; every call does nothing and fails when there is none.
class CToolkitImage {
 public:
  CToolkitImage() : impl_(CreateImageImpl()) {}
  explicit CToolkitImage(std::unique_ptr<IImageImpl> impl) : impl_(std::move(impl)) {}

  IImageImpl* Get() const { return impl_.get(); }

  bool LoadFromFile(const QString& path) { return impl_ && impl_->LoadFromFile(path); }
  bool LoadFromMemory(const void* data, std::size_t size) { return impl_ && impl_->LoadFromMemory(data, size); }
  bool LoadFromBitmap(const QImage& bitmap) { return impl_ && impl_->LoadFromBitmap(bitmap); }
  bool CopyFrom(const CToolkitImage& other) { return impl_ && other.impl_ && impl_->CopyFrom(*other.impl_); }
  int GetWidth() const { return impl_ ? impl_->GetWidth() : 0; }
  int GetHeight() const { return impl_ ? impl_->GetHeight() : 0; }
  bool Resize(int width, int height) { return impl_ && impl_->Resize(width, height); }
  bool Crop(int x, int y, int width, int height) { return impl_ && impl_->Crop(x, y, width, height); }
  bool Rotate(int kind) { return impl_ && impl_->Rotate(kind); }
  bool FlipHorizontal() { return impl_ && impl_->FlipHorizontal(); }
  bool FlipVertical() { return impl_ && impl_->FlipVertical(); }
  bool Blur(int radius) { return impl_ && impl_->Blur(radius); }
  bool SetInterpolation(int kind) { return impl_ && impl_->SetInterpolation(kind); }
  QImage CreateBitmap(bool* transparent = nullptr, std::uint32_t color_key = 0) const {
    return impl_ ? impl_->CreateBitmap(transparent, color_key) : QImage();
  }
  bool SaveToFile(const QString& path) const { return impl_ && impl_->SaveToFile(path); }
  bool DrawStretched(QPainter* painter, int src_x, int src_y, int src_width, int src_height, int dst_x, int dst_y,
                     int dst_width, int dst_height) const {
    return impl_ && impl_->DrawStretched(painter, src_x, src_y, src_width, src_height, dst_x, dst_y, dst_width,
                                         dst_height);
  }
  bool Draw(QPainter* painter) const { return impl_ && impl_->Draw(painter); }
  bool Clear() { return impl_ && impl_->Clear(); }
  bool IsValid() const { return impl_ && impl_->IsValid(); }
  bool RoundCorners(int radius) { return impl_ && impl_->RoundCorners(radius); }

 private:
  std::unique_ptr<IImageImpl> impl_;
};
