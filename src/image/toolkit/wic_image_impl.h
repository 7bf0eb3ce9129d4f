#pragma once
// The toolkit image object on the imaging component. Every operation builds the next source in a
// chain and materialises it at once, so a failure shows at the call and the held picture is
// replaced only when the operation succeeds.
#include "image/toolkit/image_impl.h"
#include "imaging/wic.h"

class CWICImageImpl : public IImageImpl {
 public:
  CWICImageImpl() = default;

  bool LoadFromFile(const QString& path) override;
  bool LoadFromMemory(const void* data, std::size_t size) override;
  bool LoadFromBitmap(const QImage& bitmap) override;
  bool CopyFrom(const IImageImpl& other) override;
  int GetWidth() const override { return width_; }
  int GetHeight() const override { return height_; }
  bool Resize(int width, int height) override;
  bool Crop(int x, int y, int width, int height) override;
  bool Rotate(int kind) override;
  bool FlipHorizontal() override;
  bool FlipVertical() override;
  bool Blur(int radius) override;
  bool SetInterpolation(int kind) override;
  QImage CreateBitmap(bool* transparent, std::uint32_t color_key) const override;
  bool SaveToFile(const QString& path) const override;
  bool DrawStretched(QPainter* painter, int src_x, int src_y, int src_width, int src_height, int dst_x, int dst_y,
                     int dst_width, int dst_height) const override;
  bool Draw(QPainter* painter) const override;
  bool Clear() override;
  bool IsValid() const override { return source_ != nullptr; }
  bool RoundCorners(int radius) override;

  int Interpolation() const { return int(mode_); }

 private:
  bool LoadFromDecoder(const imaging::BitmapDecoderPtr& decoder);
  // Materialises source and holds it; false (and the old picture kept) when it cannot be read.
  bool Replace(const imaging::BitmapSourcePtr& source);
  bool ReplaceWithPixels(const QImage& pixels);
  QImage Pixels() const;

  imaging::BitmapSourcePtr source_;
  imaging::WICBitmapInterpolationMode mode_ = imaging::WICBitmapInterpolationModeFant;
  int width_ = 0;
  int height_ = 0;
};
