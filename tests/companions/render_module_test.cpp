// graph/Render.so as the viewer calls it: one picture file converted into a new one beside it,
// and nothing that exists ever changed.
#include "common/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLibrary>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include <unistd.h>

namespace {

using ConvertImgFn = std::int32_t (*)(const char16_t*, const char16_t*, std::int32_t, std::int32_t);

// Every file of a folder tree (links as their text) with its bytes.
std::map<QString, QByteArray> Snapshot(const QString& root) {
  std::map<QString, QByteArray> files;
  QDir dir(root);
  for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    if (info.isSymLink()) files[info.fileName()] = "link:" + info.symLinkTarget().toUtf8();
    else if (info.isDir()) files[info.fileName()] = "dir";
    else files[info.fileName()] = test_env::ReadAll(info.filePath());
  }
  return files;
}

// Left half red, right half blue.
QImage TwoColours(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  QPainter(&image).fillRect(0, 0, width / 2, height, Qt::red);
  return image;
}

bool Near(QRgb a, QColor b) {
  return std::abs(qRed(a) - b.red()) < 40 && std::abs(qGreen(a) - b.green()) < 40 && std::abs(qBlue(a) - b.blue()) < 40;
}

class RenderModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    library_.setFileName(test_env::BinDir() + "/graph/Render.so");
    ASSERT_TRUE(library_.load()) << qPrintable(library_.errorString());
    convert_ = reinterpret_cast<ConvertImgFn>(library_.resolve("ConvertImg"));
    ASSERT_TRUE(convert_);
    source_ = folder_.filePath("photo.png");
    ASSERT_TRUE(TwoColours(64, 32).save(source_, "PNG"));
  }

  int Convert(const QString& source, const QString& target, int quality = 80, int orientation = -1) {
    return convert_(reinterpret_cast<const char16_t*>(source.utf16()),
                    reinterpret_cast<const char16_t*>(target.utf16()), quality, orientation);
  }

  QTemporaryDir folder_;
  QLibrary library_;
  ConvertImgFn convert_ = nullptr;
  QString source_;
};

TEST_F(RenderModuleTest, PngBecomesAValidJpegBesideItAndTheSourceStays) {
  const QByteArray before = test_env::ReadAll(source_);
  const QString target = folder_.filePath("photo.jpg");
  EXPECT_EQ(Convert(source_, target), 1);

  QImageReader reader(target);
  EXPECT_EQ(reader.format(), "jpeg");
  const QImage image = reader.read();
  ASSERT_FALSE(image.isNull()) << qPrintable(reader.errorString());
  EXPECT_EQ(image.size(), QSize(64, 32));
  EXPECT_TRUE(Near(image.pixel(8, 16), Qt::red));
  EXPECT_TRUE(Near(image.pixel(56, 16), Qt::blue));
  EXPECT_EQ(test_env::ReadAll(source_), before);
  // No temporary left behind.
  EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files).size(), 2);
}

// A quarter turn (orientation 6) is kept as the tag by JPEG and turned into the pixels elsewhere.
TEST_F(RenderModuleTest, OrientationIsTheTagOfAJpegAndTurnedPixelsOtherwise) {
  struct Case {
    const char* name;
    QSize size;
    QImageIOHandler::Transformations tag;
  };
  const Case cases[] = {
      {"turned.jpg", QSize(64, 32), QImageIOHandler::TransformationRotate90},
      {"turned.png", QSize(32, 64), QImageIOHandler::TransformationNone},
      {"turned.bmp", QSize(32, 64), QImageIOHandler::TransformationNone},
      {"turned.tiff", QSize(32, 64), QImageIOHandler::TransformationNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString target = folder_.filePath(c.name);
    ASSERT_EQ(Convert(source_, target, 90, 6), 1);
    QImageReader reader(target);
    reader.setAutoTransform(false);
    EXPECT_EQ(reader.transformation(), c.tag);
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.size);
    if (c.size.height() > c.size.width()) {
      // Turned clockwise: the left half is now on top.
      EXPECT_TRUE(Near(image.pixel(16, 8), Qt::red));
      EXPECT_TRUE(Near(image.pixel(16, 56), Qt::blue));
    }
  }
}

TEST_F(RenderModuleTest, QualityReachesTheEncoder) {
  QImage noise(128, 128, QImage::Format_ARGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, 0xFF000000u | (random.generate() & 0xFFFFFFu));
  const QString source = folder_.filePath("noise.png");
  ASSERT_TRUE(noise.save(source));
  ASSERT_EQ(Convert(source, folder_.filePath("low.jpg"), 10), 1);
  ASSERT_EQ(Convert(source, folder_.filePath("high.jpg"), 95), 1);
  EXPECT_LT(QFileInfo(folder_.filePath("low.jpg")).size() * 2, QFileInfo(folder_.filePath("high.jpg")).size());
}

// A failed conversion leaves every existing file as it was and adds none.
TEST_F(RenderModuleTest, RefusedTargetsLeaveEveryFileIntact) {
  const QString existing = folder_.filePath("photo.jpg");
  ASSERT_TRUE(test_env::WriteAll(existing, "an older picture the user keeps"));
  const QString read_only = folder_.filePath("photo.bmp");
  ASSERT_TRUE(test_env::WriteAll(read_only, "read-only"));
  ASSERT_TRUE(QFile::setPermissions(read_only, QFileDevice::ReadOwner));
  const QString elsewhere = folder_.filePath("elsewhere.tiff");
  ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(folder_.filePath("photo.tiff")).constData()), 0);
  const QString garbage = folder_.filePath("broken.png");
  ASSERT_TRUE(test_env::WriteAll(garbage, "\x89PNG\r\n\x1a\n not really"));

  struct Case {
    const char* what;
    QString source;
    QString target;
  };
  const Case cases[] = {
      {"target exists", source_, existing},
      {"target read-only", source_, read_only},
      {"dangling link at the target", source_, folder_.filePath("photo.tiff")},
      {"target folder missing", source_, folder_.filePath("missing/photo.jpg")},
      {"target is the source", source_, source_},
      {"target format not writable", source_, folder_.filePath("photo.webp")},
      {"source unreadable", garbage, folder_.filePath("broken.jpg")},
      {"source missing", folder_.filePath("gone.png"), folder_.filePath("gone.jpg")},
      {"empty paths", QString(), QString()},
  };
  const auto before = Snapshot(folder_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Convert(c.source, c.target), 0);
    EXPECT_EQ(Snapshot(folder_.path()), before);
  }
  EXPECT_FALSE(QFileInfo::exists(elsewhere));
  EXPECT_FALSE(QFileInfo::exists(folder_.filePath("missing")));
}

}  // namespace
