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
    bool toolbar_at_bottom;
    int margin;
    QSize bound;
  };
  // A sixth off each side and a tenth off the top and bottom, less the title strip (31) and the
  // toolbar band (62); with the toolbar at the top also the margin left, right and below.
  const Case cases[] = {
      {{1920, 1040}, true, 24, {1280, 832 - 93}},
      {{1920, 1080}, true, 24, {1280, 864 - 93}},
      {{1920, 1080}, false, 24, {1280 - 48, 864 - 93 - 24}},
      {{1000, 600}, true, 0, {1000, 600 - 93}},  // the default would be under 700 wide: maximised
      {{2560, 600}, true, 0, {2560, 600 - 93}},  // under 500 high
  };
  for (const Case& c : cases)
    EXPECT_EQ(CPreparedOpen::ExpectedViewBound(c.work_area, c.toolbar_at_bottom, c.margin), c.bound)
        << c.work_area.width() << "x" << c.work_area.height();
}

TEST(PreparedOpen, LoaderGoesOnceAndOnlyToItsPath) {
  app_test::TempFolder folder;
  const QString path = WriteJpeg(folder, QStringLiteral("a.jpg"), 3000, 1500);
  ASSERT_FALSE(path.isEmpty());
  CThumbnailMemo memo;
  CPreparedOpen prepared;
  prepared.Start(path, QSize(1600, 1200));
  EXPECT_TRUE(prepared.IsPending());
  EXPECT_EQ(prepared.Take(folder.Path(QStringLiteral("other.jpg")), &memo), nullptr);
  EXPECT_EQ(memo.Count(), 0u);
  const WICImageLoaderPtr loader = prepared.Take(path, &memo);
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->GetSize().cx, 3000);
  EXPECT_EQ(prepared.Take(path, &memo), nullptr);
  // The reduced picture: fitted into the bound, aspect kept, counted only while the file is unchanged.
  EXPECT_EQ(memo.Get(path).size(), QSize(1600, 800));
  ASSERT_TRUE(app_test::WriteFile(path, "replaced"));
  EXPECT_TRUE(memo.Get(path).isNull());
}

TEST(PreparedOpen, ReducedPictureIsNeverBelowTheLargestThumbnail) {
  app_test::TempFolder folder;
  const QString path = WriteJpeg(folder, QStringLiteral("wide.jpg"), 3000, 1500);
  CThumbnailMemo memo;
  CPreparedOpen prepared;
  prepared.Start(path, QSize(300, 300));
  ASSERT_NE(prepared.Take(path, &memo), nullptr);
  EXPECT_EQ(memo.Get(path).size(), QSize(1024, 512));
}

TEST(PreparedOpen, SmallOrMissingPicturesLeaveTheMemoAlone) {
  app_test::TempFolder folder;
  const QString small = WriteJpeg(folder, QStringLiteral("small.jpg"), 640, 480);
  ASSERT_TRUE(app_test::WriteFile(folder.Path(QStringLiteral("text.jpg")), "not a picture"));
  CThumbnailMemo memo;
  CPreparedOpen prepared;
  prepared.Start(small, QSize(300, 300));
  EXPECT_NE(prepared.Take(small, &memo), nullptr);
  EXPECT_TRUE(memo.Get(small).isNull());
  for (const QString& name : {QStringLiteral("text.jpg"), QStringLiteral("missing.jpg")}) {
    prepared.Start(folder.Path(name), QSize(300, 300));
    EXPECT_EQ(prepared.Take(folder.Path(name), &memo), nullptr) << qPrintable(name);
  }
  EXPECT_EQ(memo.Count(), 0u);
}

TEST(PreparedOpen, AFolderPreparesItsFirstPicture) {
  app_test::TempFolder folder;
  ASSERT_FALSE(WriteJpeg(folder, QStringLiteral("img10.jpg"), 2000, 1000).isEmpty());
  const QString first = WriteJpeg(folder, QStringLiteral("img2.jpg"), 2000, 1000);
  ASSERT_TRUE(app_test::WriteFile(folder.Path(QStringLiteral("img1.txt")), "not a picture"));
  EXPECT_EQ(CPreparedOpen::FirstPictureOf(folder.Path()), first);
  app_test::TempFolder empty;
  ASSERT_TRUE(app_test::WriteFile(empty.Path(QStringLiteral("notes.txt")), "x"));
  EXPECT_EQ(CPreparedOpen::FirstPictureOf(empty.Path()), QString());

  CPreparedOpen prepared;
  prepared.Start(folder.Path(), QSize(1600, 1600));
  EXPECT_NE(prepared.Take(first, nullptr), nullptr);
  // Another picture opened first: the folder's preparation is dropped.
  prepared.Start(folder.Path(), QSize(1600, 1600));
  EXPECT_EQ(prepared.Take(folder.Path(QStringLiteral("img10.jpg")), nullptr), nullptr);
  EXPECT_EQ(prepared.Take(first, nullptr), nullptr);
}

TEST(PreparedOpen, AnUntakenPreparationIsReplaced) {
  app_test::TempFolder folder;
  const QString first = WriteJpeg(folder, QStringLiteral("1.jpg"), 2000, 1000);
  const QString second = WriteJpeg(folder, QStringLiteral("2.jpg"), 2000, 1000);
  CPreparedOpen prepared;
  prepared.Start(first, QSize(500, 500));
  prepared.Start(second, QSize(500, 500));
  EXPECT_EQ(prepared.Take(first, nullptr), nullptr);
  EXPECT_NE(prepared.Take(second, nullptr), nullptr);
  EXPECT_FALSE(prepared.IsPending());
}

}  // namespace
