// A loader prepared before the holder was asked: taken for its path, and the file read as usual
// when the source has none.
#include "image/current_image.h"

#include "common/test_env.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every Open asks the source, including for a missing file. Only a's answer is used as given. b is
// read from its own file into a separate loader with the same 40-pixel width, and the missing file
// gives no loader at all. The source is cleared before Close so that no later test calls a lambda
// that refers to this test's locals.
TEST(CurrentImagePrepared, OpenTakesThePreparedLoaderForItsPathOnly) {
  QTemporaryDir folder;
  const QString a = folder.filePath(QStringLiteral("a.png"));
  const QString b = folder.filePath(QStringLiteral("b.png"));
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(a));
  ASSERT_TRUE(picture.save(b));
  const WICImageLoaderPtr prepared = CWICImageLoader::OpenImageFile(a);
  ASSERT_NE(prepared, nullptr);
  std::vector<QString> asked;
  CCurrentImage::SetPreparedLoaderSource([&](const QString& path) {
    asked.push_back(path);
    return path == a ? prepared : nullptr;
  });
  CCurrentImage holder;
  holder.Open(a);
  EXPECT_EQ(holder.GetLoader(), prepared);
  holder.Open(b);
  ASSERT_NE(holder.GetLoader(), nullptr);
  EXPECT_NE(holder.GetLoader(), prepared);
  EXPECT_EQ(holder.GetLoader()->GetSize().cx, 40);
  holder.Open(folder.filePath(QStringLiteral("missing.png")));
  EXPECT_EQ(holder.GetLoader(), nullptr);
  EXPECT_EQ(asked, (std::vector<QString>{a, b, folder.filePath(QStringLiteral("missing.png"))}));
  CCurrentImage::SetPreparedLoaderSource(nullptr);
  holder.Close();
}

}  // namespace
