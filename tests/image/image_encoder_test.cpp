/*
 * Tests the image encoder by saving through it and reading the result back with the image loader.
 * Each writable format round-trips a 16 x 16 quadrant picture within a per-format tolerance. Bad
 * or unwritable targets, and a write cut short by a file size limit, fail without leaving files or
 * changing the old target. Further tests cover what a save carries over: EXIF and ICC profile in
 * JPEG, orientation kept as a tag in JPEG but applied to the pixels in PNG and TIFF, a one-byte
 * in-place rewrite of the orientation tag, and an EXIF writer that only changes an existing SHORT
 * orientation entry. Every output goes to its own fresh folder, so a folder listing shows exactly
 * what a save left behind.
 */
#include "image/image_encoder.h"
#include "image/wic_image_loader.h"
#include "imaging/encoder.h"
#include "imaging/exif_reader.h"
#include "imaging/exif_writer.h"
#include "imaging/factory.h"
#include "common/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

using test_env::ReadAll;
using test_env::WriteAll;

// Each call makes a new numbered folder (enc1, enc2, ...). The counter is static, so folders stay
// distinct across all tests in the process and a test can check its folder for leftover files.
QString Fresh(const QString& name) {
  static int n = 0;
  const QString dir = test_env::HomeDir() + QStringLiteral("/enc%1").arg(++n);
  QDir().mkpath(dir);
  return dir + "/" + name;
}

// Four solid 8 x 8 quadrants (JPEG keeps flat blocks nearly exact), optional transparent corner.
QImage Quadrants(bool with_alpha) {
  QImage image(16, 16, QImage::Format_ARGB32);
  const QRgb colors[4] = {qRgb(200, 30, 40), qRgb(20, 180, 60), qRgb(30, 50, 220), qRgb(240, 240, 20)};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) image.setPixel(x, y, colors[(y / 8) * 2 + x / 8]);
  if (with_alpha) {
    // A fully transparent corner inside the red quadrant; its right neighbour stays fully opaque
    // red.
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    image.setPixel(1, 0, qRgba(200, 30, 40, 255));
  }
  return image;
}

// The picture is converted to ARGB32, whose 32-bit words lie in memory as B, G, R, A bytes on a
// little-endian machine, which is what BGRA32 describes. EXPECT is used here rather than ASSERT
// because gtest ASSERTs only work in functions returning void.
std::shared_ptr<CWICImageLoader> LoaderOf(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  imaging::BitmapPtr bitmap;
  EXPECT_EQ(imaging::ImagingFactory::Instance().CreateBitmapFromMemory(
                UINT(argb.width()), UINT(argb.height()), imaging::PixelFormat::BGRA32, UINT(argb.bytesPerLine()),
                UINT(argb.sizeInBytes()), argb.constBits(), &bitmap),
            S_OK);
  return std::make_shared<CWICImageLoader>(bitmap, nullptr);
}

// Returns an empty image when the file cannot be opened or turned upright, so the size checks that
// follow fail instead of crashing.
QImage Upright(const QString& path) {
  auto loader = CWICImageLoader::OpenImageFile(path);
  if (!loader) return {};
  const imaging::BitmapSourcePtr source = loader->GetUprightBitmap(false);
  return source ? imaging::ReadPixelsBGRA(source) : QImage();
}

// Compares alpha as well as colour. For example, (200,30,40,255) against (195,33,40,255) gives 5.
int MaxDiff(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                   std::abs(qAlpha(a) - qAlpha(b))});
}

// Returns -1 for a file the loader cannot open, so that case is kept apart from any orientation
// value the loader reports.
int ExifOrientation(const QString& path) {
  auto loader = CWICImageLoader::OpenImageFile(path);
  return loader ? loader->GetMetadata().orientation : -1;
}

