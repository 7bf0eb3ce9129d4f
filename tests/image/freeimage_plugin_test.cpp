// The third stage on the real FreeImage module: pictures that ImageMagick writes here in formats
// our decoders do not read come out at their size with their pixels, through the module's entry
// and through the loader; a module that is missing, returns nothing or lacks its entry fails
// cleanly.
#include "basic_lib/paths.h"
#include "common/test_env.h"
#include "image/decoder_plugin.h"
#include "image/wic_image_loader.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString Folder() {
  const QString folder = test_env::HomeDir() + QStringLiteral("/freeimage/");
  QDir().mkpath(folder);
  return folder;
}

// A 6 x 4 red picture with one blue pixel at (4, 1), written by ImageMagick in a format.
QString MakeFixture(const QString& name, const QStringList& options = {}) {
  const QString path = Folder() + name;
  QStringList args = {QStringLiteral("-size"), QStringLiteral("6x4"), QStringLiteral("xc:red"),
                      QStringLiteral("-fill"), QStringLiteral("blue"), QStringLiteral("-draw"),
                      QStringLiteral("point 4,1")};
  args << options << path;
  QProcess convert;
  convert.start(QStringLiteral("convert"), args);
  if (!convert.waitForFinished(60000) || convert.exitCode() != 0 || !QFile::exists(path)) return {};
  return path;
}

QImage Pixels(const imaging::BitmapSourcePtr& source) {
  UINT w = 0, h = 0;
  if (!source || FAILED(source->GetSize(&w, &h))) return {};
  QImage image(int(w), int(h), QImage::Format_ARGB32);
  if (FAILED(source->CopyPixels(nullptr, UINT(image.bytesPerLine()), UINT(image.sizeInBytes()), image.bits())))
    return {};
  return image;
}

bool Near(QRgb got, QRgb want, int tolerance) {
  return std::abs(qRed(got) - qRed(want)) <= tolerance && std::abs(qGreen(got) - qGreen(want)) <= tolerance &&
         std::abs(qBlue(got) - qBlue(want)) <= tolerance;
}

struct FormatCase {
  const char* file;
  QStringList options;
  int tolerance;    // JPEG 2000 at its default rate is lossy
  bool qt_reads_it; // the second stage comes first for these
};

const std::vector<FormatCase>& Formats() {
  static const std::vector<FormatCase> cases = {
      {"picture.psd", {}, 0, false},
      // FreeImage reads PCX of up to three planes; ImageMagick adds an alpha plane unless told not to.
      {"picture.pcx", {QStringLiteral("-type"), QStringLiteral("truecolor"), QStringLiteral("-alpha"), QStringLiteral("off")}, 0, false},
      {"picture.hdr", {}, 2, false},
      {"picture.pfm", {}, 2, false},
      {"picture.jp2", {QStringLiteral("-quality"), QStringLiteral("100")}, 40, false},
      {"picture.dds", {QStringLiteral("-define"), QStringLiteral("dds:compression=none")}, 0, false},
      // Without an orientation ImageMagick writes the rows top first but marks them bottom first.
      {"picture.tga", {QStringLiteral("-orient"), QStringLiteral("TopLeft")}, 0, true},
      {"picture.xpm", {}, 0, true},
  };
  return cases;
}

void ExpectPicture(const QImage& image, int tolerance) {
  ASSERT_EQ(image.size(), QSize(6, 4));
  EXPECT_TRUE(Near(image.pixel(0, 0), qRgb(255, 0, 0), tolerance)) << std::hex << image.pixel(0, 0);
  EXPECT_TRUE(Near(image.pixel(4, 1), qRgb(0, 0, 255), tolerance)) << std::hex << image.pixel(4, 1);
  EXPECT_TRUE(Near(image.pixel(5, 3), qRgb(255, 0, 0), tolerance)) << std::hex << image.pixel(5, 3);
}

