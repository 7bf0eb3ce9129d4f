// The fit frame of a large picture whose thumbnail is not cached yet: the look-up on the
// user-interface thread only reads the cache, and the frame comes from the pool.
#include "app/app_config.h"
#include "basic_lib/thumbnail_cache.h"
#include "common/test_env.h"
#include "pre_render_test_util.h"
#include "image/current_image.h"
#include "view_render/pre_render_key_frame.h"
#include "view_render/system_cache.h"
#include "view_render/view_render.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage TwoHalves(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.fillRect(0, 0, width / 2, height, Qt::red);
  painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
  return image;
}

bool IsRed(QRgb pixel) { return qRed(pixel) > 180 && qBlue(pixel) < 80 && qGreen(pixel) < 80; }

bool AnyEntry(const QString& path) {
  for (UINT bucket : {128u, 256u, 512u, 1024u}) {
    if (QFile::exists(CThumbnailCache::EntryPath(path, bucket))) return true;
  }
  return false;
}

TEST(ColdLookupTest, ReadsOnlyTheCacheAndTheFitFrameComesFromThePool) {
  QDir(CThumbnailCache::Folder()).removeRecursively();
  const QString folder = test_env::HomeDir() + QStringLiteral("/cold_lookup/");
  QDir().mkpath(folder);
  const QString path = folder + QStringLiteral("big.jpg");
  ASSERT_TRUE(TwoHalves(1600, 1200).save(path, "jpg", 90));
  CCurrentImage holder;
  holder.Open(path);
  ASSERT_TRUE(holder.GetLoader());
  CSystemCache cache(&holder);

  QImage bitmap;
  EXPECT_FALSE(cache.Lookup(800, 600, &bitmap));
  EXPECT_TRUE(bitmap.isNull());
  EXPECT_FALSE(AnyEntry(path)) << "a look-up made a thumbnail";

  TestOwner owner(SIZE{1600, 1200}, 800, 600);
  PreRenderContext context;
  context.loader = holder.GetLoader();
  context.path = path;
  context.queue = &holder.GetTaskQueue();
  context.system_cache = &cache;
  {
    CPreRenderKeyFrame pre_render(owner, context);
    // No placeholder decoded here: the loading indicator shows until the task delivers.
    EXPECT_TRUE(pre_render.GetFitBitmap(false).isNull());
    ASSERT_TRUE(test_env::PumpUntil([&] { return !pre_render.GetFitBitmap(true).isNull(); }));
    const QImage fit = pre_render.GetFitBitmap(true);
    ASSERT_EQ(fit.size(), QSize(800, 600));
    EXPECT_TRUE(IsRed(fit.pixel(200, 300)));
  }
  ASSERT_TRUE(test_env::PumpUntil([&] { return holder.GetTaskQueue().GetRunningCount() == 0; }));
  // The task extracted it, and kept it in memory for the next look-up.
  EXPECT_TRUE(AnyEntry(path));
  EXPECT_TRUE(cache.Lookup(800, 600, &bitmap));
  holder.Close();
}

}  // namespace
