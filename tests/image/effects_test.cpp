#include "image/effect_hue_saturation.h"
#include "image/effect_lut.h"
#include "image/effect_mirror.h"
#include "image/effect_sharp.h"
#include "image/enhancement.h"
#include "image/obj_image.h"
#include "image/wic_image_loader.h"
#include "imaging/factory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A top-down image whose every pixel is (b, g, r[, a]).
FCObjImage Filled(int width, int height, int bpp, std::vector<BYTE> pixel) {
  FCObjImage image;
  EXPECT_TRUE(image.Create(width, -height, bpp));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) std::copy(pixel.begin(), pixel.end(), image.GetBits(x, y));
  return image;
}

std::vector<BYTE> Pixel(const FCObjImage& image, int x, int y) {
  const BYTE* p = image.GetBits(x, y);
  return std::vector<BYTE>(p, p + image.ColorBits() / 8);
}

TEST(EffectsTest, BrightnessTwentyAddsTwentyAndSaturates) {
  const struct { BYTE in, out; } cases[] = {{0, 20}, {128, 148}, {235, 255}, {240, 255}, {255, 255}};
  for (const auto& c : cases) {
    FCObjImage image = Filled(2, 2, 32, {c.in, c.in, c.in, 77});
    FCEffectBrightnessContrast effect(20, 0);
    RunEffect(image, effect);
    EXPECT_EQ(Pixel(image, 1, 1), (std::vector<BYTE>{c.out, c.out, c.out, 77})) << int(c.in);
  }
}

TEST(EffectsTest, ContrastScalesAroundMidGreyAndClamps) {
  const struct { int brightness, contrast, in, out; } cases[] = {
      {0, 100, 128, 128}, {0, 100, 100, 72}, {0, 100, 200, 255}, {0, -100, 10, 128}, {-200, 0, 90, 0},
      {0, 1000000, 0, 0}};  // a huge factor must saturate, not overflow
  for (const auto& c : cases) {
    FCEffectBrightnessContrast effect(c.brightness, c.contrast);
    EXPECT_EQ(effect.MapValue(c.in), c.out) << c.brightness << "/" << c.contrast << " on " << c.in;
  }
}

TEST(EffectsTest, ColorfulKeepsGreyAndRaisesSaturationByAFifth) {
  for (BYTE v : {BYTE(0), BYTE(1), BYTE(127), BYTE(128), BYTE(200), BYTE(255)}) {
    FCObjImage image = Filled(1, 1, 24, {v, v, v});
    FCEffectHueSaturation effect(120);
    RunEffect(image, effect);
    EXPECT_EQ(Pixel(image, 0, 0), (std::vector<BYTE>{v, v, v})) << int(v);
  }
  // Red 200 / green 100 / blue 100: saturation 0.476 -> 121 -> 145 in the table, lightness kept.
  FCObjImage image = Filled(1, 1, 32, {100, 100, 200, 255});
  FCEffectHueSaturation effect(120);
  RunEffect(image, effect);
  EXPECT_EQ(Pixel(image, 0, 0), (std::vector<BYTE>{90, 90, 210, 255}));
}

TEST(EffectsTest, HueRangesSplitTheCircleAsDocumented) {
  const struct { double h; int range; } cases[] = {{0, 0}, {20.9, 0}, {21, 1}, {63.9, 1}, {64, 2}, {105.9, 2},
                                                   {106, 3}, {148.9, 3}, {149, 4}, {191.9, 4}, {192, 5},
                                                   {233.9, 5}, {234, 0}, {255, 0}};
  for (const auto& c : cases) EXPECT_EQ(FCEffectHueSaturation::RangeOf(c.h), c.range) << c.h;
}

