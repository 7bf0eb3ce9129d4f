#pragma once
// The in-memory raster every shown picture passes through: 8, 24 or 32 bits per pixel, rows stored
// bottom-up (positive signed height) or top-down (negative), each row padded to 4 bytes. Row 0 is
// always the top row of the picture, whatever the memory order.
#include "basic_lib/win_types.h"
#include "imaging/wic.h"

#include <QImage>

#include <cstdlib>
#include <memory>

class QPainter;

class FCObjGraph {
 public:
  FCObjGraph() = default;
  virtual ~FCObjGraph() = default;

  int x() const { return x_; }
  int y() const { return y_; }
  void SetPosition(int x, int y) { x_ = x; y_ = y; }

 protected:
  void CopyPositionFrom(const FCObjGraph& other) { x_ = other.x_; y_ = other.y_; }

 private:
  int x_ = 0;
  int y_ = 0;
};

class FCObjImage : public FCObjGraph {
 public:
  // Largest pixel memory Create accepts; bigger requests fail instead of exhausting memory.
  static constexpr std::uint64_t kMaxBytes = std::uint64_t(4) << 30;

  FCObjImage() = default;
  FCObjImage(const FCObjImage& other) : FCObjGraph() { CopyFrom(other); }
  FCObjImage& operator=(const FCObjImage& other) { return CopyFrom(other); }
  ~FCObjImage() override { Destroy(); }

  // Rows bytes for a picture row: ((bpp * width + 31) / 32) * 4.
  static std::uint64_t StrideFor(int width, int bpp) {
    return ((std::uint64_t(bpp) * std::uint64_t(width > 0 ? width : 0) + 31) / 32) * 4;
  }

  // height > 0: bottom-up rows, height < 0: top-down. Fails (image empty) for a zero height, a
  // width <= 0, bpp other than 8/24/32, or a size beyond kMaxBytes. Pixels are zero-filled.
  bool Create(int width, int height, int bpp);
  void Destroy();
  FCObjImage& CopyFrom(const FCObjImage& source);

  // Copies a source converted to format (BGR24, BGR32, BGRA32 or PBGRA32) into a new top-down
  // image. On failure the image is left empty (or untouched when the conversion itself fails).
  bool CreateFromSource(const imaging::BitmapSourcePtr& source, imaging::PixelFormat format);

  // A top-down 32-bit view over memory someone else owns (stride exactly width * 4). The view never
  // frees that memory; Destroy or destruction only drops the row table.
  bool AttachBuffer(int width, int height, BYTE* pixels);

  // Paints into [left, right) x [top, bottom) from the source rectangle (null: whole image).
  // 32 bits: source-over blend of premultiplied pixels, the painter's hints as they are.
  // 8/24 bits: unsmoothed copy; the painter's hints are restored afterwards.
  void Draw(QPainter& painter, int left, int top, int right, int bottom, const RECT* src = nullptr) const;

  // The pixels as a QImage. A top-down 32-bit image is wrapped without a copy (premultiplied
  // BGRA), so the result must not outlive this image; other layouts are copied.
  QImage ToQImage() const;

  bool IsValid() const { return pixels_ != nullptr; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int ColorBits() const { return bpp_; }
  int SignedHeight() const { return signed_height_; }
  int GetPitch() const { return int(StrideFor(width_, bpp_)); }
  BYTE* GetMemStart() const { return pixels_; }
  // Row y counted from the top; null outside the picture.
  BYTE* GetBits(int y) const { return (rows_ && y >= 0 && y < height_) ? rows_[y] : nullptr; }
  BYTE* GetBits(int x, int y) const {
    BYTE* row = GetBits(y);
    return (row && x >= 0 && x < width_) ? row + std::size_t(x) * (bpp_ / 8) : nullptr;
  }
  // True when the image owns its pixel memory (false for an empty image or an attached view).
  bool OwnsPixels() const { return owned_ != nullptr; }

 private:
  struct FreeDeleter {
    void operator()(BYTE* p) const { std::free(p); }
  };
  void BuildRowTable();

  int width_ = 0;
  int height_ = 0;
  int bpp_ = 0;
  int signed_height_ = 0;
  BYTE* pixels_ = nullptr;
  std::unique_ptr<BYTE*[]> rows_;
  std::unique_ptr<BYTE, FreeDeleter> owned_;
};
