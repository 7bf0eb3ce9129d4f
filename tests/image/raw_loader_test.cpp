// Camera RAW through the first stage: a CR3 opens at its size, upright, with the camera's EXIF
// values; its reduced picture (the embedded preview) and full picture show the same photo. Broken
// and mislabelled files fail cleanly or go to the decoder their content needs.
#include "common/test_env.h"
#include "image/wic_image_loader.h"
#include "imaging/decoder_raw.h"
#include "imaging/factory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using imaging::ImagingFactory;

QString Scratch(const QString& name, const QByteArray& bytes) {
  const QString folder = test_env::HomeDir() + QStringLiteral("/raw/");
  QDir().mkpath(folder);
  QFile file(folder + name);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  return folder + name;
}

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage Pixels(const imaging::BitmapSourcePtr& source) {
  UINT w = 0, h = 0;
  if (!source || FAILED(source->GetSize(&w, &h))) return {};
  imaging::BitmapSourcePtr bgra;
  if (FAILED(ImagingFactory::Instance().ConvertBitmapSource(imaging::PixelFormat::BGRA32, source, &bgra))) return {};
  QImage image(int(w), int(h), QImage::Format_ARGB32);
  if (FAILED(bgra->CopyPixels(nullptr, UINT(image.bytesPerLine()), UINT(image.sizeInBytes()), image.bits()))) return {};
  return image;
}

double MeanDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 255;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * a.width() * a.height());
}

TEST(RawLoader, Cr3OpensUprightWithItsCameraData) {
  const QString path = test_env::TestData("other/raw/canon_r6_pruned.cr3");
  const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
  ASSERT_TRUE(loader);
  EXPECT_EQ(loader->GetDecodeStage(), CWICImageLoader::DecodeStage::Imaging);
  imaging::ContainerFormat container = imaging::ContainerFormat::Unknown;
  ASSERT_TRUE(loader->GetDecoder());
  loader->GetDecoder()->GetContainerFormat(&container);
  EXPECT_EQ(container, imaging::ContainerFormat::Raw);
  EXPECT_EQ(loader->GetSize(), (SIZE{3408, 2272}));
  const ImageMetadata& m = loader->GetMetadata();
  EXPECT_EQ(m.orientation, 1);
  EXPECT_EQ(m.maker, QStringLiteral("Canon"));
  EXPECT_EQ(m.model, QStringLiteral("Canon EOS R6"));
  EXPECT_TRUE(m.date_taken.contains(QStringLiteral("2021"))) << m.date_taken.toStdString();
  EXPECT_FALSE(m.iso.isEmpty());

  // The fit frame through the scaler (the preview) and the full picture scaled the same way.
  imaging::BitmapSourcePtr reduced, full_scaled;
  ASSERT_TRUE(SUCCEEDED(ImagingFactory::Instance().CreateBitmapScaler(
      loader->GetSource(), 426, 284, imaging::WICBitmapInterpolationModeFant, &reduced)));
  const QImage fit = Pixels(reduced);
  ASSERT_EQ(fit.size(), QSize(426, 284));
  const imaging::BitmapSourcePtr upright = loader->GetUprightBitmap(false);
  const QImage whole = Pixels(upright);
  ASSERT_EQ(whole.size(), QSize(3408, 2272));
  const QImage whole_small = whole.scaled(426, 284, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_LT(MeanDifference(fit, whole_small), 6.0);
  // A photo, not an empty buffer.
  QRgb first = fit.pixel(0, 0);
  bool varied = false;
  for (int y = 0; y < fit.height() && !varied; y += 7)
    for (int x = 0; x < fit.width() && !varied; x += 7) varied = fit.pixel(x, y) != first;
  EXPECT_TRUE(varied);
}

// Bad RAW files: each fails to open, or opens and then fails to give pixels; nothing crashes.
TEST(RawLoader, BrokenAndMislabelledFiles) {
  const QByteArray cr3 = Read(test_env::TestData("other/raw/canon_r6_pruned.cr3"));
  ASSERT_FALSE(cr3.isEmpty());
  QByteArray cr2_garbage("II*\0\x10\0\0\0CR\x02\0", 12);
  cr2_garbage.append(QByteArray(4000, '\x5A'));
  QByteArray cr3_bad_boxes = cr3.left(64 * 1024);
  cr3_bad_boxes[24] = '\xFF';  // a box larger than the file
  // The box after ftyp given a 64-bit size of 0: LibRaw's own parser never finishes such a file.
  QByteArray cr3_zero_large = cr3;
  cr3_zero_large.replace(24, 4, QByteArray("\0\0\0\x01", 4));
  cr3_zero_large.replace(32, 8, QByteArray(8, '\0'));
  const struct {
    const char* name;
    QString path;
  } broken[] = {
      {"CR3 box of 64-bit size 0", Scratch("zero_large.cr3", cr3_zero_large)},
      {"pruned DNG (data past the end)", test_env::TestData("broken/raw/dng_pruned_iphone12pro.dng")},
      {"CR3 cut to its first 4 KB", Scratch("cut.cr3", cr3.left(4096))},
      {"CR3 cut to 64 KB with a box past the end", Scratch("boxes.cr3", cr3_bad_boxes)},
      {"CR2 signature over noise", Scratch("noise.cr2", cr2_garbage)},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.path.isEmpty());
    const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(c.path);
    if (!loader) continue;
    // Opened from its header: the pixels must then fail, not come out as an empty picture.
    EXPECT_FALSE(loader->GetUprightBitmap(false)) << "size " << loader->GetSize().cx << "x" << loader->GetSize().cy;
  }
}

TEST(RawLoader, TiffRawFormatsOnlyByTheirName) {
  // A plain TIFF stays a TIFF whatever its name, and a RAW extension does not stop it opening.
  QImage picture(8, 4, QImage::Format_RGB32);
  picture.fill(qRgb(10, 200, 30));
  const QString tif = test_env::HomeDir() + QStringLiteral("/raw/plain.tif");
  QDir().mkpath(test_env::HomeDir() + QStringLiteral("/raw"));
  ASSERT_TRUE(picture.save(tif, "TIFF"));
  const QString nef = Scratch("plain.nef", Read(tif));
  for (const QString& path : {tif, nef}) {
    SCOPED_TRACE(path.toStdString());
    imaging::BitmapDecoderPtr decoder;
    ASSERT_TRUE(SUCCEEDED(ImagingFactory::Instance().CreateDecoderFromFilename(path, &decoder)));
    imaging::ContainerFormat container = imaging::ContainerFormat::Unknown;
    decoder->GetContainerFormat(&container);
    EXPECT_EQ(container, imaging::ContainerFormat::Tiff);
  }
  EXPECT_TRUE(imaging::IsTiffRawExtension(QStringLiteral("NEF")));
  EXPECT_FALSE(imaging::IsTiffRawExtension(QStringLiteral("tif")));
  const QByteArray cr3_head = Read(test_env::TestData("other/raw/canon_r6_pruned.cr3")).left(16);
  EXPECT_TRUE(imaging::HasRawSignature(cr3_head));
  EXPECT_FALSE(imaging::HasRawSignature(QByteArray("II*\0\x08\0\0\0\0\0\0\0", 12)));
}

}  // namespace