TEST(EffectsTest, SharpLeavesFlatPicturesAndRepeatsEdges) {
  for (int bpp : {24, 32}) {
    FCObjImage flat = Filled(5, 4, bpp, {37, 150, 251, 200});
    const FCObjImage before = flat;
    FCEffectSharp sharp;
    RunEffect(flat, sharp);
    EXPECT_EQ(std::memcmp(flat.GetMemStart(), before.GetMemStart(), std::size_t(flat.GetPitch()) * 4), 0) << bpp;
  }
  // One row 10, 20, 30: the border pixels see themselves repeated beyond the edge.
  // x=0 sees columns 10, 10, 20: 18*10 - 10 - 20 - 2*(10+10+20) = 70 -> 7; x=2 sees 20, 30, 30 -> 33.
  const struct { std::vector<BYTE> row, expected; } cases[] = {
      {{10, 20, 30}, {7, 20, 33}},
      {{0, 0, 255}, {0, 0, 255}},  // the middle sum is negative: clamped to 0
  };
  for (const auto& c : cases) {
    FCObjImage image;
    ASSERT_TRUE(image.Create(3, -1, 24));
    for (int x = 0; x < 3; ++x) std::fill_n(image.GetBits(x, 0), 3, c.row[x]);
    FCEffectSharp sharp;
    RunEffect(image, sharp);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(image.GetBits(x, 0)[1], c.expected[x]) << "x=" << x;
  }
}

TEST(EffectsTest, MirrorFlipsRowsAndKeepsTheMiddleColumn) {
  for (int bpp : {24, 32}) {
    for (int width : {1, 3, 4}) {
      FCObjImage image;
      ASSERT_TRUE(image.Create(width, 2, bpp));  // bottom-up storage on purpose
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x) std::fill_n(image.GetBits(x, y), bpp / 8, BYTE(10 * y + x));
      FCEffectMirror mirror;
      RunEffect(image, mirror);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x)
          EXPECT_EQ(Pixel(image, x, y), std::vector<BYTE>(bpp / 8, BYTE(10 * y + width - 1 - x)))
              << bpp << " bits, width " << width << " at " << x << "," << y;
    }
  }
}

TEST(EffectsTest, EightBitImagesAreNeverTouched) {
  const std::function<std::unique_ptr<FCImageEffect>()> makers[] = {
      [] { return std::make_unique<FCEffectBrightnessContrast>(20, 0); },
      [] { return std::make_unique<FCEffectHueSaturation>(120); },
      [] { return std::make_unique<FCEffectSharp>(); },
      [] { return std::make_unique<FCEffectMirror>(); },
  };
  for (const auto& make : makers) {
    FCObjImage image;
    ASSERT_TRUE(image.Create(5, 3, 8));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) *image.GetBits(x, y) = BYTE(x * 40 + y);
    const FCObjImage before = image;
    std::unique_ptr<FCImageEffect> effect = make();
    RunEffect(image, *effect);
    EXPECT_EQ(std::memcmp(image.GetMemStart(), before.GetMemStart(), std::size_t(image.GetPitch()) * 3), 0);
  }
}

// Counts what the driver does and answers from a script.
class ScriptedObserver : public FCProgressObserver {
 public:
  explicit ScriptedObserver(int answer_false_from) : false_from_(answer_false_from) {}
  bool ReportProgress(int percent) override {
    reported.push_back(percent);
    return int(reported.size()) <= false_from_;
  }
  std::vector<int> reported;

 private:
  int false_from_;
};

TEST(EffectsTest, ObserverStopsThePerPixelRunAfterTheRowInWhichItSaidStop) {
  const struct { int false_from; int rows_done; std::vector<int> reported; } cases[] = {
      {100, 3, {0, 33, 66, 100}},  // never stops
      {0, 1, {0, 33}},             // stop asked before the start: the first row still runs
      {2, 2, {0, 33, 66}},         // stop after the second row
  };
  for (const auto& c : cases) {
    FCObjImage image = Filled(4, 3, 32, {0, 0, 0, 255});
    FCEffectBrightnessContrast effect(20, 0);
    ScriptedObserver observer(c.false_from);
    RunEffect(image, effect, &observer);
    EXPECT_EQ(observer.reported, c.reported);
    EXPECT_EQ(observer.IsStopped(), c.rows_done < 3);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(image.GetBits(3, y)[0], y < c.rows_done ? 20 : 0) << "row " << y;
  }
}

