// The sources that chain behind a decoder: orientation through the flip-rotator, the reduced JPEG
// decode behind a scaler, format conversion, clipping and bitmaps made from memory.
#include "common/test_env.h"
#include "imaging/decoder_jpeg.h"
#include "imaging/factory.h"
#include "imaging_test_util.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

using namespace imaging;
using namespace imaging_test;

namespace {

ImagingFactory& F() { return ImagingFactory::Instance(); }

BitmapFrameDecodePtr Frame0(const QByteArray& bytes) {
  BitmapDecoderPtr decoder;
  if (FAILED(F().CreateDecoderFromMemory(bytes, &decoder))) return nullptr;
  BitmapFrameDecodePtr frame;
  if (FAILED(decoder->GetFrame(0, &frame))) return nullptr;
  return frame;
}

BitmapSourcePtr Source(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  BitmapPtr bitmap;
  F().CreateBitmapFromMemory(UINT(argb.width()), UINT(argb.height()), PixelFormat::BGRA32,
                             UINT(argb.bytesPerLine()), UINT(argb.sizeInBytes()), argb.constBits(), &bitmap);
  return bitmap;
}

// The loader's orientation table: EXIF orientation -> transform value.
UINT TransformFor(int orientation) {
  static const UINT kTable[] = {0, 0, 8, 2, 16, 17, 1, 9, 3};
  return kTable[orientation];
}

TEST(FlipRotator, EveryOrientationTurnsUpright) {
  struct Family {
    const char* pattern;
    QSize upright_size;
    double tolerance;  // each file was encoded on its own: JPEG noise, a few fax pixels
  };
  for (const Family& family : {Family{"orientation/Landscape_%1.jpg", {1800, 1200}, 4.0},
                               Family{"orientation/tiff_g4_orientation_%1.tif", {590, 88}, 1.0}}) {
  const QImage upright = DecodeBgra(test_env::TestData(QString(family.pattern).arg(1)));
  ASSERT_FALSE(upright.isNull());
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(QString(family.pattern).arg(n).toStdString());
    BitmapDecoderPtr decoder;
    ASSERT_EQ(F().CreateDecoderFromFilename(test_env::TestData(QString(family.pattern).arg(n)), &decoder), S_OK);
    BitmapFrameDecodePtr frame;
    ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
    BitmapSourcePtr turned;
    ASSERT_EQ(F().CreateBitmapFlipRotator(frame, TransformFor(n), &turned), S_OK);
    UINT w = 0, h = 0;
    turned->GetSize(&w, &h);
    EXPECT_EQ(QSize(int(w), int(h)), family.upright_size);
    EXPECT_LE(MeanAbsDiff(ToImage(turned), upright), family.tolerance);
    // ...while the picture as stored is clearly another one.
    const QImage stored = ToImage(frame);
    if (n != 1 && stored.size() == upright.size()) {
      EXPECT_GT(MeanAbsDiff(stored, upright), 4 * family.tolerance);
    }
  }
  }
}

TEST(FlipRotator, TransformValuesOnAKnownPicture) {
  // 2 x 1: red, green. Each value's result read as rows of colours.
  QImage image(2, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgb(255, 0, 0));
  image.setPixel(1, 0, qRgb(0, 255, 0));
  const QRgb r = qRgb(255, 0, 0), g = qRgb(0, 255, 0);
  struct Case {
    UINT transform;
    QSize size;
    std::vector<QRgb> pixels;  // row-major
  };
  const Case cases[] = {
      {0, {2, 1}, {r, g}},  {1, {1, 2}, {r, g}},  {2, {2, 1}, {g, r}},  {3, {1, 2}, {g, r}},
      {8, {2, 1}, {g, r}},  {16, {2, 1}, {r, g}}, {9, {1, 2}, {g, r}},  {17, {1, 2}, {r, g}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transform);
    BitmapSourcePtr turned;
    ASSERT_EQ(F().CreateBitmapFlipRotator(Source(image), c.transform, &turned), S_OK);
    const QImage out = ToImage(turned);
    ASSERT_EQ(out.size(), c.size);
    for (int i = 0; i < int(c.pixels.size()); ++i) {
      EXPECT_EQ(out.pixel(i % c.size.width(), i / c.size.width()), c.pixels[i]) << i;
    }
  }
  BitmapSourcePtr bad;
  EXPECT_EQ(F().CreateBitmapFlipRotator(Source(image), 4, &bad), E_INVALIDARG);
}

QByteArray MakeJpeg(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient gradient(0, 0, width, height);
  gradient.setColorAt(0, Qt::darkBlue);
  gradient.setColorAt(1, Qt::yellow);
  p.fillRect(image.rect(), gradient);
  p.setPen(QPen(Qt::red, width / 100));
  p.drawEllipse(image.rect().adjusted(width / 10, height / 10, -width / 10, -height / 10));
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  return bytes;
}

