#include "image/obj_image.h"

#include "imaging/factory.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ObjImageTest, CreateRefusesBadShapesAndLeavesTheImageEmpty) {
  const struct {
    int width, height, bpp;
  } bad[] = {{10, 0, 32}, {0, 10, 32}, {-3, 10, 24}, {10, 10, 16}, {10, 10, 1}, {10, INT_MIN, 32},
             // stride * height far beyond any real picture: refused, not a crash or a wrapped size
             {1 << 30, 1 << 30, 32}, {INT_MAX, 2, 32}};
  for (const auto& c : bad) {
    FCObjImage image;
    ASSERT_TRUE(image.Create(4, 4, 32));
    EXPECT_FALSE(image.Create(c.width, c.height, c.bpp)) << c.width << "x" << c.height << "x" << c.bpp;
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.ColorBits(), 0);
    EXPECT_EQ(image.SignedHeight(), 0);
    EXPECT_EQ(image.GetMemStart(), nullptr);
    EXPECT_EQ(image.GetBits(0), nullptr);
  }
}

TEST(ObjImageTest, RowsArePaddedToFourBytesAndZeroFilled) {
  const struct {
    int width, height, bpp, stride;
  } cases[] = {{3, 2, 24, 12}, {3, 2, 8, 4}, {3, 2, 32, 12}, {1, 1, 8, 4}, {5, -3, 24, 16}, {4, 1, 8, 4}};
  for (const auto& c : cases) {
    FCObjImage image;
    ASSERT_TRUE(image.Create(c.width, c.height, c.bpp));
    EXPECT_EQ(image.GetPitch(), c.stride) << c.width << "x" << c.bpp;
    EXPECT_EQ(image.Height(), std::abs(c.height));
    EXPECT_EQ(image.SignedHeight(), c.height);
    EXPECT_TRUE(image.OwnsPixels());
    for (int i = 0; i < c.stride * image.Height(); ++i) ASSERT_EQ(image.GetMemStart()[i], 0);
  }
}

TEST(ObjImageTest, RowZeroIsTheTopRowInBothMemoryOrders) {
  FCObjImage bottom_up, top_down;
  ASSERT_TRUE(bottom_up.Create(3, 4, 32));
  ASSERT_TRUE(top_down.Create(3, -4, 32));
  const int stride = 12;
  EXPECT_EQ(bottom_up.GetBits(0), bottom_up.GetMemStart() + 3 * stride);
  EXPECT_EQ(bottom_up.GetBits(3), bottom_up.GetMemStart());
  EXPECT_EQ(top_down.GetBits(0), top_down.GetMemStart());
  EXPECT_EQ(top_down.GetBits(3), top_down.GetMemStart() + 3 * stride);
  EXPECT_EQ(top_down.GetBits(2, 1), top_down.GetMemStart() + stride + 8);
  EXPECT_EQ(top_down.GetBits(4), nullptr);
  EXPECT_EQ(top_down.GetBits(3, 0), nullptr);
}

TEST(ObjImageTest, CopyFromKeepsOrderPixelsAndPosition) {
  FCObjImage source;
  ASSERT_TRUE(source.Create(2, -2, 24));
  source.SetPosition(7, -9);
  source.GetBits(1)[0] = 0xAB;
  FCObjImage copy;
  copy.CopyFrom(source);
  EXPECT_EQ(copy.SignedHeight(), -2);
  EXPECT_EQ(copy.ColorBits(), 24);
  EXPECT_EQ(copy.GetBits(1)[0], 0xAB);
  EXPECT_NE(copy.GetMemStart(), source.GetMemStart());
  EXPECT_EQ(copy.x(), 7);
  EXPECT_EQ(copy.y(), -9);

  copy.CopyFrom(copy);  // onto itself: nothing changes
  EXPECT_EQ(copy.GetBits(1)[0], 0xAB);

  copy.CopyFrom(FCObjImage());
  EXPECT_FALSE(copy.IsValid());
}

