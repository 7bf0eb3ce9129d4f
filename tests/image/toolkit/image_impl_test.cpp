// Both toolkit image backends run through the same cases; where the backends differ by design
// the case says what each does.
#include "basic_lib/system_info.h"
#include "image/toolkit/gdiplus_image_impl.h"
#include "image/toolkit/image_impl.h"
#include "image/toolkit/wic_image_impl.h"
#include "common/test_env.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Names the backend a parameterised run uses. SetUp turns it into a system major version, because
// the version, not this value, decides which backend CreateImageImpl returns.
enum class Backend { kWic, kQImage };

// Every constant is opaque with alpha 0xFF, so storing one in a premultiplied image leaves its
// channels as written, and it compares equal when read back.
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

// Pixel (x, y) is entry y × width + x, so the list must hold width × height entries or the index
// runs past its end. Values are stored as given, so a translucent entry such as qRgba(128, 0, 0,
// 128) must already be premultiplied.
QImage Picture(int width, int height, const std::vector<QRgb>& pixels) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, pixels[std::size_t(y * width + x)]);
  return image;
}

// 3 x 2, every pixel different: the geometry cases can tell where each one went.
QImage Corners() {
  return Picture(3, 2, {kRed, kGreen, kBlue, kWhite, kBlack, 0xFF808080});
}

// Must stay equal to the list in Corners: tests compare against it to prove that a picture came
// back unchanged.
std::vector<QRgb> CornerPixels() { return {kRed, kGreen, kBlue, kWhite, kBlack, 0xFF808080}; }

// Encodes into memory with Qt's writer for the named format. The result of save is not checked, so
// a format Qt cannot write yields an empty array.
QByteArray Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// Every TEST_P runs once per backend. dir_ is a new temporary folder for each test and is removed
// with the fixture, so files saved in one backend's run never meet the other's.
class ImageImplTest : public ::testing::TestWithParam<Backend> {
 protected:
  // 10 and 5 lie on either side of the cutoff at 6 that ImageImplChoice checks, so CreateImageImpl
  // hands out the parameter's backend. TearDown's 0 drops the override again.
  void SetUp() override { system_info::SetMajorVersionForTesting(GetParam() == Backend::kWic ? 10 : 5); }
  void TearDown() override { system_info::SetMajorVersionForTesting(0); }

  // Reads the picture back through CreateBitmap in the same row-major order that Picture takes. A
  // null bitmap gives an empty list.
  static std::vector<QRgb> PixelsOf(const CToolkitImage& image) {
    const QImage bitmap = image.CreateBitmap();
    std::vector<QRgb> out;
    for (int y = 0; y < bitmap.height(); ++y)
      for (int x = 0; x < bitmap.width(); ++x) out.push_back(bitmap.pixel(x, y));
    return out;
  }

  QTemporaryDir dir_;
};

// Versions 4 and 5 must give the QImage backend, and 6 and 10 the WIC one. Each case checks both
// casts, so exactly one of the two types must match.
TEST(ImageImplChoice, SystemsBeforeVersionSixGetTheQImageBackend) {
  struct Case {
    int major;
    bool wic;
  } cases[] = {{5, false}, {4, false}, {6, true}, {10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.major);
    system_info::SetMajorVersionForTesting(c.major);
    std::unique_ptr<IImageImpl> impl = CreateImageImpl();
    EXPECT_EQ(dynamic_cast<CWICImageImpl*>(impl.get()) != nullptr, c.wic);
    EXPECT_EQ(dynamic_cast<CGDIPlusImageImpl*>(impl.get()) != nullptr, !c.wic);
  }
  system_info::SetMajorVersionForTesting(0);
  // With the override cleared to 0 the real system decides, and here it must pick WIC. The
  // temporary pointer is freed at the end of the statement.
  EXPECT_NE(dynamic_cast<CWICImageImpl*>(CreateImageImpl().get()), nullptr);
}

TEST(ImageImplHolder, WithoutAnObjectEveryCallFails) {
  // The implementation is explicitly null. Every call must fail or report empty instead of
  // reaching the missing object.
  CToolkitImage empty{std::unique_ptr<IImageImpl>()};
  const QByteArray png = Encoded(Corners(), "PNG");
  EXPECT_FALSE(empty.LoadFromMemory(png.constData(), std::size_t(png.size())));
  EXPECT_FALSE(empty.LoadFromBitmap(Corners()));
  EXPECT_FALSE(empty.Resize(2, 2));
  EXPECT_FALSE(empty.Clear());
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(empty.GetWidth(), 0);
  EXPECT_TRUE(empty.CreateBitmap().isNull());
  QImage target(4, 4, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&target);
  EXPECT_FALSE(empty.Draw(&p));
}

