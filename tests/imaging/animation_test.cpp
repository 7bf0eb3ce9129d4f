// Animated GIF and WebP: frames composed with disposal and transparency, delays as stored, loop
// counts, frame counts.
#include "common/test_env.h"
#include "imaging/factory.h"
#include "imaging_test_util.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace imaging;
using namespace imaging_test;

namespace {

struct GifFrameSpec {
  int left, top, width, height;
  std::vector<GifByteType> indices;
  int disposal;
  int delay_cs;
  int transparent;
};

int WriteToArray(GifFileType* gif, const GifByteType* data, int size) {
  static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size);
  return size;
}

// A GIF of the given frames over a 4 x 2 screen; palette 0 red, 1 green, 2 blue, 3 white.
QByteArray MakeGif(const std::vector<GifFrameSpec>& frames, int loops) {
  QByteArray bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, WriteToArray, &error);
  if (!gif) return {};
  EGifSetGifVersion(gif, true);
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifPutScreenDesc(gif, 4, 2, 2, 3, map);
  if (loops >= 0) {
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    const unsigned char sub[3] = {1, static_cast<unsigned char>(loops & 0xFF), static_cast<unsigned char>(loops >> 8)};
    EGifPutExtensionBlock(gif, 3, sub);
    EGifPutExtensionTrailer(gif);
  }
  for (const auto& f : frames) {
    GraphicsControlBlock gcb{f.disposal, false, f.delay_cs, f.transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
    std::vector<GifByteType> px = f.indices;
    for (int y = 0; y < f.height; ++y) EGifPutLine(gif, px.data() + y * f.width, f.width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return bytes;
}

TEST(GifComposition, DisposalAndTransparencyAcrossFrames) {
  const QRgb R = qRgb(255, 0, 0), G = qRgb(0, 255, 0), B = qRgb(0, 0, 255), W = qRgb(255, 255, 255), T = 0;
  const QByteArray gif = MakeGif(
      {
          {0, 0, 4, 2, {0, 0, 0, 0, 0, 0, 0, 0}, DISPOSE_DO_NOT, 5, NO_TRANSPARENT_COLOR},
          // index 3 transparent: the red below shows through at (2, 0)
          {2, 0, 2, 2, {3, 1, 1, 1}, DISPOSE_BACKGROUND, 0, 3},
          {0, 1, 1, 1, {2}, DISPOSE_PREVIOUS, 50, NO_TRANSPARENT_COLOR},
          {1, 1, 1, 1, {3}, DISPOSE_DO_NOT, 7, NO_TRANSPARENT_COLOR},
      },
      3);
  ASSERT_FALSE(gif.isEmpty());
  BitmapDecoderPtr decoder;
  ASSERT_EQ(ImagingFactory::Instance().CreateDecoderFromMemory(gif, &decoder), S_OK);
  UINT count = 0, loops = 99;
  decoder->GetFrameCount(&count);
  decoder->GetLoopCount(&loops);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(loops, 3u);
  const std::vector<std::vector<QRgb>> expected = {
      {R, R, R, R, R, R, R, R},
      {R, R, R, G, R, R, G, G},
      {R, R, T, T, B, R, T, T},  // frame 1's area cleared to transparent
      {R, R, T, T, R, W, T, T},  // frame 2 undone, then white at (1, 1)
  };
  const UINT delays[] = {50, 0, 500, 70};
  // In order, then out of order: the composition must not depend on what was asked before.
  for (UINT i : {0u, 1u, 2u, 3u, 2u, 0u, 3u}) {
    SCOPED_TRACE(i);
    BitmapFrameDecodePtr frame;
    ASSERT_EQ(decoder->GetFrame(i, &frame), S_OK);
    UINT delay = 99;
    frame->GetDelay(&delay);
    EXPECT_EQ(delay, delays[i]);
    const QImage image = ToImage(frame);
    ASSERT_EQ(image.size(), QSize(4, 2));
    for (int p = 0; p < 8; ++p) {
      const QRgb got = image.pixel(p % 4, p / 4);
      if (expected[i][p] == T) {
        EXPECT_EQ(qAlpha(got), 0) << p;
      } else {
        EXPECT_EQ(got, expected[i][p]) << p;
      }
    }
  }
  BitmapFrameDecodePtr none;
  EXPECT_EQ(decoder->GetFrame(4, &none), E_INVALIDARG);
}

TEST(GifComposition, NoNetscapeBlockMeansLoopCountZero) {
  const QByteArray gif = MakeGif({{0, 0, 4, 2, {0, 1, 2, 3, 0, 1, 2, 3}, 0, 0, NO_TRANSPARENT_COLOR}}, -1);
  BitmapDecoderPtr decoder;
  ASSERT_EQ(ImagingFactory::Instance().CreateDecoderFromMemory(gif, &decoder), S_OK);
  UINT loops = 99, count = 0;
  decoder->GetLoopCount(&loops);
  decoder->GetFrameCount(&count);
  EXPECT_EQ(loops, 0u);
  EXPECT_EQ(count, 1u);
}

TEST(Animation, RealFilesReportFramesDelaysAndLoops) {
  struct Case {
    const char* file;
    ContainerFormat format;
    UINT frames;
    std::vector<UINT> first_delays;
    UINT loops;
  };
  const Case cases[] = {
      {"anim/gif_cogs_vips.gif", ContainerFormat::Gif, 5, {0, 50, 50}, 32760},
      {"anim/gif_transparent_dispose.gif", ContainerFormat::Gif, 3, {100, 500, 500}, 0},
      {"anim/gif_loop3.gif", ContainerFormat::Gif, 10, {3000, 3000}, 2},  // the stored repeat count
      {"anim/webp_rotating_squares.webp", ContainerFormat::Webp, 9, {120, 120, 90}, 0},
      {"anim/webp_animation_lossy.webp", ContainerFormat::Webp, 101, {30, 30}, 0},
      {"other/tiff/multipage_3pages.tiff", ContainerFormat::Tiff, 3, {0}, 0},
      {"other/ico/favicon_16_32_48.ico", ContainerFormat::Ico, 3, {0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    BitmapDecoderPtr decoder;
    ASSERT_EQ(ImagingFactory::Instance().CreateDecoderFromFilename(test_env::TestData(c.file), &decoder), S_OK);
    ContainerFormat format = ContainerFormat::Unknown;
    UINT count = 0, loops = 99;
    decoder->GetContainerFormat(&format);
    decoder->GetFrameCount(&count);
    decoder->GetLoopCount(&loops);
    EXPECT_EQ(format, c.format);
    ASSERT_EQ(count, c.frames);
    EXPECT_EQ(loops, c.loops);
    for (UINT i = 0; i < c.first_delays.size(); ++i) {
      BitmapFrameDecodePtr frame;
      ASSERT_EQ(decoder->GetFrame(i, &frame), S_OK);
      UINT delay = 99;
      frame->GetDelay(&delay);
      EXPECT_EQ(delay, c.first_delays[i]) << i;
    }
    // The last frame renders too, and at its advertised size.
    BitmapFrameDecodePtr last;
    ASSERT_EQ(decoder->GetFrame(count - 1, &last), S_OK);
    UINT w = 0, h = 0;
    last->GetSize(&w, &h);
    const QImage image = ToImage(last);
    EXPECT_EQ(image.size(), QSize(int(w), int(h)));
  }
}

TEST(Animation, IconFramesKeepTheirOwnSizes) {
  struct Case {
    const char* file;
    std::vector<int> widths;
  };
  const Case cases[] = {
      {"other/ico/favicon_16_32_48.ico", {16, 32, 48}},
      {"other/ico/pillow_5sizes_png256.ico", {256, 48, 32, 24, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    BitmapDecoderPtr decoder;
    ASSERT_EQ(ImagingFactory::Instance().CreateDecoderFromFilename(test_env::TestData(c.file), &decoder), S_OK);
    UINT count = 0;
    decoder->GetFrameCount(&count);
    ASSERT_EQ(count, c.widths.size());
    for (UINT i = 0; i < count; ++i) {
      const QImage image = DecodeBgra(test_env::TestData(c.file), i);
      EXPECT_EQ(image.width(), c.widths[i]);
      EXPECT_EQ(image.height(), c.widths[i]);
    }
  }
}

}  // namespace