imaging::BitmapSourcePtr BlackBitmap(UINT width, UINT height, BYTE alpha = 255) {
  std::vector<BYTE> pixels(std::size_t(width) * height * 4, 0);
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = alpha;
  imaging::BitmapPtr bitmap;
  EXPECT_EQ(imaging::ImagingFactory::Instance().CreateBitmapFromMemory(
                width, height, imaging::PixelFormat::BGRA32, width * 4, UINT(pixels.size()), pixels.data(), &bitmap),
            S_OK);
  return bitmap;
}

QImage Pixels(const imaging::BitmapSourcePtr& source) {
  UINT w = 0, h = 0;
  source->GetSize(&w, &h);
  QImage image(int(w), int(h), QImage::Format_ARGB32);
  source->CopyPixels(nullptr, UINT(image.bytesPerLine()), UINT(image.sizeInBytes()), image.bits());
  return image;
}

TEST(EnhancementTest, BitmapRunHonoursTheTaskFlag) {
  const struct { int active; int rows_done; } cases[] = {{1, 3}, {0, 1}};
  for (const auto& c : cases) {
    imaging::BitmapSourcePtr bitmap = BlackBitmap(4, 3);
    std::atomic<int> active{c.active};
    CEnhancement enhancement(CEnhancement::kBrighter, &active);
    ASSERT_TRUE(enhancement.ApplyEnhancementToBitmap(bitmap));
    const QImage out = Pixels(bitmap);
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(out.pixel(2, y), y < c.rows_done ? qRgb(20, 20, 20) : qRgb(0, 0, 0)) << "active " << c.active;
  }
}

TEST(EnhancementTest, ModesOutsideOneToThreeChangeNothing) {
  for (int mode : {0, 4, -1}) {
    EXPECT_EQ(CEnhancement::CreateEffect(mode), nullptr);
    imaging::BitmapSourcePtr bitmap = BlackBitmap(2, 2);
    const imaging::BitmapSourcePtr before = bitmap;
    EXPECT_TRUE(CEnhancement(mode).ApplyEnhancementToBitmap(bitmap));
    EXPECT_EQ(bitmap, before);
  }
}

TEST(EnhancementTest, DisplayPathsApplyTheConfiguredMode) {
  auto loader = std::make_shared<CWICImageLoader>(BlackBitmap(8, 6), nullptr);
  const QImage thumbnail = Pixels(BlackBitmap(8, 6));
  for (int mode : {0, 1, 3}) {
    CWICImageLoader::RenderOptions options;
    options.enhance_mode = mode;
    options.canvas_back_color = RGB(255, 0, 0);
    QImage shown, thumb;
    ASSERT_TRUE(loader->RenderToDeviceBitmap(8, 6, shown, options));
    ASSERT_TRUE(CWICImageLoader::ThumbnailToDeviceBitmap(thumbnail, 8, 6, thumb, 0, nullptr, options));
    const int v = mode == 1 ? 20 : 0;  // black stays black when sharpened
    EXPECT_EQ(shown.pixel(3, 3), qRgb(v, v, v)) << "mode " << mode;
    EXPECT_EQ(thumb.pixel(3, 3), qRgb(v, v, v)) << "mode " << mode;
  }
}

TEST(EnhancementTest, TransparentAreasStayTransparentOnTheCanvas) {
  // Brightening premultiplied pixels must not lift colour above alpha: the canvas must show through.
  auto loader = std::make_shared<CWICImageLoader>(BlackBitmap(4, 4, 0), nullptr);
  CWICImageLoader::RenderOptions options;
  options.enhance_mode = CEnhancement::kBrighter;
  options.canvas_back_color = RGB(0, 0, 255);
  QImage shown;
  ASSERT_TRUE(loader->RenderToDeviceBitmap(4, 4, shown, options));
  EXPECT_EQ(shown.pixel(1, 1), qRgb(0, 0, 255));
}

}  // namespace
