#pragma once
// The toolkit image object on QImage, for systems before major version 6. Its pictures are always
// Format_ARGB32_Premultiplied. A load releases the old picture first, so a failed load leaves the
// object empty; other operations keep the old picture when they fail.
#include "image/toolkit/image_impl.h"

class CGDIPlusImageImpl : public IImageImpl {
 public:
  // Interpolation values, as this backend keeps them.
  static constexpr int kNearestNeighbor = 5;
  static constexpr int kHighQualityBilinear = 6;
  static constexpr int kHighQualityBicubic = 7;

  CGDIPlusImageImpl() = default;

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
  bool IsValid() const override { return !bitmap_.isNull(); }
  bool RoundCorners(int radius) override;

  int Interpolation() const { return mode_; }

 private:
  bool Hold(const QImage& image);
  bool Smooth() const { return mode_ != kNearestNeighbor; }

  int mode_ = kHighQualityBilinear;
  int width_ = 0;
  int height_ = 0;
  QImage bitmap_;
};