TEST(FreeImagePlugin, EntryDecodesEachFormat) {
  QLibrary module(QStringLiteral(VISTRA_BIN_DIR) + QStringLiteral("/") + QString::fromLatin1(kDecoderPluginFile));
  auto load_image = reinterpret_cast<VistraDecoderPluginLoadImage>(module.resolve(kDecoderPluginExport));
  ASSERT_TRUE(load_image) << module.errorString().toStdString();
  for (const FormatCase& c : Formats()) {
    SCOPED_TRACE(c.file);
    const QString path = MakeFixture(QString::fromLatin1(c.file), c.options);
    ASSERT_FALSE(path.isEmpty()) << "convert could not write it";
    std::unique_ptr<imaging::IBitmapSource> source(
        load_image(reinterpret_cast<const char16_t*>(path.utf16()), &imaging::ImagingFactory::Instance()));
    ASSERT_TRUE(source);
    ExpectPicture(Pixels(imaging::BitmapSourcePtr(source.get(), [](imaging::IBitmapSource*) {})), c.tolerance);
  }
  // Not a picture, and no file at all.
  QFile text(Folder() + QStringLiteral("notes.psd"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("8BPS but nothing after it");
  text.close();
  for (const QString& path : {text.fileName(), Folder() + QStringLiteral("missing.pcx")}) {
    std::unique_ptr<imaging::IBitmapSource> source(
        load_image(reinterpret_cast<const char16_t*>(path.utf16()), &imaging::ImagingFactory::Instance()));
    EXPECT_FALSE(source) << path.toStdString();
  }
}

TEST(FreeImagePlugin, LoaderReachesTheModuleForWhatComesBeforeItCannotRead) {
  paths::SetProgramFolderForTesting(QStringLiteral(VISTRA_BIN_DIR));
  for (const FormatCase& c : Formats()) {
    SCOPED_TRACE(c.file);
    const QString path = MakeFixture(QString::fromLatin1(c.file), c.options);
    ASSERT_FALSE(path.isEmpty());
    const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
    ASSERT_TRUE(loader);
    if (!c.qt_reads_it) {
      EXPECT_EQ(loader->GetDecodeStage(), CWICImageLoader::DecodeStage::Plugin);
    }
    ExpectPicture(Pixels(loader->GetUprightBitmap(false)), c.tolerance);
  }
  paths::SetProgramFolderForTesting(QString());
  // The loader has closed the module; libtiff, which FreeImage hooked, still works for our decoder.
  QImage tiff(5, 3, QImage::Format_RGB32);
  tiff.fill(qRgb(1, 2, 3));
  const QString tiff_path = Folder() + QStringLiteral("after.tif");
  ASSERT_TRUE(tiff.save(tiff_path, "TIFF"));
  imaging::BitmapDecoderPtr decoder;
  imaging::BitmapFrameDecodePtr frame;
  ASSERT_TRUE(SUCCEEDED(imaging::ImagingFactory::Instance().CreateDecoderFromFilename(tiff_path, &decoder)));
  ASSERT_TRUE(SUCCEEDED(decoder->GetFrame(0, &frame)));
  imaging::BitmapSourcePtr bgra;
  ASSERT_TRUE(SUCCEEDED(imaging::ImagingFactory::Instance().ConvertBitmapSource(imaging::PixelFormat::BGRA32, frame, &bgra)));
  EXPECT_EQ(Pixels(bgra).pixel(4, 2), qRgb(1, 2, 3));
}

TEST(FreeImagePlugin, ModulesThatCannotHelpFailCleanly) {
  const QString path = MakeFixture(QStringLiteral("refused.psd"));
  ASSERT_FALSE(path.isEmpty());
  const QString root = QStringLiteral(VISTRA_TEST_PLUGIN_ROOT);
  const struct {
    const char* name;
    QString folder;
  } cases[] = {
      {"no module in the folder", Folder()},
      {"entry returns nothing", root + QStringLiteral("/decoder_plugin_null")},
      {"module without the entry", root + QStringLiteral("/decoder_plugin_no_entry")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    paths::SetProgramFolderForTesting(c.folder);
    EXPECT_FALSE(CWICImageLoader::OpenImageFile(path));
  }
  paths::SetProgramFolderForTesting(QString());
}

}  // namespace