TEST(JpegScaledDecode, PicksTheLargestDctScaleThatCoversTheTarget) {
  const QByteArray jpeg = MakeJpeg(6000, 4000);
  const BitmapFrameDecodePtr frame = Frame0(jpeg);
  ASSERT_TRUE(frame);
  struct Case {
    UINT width, height;
    int denominator;
  };
  const Case cases[] = {{1620, 1080, 2}, {3000, 2000, 2}, {3001, 2000, 1}, {1500, 1000, 4},
                        {1501, 10, 2},   {750, 500, 8},   {100, 60, 8},    {6000, 4000, 1}};
  QImage reference;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // The converter to BGRA stands between, as in the loader's display path.
    BitmapSourcePtr bgra, scaled;
    ASSERT_EQ(F().ConvertBitmapSource(PixelFormat::BGRA32, frame, &bgra), S_OK);
    ASSERT_EQ(F().CreateBitmapScaler(bgra, c.width, c.height, WICBitmapInterpolationModeFant, &scaled), S_OK);
    const QImage out = ToImage(scaled);
    EXPECT_EQ(LastJpegScaleDenominator(), c.denominator);
    ASSERT_EQ(out.size(), QSize(int(c.width), int(c.height)));
    if (c.width == 1620) reference = out;
  }
  // The reduced decode looks like a full decode averaged down.
  const QImage full = ToImage(frame).scaled(1620, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_LT(MeanAbsDiff(reference, full), 3.0);
}

TEST(BitmapSources, FormatConversionsRoundTrip) {
  QImage image(3, 2, QImage::Format_ARGB32);
  image.fill(qRgba(200, 100, 50, 128));
  image.setPixel(0, 0, qRgba(10, 20, 30, 255));
  const BitmapSourcePtr source = Source(image);
  for (PixelFormat format : {PixelFormat::BGRA32, PixelFormat::PBGRA32, PixelFormat::BGR32, PixelFormat::BGR24}) {
    SCOPED_TRACE(int(format));
    BitmapSourcePtr converted;
    ASSERT_EQ(F().ConvertBitmapSource(format, source, &converted), S_OK);
    PixelFormat got = PixelFormat::Undefined;
    converted->GetPixelFormat(&got);
    EXPECT_EQ(got, format);
    BitmapPtr bitmap;
    ASSERT_EQ(F().CreateBitmapFromSource(converted, &bitmap), S_OK);
    const BYTE* p = bitmap->Pixels();
    EXPECT_EQ(p[0], 30);  // blue of the opaque pixel comes first in every format
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
    const QImage back = ToImage(bitmap);
    EXPECT_EQ(back.pixel(0, 0), qRgba(10, 20, 30, 255));
  }
  // Premultiplied storage of a half-transparent pixel.
  BitmapSourcePtr premultiplied;
  ASSERT_EQ(F().ConvertBitmapSource(PixelFormat::PBGRA32, source, &premultiplied), S_OK);
  BYTE px[4];
  const WICRect one{1, 0, 1, 1};
  ASSERT_EQ(premultiplied->CopyPixels(&one, 4, 4, px), S_OK);
  EXPECT_NEAR(px[2], 200 * 128 / 255, 1);
  EXPECT_EQ(px[3], 128);
  // The same format gives the source itself.
  BitmapSourcePtr same;
  ASSERT_EQ(F().ConvertBitmapSource(PixelFormat::BGRA32, source, &same), S_OK);
  EXPECT_EQ(same, source);
}

TEST(BitmapSources, CopyPixelsAndClipperCheckTheirArguments) {
  QImage image(4, 3, QImage::Format_ARGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) image.setPixel(x, y, qRgb(x * 10, y * 10, 0));
  const BitmapSourcePtr source = Source(image);
  BYTE buffer[64] = {};
  const WICRect outside{2, 1, 3, 1};
  EXPECT_EQ(source->CopyPixels(&outside, 16, sizeof buffer, buffer), E_INVALIDARG);
  EXPECT_EQ(source->CopyPixels(nullptr, 16, 47, buffer), E_INVALIDARG);  // one byte short
  EXPECT_EQ(source->CopyPixels(nullptr, 8, sizeof buffer, buffer), E_INVALIDARG);  // stride below a row

  BitmapSourcePtr clip;
  EXPECT_EQ(F().CreateBitmapClipper(source, outside, &clip), E_INVALIDARG);
  ASSERT_EQ(F().CreateBitmapClipper(source, WICRect{1, 1, 2, 2}, &clip), S_OK);
  const QImage part = ToImage(clip);
  ASSERT_EQ(part.size(), QSize(2, 2));
  EXPECT_EQ(part.pixel(0, 0), qRgb(10, 10, 0));
  EXPECT_EQ(part.pixel(1, 1), qRgb(20, 20, 0));

  BitmapPtr bitmap;
  EXPECT_EQ(F().CreateBitmapFromMemory(4, 3, PixelFormat::BGRA32, 16, 47, buffer, &bitmap), E_INVALIDARG);
  EXPECT_NE(F().CreateBitmapFromMemory(0, 3, PixelFormat::BGRA32, 16, 48, buffer, &bitmap), S_OK);
  BitmapSourcePtr scaled;
  EXPECT_EQ(F().CreateBitmapScaler(source, 0, 5, WICBitmapInterpolationModeFant, &scaled), E_INVALIDARG);
}

TEST(BitmapSources, ScalerModesGiveTheExactSize) {
  QImage image(40, 30, QImage::Format_ARGB32);
  image.fill(qRgba(0, 0, 255, 255));
  for (auto mode : {WICBitmapInterpolationModeNearestNeighbor, WICBitmapInterpolationModeLinear,
                    WICBitmapInterpolationModeFant, WICBitmapInterpolationModeHighQualityCubic}) {
    SCOPED_TRACE(int(mode));
    BitmapSourcePtr scaled;
    ASSERT_EQ(F().CreateBitmapScaler(Source(image), 13, 77, mode, &scaled), S_OK);
    const QImage out = ToImage(scaled);
    ASSERT_EQ(out.size(), QSize(13, 77));
    EXPECT_EQ(out.pixel(6, 40), qRgba(0, 0, 255, 255));
  }
}

}  // namespace
