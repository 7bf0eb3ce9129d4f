#include "basic_lib/thumbnail_cache.h"

#include "common/test_env.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class ThumbnailCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_env::HomeDir() + QStringLiteral("/pictures ä/");
    QDir().mkpath(folder_);
    path_ = folder_ + QStringLiteral("photo %1.png").arg(counter_++);
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(path_));
  }

  // Counts the calls and makes a plain thumbnail of the requested size.
  CThumbnailCache::Producer CountingProducer() {
    return [this](const QString& path, UINT max_side) {
      ++produced_;
      last_max_side_ = max_side;
      QImage image(path);
      return image.scaled(int(max_side), int(max_side), Qt::KeepAspectRatio);
    };
  }

  static inline int counter_ = 0;
  QString folder_;
  QString path_;
  int produced_ = 0;
  UINT last_max_side_ = 0;
};

TEST_F(ThumbnailCacheTest, EntryIsNamedByMd5OfTheFileUriInTheSizeFolder) {
  const QString uri = CThumbnailCache::FileUri(path_);
  EXPECT_TRUE(uri.startsWith(QStringLiteral("file:///")));
  EXPECT_TRUE(uri.contains(QStringLiteral("%20"))) << uri.toStdString();  // the space is escaped
  const QString md5 = QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex());

  const struct {
    UINT size;
    const char* folder;
  } cases[] = {{1, "normal"}, {128, "normal"}, {129, "large"}, {256, "large"}, {300, "x-large"},
               {512, "x-large"}, {1000, "xx-large"}, {4000, "xx-large"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CThumbnailCache::EntryPath(path_, c.size),
              test_env::HomeDir() + "/cache/thumbnails/" + c.folder + "/" + md5 + ".png")
        << c.size;
  }
}

TEST_F(ThumbnailCacheTest, ExtractStoresAThumbnailThatInCacheOnlyFindsAgain) {
  const CThumbnailCache cache(CountingProducer());
  QImage image;
  ASSERT_EQ(cache.GetThumbnail(path_, 256, WTS_INCACHEONLY, &image), E_FAIL);
  EXPECT_TRUE(image.isNull());
  EXPECT_EQ(produced_, 0);

  ASSERT_EQ(cache.GetThumbnail(path_, 256, WTS_EXTRACT, &image), S_OK);
  EXPECT_EQ(produced_, 1);
  EXPECT_EQ(last_max_side_, 256u);
  EXPECT_EQ(image.size(), QSize(256, 128));

  // What other programs read: the standard text chunks, private to the user.
  const QString entry = CThumbnailCache::EntryPath(path_, 256);
  const QImage stored(entry);
  EXPECT_EQ(stored.text("Thumb::URI"), CThumbnailCache::FileUri(path_));
  EXPECT_EQ(stored.text("Thumb::MTime"), QString::number(QFileInfo(path_).lastModified().toSecsSinceEpoch()));
  EXPECT_EQ(QFile::permissions(entry) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
  EXPECT_TRUE(QDir(QFileInfo(entry).absolutePath()).entryList(QDir::Files) == QStringList{QFileInfo(entry).fileName()})
      << "no temporary file left behind";

  QImage again;
  ASSERT_EQ(cache.GetThumbnail(path_, 256, WTS_INCACHEONLY, &again), S_OK);
  EXPECT_EQ(produced_, 1);
  EXPECT_EQ(again.size(), QSize(256, 128));
  EXPECT_EQ(again.pixelColor(10, 10), QColor(Qt::blue));

  // A larger entry serves a smaller request; scaled only when asked.
  ASSERT_EQ(cache.GetThumbnail(path_, 100, WTS_INCACHEONLY, &again), S_OK);
  EXPECT_EQ(again.size(), QSize(256, 128));
  ASSERT_EQ(cache.GetThumbnail(path_, 100, WTS_INCACHEONLY | WTS_SCALETOREQUESTEDSIZE, &again), S_OK);
  EXPECT_EQ(again.size(), QSize(100, 50));
  // A smaller entry does not serve a larger request.
  EXPECT_EQ(cache.GetThumbnail(path_, 1024, WTS_INCACHEONLY, &again), E_FAIL);
}

TEST_F(ThumbnailCacheTest, ChangedFileOrForeignEntryIsAMiss) {
  const CThumbnailCache cache(CountingProducer());
  QImage image;
  ASSERT_EQ(cache.GetThumbnail(path_, 128, WTS_EXTRACT, &image), S_OK);

  QFile file(path_);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(QFileInfo(path_).lastModified().addSecs(-3600), QFileDevice::FileModificationTime));
  file.close();
  EXPECT_EQ(cache.GetThumbnail(path_, 128, WTS_INCACHEONLY, &image), E_FAIL);
  ASSERT_EQ(cache.GetThumbnail(path_, 128, WTS_EXTRACT, &image), S_OK);
  EXPECT_EQ(produced_, 2) << "a stale entry is made again";

  // An entry written for another file under this name (a hash clash, a copied cache) is not used.
  QImage foreign(10, 10, QImage::Format_RGB32);
  foreign.fill(Qt::red);
  foreign.setText("Thumb::URI", "file:///elsewhere.png");
  foreign.setText("Thumb::MTime", QString::number(QFileInfo(path_).lastModified().toSecsSinceEpoch()));
  ASSERT_TRUE(foreign.save(CThumbnailCache::EntryPath(path_, 128)));
  EXPECT_EQ(cache.GetThumbnail(path_, 128, WTS_INCACHEONLY, &image), E_FAIL);
}