// The format comes from the extension, ignoring case (JPG, Bmp). gif, tiff, no extension and a
// bare trailing dot are refused and must leave no file behind. Saved files are judged by their
// leading signature bytes, not by their names.
TEST_P(ImageImplTest, SaveChoosesTheEncoderByExtension) {
  CToolkitImage image;
  ASSERT_TRUE(image.LoadFromBitmap(Corners()));
  struct Case {
    const char* name;
    bool saved;
    QByteArray magic;
  } cases[] = {
      {"skin.JPG", true, QByteArray("\xFF\xD8\xFF", 3)}, {"skin.jpeg", true, QByteArray("\xFF\xD8\xFF", 3)},
      {"skin.png", true, QByteArray("\x89PNG", 4)},       {"skin.Bmp", true, QByteArray("BM")},
      {"skin.gif", false, {}},                             {"skin.tiff", false, {}},
      {"skin", false, {}},                                 {"skin.", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir_.filePath(QString::fromLatin1(c.name));
    EXPECT_EQ(image.SaveToFile(path), c.saved);
    EXPECT_EQ(QFile::exists(path), c.saved);
    if (c.saved) {
      EXPECT_TRUE(test_env::ReadAll(path).startsWith(c.magic));
    }
  }
  // A lossless save reads back as it was.
  CToolkitImage back;
  // PNG keeps every pixel, so reloading the saved file must give back the six Corners pixels
  // exactly.
  ASSERT_TRUE(back.LoadFromFile(dir_.filePath(QStringLiteral("skin.png"))));
  EXPECT_EQ(PixelsOf(back), PixelsOf(image));
  CToolkitImage empty;
  // With nothing loaded, saving fails even though the extension is valid.
  EXPECT_FALSE(empty.SaveToFile(dir_.filePath(QStringLiteral("empty.png"))));
}

// Each case loads a good 3 x 2 PNG first and then attempts a load that must fail. On WIC every
// failure leaves the old picture in place. The QImage backend keeps it only for the two calls
// refused up front and ends empty after the others.
TEST_P(ImageImplTest, LoadsThatFailKeepOrDropThePictureAsTheBackendDoes) {
  const QByteArray png = Encoded(Corners(), "PNG");
  const QByteArray garbage(200, 'x');
  struct Case {
    const char* what;
    std::function<bool(CToolkitImage&)> load;
    bool kept_by_wic;
    bool kept_by_qimage;
  } cases[] = {
      // Too short to be any picture: refused before anything is touched, on both.
      {"six bytes", [&](CToolkitImage& i) { return i.LoadFromMemory(png.constData(), 6); }, true, true},
      {"null data", [&](CToolkitImage& i) { return i.LoadFromMemory(nullptr, 100); }, true, true},
      {"no picture", [&](CToolkitImage& i) { return i.LoadFromMemory(garbage.constData(), 200); }, true, false},
      {"no file", [&](CToolkitImage& i) { return i.LoadFromFile(dir_.filePath(QStringLiteral("gone.png"))); },
       true, false},
      {"null bitmap", [&](CToolkitImage& i) { return i.LoadFromBitmap(QImage()); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CToolkitImage image;
    ASSERT_TRUE(image.LoadFromMemory(png.constData(), std::size_t(png.size())));
    EXPECT_FALSE(c.load(image));
    // Picks the expectation that belongs to this run's backend.
    const bool kept = GetParam() == Backend::kWic ? c.kept_by_wic : c.kept_by_qimage;
    EXPECT_EQ(image.IsValid(), kept);
    if (kept) {
      EXPECT_EQ(image.GetWidth(), 3);
      EXPECT_EQ(image.GetHeight(), 2);
      EXPECT_EQ(PixelsOf(image), CornerPixels());
    } else {
      // An emptied image reports width 0 instead of keeping its old size.
      EXPECT_EQ(image.GetWidth(), 0);
    }
  }
}

// Each case reloads the held picture and asks for a copy in which one exact ARGB value becomes
// transparent 0. The report is true when the copy has any pixel that is not opaque, whether keyed
// out or translucent to begin with. That is why "translucent" reports true with no green in it,
// while 0xFF00FE00, one step off green, survives.
TEST_P(ImageImplTest, ColourKeyClearsOpaqueGreenAndReportsTransparency) {
  CToolkitImage image;
  // The translucent pixel is red at half coverage, premultiplied: it must come out as it went in.
  const QRgb half_red = qRgba(128, 0, 0, 128);
  // Only proves that a load works; each case below loads its own input.
  ASSERT_TRUE(image.LoadFromBitmap(Picture(4, 1, {kGreen, kRed, kGreen, kBlue})));
  struct Case {
    const char* what;
    bool ask;
    std::uint32_t key;
    QImage input;
    std::vector<QRgb> expected;
    bool transparent;
  } cases[] = {
      {"key green", true, 0xFF00FF00, Picture(4, 1, {kGreen, kRed, kGreen, kBlue}), {0, kRed, 0, kBlue}, true},
      {"key absent", true, 0xFF123456, Picture(4, 1, {kGreen, kRed, kGreen, kBlue}),
       {kGreen, kRed, kGreen, kBlue}, false},
      {"no report asked", false, 0xFF00FF00, Picture(4, 1, {kGreen, kRed, kGreen, kBlue}),
       {kGreen, kRed, kGreen, kBlue}, false},
      {"translucent", true, 0xFF00FF00, Picture(2, 1, {half_red, kBlue}), {half_red, kBlue}, true},
      {"almost green", true, 0xFF00FF00, Picture(2, 1, {0xFF00FE00, kBlue}), {0xFF00FE00, kBlue}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(image.LoadFromBitmap(c.input));
    // Starts as the opposite of the expected answer, so a call that never writes the flag fails
    // the check.
    bool transparent = !c.transparent;
    // A null flag pointer asks for no report, and then the key is not applied either: "no report
    // asked" expects its green pixels to stay.
    const QImage bitmap = image.CreateBitmap(c.ask ? &transparent : nullptr, c.key);
    ASSERT_FALSE(bitmap.isNull());
    EXPECT_EQ(bitmap.format(), QImage::Format_ARGB32_Premultiplied);
    std::vector<QRgb> got;
    for (int x = 0; x < bitmap.width(); ++x) got.push_back(bitmap.pixel(x, 0));
    EXPECT_EQ(got, c.expected);
    if (c.ask) {
      EXPECT_EQ(transparent, c.transparent);
    }
    // The held picture itself is not changed by handing out a keyed copy.
    EXPECT_EQ(image.CreateBitmap().pixel(0, 0), c.input.pixel(0, 0));
  }
}

// Each case starts from a fresh Corners image, and its expected list is row-major. Rotate(n) turns
// n quarter turns clockwise. For rotate 90 the new top row is the old left column read upward, W
// then R; for 270 it is the right column read downward, B then D. Crop takes x, y, width, height,
// so (1, 0, 2, 2) keeps columns 1 and 2. Filter 0 doubles each pixel across without mixing it with
// its neighbour.
TEST_P(ImageImplTest, GeometryMovesEveryPixelWhereItBelongs) {
  // The source is   R G B
  //                 W K D   (D = grey)
  constexpr QRgb kGrey = 0xFF808080;
  struct Case {
    const char* what;
    std::function<bool(CToolkitImage&)> op;
    int width;
    int height;
    std::vector<QRgb> expected;
  } cases[] = {
      {"rotate 90", [](CToolkitImage& i) { return i.Rotate(1); }, 2, 3, {kWhite, kRed, kBlack, kGreen, kGrey, kBlue}},
      {"rotate 180", [](CToolkitImage& i) { return i.Rotate(2); }, 3, 2, {kGrey, kBlack, kWhite, kBlue, kGreen, kRed}},
      {"rotate 270", [](CToolkitImage& i) { return i.Rotate(3); }, 2, 3, {kBlue, kGrey, kGreen, kBlack, kRed, kWhite}},
      {"rotate 0", [](CToolkitImage& i) { return i.Rotate(0); }, 3, 2, {kRed, kGreen, kBlue, kWhite, kBlack, kGrey}},
      {"flip horizontal", [](CToolkitImage& i) { return i.FlipHorizontal(); }, 3, 2,
       {kBlue, kGreen, kRed, kGrey, kBlack, kWhite}},
      {"flip vertical", [](CToolkitImage& i) { return i.FlipVertical(); }, 3, 2,
       {kWhite, kBlack, kGrey, kRed, kGreen, kBlue}},
      {"crop", [](CToolkitImage& i) { return i.Crop(1, 0, 2, 2); }, 2, 2, {kGreen, kBlue, kBlack, kGrey}},
      {"resize nearest", [](CToolkitImage& i) { return i.SetInterpolation(0) && i.Resize(6, 2); }, 6, 2,
       {kRed, kRed, kGreen, kGreen, kBlue, kBlue, kWhite, kWhite, kBlack, kBlack, kGrey, kGrey}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CToolkitImage image;
    ASSERT_TRUE(image.LoadFromBitmap(Corners()));
    ASSERT_TRUE(c.op(image));
    EXPECT_EQ(image.GetWidth(), c.width);
    EXPECT_EQ(image.GetHeight(), c.height);
    EXPECT_EQ(PixelsOf(image), c.expected);
  }
}

// A size of zero or below, a blur radius of 0, of -3 or of 1 << 30, and a negative corner radius
// are all refused, and the picture must come through unchanged. On an empty image every operation
// fails and no bitmap is produced.
TEST_P(ImageImplTest, BadGeometryFailsAndKeepsThePicture) {
  CToolkitImage image;
  ASSERT_TRUE(image.LoadFromBitmap(Corners()));
  EXPECT_FALSE(image.Resize(0, 4));
  EXPECT_FALSE(image.Resize(4, -1));
  EXPECT_FALSE(image.Crop(0, 0, 0, 2));
  EXPECT_FALSE(image.Blur(0));
  EXPECT_FALSE(image.Blur(-3));
  EXPECT_FALSE(image.Blur(1 << 30));
  EXPECT_FALSE(image.RoundCorners(-2));
  EXPECT_EQ(image.GetWidth(), 3);
  EXPECT_EQ(PixelsOf(image), CornerPixels());
  CToolkitImage empty;
  EXPECT_FALSE(empty.Resize(2, 2));
  EXPECT_FALSE(empty.Rotate(1));
  EXPECT_FALSE(empty.FlipHorizontal());
  EXPECT_FALSE(empty.Blur(2));
  EXPECT_FALSE(empty.RoundCorners(2));
  EXPECT_TRUE(empty.CreateBitmap().isNull());
}

TEST_P(ImageImplTest, BlurWeighsNeighboursByTheGaussianAndMakesTheResultOpaque) {
  CToolkitImage image;
  // A white dot on black, one row: radius 1 has sigma 1/3, so the normalised weights are 0.97821
  // for the centre and 0.010895 for each neighbour; the vertical pass of one row changes nothing.
  ASSERT_TRUE(image.LoadFromBitmap(Picture(5, 1, {kBlack, kBlack, kWhite, kBlack, kBlack})));
  ASSERT_TRUE(image.Blur(1));
  const std::vector<QRgb> got = PixelsOf(image);
  ASSERT_EQ(got.size(), 5u);
  // Centre: 255 × 0.97821 ≈ 249.4, which gives 249. The end pixels are two steps from the dot,
  // outside a radius of 1, so they stay 0.
  const int expected_red[5] = {0, 2, 249, 2, 0};
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(qRed(got[std::size_t(x)]), expected_red[x]) << x;
    // Every output pixel is opaque, whatever the source alpha.
    EXPECT_EQ(qAlpha(got[std::size_t(x)]), 255) << x;
  }
  // A transparent picture blurs to an opaque one; a flat one keeps its colour (edges clamped).
  ASSERT_TRUE(image.LoadFromBitmap(Picture(3, 3, std::vector<QRgb>(9, 0))));
  ASSERT_TRUE(image.Blur(2));
  // All-zero pixels are transparent black. The blur keeps the colour at 0 and sets alpha to 255,
  // which gives kBlack.
  EXPECT_EQ(PixelsOf(image), std::vector<QRgb>(9, kBlack));
  ASSERT_TRUE(image.LoadFromBitmap(Picture(3, 3, std::vector<QRgb>(9, 0xFF406080))));
  // Radius 5 is wider than the 3 x 3 picture. The clamped edges repeat the border colour, so a
  // flat picture stays within 1 on each channel.
  ASSERT_TRUE(image.Blur(5));
  for (QRgb p : PixelsOf(image)) {
    EXPECT_NEAR(qRed(p), 0x40, 1);
    EXPECT_NEAR(qGreen(p), 0x60, 1);
    EXPECT_NEAR(qBlue(p), 0x80, 1);
  }
}

// RoundCorners(0) changes nothing and still succeeds. With radius 6 on 24 x 24, each corner pixel
// must be under half alpha and its edge neighbours partly cleared. Pixels outside the four 6-pixel
// corner squares, and (5, 5), which lies inside the arc, stay untouched red.
TEST_P(ImageImplTest, RoundCornersClearsTheCornersOnly) {
  CToolkitImage image;
  QImage red(24, 24, QImage::Format_ARGB32_Premultiplied);
  red.fill(kRed);
  ASSERT_TRUE(image.LoadFromBitmap(red));
  ASSERT_TRUE(image.RoundCorners(0));
  EXPECT_EQ(PixelsOf(image), std::vector<QRgb>(24 * 24, kRed));
  ASSERT_TRUE(image.RoundCorners(6));
  EXPECT_EQ(image.GetWidth(), 24);
  const QImage out = image.CreateBitmap();
  // The backends place the arcs one pixel apart, so the corner pixels are mostly, not wholly, clear.
  for (QPoint corner : {QPoint(0, 0), QPoint(23, 0), QPoint(23, 23), QPoint(0, 23)})
    EXPECT_LT(qAlpha(out.pixel(corner)), 128) << corner.x() << "," << corner.y();
  for (QPoint corner : {QPoint(1, 0), QPoint(0, 1), QPoint(22, 23)})
    EXPECT_LT(qAlpha(out.pixel(corner)), 255) << corner.x() << "," << corner.y();
  for (QPoint inside : {QPoint(12, 12), QPoint(12, 0), QPoint(0, 12), QPoint(5, 5), QPoint(18, 18)})
    EXPECT_EQ(out.pixel(inside), kRed) << inside.x() << "," << inside.y();
}

// DrawStretched takes a source rectangle and then a destination rectangle, each as x, y, width,
// height. Filter 0 keeps the red/transparent edge hard: the 2 x 1 source stretched to 4 x 2 makes
// columns 0 to 1 red and columns 2 to 3 cleared. The second call maps source pixel (0, 0) onto (4,
// 2) to (5, 3), and a destination of width 0 is refused.
TEST_P(ImageImplTest, DrawReplacesOnlyTheDestinationRectangles) {
  CToolkitImage image;
  // Opaque red left, transparent right.
  ASSERT_TRUE(image.LoadFromBitmap(Picture(2, 1, {kRed, 0})));
  ASSERT_TRUE(image.SetInterpolation(0));
  QImage target(8, 4, QImage::Format_ARGB32_Premultiplied);
  target.fill(kBlue);
  {
    // The painter ends at the closing brace, so all its drawing is done before the target is read.
    QPainter p(&target);
    // Two patches on one painter: the second must not wipe the first.
    ASSERT_TRUE(image.DrawStretched(&p, 0, 0, 2, 1, 0, 0, 4, 2));
    ASSERT_TRUE(image.DrawStretched(&p, 0, 0, 1, 1, 4, 2, 2, 2));
    EXPECT_FALSE(image.DrawStretched(&p, 0, 0, 2, 1, 0, 0, 0, 2));
  }
  EXPECT_EQ(target.pixel(0, 0), kRed);
  EXPECT_EQ(target.pixel(1, 1), kRed);
  EXPECT_EQ(target.pixel(2, 0), 0u);  // the transparent half replaces, it does not blend
  EXPECT_EQ(target.pixel(3, 1), 0u);
  EXPECT_EQ(target.pixel(5, 3), kRed);
  EXPECT_EQ(target.pixel(7, 0), kBlue);
  EXPECT_EQ(target.pixel(0, 3), kBlue);
  // Draw without rectangles places the picture at the origin at its own 2 x 1 size. Only (0, 0)
  // and (1, 0) change; the rest of the 3 x 2 target stays blue.
  QImage whole(3, 2, QImage::Format_ARGB32_Premultiplied);
  whole.fill(kBlue);
  {
    QPainter p(&whole);
    ASSERT_TRUE(image.Draw(&p));
  }
  EXPECT_EQ(whole.pixel(0, 0), kRed);
  EXPECT_EQ(whole.pixel(1, 0), 0u);
  EXPECT_EQ(whole.pixel(2, 0), kBlue);
  EXPECT_EQ(whole.pixel(0, 1), kBlue);
}

// Copies from an explicitly built WIC or QImage object into the fixture's backend, so the two runs
// together cover all four pairings. A failed copy from an empty image keeps the copy's picture.
TEST_P(ImageImplTest, CopyTakesPictureSizeAndFilterFromEitherBackend) {
  for (Backend from : {Backend::kWic, Backend::kQImage}) {
    // The first branch is spelled as a pointer to the interface so that the conditional has a
    // single type; the other branch converts to it.
    CToolkitImage source(from == Backend::kWic ? std::unique_ptr<IImageImpl>(std::make_unique<CWICImageImpl>())
                                               : std::make_unique<CGDIPlusImageImpl>());
    ASSERT_TRUE(source.LoadFromBitmap(Corners()));
    ASSERT_TRUE(source.SetInterpolation(0));
    CToolkitImage copy;
    ASSERT_TRUE(copy.CopyFrom(source));
    EXPECT_EQ(copy.GetWidth(), 3);
    EXPECT_EQ(copy.GetHeight(), 2);
    EXPECT_EQ(PixelsOf(copy), PixelsOf(source));
    // The copy is its own: changing it leaves the source alone.
    ASSERT_TRUE(copy.Rotate(1));
    EXPECT_EQ(source.GetWidth(), 3);
    CToolkitImage empty;
    EXPECT_FALSE(copy.CopyFrom(empty));
    EXPECT_TRUE(copy.IsValid());
  }
  // Within one backend the filter travels with the picture.
  CToolkitImage a;
  ASSERT_TRUE(a.LoadFromBitmap(Corners()));
  ASSERT_TRUE(a.SetInterpolation(0));
  CToolkitImage b;
  ASSERT_TRUE(b.CopyFrom(a));
  // After the width goes from 3 to 6, pixel 1 is pure red only if b kept a's filter 0. A smoothing
  // filter would blend it toward green.
  ASSERT_TRUE(b.Resize(6, 2));
  EXPECT_EQ(PixelsOf(b)[1], kRed);
}

TEST_P(ImageImplTest, ClearEmptiesAndReportsSuccess) {
  CToolkitImage image;
  ASSERT_TRUE(image.LoadFromBitmap(Corners()));
  EXPECT_TRUE(image.Clear());
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(image.GetWidth(), 0);
  EXPECT_EQ(image.GetHeight(), 0);
  // Clearing an already empty image also succeeds, unlike the other operations on an empty image.
  EXPECT_TRUE(image.Clear());
}

// The QImage backend starts at 6 and folds kinds into three values. 0 and 1 give 5, 2 gives 6, and
// 3, 4 and out-of-range kinds such as 9 and -1 give 7; every call reports success. The WIC backend
// starts at 3 and keeps 4 as given.
TEST(ImageImplInterpolation, TheQImageBackendMapsFilterKinds) {
  struct Case {
    int kind;
    int expected;
  } cases[] = {{0, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 7}, {9, 7}, {-1, 7}};
  CGDIPlusImageImpl impl;
  EXPECT_EQ(impl.Interpolation(), 6);
  for (const Case& c : cases) {
    EXPECT_TRUE(impl.SetInterpolation(c.kind));
    EXPECT_EQ(impl.Interpolation(), c.expected) << c.kind;
  }
  CWICImageImpl wic;
  EXPECT_EQ(wic.Interpolation(), 3);
  EXPECT_TRUE(wic.SetInterpolation(4));
  EXPECT_EQ(wic.Interpolation(), 4);
}

// Runs every TEST_P once per backend. The name function gives the readable suffixes
// ImagingComponent and QImage.
INSTANTIATE_TEST_SUITE_P(Backends, ImageImplTest, ::testing::Values(Backend::kWic, Backend::kQImage),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return info.param == Backend::kWic ? "ImagingComponent" : "QImage";
                         });

}  // namespace