TEST(ObjImageTest, AttachedBufferIsNeverFreedByTheView) {
  std::vector<BYTE> memory(2 * 3 * 4, 0x11);
  {
    FCObjImage view;
    ASSERT_TRUE(view.AttachBuffer(2, 3, memory.data()));
    EXPECT_FALSE(view.OwnsPixels());
    EXPECT_EQ(view.SignedHeight(), -3);
    EXPECT_EQ(view.GetBits(2), memory.data() + 16);
    view.GetBits(0)[0] = 0x22;
  }  // destruction drops only the row table
  EXPECT_EQ(memory[0], 0x22);
}

// 24-bit pictures are copied unsmoothed, and the painter's own smoothing is left as it was.
TEST(ObjImageTest, DrawOfAColourImageKeepsThePaintersSmoothHint) {
  FCObjImage image;
  ASSERT_TRUE(image.Create(2, 2, 24));  // bottom-up
  std::memcpy(image.GetBits(0), "\x00\x00\xFF\xFF\x00\x00", 6);  // top row: red, blue
  std::memcpy(image.GetBits(1), "\x00\xFF\x00\xFF\xFF\xFF", 6);  // bottom row: green, white

  QImage target(4, 4, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::black);
  QPainter painter(&target);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  image.Draw(painter, 0, 0, 4, 4);
  EXPECT_TRUE(painter.testRenderHint(QPainter::SmoothPixmapTransform));
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  image.Draw(painter, 0, 0, 4, 4);
  EXPECT_FALSE(painter.testRenderHint(QPainter::SmoothPixmapTransform));
  painter.end();
  // Unsmoothed 2x stretch: each source pixel becomes a clean 2x2 block.
  EXPECT_EQ(target.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(target.pixel(1, 1), qRgb(255, 0, 0));
  EXPECT_EQ(target.pixel(2, 0), qRgb(0, 0, 255));
  EXPECT_EQ(target.pixel(0, 3), qRgb(0, 255, 0));
  EXPECT_EQ(target.pixel(3, 3), qRgb(255, 255, 255));
}

TEST(ObjImageTest, DrawBlendsPremultipliedPixelsOverTheTarget) {
  for (int signed_height : {-1, 1}) {
    FCObjImage image;
    ASSERT_TRUE(image.Create(3, signed_height, 32));
    BYTE* row = image.GetBits(0);
    const BYTE pixels[12] = {0, 0, 255, 255,   // opaque red
                             0, 0, 0, 0,       // fully transparent
                             0, 0, 128, 128};  // half-transparent red, premultiplied
    std::memcpy(row, pixels, sizeof pixels);

    QImage target(3, 1, QImage::Format_ARGB32_Premultiplied);
    target.fill(QColor(0, 0, 255));
    QPainter painter(&target);
    image.Draw(painter, 0, 0, 3, 1);
    painter.end();
    EXPECT_EQ(target.pixel(0, 0), qRgb(255, 0, 0)) << signed_height;
    EXPECT_EQ(target.pixel(1, 0), qRgb(0, 0, 255));
    const QRgb half = target.pixel(2, 0);
    EXPECT_NEAR(qRed(half), 128, 2);
    EXPECT_NEAR(qBlue(half), 127, 2);
  }
}

TEST(ObjImageTest, DrawUsesTheSourceRectangle) {
  FCObjImage image;
  ASSERT_TRUE(image.Create(2, -1, 32));
  std::memcpy(image.GetBits(0), "\x00\x00\xFF\xFF\x00\xFF\x00\xFF", 8);  // red, green
  QImage target(2, 2, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::black);
  QPainter painter(&target);
  const RECT right_half{1, 0, 2, 1};
  image.Draw(painter, 0, 0, 2, 2, &right_half);
  painter.end();
  EXPECT_EQ(target.pixel(0, 0), qRgb(0, 255, 0));
  EXPECT_EQ(target.pixel(1, 1), qRgb(0, 255, 0));
}

TEST(ObjImageTest, ToQImageSharesTopDownPixelsAndCopiesOthers) {
  FCObjImage top_down, bottom_up;
  ASSERT_TRUE(top_down.Create(2, -2, 32));
  ASSERT_TRUE(bottom_up.Create(2, 2, 32));
  bottom_up.GetBits(0)[3] = 0xFF;  // top-left alpha
  const QImage shared = top_down.ToQImage();
  EXPECT_EQ(shared.constBits(), top_down.GetMemStart());
  const QImage copied = bottom_up.ToQImage();
  EXPECT_NE(copied.constBits(), bottom_up.GetMemStart());
  EXPECT_EQ(qAlpha(copied.pixel(0, 0)), 255);
  EXPECT_EQ(qAlpha(copied.pixel(0, 1)), 0);
  EXPECT_TRUE(FCObjImage().ToQImage().isNull());
}

// A source of fixed pixels in a chosen format.
class FixedSource : public imaging::IBitmapSource {
 public:
  FixedSource(imaging::PixelFormat format, UINT width, UINT height, BYTE value, bool fail_copy = false)
      : format_(format), width_(width), height_(height), value_(value), fail_copy_(fail_copy) {}
  HRESULT GetSize(UINT* w, UINT* h) override { *w = width_; *h = height_; return S_OK; }
  HRESULT GetPixelFormat(imaging::PixelFormat* f) override { *f = format_; return S_OK; }
  HRESULT GetResolution(double* x, double* y) override { *x = *y = 96; return S_OK; }
  HRESULT CopyPixels(const imaging::WICRect*, UINT stride, UINT size, BYTE* buffer) override {
    if (fail_copy_) return E_FAIL;
    const UINT row = width_ * UINT(imaging::BitsPerPixel(format_) / 8);
    if (stride < row || size < stride * (height_ - 1) + row) return E_INVALIDARG;
    for (UINT y = 0; y < height_; ++y) std::memset(buffer + y * stride, value_, row);
    return S_OK;
  }

 private:
  imaging::PixelFormat format_;
  UINT width_, height_;
  BYTE value_;
  bool fail_copy_;
};

TEST(ObjImageTest, CreateFromSourceMakesTopDownImagesOfTheAskedDepth) {
  using imaging::PixelFormat;
  const struct {
    PixelFormat format;
    int bpp;
  } cases[] = {{PixelFormat::PBGRA32, 32}, {PixelFormat::BGRA32, 32}, {PixelFormat::BGR32, 32}, {PixelFormat::BGR24, 24}};
  for (const auto& c : cases) {
    FCObjImage image;
    ASSERT_TRUE(image.CreateFromSource(std::make_shared<FixedSource>(c.format, 5, 3, 0x7F), c.format));
    EXPECT_EQ(image.ColorBits(), c.bpp);
    EXPECT_EQ(image.SignedHeight(), -3);
    EXPECT_EQ(image.Width(), 5);
    EXPECT_EQ(image.GetBits(2)[0], 0x7F);
  }
}

TEST(ObjImageTest, CreateFromSourceFailuresLeaveNoHalfBuiltImage) {
  using imaging::PixelFormat;
  FCObjImage image;
  ASSERT_TRUE(image.Create(2, 2, 32));
  EXPECT_FALSE(image.CreateFromSource(std::make_shared<FixedSource>(PixelFormat::Indexed8, 4, 4, 1), PixelFormat::Indexed8));
  EXPECT_FALSE(image.IsValid());

  ASSERT_TRUE(image.Create(2, 2, 32));
  EXPECT_FALSE(image.CreateFromSource(std::make_shared<FixedSource>(PixelFormat::BGRA32, 0, 4, 1), PixelFormat::BGRA32));
  EXPECT_FALSE(image.IsValid());

  EXPECT_FALSE(image.CreateFromSource(std::make_shared<FixedSource>(PixelFormat::BGRA32, 4, 4, 1, true), PixelFormat::BGRA32));
  EXPECT_FALSE(image.IsValid()) << "a failed copy must not look like a picture";

  EXPECT_FALSE(image.CreateFromSource(nullptr, PixelFormat::PBGRA32));
}

}  // namespace
