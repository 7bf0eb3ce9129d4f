/*
 * Checks the picture loader end to end: the pure rules for orientation, quarter turns and icon
 * frame choice; opening files through the Imaging, Qt and Plugin stages; rendering into
 * premultiplied device bitmaps over a canvas colour; embedded colour profiles; thumbnails and
 * their cache; and a sweep over every file the manifest lists. Pictures come from the shared test
 * data, or are written into the loader scratch folder, or are wrapped from memory by LoaderAround.
 * Three tests change shared state: the configuration singleton, the enhancement hook and the
 * program folder override. Each puts it back before its assertions, so a failure cannot carry it
 * into later tests.
 */
#include "image/wic_image_loader.h"

#include "app/app_config.h"
#include "basic_lib/paths.h"
#include "basic_lib/thumbnail_cache.h"
#include "common/test_env.h"
#include "image/enhancement.h"
#include "imaging/factory.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QFileInfo>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using imaging::BitmapPtr;
using imaging::ImagingFactory;
using imaging::PixelFormat;

// Creates the folder on every call, so whichever test runs first needs no setup.
QString Scratch(const QString& name) {
  const QString folder = test_env::HomeDir() + QStringLiteral("/loader/");
  QDir().mkpath(folder);
  return folder + name;
}

// Mean absolute difference of the colour channels, 0..255.
double MeanDifference(const QImage& a, const QImage& b) {
  // A size mismatch returns the maximum, 255, so it fails any "less than" threshold instead of
  // comparing misaligned pixels.
  if (a.size() != b.size()) return 255;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  }
  // Three channels per pixel are summed; alpha is ignored.
  return sum / (3.0 * a.width() * a.height());
}