TEST(ImageEncoderTest, WritableFormatsRoundTrip) {
  // Only JPEG is lossy, with a tolerance of 12. BMP and JPEG drop alpha, so the transparent corner
  // comes back opaque.
  const struct { const char* ext; int tolerance; bool keeps_alpha; } cases[] = {
      {"bmp", 0, false}, {"jpg", 12, false}, {"gif", 0, true}, {"tif", 0, true}, {"png", 0, true}};
  for (const auto& c : cases) {
    for (bool alpha : {false, true}) {
      const QImage picture = Quadrants(alpha);
      const QString path = Fresh(QStringLiteral("round.%1").arg(c.ext));
      ASSERT_TRUE(image_encoder::Save(*LoaderOf(picture), path, 95)) << c.ext;
      const QImage back = Upright(path);
      ASSERT_EQ(back.size(), picture.size()) << c.ext;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          // For formats without alpha, the two top-left pixels take whatever colour flattening
          // gives them, so they are skipped here.
          if (alpha && y == 0 && x < 2 && !c.keeps_alpha) continue;  // flattened, checked below
          if (alpha && c.tolerance && x < 8 && y < 8) continue;  // a transparent pixel's colour bleeds
          // Lossy formats also skip the first and last row and column of each 8 x 8 quadrant,
          // where neighbouring colours mix. For example, x = 7 and x = 8 are skipped while x = 3
          // is checked.
          if (c.tolerance && (x % 8 == 0 || x % 8 == 7 || y % 8 == 0 || y % 8 == 7)) continue;
          QRgb want = picture.pixel(x, y);
          if (qAlpha(want) == 0) want = 0;  // colour of a fully transparent pixel is not kept
          QRgb got = back.pixel(x, y);
          if (qAlpha(got) == 0) got = 0;
          ASSERT_LE(MaxDiff(got, want), c.tolerance) << c.ext << " alpha " << alpha << " at " << x << "," << y;
        }
      }
      // Flattening must leave the formerly transparent pixel fully opaque.
      if (alpha && !c.keeps_alpha) {
        EXPECT_EQ(qAlpha(back.pixel(0, 0)), 255) << c.ext;
      }
    }
  }
}

TEST(ImageEncoderTest, BadTargetsFailWithoutLeavingFiles) {
  auto loader = LoaderOf(Quadrants(false));
  const QString dir = QFileInfo(Fresh("x")).absolutePath();
  // The targets are an unsupported extension, no extension, a missing parent folder, a trailing
  // dot and an empty path. Each one must make Save return false.
  const QString cases[] = {dir + "/picture.webp", dir + "/no_extension", dir + "/missing/folder/a.png",
                           dir + "/trailing.", QString()};
  for (const QString& path : cases) {
    EXPECT_FALSE(image_encoder::Save(*loader, path, 90)) << path.toStdString();
  }
  // A loader without a picture has nothing to write, in any format: no empty file either.
  CWICImageLoader empty;
  for (const char* ext : {"png", "jpg", "bmp", "gif", "tif"}) {
    EXPECT_FALSE(image_encoder::Save(empty, dir + "/empty." + ext, 90)) << ext;
  }
  // Joining the listing, hidden files included, gives an empty string only when no save left
  // anything behind. On failure it prints the leftover names.
  EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join('|').toStdString(), "");
}