// A file rewritten with another picture within the second of its thumbnail (same MTime), before or
// while the thumbnail is made: the old picture is never found for it.
TEST_F(ThumbnailCacheTest, RewriteWithinTheSameSecondIsAMiss) {
  auto rewrite = [&] {
    const QDateTime stamp = QFileInfo(path_).lastModified();
    QImage other(300, 300, QImage::Format_RGB32);
    other.fill(Qt::yellow);
    ASSERT_TRUE(other.save(path_));
    QFile file(path_);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
  };
  const CThumbnailCache cache(CountingProducer());
  QImage image;
  ASSERT_EQ(cache.GetThumbnail(path_, 128, WTS_EXTRACT, &image), S_OK);
  rewrite();
  EXPECT_EQ(cache.GetThumbnail(path_, 128, WTS_INCACHEONLY, &image), E_FAIL);

  // Rewritten by someone else while our producer read the old picture: nothing is stored.
  SetUp();
  const CThumbnailCache racing([&](const QString& path, UINT max_side) {
    QImage old = QImage(path).scaled(int(max_side), int(max_side), Qt::KeepAspectRatio);
    rewrite();
    return old;
  });
  ASSERT_EQ(racing.GetThumbnail(path_, 128, WTS_EXTRACT, &image), S_OK);
  EXPECT_EQ(cache.GetThumbnail(path_, 128, WTS_INCACHEONLY, &image), E_FAIL);
}

TEST_F(ThumbnailCacheTest, FailuresGiveNoImage) {
  const CThumbnailCache failing([](const QString&, UINT) { return QImage(); });
  const CThumbnailCache none;
  QImage image(1, 1, QImage::Format_RGB32);
  EXPECT_EQ(failing.GetThumbnail(path_, 256, WTS_EXTRACT, &image), E_FAIL);
  EXPECT_TRUE(image.isNull());
  EXPECT_FALSE(QFile::exists(CThumbnailCache::EntryPath(path_, 256)));
  EXPECT_EQ(none.GetThumbnail(path_, 256, WTS_EXTRACT, &image), E_FAIL);
  EXPECT_EQ(none.GetThumbnail(folder_ + "missing.png", 256, WTS_INCACHEONLY, &image), E_FAIL);
  EXPECT_EQ(none.GetThumbnail(path_, 0, WTS_EXTRACT, &image), E_INVALIDARG);
  EXPECT_EQ(none.GetThumbnail(path_, 256, WTS_EXTRACT, nullptr), E_POINTER);
}

TEST_F(ThumbnailCacheTest, ProducerOutputLargerThanTheSizeIsFittedBeforeStoring) {
  const CThumbnailCache cache([](const QString&, UINT) {
    QImage big(3000, 1500, QImage::Format_ARGB32);
    big.fill(Qt::transparent);
    return big;
  });
  QImage image;
  ASSERT_EQ(cache.GetThumbnail(path_, 5000, WTS_EXTRACT, &image), S_OK);
  EXPECT_EQ(image.size(), QSize(1024, 512));
  EXPECT_TRUE(image.hasAlphaChannel());
}

}  // namespace

namespace {

// What the user-interface thread asks for: nothing of it may decode the picture or write an entry.
TEST_F(ThumbnailCacheTest, CachedAndQuickRequestsNeverMakeAThumbnail) {
  const CThumbnailCache cache(CountingProducer());
  const struct {
    UINT size;
    UINT flags;
  } cases[] = {{256, WTS_INCACHEONLY},
               {2000, WTS_INCACHEONLY | WTS_SCALETOREQUESTEDSIZE},
               {256, WTS_FASTEXTRACT},
               {100, WTS_FASTEXTRACT | WTS_SCALETOREQUESTEDSIZE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    QImage image;
    EXPECT_EQ(cache.GetThumbnail(path_, c.size, c.flags, &image), E_FAIL);
    EXPECT_TRUE(image.isNull());
    EXPECT_EQ(produced_, 0);
    for (UINT bucket : {128u, 256u, 512u, 1024u}) EXPECT_FALSE(QFile::exists(CThumbnailCache::EntryPath(path_, bucket)));
  }

  // A small entry another program made serves a quick request, not a cached one of a larger size.
  QImage image;
  ASSERT_EQ(cache.GetThumbnail(path_, 128, WTS_EXTRACT, &image), S_OK);
  ASSERT_EQ(produced_, 1);
  ASSERT_EQ(cache.GetThumbnail(path_, 256, WTS_FASTEXTRACT, &image), S_OK);
  EXPECT_EQ(image.size(), QSize(128, 64));
  EXPECT_EQ(cache.GetThumbnail(path_, 256, WTS_INCACHEONLY, &image), E_FAIL);
  EXPECT_EQ(produced_, 1);
}

}  // namespace
