// Colour management: embedded profiles found in the containers, transforms to sRGB that agree
// with lcms2's own jpgicc (fixtures made with `jpgicc -q100 in.jpg out.jpg`, then a 64 x 64 crop),
// and broken profiles that fail so that the caller keeps its pixels.
#include "common/test_env.h"
#include "imaging/factory.h"
#include "imaging_test_util.h"

#include <gtest/gtest.h>

using namespace imaging;
using namespace imaging_test;

namespace {

ImagingFactory& F() { return ImagingFactory::Instance(); }

BitmapFrameDecodePtr OpenFrame(const QString& relative) {
  BitmapDecoderPtr decoder;
  if (FAILED(F().CreateDecoderFromFilename(test_env::TestData(relative), &decoder))) return nullptr;
  BitmapFrameDecodePtr frame;
  if (FAILED(decoder->GetFrame(0, &frame))) return nullptr;
  return frame;
}

ColorContextPtr EmbeddedContext(const BitmapFrameDecodePtr& frame) {
  UINT count = 0;
  if (FAILED(frame->GetColorContexts(0, nullptr, &count)) || count == 0) return nullptr;
  ColorContextPtr context;
  F().CreateColorContext(&context);
  UINT actual = 0;
  if (frame->GetColorContexts(1, &context, &actual) != S_OK) return nullptr;
  return context;
}

ColorContextPtr Srgb() {
  ColorContextPtr context;
  F().CreateColorContext(&context);
  context->InitializeFromExifColorSpace(1);
  return context;
}

TEST(ColorContexts, EmbeddedProfilesAreFound) {
  struct Case {
    const char* file;
    UINT count;
    char space[5];  // colour space signature in the profile header
  };
  const Case cases[] = {
      {"icc/adobe_rgb_canon_eos_7d.jpg", 1, "RGB "},
      {"icc/cmyk_swop_multi_icc_segments.jpg", 1, "CMYK"},  // spread over several APP2 segments
      {"icc/cmyk_no_icc.jpg", 0, ""},
      {"icc/display_p3_8x8.png", 1, "RGB "},
      {"icc/cmyk_fogra39.tif", 1, "CMYK"},
      {"other/tiff/rgba16_lzw.tiff", 1, "RGB "},
      {"other/bmp/q/rgb24prof.bmp", 1, "RGB "},
      {"orientation/Landscape_1.jpg", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const BitmapFrameDecodePtr frame = OpenFrame(c.file);
    ASSERT_TRUE(frame);
    UINT count = 99;
    ASSERT_EQ(frame->GetColorContexts(0, nullptr, &count), S_OK);
    EXPECT_EQ(count, c.count);
    if (!c.count) continue;
    const ColorContextPtr context = EmbeddedContext(frame);
    ASSERT_TRUE(context);
    const auto& p = context->Profile();
    ASSERT_GE(p.size(), 128u);
    const UINT declared = (UINT(p[0]) << 24) | (UINT(p[1]) << 16) | (UINT(p[2]) << 8) | p[3];
    EXPECT_EQ(declared, p.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[16]), 4), c.space);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[36]), 4), "acsp");
  }
}