TEST(ImageEncoderTest, ReadOnlyTargetIsMadeWritableButReadOnlyFolderFails) {
  auto loader = LoaderOf(Quadrants(false));
  const QString target = Fresh("locked.png");
  ASSERT_TRUE(WriteAll(target, "old"));
  // The target is readable only by its owner, yet Save must still replace it and leave it
  // writable.
  QFile::setPermissions(target, QFileDevice::ReadOwner);
  EXPECT_TRUE(image_encoder::Save(*loader, target, 90));
  EXPECT_TRUE(QFileInfo(target).isWritable());
  EXPECT_EQ(Upright(target).size(), QSize(16, 16));

  const QString folder = QFileInfo(Fresh("x")).absolutePath();
  // The folder keeps read and search rights but loses write, so no file can be created inside it.
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  // With rights that ignore folder modes, a kernel folder stands in as the read-only location.
  const QString locked = WriteAll(folder + "/probe", "p") ? QStringLiteral("/proc/vistra-test.png") : folder + "/a.png";
  QFile::remove(folder + "/probe");
  EXPECT_FALSE(image_encoder::Save(*loader, locked, 90));
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // Write rights are restored first. The empty listing then shows that the refused save left no
  // temporary file.
  EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST(ImageEncoderTest, SavingThroughALinkReplacesTheFileItPointsAt) {
  const QString real = Fresh("real.png");
  ASSERT_TRUE(WriteAll(real, "old"));
  const QString link = QFileInfo(real).absolutePath() + "/link.png";
  ASSERT_TRUE(QFile::link(real, link));
  ASSERT_TRUE(image_encoder::Save(*LoaderOf(Quadrants(false)), link, 90));
  // The link stays a link, and the file it points at now holds the new 16 x 16 picture.
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(Upright(real).size(), QSize(16, 16));
}

TEST(ImageEncoderTest, FullDiskKeepsTheOldTargetIntact) {
  // A file size limit makes every write past it fail, as a full disk does.
  QImage noise(300, 300, QImage::Format_ARGB32);
  // Every format below must fail, which needs output larger than the 4096-byte limit. These varied
  // 300 x 300 pixels are the encoders' input.
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) & 255, (x * y) & 255, (x ^ y) & 255));
  auto loader = LoaderOf(noise);
  for (const char* ext : {"png", "jpg", "tif", "gif", "bmp"}) {
    const QString target = Fresh(QStringLiteral("full.%1").arg(ext));
    ASSERT_TRUE(WriteAll(target, "previous picture"));
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = image_encoder::Save(*loader, target, 100);
    // The limit and handler are restored before any expectation runs, so gtest's own output is not
    // cut short.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved) << ext;
    EXPECT_EQ(ReadAll(target), "previous picture") << ext;
    // Only the original target remains in the folder: the failed save left no temporary file.
    EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1) << ext;
  }
}

std::vector<BYTE> IccOf(const CWICImageLoader& loader) {
  // Returns an empty vector when the loader has no colour context.
  return loader.GetColorContext() ? loader.GetColorContext()->Profile() : std::vector<BYTE>{};
}

// Called with -s -s -s, exiftool prints bare values, one per line. The output is trimmed, and an
// empty string is returned, with a failed expectation, when the tool is absent.
QString ExifTool(const QStringList& args) {
  const QString tool = QStandardPaths::findExecutable("exiftool");
  EXPECT_FALSE(tool.isEmpty()) << "exiftool is not installed (scripts/install-deps.sh installs it)";
  if (tool.isEmpty()) return {};
  QProcess p;
  p.start(tool, args);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(ImageEncoderTest, JpegFromJpegKeepsExifAndProfile) {
  const QString source = test_env::TestData("exif/canon_40d.jpg");
  auto loader = CWICImageLoader::OpenImageFile(source);
  ASSERT_TRUE(loader);
  ASSERT_FALSE(IccOf(*loader).empty());
  const QString out = Fresh("kept.jpg");
  ASSERT_TRUE(image_encoder::Save(*loader, out, 90));

  auto saved = CWICImageLoader::OpenImageFile(out);
  ASSERT_TRUE(saved);
  EXPECT_EQ(IccOf(*saved), IccOf(*loader));
  EXPECT_EQ(saved->GetMetadata().maker, loader->GetMetadata().maker);
  EXPECT_EQ(saved->GetMetadata().model, loader->GetMetadata().model);
  EXPECT_EQ(saved->GetSize().cx, 100);
  // exiftool comes with the test tools (scripts/install-deps.sh): its absence is a fault, not a skip.
  const QString independent = ExifTool({"-s", "-s", "-s", "-Make", "-Model", "-DateTimeOriginal", "-ProfileDescription", out});
  EXPECT_EQ(independent, "Canon\nCanon EOS 40D\n2008:05:30 15:56:01\nsRGB IEC61966-2.1");
}

TEST(ImageEncoderTest, JpegStoresTheTurnAsTagAndOtherFormatsTurnPixels) {
  auto loader = CWICImageLoader::OpenImageFile(test_env::TestData("orientation/Landscape_6.jpg"));
  ASSERT_TRUE(loader);
  ASSERT_EQ(loader->GetMetadata().orientation, 6);
  // The first step saves without turning, so the tag stays 6. The second turns once clockwise from
  // 6, which the expectation gives as 3.
  const struct { int turns; int orientation; } steps[] = {{0, 6}, {1, 3}};
  for (const auto& s : steps) {
    for (int i = 0; i < s.turns; ++i) loader->RotateOrientation(true);
    const QString jpg = Fresh("turned.jpg");
    ASSERT_TRUE(image_encoder::Save(*loader, jpg, 90));
    auto saved = CWICImageLoader::OpenImageFile(jpg);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->GetMetadata().orientation, s.orientation);
    UINT w = 0, h = 0;
    saved->GetSource()->GetSize(&w, &h);
    // JPEG records the turn only in the tag, so the stored pixels keep their 1200 x 1800 size.
    EXPECT_EQ(QSize(int(w), int(h)), QSize(1200, 1800)) << "stored pixels are not turned";
  }
  // PNG and TIFF: turned pixels, and a copied tag says 1 so nothing turns them twice.
  for (const char* ext : {"png", "tif"}) {
    const QString out = Fresh(QStringLiteral("turned.%1").arg(ext));
    ASSERT_TRUE(image_encoder::Save(*loader, out, 90));
    auto saved = CWICImageLoader::OpenImageFile(out);
    ASSERT_TRUE(saved);
    // The check accepts a tag of 1 or any lower value.
    EXPECT_LE(saved->GetMetadata().orientation, 1) << ext;
    UINT w = 0, h = 0;
    saved->GetSource()->GetSize(&w, &h);
    EXPECT_EQ(QSize(int(w), int(h)), QSize(1200, 1800)) << ext << ": orientation 3 turns by 180 degrees";
  }
}

