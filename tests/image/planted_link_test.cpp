// Saving a picture never writes through a link that someone planted at the temporary file's name:
// the link stays as it was, the file it points at is neither changed nor created, and the picture
// still lands in the target.
#include "basic_lib/file_ops.h"
#include "image/current_image.h"
#include "image/image_encoder.h"
#include "image/wic_image_loader.h"
#include "imaging/factory.h"
#include "common/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>

namespace {

using test_env::ReadAll;
using test_env::WriteAll;

QString FreshFolder() {
  static int n = 0;
  const QString dir = test_env::HomeDir() + QStringLiteral("/planted%1/").arg(++n);
  QDir().mkpath(dir);
  return dir;
}

std::shared_ptr<CWICImageLoader> LoaderOf(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(qRgb(30, 140, 200));
  imaging::BitmapPtr bitmap;
  EXPECT_EQ(imaging::ImagingFactory::Instance().CreateBitmapFromMemory(
                UINT(width), UINT(height), imaging::PixelFormat::BGRA32, UINT(image.bytesPerLine()),
                UINT(image.sizeInBytes()), image.constBits(), &bitmap),
            S_OK);
  return std::make_shared<CWICImageLoader>(bitmap, nullptr);
}

QSize DecodedSize(const QString& path) {
  const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
  return loader ? QSize(int(loader->GetSize().cx), int(loader->GetSize().cy)) : QSize();
}

class PlantedLinkTest : public ::testing::Test {
 protected:
  void TearDown() override {
    file_ops::SetTempNameHookForTesting({});
    CCurrentImage::SetMessageHook({});
  }
};

TEST_F(PlantedLinkTest, SavesGoAroundALinkAtTheTemporaryName) {
  CCurrentImage holder;
  CCurrentImage::SetMessageHook([](const QString&) {});
  const struct {
    const char* name;
    const char* target;
    bool target_exists;
    bool victim_exists;
    bool through_holder;  // the current picture's save, else the encoder alone
  } cases[] = {
      {"encoder png", "out.png", true, true, false},  {"encoder jpeg", "out.jpg", true, true, false},
      {"encoder gif", "out.gif", false, true, false}, {"encoder tiff", "out.tif", true, false, false},
      {"encoder bmp", "out.bmp", true, false, false}, {"save as, existing target", "out.png", true, true, true},
      {"save as, new target", "out.jpg", false, true, true}, {"save as, dangling link", "out.png", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = FreshFolder();
    const QString elsewhere = FreshFolder();
    const QString target = folder + c.target;
    const QString victim = elsewhere + "victim";
    // The name the writer tries first, whatever it writes: a link is there when the name is handed out.
    const QString planted = folder + ".planted" + QFileInfo(target).suffix();
    if (c.target_exists) {
      ASSERT_TRUE(WriteAll(target, "old picture"));
    }
    if (c.victim_exists) {
      ASSERT_TRUE(WriteAll(victim, "not yours"));
    }
    file_ops::SetTempNameHookForTesting([&](const QString&, int attempt) {
      if (attempt != 0) return QString();
      if (!QFileInfo(planted).isSymLink()) QFile::link(victim, planted);
      return planted;
    });

    bool ok = false;
    if (c.through_holder) {
      const QString source = elsewhere + "source.png";
      ASSERT_TRUE(QImage(24, 16, QImage::Format_RGB32).save(source, "PNG"));
      holder.Open(source);
      ok = holder.SaveAs(target, 90);
    } else {
      ok = image_encoder::Save(*LoaderOf(24, 16), target, 90);
    }
    file_ops::SetTempNameHookForTesting({});

    EXPECT_TRUE(ok);
    EXPECT_EQ(DecodedSize(target), QSize(24, 16));
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    EXPECT_EQ(QFileInfo(planted).symLinkTarget(), victim);
    if (c.victim_exists)
      EXPECT_EQ(ReadAll(victim), "not yours");
    else
      EXPECT_FALSE(QFileInfo::exists(victim));
    // Nothing but the target and the planted link is left in its folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    holder.Close();
  }
}

}  // namespace