TEST(ColorTransform, AgreesWithAnIndependentTransformToSrgb) {
  struct Case {
    const char* file;
    WICRect crop;
    const char* expected;
  };
  const Case cases[] = {
      {"icc/adobe_rgb_canon_eos_7d.jpg", {256, 384, 64, 64}, "imaging/adobe_rgb_crop_srgb.png"},
      {"icc/cmyk_swop_multi_icc_segments.jpg", {40, 40, 64, 64}, "imaging/cmyk_swop_crop_srgb.png"},
      // made with `tificc in.tif out.tif`
      {"icc/cmyk_fogra39.tif", {300, 300, 64, 64}, "imaging/cmyk_fogra39_crop_srgb.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const QImage expected(QStringLiteral(VISTRA_FIXTURES_DIR "/") + c.expected);
    ASSERT_FALSE(expected.isNull());
    const BitmapFrameDecodePtr frame = OpenFrame(c.file);
    ASSERT_TRUE(frame);
    BitmapSourcePtr crop, managed;
    ASSERT_EQ(F().CreateBitmapClipper(frame, c.crop, &crop), S_OK);
    ASSERT_EQ(F().CreateColorTransformer(crop, EmbeddedContext(frame), Srgb(), PixelFormat::BGRA32, &managed), S_OK);
    const QImage ours = ToImage(managed);
    const QImage unmanaged = ToImage(crop);
    EXPECT_LT(MeanAbsDiff(ours, expected), 1.0);
    EXPECT_GT(MeanAbsDiff(unmanaged, expected), 3.0);
  }
}

TEST(ColorTransform, ScaledCmykJpegKeepsItsInkForTheProfile) {
  // The display path scales before managing colours; a CMYK JPEG must still reach lcms2 as ink.
  const BitmapFrameDecodePtr frame = OpenFrame("icc/cmyk_swop_multi_icc_segments.jpg");
  ASSERT_TRUE(frame);
  BitmapSourcePtr bgra, scaled, managed, direct;
  ASSERT_EQ(F().ConvertBitmapSource(PixelFormat::BGRA32, frame, &bgra), S_OK);
  ASSERT_EQ(F().CreateBitmapScaler(bgra, 70, 70, WICBitmapInterpolationModeFant, &scaled), S_OK);
  ASSERT_EQ(F().CreateColorTransformer(scaled, EmbeddedContext(frame), Srgb(), PixelFormat::BGRA32, &managed), S_OK);
  ASSERT_EQ(F().CreateColorTransformer(frame, EmbeddedContext(frame), Srgb(), PixelFormat::BGRA32, &direct), S_OK);
  const QImage small = ToImage(managed);
  const QImage reference = ToImage(direct).scaled(70, 70, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_LT(MeanAbsDiff(small, reference), 3.0);
}

TEST(ColorTransform, ReverseTransformRoundTripsAndKeepsAlpha) {
  // Colours well inside both gamuts, so nothing is clipped on the way.
  const BitmapFrameDecodePtr frame = OpenFrame("icc/display_p3_8x8.png");
  ASSERT_TRUE(frame);
  const ColorContextPtr p3 = EmbeddedContext(frame);
  ASSERT_TRUE(p3);
  QImage original(16, 4, QImage::Format_ARGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) original.setPixel(x, y, qRgba(60 + 8 * x, 90 + 20 * y, 140 - 4 * x, 255 - 60 * y));
  BitmapPtr source;
  ASSERT_EQ(F().CreateBitmapFromMemory(16, 4, PixelFormat::BGRA32, UINT(original.bytesPerLine()),
                                       UINT(original.sizeInBytes()), original.constBits(), &source), S_OK);
  BitmapSourcePtr to_p3, back;
  ASSERT_EQ(F().CreateColorTransformer(source, Srgb(), p3, PixelFormat::BGRA32, &to_p3), S_OK);
  ASSERT_EQ(F().CreateColorTransformer(to_p3, p3, Srgb(), PixelFormat::BGRA32, &back), S_OK);
  const QImage there = ToImage(to_p3);
  const QImage round = ToImage(back);
  EXPECT_GT(MeanAbsDiff(there, original), 3.0);
  EXPECT_LT(MeanAbsDiff(round, original), 1.0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(qAlpha(there.pixel(x, y)), qAlpha(original.pixel(x, y)));
      EXPECT_EQ(qAlpha(round.pixel(x, y)), qAlpha(original.pixel(x, y)));
    }
}

TEST(ColorTransform, BrokenProfilesAndFormatsFail) {
  const BitmapFrameDecodePtr frame = OpenFrame("icc/display_p3_8x8.png");
  ASSERT_TRUE(frame);
  ColorContextPtr broken;
  F().CreateColorContext(&broken);
  std::vector<BYTE> junk(300, 0x5A);
  ASSERT_EQ(broken->InitializeFromMemory(junk.data(), UINT(junk.size())), S_OK);
  BitmapSourcePtr out;
  EXPECT_TRUE(FAILED(F().CreateColorTransformer(frame, broken, Srgb(), PixelFormat::BGRA32, &out)));
  EXPECT_TRUE(FAILED(F().CreateColorTransformer(frame, Srgb(), Srgb(), PixelFormat::Indexed8, &out)));
  ColorContextPtr empty;
  F().CreateColorContext(&empty);
  EXPECT_TRUE(FAILED(F().CreateColorTransformer(frame, empty, Srgb(), PixelFormat::BGRA32, &out)));
  EXPECT_EQ(empty->InitializeFromMemory(junk.data(), 20), E_INVALIDARG);
  EXPECT_EQ(empty->InitializeFromExifColorSpace(0xFFFF), E_INVALIDARG);
}

}  // namespace