TEST(ImageEncoderTest, PngWithOrientationSixIsWrittenTurned) {
  QImage picture(3, 2, QImage::Format_ARGB32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) picture.setPixel(x, y, qRgb(x * 100, y * 100, 50));
  imaging::EncoderOptions options;
  options.exif = imaging::MakeOrientationExif(6);
  const QString source = Fresh("six.png");
  ASSERT_EQ(imaging::EncodeToFile(imaging::ContainerFormat::Png, picture, options, source), S_OK);
  auto loader = CWICImageLoader::OpenImageFile(source);
  ASSERT_TRUE(loader);
  ASSERT_EQ(loader->GetMetadata().orientation, 6);

  const QString out = Fresh("six_saved.png");
  ASSERT_TRUE(image_encoder::Save(*loader, out, 90));
  auto saved = CWICImageLoader::OpenImageFile(out);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->GetMetadata().orientation, 1);
  const QImage stored = imaging::ReadPixelsBGRA(saved->GetSource());
  // A quarter turn swaps the sides: 3 x 2 becomes 2 x 3.
  ASSERT_EQ(stored.size(), QSize(2, 3));
  // A quarter turn clockwise: the stored bottom-left pixel is now the top-left one.
  EXPECT_EQ(stored.pixel(0, 0), picture.pixel(0, 1));
  // The old top-left pixel (0,0) moves to the right of the top row.
  EXPECT_EQ(stored.pixel(1, 0), picture.pixel(0, 0));
  // The old bottom-right pixel (2,1) ends at the bottom-left.
  EXPECT_EQ(stored.pixel(0, 2), picture.pixel(2, 1));
}

// Bytes that differ between two files of equal length.
std::vector<qsizetype> Differences(const QByteArray& a, const QByteArray& b) {
  std::vector<qsizetype> at;
  // Only the shorter length is compared; the caller checks first that both sizes are equal.
  for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) at.push_back(i);
  return at;
}

