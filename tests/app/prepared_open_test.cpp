// The picture prepared ahead of its opening: the loader is handed over once and only for its path,
// and a large picture waits in the memo at the size the window will fit it into.
#include "app/prepared_open.h"

#include "app_test_util.h"
#include "view_render/thumbnail_memo.h"

#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace {

QString WriteJpeg(const app_test::TempFolder& folder, const QString& name, int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(QColor(40, 170, 70));
  const QString path = folder.Path(name);
  QImageWriter writer(path, "jpeg");
  return writer.write(picture) ? path : QString();
}

TEST(PreparedOpen, ExpectedViewBoundFollowsTheDefaultPlacement) {
  struct Case {
    QSize work_area;
    QSize bound;
  };
  const Case cases[] = {
      {{1920, 1040}, {1280, 832 - 31}},  // a sixth off each side, a tenth off top and bottom, less the title strip
      {{1920, 1080}, {1280, 864 - 31}},
      {{1000, 600}, {1000, 600 - 31}},   // the default would be under 700 wide: the window opens maximised
      {{2560, 600}, {2560, 600 - 31}},   // under 500 high
  };
  for (const Case& c : cases) EXPECT_EQ(CPreparedOpen::ExpectedViewBound(c.work_area), c.bound) << c.work_area.width();
}

TEST(PreparedOpen, LoaderGoesOnceAndOnlyToItsPath) {
  app_test::TempFolder folder;
  const QString path = WriteJpeg(folder, QStringLiteral("a.jpg"), 2000, 1000);
  ASSERT_FALSE(path.isEmpty());
  auto memo = std::make_shared<CThumbnailMemo>();
  CPreparedOpen prepared;
  prepared.Start(path, QSize(1000, 800), memo);
  EXPECT_TRUE(prepared.IsPending());
  EXPECT_EQ(prepared.Take(folder.Path(QStringLiteral("other.jpg"))), nullptr);
  const WICImageLoaderPtr loader = prepared.Take(path);
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->GetSize().cx, 2000);
  EXPECT_EQ(prepared.Take(path), nullptr);
  // The reduced picture: fitted into the bound, aspect kept.
  const QImage reduced = memo->Get(path);
  EXPECT_EQ(reduced.size(), QSize(1000, 500));
}

TEST(PreparedOpen, SmallOrMissingPicturesLeaveTheMemoAlone) {
  app_test::TempFolder folder;
  const QString small = WriteJpeg(folder, QStringLiteral("small.jpg"), 640, 480);
  ASSERT_TRUE(app_test::WriteFile(folder.Path(QStringLiteral("text.jpg")), "not a picture"));
  auto memo = std::make_shared<CThumbnailMemo>();
  CPreparedOpen prepared;
  prepared.Start(small, QSize(300, 300), memo);
  EXPECT_NE(prepared.Take(small), nullptr);
  EXPECT_TRUE(memo->Get(small).isNull());
  for (const QString& name : {QStringLiteral("text.jpg"), QStringLiteral("missing.jpg")}) {
    prepared.Start(folder.Path(name), QSize(300, 300), memo);
    EXPECT_EQ(prepared.Take(folder.Path(name)), nullptr) << qPrintable(name);
  }
  EXPECT_EQ(memo->Count(), 0u);
}

TEST(PreparedOpen, AnUntakenPreparationIsReplaced) {
  app_test::TempFolder folder;
  const QString first = WriteJpeg(folder, QStringLiteral("1.jpg"), 2000, 1000);
  const QString second = WriteJpeg(folder, QStringLiteral("2.jpg"), 2000, 1000);
  CPreparedOpen prepared;
  prepared.Start(first, QSize(500, 500), nullptr);
  prepared.Start(second, QSize(500, 500), nullptr);
  EXPECT_EQ(prepared.Take(first), nullptr);
  EXPECT_NE(prepared.Take(second), nullptr);
  EXPECT_FALSE(prepared.IsPending());
}

}  // namespace