// An icon file of 32-bit frames, each a square of one colour (BGRA).
QByteArray MakeIcon(const std::vector<std::pair<int, QRgb>>& frames) {
  QByteArray header, images;
  // Little-endian writers, with put32 emitting the low half first, as the icon format stores
  // numbers.
  auto put16 = [](QByteArray& b, int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
  auto put32 = [&](QByteArray& b, quint32 v) { put16(b, int(v & 0xFFFF)); put16(b, int(v >> 16)); };
  put16(header, 0);
  put16(header, 1);
  put16(header, int(frames.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per frame, so with four frames
  // it starts at 6 + 64 = 70. Each entry's offset then adds the sizes of the images before it.
  const int directory = 6 + 16 * int(frames.size());
  for (const auto& [side, color] : frames) {
    QByteArray image;
    put32(image, 40);
    put32(image, quint32(side));
    put32(image, quint32(side * 2));  // colour rows and mask rows
    put16(image, 1);
    put16(image, 32);
    for (int i = 0; i < 6; ++i) put32(image, 0);
    // Each frame is a single colour, so the bottom-up row order of bitmap data does not matter
    // here.
    for (int i = 0; i < side * side; ++i) {
      image.append(char(qBlue(color))).append(char(qGreen(color))).append(char(qRed(color))).append(char(0xFF));
    }
    // One mask bit per pixel, with each row rounded up to 4 bytes: side 16 needs 4 bytes a row, 64
    // bytes in all.
    image.append(QByteArray(((side + 31) / 32) * 4 * side, '\0'));  // AND mask: all shown

    // Width and height in the directory are one byte each. 256 does not fit, so it is written as
    // 0, which the format reads as 256.
    header.append(char(side >= 256 ? 0 : side)).append(char(side >= 256 ? 0 : side)).append('\0').append('\0');
    put16(header, 1);
    put16(header, 32);
    put32(header, quint32(image.size()));
    put32(header, quint32(directory + images.size()));
    images.append(image);
  }
  return header + images;
}

// The open is only an EXPECT, so the test goes on. The write is not checked, and the path is
// returned either way.
QString WriteFile(const QString& name, const QByteArray& bytes) {
  const QString path = Scratch(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
  return path;
}

// Wraps an in-memory picture in a loader with no file behind it. On little-endian hosts ARGB32
// lies in memory as blue, green, red, alpha, the order BGRA32 names.
WICImageLoaderPtr LoaderAround(const QImage& picture) {
  const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32);
  BitmapPtr bitmap;
  EXPECT_EQ(ImagingFactory::Instance().CreateBitmapFromMemory(
                UINT(pixels.width()), UINT(pixels.height()), PixelFormat::BGRA32, UINT(pixels.bytesPerLine()),
                UINT(pixels.sizeInBytes()), pixels.constBits(), &bitmap),
            S_OK);
  return std::make_shared<CWICImageLoader>(bitmap, nullptr);
}

// Options with only the canvas colour set, unlike a call without options, which takes the colour
// from the configuration.
CWICImageLoader::RenderOptions Canvas(COLORREF color) {
  CWICImageLoader::RenderOptions options;
  options.canvas_back_color = color;
  return options;
}

// ---- the rules ----

TEST(WICImageLoaderRulesTest, OrientationMapsToTheTurnThatMakesThePictureUpright) {
  // Orientations outside 1 to 8, such as 0, 9, -1 and 65535, give transform 0 and no swap of
  // sides. 5 to 8 are the orientations that exchange width and height.
  const struct {
    int orientation;
    UINT transform;
    bool swaps;
  } cases[] = {{0, 0, false}, {1, 0, false}, {2, 8, false}, {3, 2, false}, {4, 16, false}, {5, 17, true},
               {6, 1, true},  {7, 9, true},  {8, 3, true},  {9, 0, false}, {-1, 0, false}, {65535, 0, false}};
  for (const auto& c : cases) {
    const UINT transform = CWICImageLoader::OrientationToTransform(c.orientation);
    EXPECT_EQ(transform, c.transform) << c.orientation;
    EXPECT_EQ(CWICImageLoader::TransformSwapsSides(transform), c.swaps) << c.orientation;
  }
}

TEST(WICImageLoaderRulesTest, QuarterTurnsCycleAndUndoEachOther) {
  // Indexed by orientation, with entry 0 unused. Clockwise turns run 1→6→3→8→1, and the mirrored
  // ones run 2→7→4→5→2, so a mirrored orientation never becomes a plain one.
  const int clockwise[9] = {0, 6, 7, 8, 5, 2, 3, 4, 1};
  for (int o = 1; o <= 8; ++o) {
    EXPECT_EQ(CWICImageLoader::NextOrientation(o, true), clockwise[o]) << o;
    EXPECT_EQ(CWICImageLoader::NextOrientation(CWICImageLoader::NextOrientation(o, true), false), o) << o;
    int turned = o;
    for (int i = 0; i < 4; ++i) turned = CWICImageLoader::NextOrientation(turned, true);
    EXPECT_EQ(turned, o);
  }
  // Out-of-range values are clamped first: below 2 counts as 1, above 7 as 8.
  EXPECT_EQ(CWICImageLoader::NextOrientation(0, true), 6);
  EXPECT_EQ(CWICImageLoader::NextOrientation(-5, false), 8);
  EXPECT_EQ(CWICImageLoader::NextOrientation(12, true), 1);

  // A default loader is turned four times. Whether it starts at 0 or at 1, clamping makes the
  // turns 6, 3, 8, 1. RotateOrientation returns the new value and also stores it in the metadata.
  CWICImageLoader loader;
  int value = 0;
  for (int i = 0; i < 4; ++i) value = loader.RotateOrientation(true);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(loader.GetMetadata().orientation, 1);
}

TEST(WICImageLoaderRulesTest, WidestFrameWinsAndTheFirstOfEqualOnes) {
  // Returns the index of the first maximum: {16, 256, 32, 256} gives 1, not 3, and an empty list
  // gives 0.
  EXPECT_EQ(CWICImageLoader::WidestFrame({16, 48, 256, 48}), 2u);
  EXPECT_EQ(CWICImageLoader::WidestFrame({256, 256}), 0u);
  EXPECT_EQ(CWICImageLoader::WidestFrame({16, 256, 32, 256}), 1u);
  EXPECT_EQ(CWICImageLoader::WidestFrame({}), 0u);
}

// ---- files ----

TEST(WICImageLoaderTest, IconShowsItsWidestFrame) {
  const struct {
    const char* name;
    std::vector<std::pair<int, QRgb>> frames;
    QRgb expected;
  } cases[] = {
      {"four.ico", {{16, qRgb(255, 0, 0)}, {48, qRgb(0, 255, 0)}, {256, qRgb(0, 0, 255)}, {48, qRgb(255, 255, 255)}},
       qRgb(0, 0, 255)},
      {"twins.ico", {{256, qRgb(0, 255, 0)}, {256, qRgb(255, 0, 0)}}, qRgb(0, 255, 0)},
  };
  for (const auto& c : cases) {
    // Each icon is written and then opened. The 8 x 8 render samples its middle, and since every
    // frame is flat that is the chosen frame's colour. In twins.ico both frames are 256 wide, so
    // the first one's green must win.
    const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(WriteFile(c.name, MakeIcon(c.frames)));
    ASSERT_TRUE(loader) << c.name;
    EXPECT_EQ(loader->GetDecodeStage(), CWICImageLoader::DecodeStage::Imaging) << c.name;
    EXPECT_EQ(loader->GetSize(), (SIZE{256, 256})) << c.name;
    QImage bitmap;
    ASSERT_TRUE(loader->RenderToDeviceBitmap(8, 8, bitmap, Canvas(RGB(0, 0, 0))));
    EXPECT_EQ(bitmap.pixel(4, 4), c.expected) << c.name;
  }
}

// GetSize reports the upright 1800 x 1200, while GetSource stays in stored order. GetUprightBitmap
// applies the turn, and GetScaledBitmap takes upright sides, so 90 x 60 keeps the landscape shape.
TEST(WICImageLoaderTest, TurnedJpegReportsTheUprightSizeAndScalesBeforeTurning) {
  const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(test_env::TestData("orientation/Landscape_6.jpg"));
  ASSERT_TRUE(loader);
  EXPECT_EQ(loader->GetMetadata().orientation, 6);
  EXPECT_EQ(loader->GetSize(), (SIZE{1800, 1200}));  // stored 1200 x 1800
  UINT w = 0, h = 0;
  loader->GetSource()->GetSize(&w, &h);
  EXPECT_EQ(w, 1200u);
  EXPECT_EQ(h, 1800u);

  QImage bitmap;
  // The render comes back at exactly the requested size.
  ASSERT_TRUE(loader->RenderToDeviceBitmap(300, 400, bitmap, Canvas(RGB(0, 0, 0))));
  EXPECT_EQ(bitmap.size(), QSize(300, 400));

  const auto upright = loader->GetUprightBitmap(false);
  ASSERT_TRUE(upright);
  upright->GetSize(&w, &h);
  EXPECT_EQ(w, 1800u);
  EXPECT_EQ(h, 1200u);
  const auto scaled = loader->GetScaledBitmap(90, 60);
  ASSERT_TRUE(scaled);
  scaled->GetSize(&w, &h);
  EXPECT_EQ(w, 90u);
  EXPECT_EQ(h, 60u);
}

// Every orientation of the same photograph renders the same upright picture.
TEST(WICImageLoaderTest, AllEightOrientationsRenderTheSameUprightPicture) {
  // Landscape_1 needs no turn, so its render is the reference for the seven other orientations.
  // The 6.0 threshold allows small differences between separately stored files rather than
  // demanding equality.
  QImage reference;
  const WICImageLoaderPtr first = CWICImageLoader::OpenImageFile(test_env::TestData("orientation/Landscape_1.jpg"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->RenderToDeviceBitmap(180, 120, reference, Canvas(RGB(0, 0, 0))));
  for (int o = 2; o <= 8; ++o) {
    const WICImageLoaderPtr loader =
        CWICImageLoader::OpenImageFile(test_env::TestData(QStringLiteral("orientation/Landscape_%1.jpg").arg(o)));
    ASSERT_TRUE(loader) << o;
    EXPECT_EQ(loader->GetSize(), (SIZE{1800, 1200})) << o;
    QImage bitmap;
    ASSERT_TRUE(loader->RenderToDeviceBitmap(180, 120, bitmap, Canvas(RGB(0, 0, 0)))) << o;
    EXPECT_LT(MeanDifference(bitmap, reference), 6.0) << "orientation " << o;
  }
  // A wrong turn is far from the reference: the check above can fail.
  QImage stored;
  const WICImageLoaderPtr six = CWICImageLoader::OpenImageFile(test_env::TestData("orientation/Landscape_3.jpg"));
  // GetMetadata hands out a writable record, and rendering follows its current orientation.
  // Forcing 1 onto Landscape_3 renders it without the turn its tag asks for, and that must differ
  // from the reference by more than 20.
  six->GetMetadata().orientation = 1;
  ASSERT_TRUE(six->RenderToDeviceBitmap(180, 120, stored, Canvas(RGB(0, 0, 0))));
  EXPECT_GT(MeanDifference(stored, reference), 20.0);
}

// PPM is read only by Qt. The loader is then in the Qt stage, with no imaging decoder, no colour
// context, and orientation 0 instead of a tag value.
TEST(WICImageLoaderTest, FileOnlyQtCanReadHasNoDecoderAndNoOrientation) {
  QImage picture(6, 4, QImage::Format_RGB32);
  picture.fill(qRgb(200, 10, 30));
  const QString path = Scratch("plain.ppm");
  ASSERT_TRUE(picture.save(path, "PPM"));

  const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
  ASSERT_TRUE(loader);
  EXPECT_EQ(loader->GetDecodeStage(), CWICImageLoader::DecodeStage::Qt);
  EXPECT_FALSE(loader->GetDecoder());
  EXPECT_FALSE(loader->GetColorContext());
  EXPECT_EQ(loader->GetMetadata().orientation, 0);
  EXPECT_EQ(loader->GetSize(), (SIZE{6, 4}));
  EXPECT_FALSE(loader->IsAnimated());
  QImage bitmap;
  ASSERT_TRUE(loader->RenderToDeviceBitmap(6, 4, bitmap, Canvas(RGB(0, 0, 0))));
  EXPECT_EQ(bitmap.pixel(3, 2), qRgb(200, 10, 30));
}

TEST(WICImageLoaderTest, TransparentAreasShowTheCanvasColour) {
  QImage picture(4, 2, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  for (int y = 0; y < 2; ++y) {
    picture.setPixel(2, y, qRgba(255, 0, 0, 255));
    picture.setPixel(3, y, qRgba(255, 0, 0, 255));
  }
  const QString path = Scratch("half.png");
  ASSERT_TRUE(picture.save(path, "PNG"));
  const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
  ASSERT_TRUE(loader);

  // From the configuration, as the views use it.
  CAppConfig& config = CAppConfig::Instance();
  // No options are passed, so the canvas colour comes from CAppConfig. It is set just before the
  // render and put back before any assertion can end the test.
  const COLORREF saved = config.canvas_back_color;
  config.canvas_back_color = RGB(10, 20, 30);
  QImage bitmap;
  const bool rendered = loader->RenderToDeviceBitmap(4, 2, bitmap);
  config.canvas_back_color = saved;
  ASSERT_TRUE(rendered);
  EXPECT_EQ(bitmap.format(), QImage::Format_ARGB32_Premultiplied);
  // The left two columns are fully transparent, so they show exactly the canvas colour; the right
  // two stay red.
  EXPECT_EQ(bitmap.pixel(0, 0), qRgb(10, 20, 30));
  EXPECT_EQ(bitmap.pixel(3, 1), qRgb(255, 0, 0));
}

// Fine detail, so that every scaling step shows in the pixels.
QImage Detailed(int width, int height, QImage::Format format) {
  QImage image(width, height, format);
  for (int y = 0; y < height; ++y) {
    // qRgb sets alpha to 255, so every pixel is opaque whatever the format is.
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 37) & 255, (y * 53) & 255, (x ^ y) & 255));
  }
  return image;
}

// Counts calls, so a test can tell that the full display path ran; it leaves the pixels alone.
int g_enhance_calls = 0;
void CountingEnhancement(FCObjImage&, int) { ++g_enhance_calls; }

TEST(WICImageLoaderTest, OpaquePicturesSkipTheCanvasWithTheSamePixels) {
  // One transparent pixel sends the picture over the canvas; the rest must come out the same.
  const QImage opaque = Detailed(40, 30, QImage::Format_ARGB32);
  QImage holed = opaque;
  holed.setPixel(0, 0, qRgba(0, 0, 0, 0));
  QImage shown_opaque, shown_holed;
  ASSERT_TRUE(LoaderAround(opaque)->RenderToDeviceBitmap(40, 30, shown_opaque, Canvas(RGB(10, 20, 30))));
  ASSERT_TRUE(LoaderAround(holed)->RenderToDeviceBitmap(40, 30, shown_holed, Canvas(RGB(10, 20, 30))));
  EXPECT_EQ(shown_opaque.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(shown_holed.pixel(0, 0), qRgb(10, 20, 30));
  // Copies the opaque result's corner into the holed one, so that comparing whole images checks
  // that every other pixel is identical on both paths.
  shown_holed.setPixel(0, 0, shown_opaque.pixel(0, 0));
  EXPECT_EQ(shown_opaque, shown_holed);
}

TEST(WICImageLoaderTest, OpaqueScalingMatchesTheDisplayPath) {
  const QImage picture = Detailed(300, 200, QImage::Format_RGB32);
  const CWICImageLoader::RenderOptions options = Canvas(RGB(10, 20, 30));
  // The sizes cover the same size, smaller, larger, and a change of aspect ratio, 97 x 211.
  const QSize sizes[] = {{300, 200}, {120, 80}, {450, 300}, {97, 211}};
  for (const QSize size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    // An enhancement (here one that changes nothing) sends both through the full display path.
    g_enhance_calls = 0;
    CWICImageLoader::SetEnhanceHook(&CountingEnhancement);
    QImage full_thumbnail, full_opaque;
    const bool made = CWICImageLoader::ThumbnailToDeviceBitmap(picture, UINT(size.width()), UINT(size.height()),
                                                               full_thumbnail, 0, nullptr, options) &&
                      CWICImageLoader::OpaqueToDeviceBitmap(picture, UINT(size.width()), UINT(size.height()),
                                                            full_opaque, options);
    // The default hook goes back before the ASSERT, so a failed render cannot leave the counting
    // hook in place for later tests.
    CWICImageLoader::SetEnhanceHook(&EnhanceForDisplay);
    ASSERT_TRUE(made);
    // The counter is reset for each size and must reach 2 across the two renders.
    EXPECT_EQ(g_enhance_calls, 2);

    // With the default hook back, the same requests must give images identical bit for bit to
    // those of the full path.
    QImage short_thumbnail, short_opaque;
    ASSERT_TRUE(CWICImageLoader::ThumbnailToDeviceBitmap(picture, UINT(size.width()), UINT(size.height()),
                                                         short_thumbnail, 0, nullptr, options));
    ASSERT_TRUE(CWICImageLoader::OpaqueToDeviceBitmap(picture, UINT(size.width()), UINT(size.height()),
                                                      short_opaque, options));
    EXPECT_EQ(short_thumbnail.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(short_thumbnail, full_thumbnail);
    EXPECT_EQ(short_opaque, full_opaque);
  }
  QImage untouched = picture;
  // An ARGB32 source is refused even though every pixel Detailed makes is opaque, so the check is
  // on the format. A null image is refused as well, and neither call touches the output.
  EXPECT_FALSE(CWICImageLoader::OpaqueToDeviceBitmap(Detailed(8, 8, QImage::Format_ARGB32), 4, 4, untouched));
  EXPECT_FALSE(CWICImageLoader::OpaqueToDeviceBitmap(QImage(), 4, 4, untouched));
  EXPECT_EQ(untouched, picture);
}

// Renders the same picture twice, once applying the embedded profile and once ignoring it. A mean
// difference above 1 shows the profile was used.
TEST(WICImageLoaderTest, EmbeddedProfileIsAppliedUnlessIgnored) {
  const WICImageLoaderPtr loader =
      CWICImageLoader::OpenImageFile(test_env::TestData("icc/adobe_rgb_canon_eos_7d.jpg"));
  ASSERT_TRUE(loader);
  ASSERT_TRUE(loader->GetColorContext());
  EXPECT_FALSE(loader->GetColorContext()->Profile().empty());
  CWICImageLoader::RenderOptions managed = Canvas(0), ignored = Canvas(0);
  ignored.ignore_embedded_icc = true;
  QImage a, b;
  ASSERT_TRUE(loader->RenderToDeviceBitmap(60, 90, a, managed));
  ASSERT_TRUE(loader->RenderToDeviceBitmap(60, 90, b, ignored));
  EXPECT_GT(MeanDifference(a, b), 1.0) << "Adobe RGB values shown as sRGB look different";
}

TEST(WICImageLoaderTest, LongImagesAreTallNarrowStrips) {
  const struct {
    int width, height;
    bool is_long;
  } cases[] = {{100, 401, true}, {100, 400, false}, {1279, 6000, true}, {1280, 6000, false}};
  // The cases bound the rule. Height 401 over width 100 counts as long but 400 does not, so the
  // ratio must exceed 4. At a height of 6000, width 1279 counts and 1280 does not, though both
  // ratios exceed 4.
  for (const auto& c : cases) {
    QImage picture(c.width, c.height, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    EXPECT_EQ(LoaderAround(picture)->IsLongImage(), c.is_long) << c.width << "x" << c.height;
  }
}

// Several frames alone are not enough: the three-page TIFF is not animated, and neither is the
// single-frame WebP.
TEST(WICImageLoaderTest, AnimatedMeansSeveralFramesOfGifOrWebp) {
  const struct {
    const char* file;
    bool animated;
  } cases[] = {{"anim/gif_loop3.gif", true}, {"anim/webp_rotating_squares.webp", true},
               {"other/webp/lossy.webp", false}, {"other/tiff/multipage_3pages.tiff", false},
               {"exif/canon_40d.jpg", false}};
  for (const auto& c : cases) {
    const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(test_env::TestData(c.file));
    ASSERT_TRUE(loader) << c.file;
    EXPECT_EQ(loader->IsAnimated(), c.animated) << c.file;
  }
}

TEST(WICImageLoaderTest, CloseAndFailuresLeaveAnEmptyLoader) {
  const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(test_env::TestData("exif/canon_40d.jpg"));
  ASSERT_TRUE(loader);
  EXPECT_FALSE(loader->GetMetadata().model.isEmpty());
  // Close drops the source, decoder, metadata and size. Afterwards every output call fails and
  // leaves its output as it was.
  loader->Close();
  EXPECT_FALSE(loader->GetSource());
  EXPECT_FALSE(loader->GetDecoder());
  EXPECT_TRUE(loader->GetMetadata().model.isEmpty());
  EXPECT_EQ(loader->GetSize(), (SIZE{0, 0}));
  QImage untouched(1, 1, QImage::Format_RGB32);
  EXPECT_FALSE(loader->RenderToDeviceBitmap(10, 10, untouched));
  EXPECT_EQ(untouched.size(), QSize(1, 1));
  EXPECT_FALSE(loader->GetUprightBitmap(true));
  EXPECT_FALSE(loader->GetScaledBitmap(5, 5));

  // A missing file, text under a picture extension and an empty path each give a null loader, not
  // an empty one.
  EXPECT_FALSE(CWICImageLoader::OpenImageFile(Scratch("does-not-exist.jpg")));
  EXPECT_FALSE(CWICImageLoader::OpenImageFile(WriteFile("text.png", "not a picture at all")));
  EXPECT_FALSE(CWICImageLoader::OpenImageFile(QString()));
}

// Every real-world file: no crash, the manifest's upright size, nothing for files without pixels.
TEST(WICImageLoaderTest, EveryTestFileLoadsOrFailsCleanly) {
  QFile manifest(test_env::TestData("MANIFEST.tsv"));
  ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
  QTextStream in(&manifest);
  in.readLine();
  int files = 0, decoded = 0;
  while (!in.atEnd()) {
    const QStringList f = in.readLine().split(QLatin1Char('\t'));
    // A row needs at least 11 tab-separated fields. Column 0 is the relative path, 8 the pixel
    // size and 10 the upright size; an optional column 11 carries metadata text.
    if (f.size() < 11) continue;
    const QString rel = f[0], pixel_size = f[8];
    QString upright = f[10];
    // The listed upright size follows the EXIF orientation only; a HEIF/AVIF irot of a quarter turn
    // exchanges the sides as well.
    static const QRegularExpression quarter_irot("irot \\(Rotation\\) : [13]\\b");
    // Swaps the two sides: "1200x1800" becomes "1800x1200", because section('x', 1) keeps
    // everything after the first x.
    if (f.size() > 11 && f[11].contains(quarter_irot)) upright = upright.section('x', 1) + 'x' + upright.section('x', 0, 0);
    ++files;
    const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(test_env::TestData(rel));
    // An empty pixel size marks a file with no picture in it, and such a file must not open.
    if (pixel_size.isEmpty()) {
      EXPECT_FALSE(loader) << rel.toStdString() << " has no picture in it";
      continue;
    }
    // Files that fail to open are allowed here; only the final count of decoded files limits them.
    if (!loader) continue;
    ++decoded;
    const SIZE size = loader->GetSize();
    EXPECT_GT(size.cx, 0) << rel.toStdString();
    // Our own decoders must agree with the manifest on the upright size of what they decode.
    if (loader->GetDecodeStage() == CWICImageLoader::DecodeStage::Imaging && !rel.startsWith("broken/") &&
        (rel.startsWith("orientation/") || rel.startsWith("exif/") || rel.startsWith("png/"))) {
      EXPECT_EQ(QStringLiteral("%1x%2").arg(size.cx).arg(size.cy), upright) << rel.toStdString();
    }
    QImage bitmap;
    loader->RenderToDeviceBitmap(32, 32, bitmap, Canvas(0));  // may fail on damaged pixels, never crash
  }
  // Guards against a missing or truncated manifest: more than 300 rows, over half of them decoded.
  EXPECT_GT(files, 300);
  EXPECT_GT(decoded, files / 2);
}

// ---- thumbnails ----

TEST(WICImageLoaderThumbnailTest, QuickThumbnailIsLowQualityUntilTheCacheHoldsOne) {
  QImage picture(800, 400, QImage::Format_RGB32);
  picture.fill(qRgb(0, 128, 255));
  const QString path = Scratch("thumb.png");
  ASSERT_TRUE(picture.save(path, "PNG"));

  // Cold: a cached request only reads the cache, so nothing is decoded and nothing comes back.
  CWICImageLoader::Thumbnail quick = CWICImageLoader::RequestThumbnail(path, 600, 0);
  EXPECT_TRUE(quick.bitmap.isNull());
  EXPECT_FALSE(QFile::exists(CThumbnailCache::EntryPath(path, 256)));
  // A smaller thumbnail made earlier is the quick one, flagged low quality.
  ASSERT_FALSE(CWICImageLoader::RequestThumbnail(path, 256, 1).bitmap.isNull());
  // The request for 256 just above decoded and cached a thumbnail, 800 x 400 shrunk to 256 x 128
  // with its 2:1 shape kept, and the cache-only request for 600 now finds it.
  quick = CWICImageLoader::RequestThumbnail(path, 600, 0);
  ASSERT_FALSE(quick.bitmap.isNull());
  EXPECT_EQ(quick.flags, 1u);
  EXPECT_EQ(quick.bitmap.size(), QSize(256, 128));

  // Size 0 asks for the largest thumbnail, up to kThumbnailLimit. The picture is smaller than
  // that, so it comes back at its own 800 x 400 and is cached under the limit's key.
  const CWICImageLoader::Thumbnail made = CWICImageLoader::RequestThumbnail(path, 0, 2);
  ASSERT_FALSE(made.bitmap.isNull());
  EXPECT_EQ(made.flags, 0u);
  EXPECT_EQ(made.bitmap.size(), QSize(800, 400)) << "never enlarged";
  EXPECT_TRUE(QFile::exists(CThumbnailCache::EntryPath(path, CWICImageLoader::kThumbnailLimit)));

  // Now that the full-size entry exists, a cache-only request for 600 returns it as it is: 800 x
  // 400 and not flagged.
  const CWICImageLoader::Thumbnail cached = CWICImageLoader::RequestThumbnail(path, 600, 0);
  EXPECT_EQ(cached.flags, 0u);
  EXPECT_EQ(cached.bitmap.size(), QSize(800, 400));

  // With third argument 1 the request for 200 is scaled down to 200 x 100.
  const CWICImageLoader::Thumbnail sized = CWICImageLoader::RequestThumbnail(path, 200, 1);
  EXPECT_EQ(sized.flags, 0u);
  EXPECT_EQ(sized.bitmap.size(), QSize(200, 100));

  QImage bitmap;
  ASSERT_TRUE(CWICImageLoader::ThumbnailToDeviceBitmap(cached.bitmap, 40, 20, bitmap, 1, nullptr, Canvas(0)));
  EXPECT_EQ(bitmap.size(), QSize(40, 20)) << "the transform is ignored: thumbnails are upright";
  // The centre pixel must keep the fill colour within 2 per channel after scaling to 40 x 20.
  const QRgb p = bitmap.pixel(20, 10);
  EXPECT_NEAR(qRed(p), 0, 2);
  EXPECT_NEAR(qGreen(p), 128, 2);
  EXPECT_NEAR(qBlue(p), 255, 2);

  EXPECT_FALSE(CWICImageLoader::ThumbnailToDeviceBitmap(QImage(), 40, 20, bitmap, 0, nullptr, Canvas(0)));
  // A missing file gives a null bitmap, not an error.
  EXPECT_TRUE(CWICImageLoader::RequestThumbnail(Scratch("missing.png"), 256, 0).bitmap.isNull());
}

// The thumbnail holds sRGB values; the reverse transform turns them back into the picture's profile.
TEST(WICImageLoaderThumbnailTest, ReverseTransformOnlyWithAColourContext) {
  const WICImageLoaderPtr loader =
      CWICImageLoader::OpenImageFile(test_env::TestData("icc/adobe_rgb_canon_eos_7d.jpg"));
  ASSERT_TRUE(loader);
  const QImage thumbnail = CWICImageLoader::MakeThumbnail(test_env::TestData("icc/adobe_rgb_canon_eos_7d.jpg"), 128);
  ASSERT_FALSE(thumbnail.isNull());
  // The longer side becomes 128, and the shorter side follows the photo's shape, here 85.
  EXPECT_EQ(thumbnail.size(), QSize(85, 128));
  QImage plain, reversed;
  ASSERT_TRUE(CWICImageLoader::ThumbnailToDeviceBitmap(thumbnail, 40, 60, plain, 0, nullptr, Canvas(0)));
  // Passing the loader's colour context turns on the reverse transform. Without it the values are
  // shown as stored, so the two renders must differ by more than 1.
  ASSERT_TRUE(CWICImageLoader::ThumbnailToDeviceBitmap(thumbnail, 40, 60, reversed, 0, loader->GetColorContext(),
                                                       Canvas(0)));
  EXPECT_GT(MeanDifference(plain, reversed), 1.0);
}

}  // namespace

namespace {

// The third stage: the module in the program folder decodes what nothing else reads, and the
// picture stays usable after the module is unloaded again.
TEST(WICImageLoaderPluginTest, ModuleInTheProgramFolderDecodesTheRest) {
  // A picture only the test module reads: the VTP1 tag, then width 3 and height 2 as 32-bit values
  // in host byte order, then six 4-byte pixels. The expected pixel shows the bytes are read as
  // blue, green, red, alpha.
  QByteArray bytes("VTP1");
  const quint32 size[2] = {3, 2};
  bytes.append(reinterpret_cast<const char*>(size), sizeof size);
  for (int i = 0; i < 6; ++i) bytes.append("\x10\x20\xF0\xFF", 4);  // opaque, red 240
  const QString path = WriteFile("picture.vtp", bytes);
  const QString other = WriteFile("other.vtp", "VTP2 something else");

  // Tried first with the real program folder, so a later success can only come from the module in
  // VISTRA_TEST_PLUGIN_DIR.
  EXPECT_FALSE(CWICImageLoader::OpenImageFile(path)) << "no module in the real program folder for this";
  paths::SetProgramFolderForTesting(QStringLiteral(VISTRA_TEST_PLUGIN_DIR));
  const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
  const WICImageLoaderPtr refused = CWICImageLoader::OpenImageFile(other);
  // The override is cleared before any ASSERT, so a failure does not send later tests to the test
  // modules.
  paths::SetProgramFolderForTesting(QString());

  ASSERT_TRUE(loader);
  EXPECT_FALSE(refused);
  EXPECT_EQ(loader->GetDecodeStage(), CWICImageLoader::DecodeStage::Plugin);
  // Like Qt-stage pictures, Plugin-stage ones have no imaging decoder.
  EXPECT_FALSE(loader->GetDecoder());
  EXPECT_EQ(loader->GetSize(), (SIZE{3, 2}));
  QImage bitmap;
  ASSERT_TRUE(loader->RenderToDeviceBitmap(3, 2, bitmap, Canvas(0)));
  EXPECT_EQ(bitmap.pixel(1, 1), qRgb(0xF0, 0x20, 0x10));
}

}  // namespace