TEST(ImageEncoderTest, OrientationTagIsRewrittenInPlace) {
  // Both byte orders: Landscape is big-endian, the Canon file little-endian.
  for (const char* name : {"orientation/Landscape_1.jpg", "exif/canon_40d.jpg"}) {
    const QByteArray original = ReadAll(test_env::TestData(name));
    const QString path = Fresh("tag.jpg");
    ASSERT_TRUE(WriteAll(path, original));
    // WriteOrientationTag must make the file writable by itself.
    QFile::setPermissions(path, QFileDevice::ReadOwner);  // made writable, as a save would
    ASSERT_TRUE(image_encoder::WriteOrientationTag(path, 8)) << name;
    const QByteArray changed = ReadAll(path);
    ASSERT_EQ(changed.size(), original.size());
    const std::vector<qsizetype> diff = Differences(original, changed);
    ASSERT_EQ(diff.size(), 1u) << name << ": only the low byte of the value changes from 1 to 8";
    std::size_t offset = 0;
    bool big = false;
    ASSERT_TRUE(imaging::FindJpegOrientationTag(reinterpret_cast<const BYTE*>(original.constData()),
                                                std::size_t(original.size()), &offset, &big));
    // The offset marks the start of the two-byte value. Big-endian keeps the low byte second, so
    // offset + 1 changes; little-endian changes offset + 0.
    EXPECT_EQ(std::size_t(diff[0]), offset + (big ? 1 : 0));
    EXPECT_EQ(ExifOrientation(path), 8);
    EXPECT_EQ(ExifTool({"-s", "-s", "-s", "-n", "-Orientation", path}), "8") << name;
  }
}

TEST(ImageEncoderTest, OrientationWriterRefusesFilesWithoutTheTag) {
  const QString no_exif = Fresh("plain.jpg");
  ASSERT_TRUE(image_encoder::Save(*LoaderOf(Quadrants(false)), no_exif, 90));
  const QString png = Fresh("plain.png");
  ASSERT_TRUE(image_encoder::Save(*LoaderOf(Quadrants(false)), png, 90));

  // APP1 "Exif" with an IFD offset pointing far outside the segment, then the rest of a JPEG.
  QByteArray corrupt = ReadAll(no_exif);
  const QByteArray app1 = QByteArray::fromHex("FFE10016457869660000" "4D4D002A7FFFFFF0" "0001011200030000");
  // Inserting at index 2, just after the JPEG start marker, makes this the file's first segment.
  corrupt.insert(2, app1);
  const QString bad = Fresh("corrupt.jpg");
  ASSERT_TRUE(WriteAll(bad, corrupt));
  const QString landscape = Fresh("landscape.jpg");
  ASSERT_TRUE(WriteAll(landscape, ReadAll(test_env::TestData("orientation/Landscape_1.jpg"))));

  const struct { QString path; int orientation; } cases[] = {
      {no_exif, 6}, {png, 6}, {bad, 6}, {Fresh("missing.jpg"), 6}, {landscape, 0}, {landscape, 9}};
  for (const auto& c : cases) {
    const QByteArray before = ReadAll(c.path);
    EXPECT_FALSE(image_encoder::WriteOrientationTag(c.path, c.orientation)) << c.path.toStdString();
    EXPECT_EQ(ReadAll(c.path), before);
  }
}

TEST(ExifWriterTest, SetsOnlyAnExistingShortOrientation) {
  // Starts from the writer's own minimal block with orientation 3, then reads tag 274 back through
  // the query reader.
  std::vector<BYTE> minimal = imaging::MakeOrientationExif(3);
  ASSERT_TRUE(imaging::SetExifOrientation(minimal, 7));
  auto reader = imaging::CreateExifQueryReader(minimal.data(), minimal.size());
  ASSERT_TRUE(reader);
  imaging::PropVariant value;
  ASSERT_EQ(reader->GetMetadataByName("/app1/ifd/{ushort=274}", &value), S_OK);
  EXPECT_EQ(std::get<std::uint64_t>(value.value), 7u);

  const std::vector<BYTE> bad[] = {
      {},
      {'I', 'I', 42, 0},
      {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0},                       // not TIFF
      {'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0},           // IFD outside
      {'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0, 0x12, 0x01, 3, 0},     // entries run past the end
      {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 4, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},  // LONG
      {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x0F, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},  // no 274
  };
  for (const auto& block : bad) {
    // Each malformed block must be refused and left byte for byte unchanged, the empty block
    // included.
    std::vector<BYTE> copy = block;
    EXPECT_FALSE(imaging::SetExifOrientation(copy, 6));
    EXPECT_EQ(copy, block);
  }
}

}  // namespace
