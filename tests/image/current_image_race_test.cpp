// The resized save runs on a worker while the UI thread goes on with the open picture. Built with
// -DVISTRA_SANITIZE=thread, this shows any state the two touch without order.
#include "image/current_image.h"

#include "basic_lib/paths.h"
#include "common/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

QImage Noise(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) line[x] = 0xff000000u | (random.generate() & 0xffffffu);
  }
  return image;
}

QSize DecodedSize(const QString& path) {
  const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
  if (!loader) return {};
  const SIZE size = loader->GetSize();
  return QSize(int(size.cx), int(size.cy));
}

class CurrentImageRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths::SetProgramFolderForTesting(QStringLiteral(VISTRA_SOURCE_DIR));
    CCurrentImage::SetMessageHook([this](const QString& text) { messages_.push_back(text); });
    folder_ = test_env::HomeDir() + QStringLiteral("/race/");
    QDir().mkpath(folder_);
  }
  void TearDown() override {
    CCurrentImage::SetMessageHook({});
    paths::SetProgramFolderForTesting(QString());
  }

  CCurrentImage holder_;
  QStringList messages_;
  QString folder_;
};

// While the worker scales the picture, the UI thread saves over the open file (which closes its
// loader and reads the file back into it), closes it and opens it again. The worker's copy is the
// picture as it was when asked for, whole.
TEST_F(CurrentImageRaceTest, SaveResizedWhileTheUiThreadClosesAndReopensThePicture) {
  const QString current = folder_ + QStringLiteral("open.png");
  ASSERT_TRUE(Noise(900, 600).save(current, "PNG"));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    holder_.Open(current);
    WICImageLoaderPtr opened = holder_.GetLoader();
    ASSERT_NE(opened, nullptr);
    const QString target = folder_ + QStringLiteral("small%1.jpg").arg(round);
    std::atomic<bool> done{false};
    bool ok = false;
    bool was_current = true;
    std::thread worker([&] {
      ok = holder_.SaveResized(target, 450, 300, &was_current);
      done = true;
    });
    // The worker has taken the picture once it holds the loader too (the holder, we, the worker).
    ASSERT_TRUE(test_env::SpinUntil([&] { return opened.use_count() > 2; }));
    opened.reset();
    int step = 0;
    while (!done) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      switch (step++ % 3) {
        case 0:
          EXPECT_TRUE(holder_.SaveAs(current, 90));
          break;
        case 1:
          holder_.Close();
          break;
        default:
          holder_.Open(current);
          break;
      }
    }
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_FALSE(was_current);
    EXPECT_EQ(DecodedSize(target), QSize(450, 300));
  }
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
}

}  // namespace
