/*
 * Tests CSystemCache, which prefetches thumbnails of the current picture's neighbours into the
 * shared thumbnail cache on disk and serves fit-size bitmaps from its in-memory CThumbnailMemo.
 * Prefetch takes a folder, the current index and the folder's listing of names, and queues one
 * extraction per nearby name in an order set by the direction. Queued tasks run only after Start,
 * and only while preload is enabled. Lookup scales a remembered thumbnail, or the holder's turned
 * preview, to a requested size and reports whether the result counts as final. The fixture
 * isolates each test with a temporary folder and an emptied thumbnail folder, and restores the two
 * settings it changes.
 */
#include "view_render/system_cache.h"

#include "app/app_config.h"
#include "basic_lib/message_window.h"
#include "basic_lib/thumbnail_cache.h"
#include "image/current_image.h"
#include "view_render/async_create_system_cache.h"
#include "view_render/thumbnail_memo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "common/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records the order in which extractions start, which is the order they were queued.
class RecordingCache : public CSystemCache {
 public:
  using CSystemCache::CSystemCache;
  // Records the name before delegating, so that started lists the order in which tasks begin; only
  // extraction tasks are recorded.
  void OnTaskStart(const std::shared_ptr<CAsyncTask>& task) override {
    if (auto extraction = std::dynamic_pointer_cast<CAsyncCreateSystemCache>(task))
      started.push_back(QFileInfo(extraction->GetPath()).fileName());
    CSystemCache::OnTaskStart(task);
  }
  // Idle means nothing running and nothing waiting.
  bool Idle() const { return GetRunningCount() == 0 && GetPendingCount() == 0; }

  // File names only, without the folder, so they compare directly with Names(...).
  std::vector<QString> started;
};

// Left half red, right half blue: shows both scaling and turning.
QImage TwoHalves(int width, int height) {
  // The right half gets width - width / 2 columns, so odd widths are fully covered; for example,
  // width 5 gives 2 red and 3 blue columns.
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.fillRect(0, 0, width / 2, height, Qt::red);
  painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
  return image;
}

// Loose thresholds absorb JPEG and scaling error.
bool IsRed(QRgb pixel) { return qRed(pixel) > 180 && qBlue(pixel) < 80 && qGreen(pixel) < 80; }
bool IsBlue(QRgb pixel) { return qBlue(pixel) > 180 && qRed(pixel) < 80 && qGreen(pixel) < 80; }

class SystemCacheTest : public ::testing::Test {
 protected:
  // The whole thumbnail folder is removed so that no test sees another's entries. Preload is
  // switched on because nothing is extracted without it, and rotate auto-save is switched off.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.path();
    QDir(CThumbnailCache::Folder()).removeRecursively();
    CAppConfig& config = CAppConfig::Instance();
    saved_preload_ = config.preload_enable;
    saved_auto_save_ = config.rotate_auto_save;
    config.preload_enable = 1;
    config.rotate_auto_save = 0;
  }
  void TearDown() override {
    CAppConfig& config = CAppConfig::Instance();
    config.preload_enable = saved_preload_;
    config.rotate_auto_save = saved_auto_save_;
  }

  // A picture file in the test folder (format by extension); other extensions get a few bytes.
  QString Make(const QString& name, QSize size = QSize(64, 48)) {
    const QString path = folder_ + QLatin1Char('/') + name;
    const QString suffix = QFileInfo(name).suffix().toLower();
    // Only these five suffixes get real pictures; any other suffix, such as txt, gets text bytes.
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("png") || suffix == QLatin1String("bmp") ||
        suffix == QLatin1String("tif") || suffix == QLatin1String("webp")) {
      // A null format lets QImage pick the format from the suffix.
      EXPECT_TRUE(TwoHalves(size.width(), size.height()).save(path, nullptr, 90)) << name.toStdString();
    } else {
      EXPECT_TRUE(test_env::WriteAll(path, "not a picture"));
    }
    return path;
  }
  // Returns names rather than paths, because Prefetch takes the listing by name.
  std::deque<QString> MakeAll(const std::vector<QString>& names) {
    std::deque<QString> list;
    for (const QString& name : names) {
      Make(name);
      list.push_back(name);
    }
    return list;
  }
  QString PathOf(const QString& name) const { return folder_ + QLatin1Char('/') + name; }

  // QTemporaryDir removes the folder when the fixture is destroyed.
  QTemporaryDir dir_{test_env::HomeDir() + QStringLiteral("/pictures-XXXXXX")};
  QString folder_;
  CCurrentImage holder_;
  int saved_preload_ = 1;
  int saved_auto_save_ = 0;
};

std::vector<QString> Names(std::initializer_list<const char*> names) {
  std::vector<QString> out;
  for (const char* name : names) out.push_back(QString::fromLatin1(name));
  return out;
}

// These offset lists decide which neighbours Prefetch queues and in what order.
TEST(SystemCacheOffsets, RowsByDirection) {
  EXPECT_EQ(CSystemCache::OffsetsFor(CSystemCache::kNone), (std::vector<int>{1, -1, 2, 3}));
  EXPECT_EQ(CSystemCache::OffsetsFor(CSystemCache::kForward), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(CSystemCache::OffsetsFor(CSystemCache::kBackward), (std::vector<int>{-1, -2, -3}));
}

// The files queued (in order) for a position and direction in a folder of p0..p6.
TEST_F(SystemCacheTest, PrefetchQueuesTheNeighboursInTheDirectionOfTravel) {
  // Offsets that fall outside the listing are dropped; for example, kNone at index 0 drops -1 and
  // gives p1, p2 and p3, and at index 6 only -1 (p5) remains.
  const std::deque<QString> list = MakeAll(Names({"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg", "p6.jpg"}));
  struct Case {
    int direction;
    int index;
    std::vector<QString> expected;
  };
  const Case cases[] = {
      {CSystemCache::kNone, 3, Names({"p4.jpg", "p2.jpg", "p5.jpg", "p6.jpg"})},
      {CSystemCache::kNone, 0, Names({"p1.jpg", "p2.jpg", "p3.jpg"})},
      {CSystemCache::kNone, 6, Names({"p5.jpg"})},
      {CSystemCache::kForward, 3, Names({"p4.jpg", "p5.jpg", "p6.jpg"})},
      {CSystemCache::kForward, 5, Names({"p6.jpg"})},
      {CSystemCache::kBackward, 3, Names({"p2.jpg", "p1.jpg", "p0.jpg"})},
      {CSystemCache::kBackward, 1, Names({"p0.jpg"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "direction " << c.direction << ", index " << c.index);
    RecordingCache cache(&holder_);
    // The first call fixes the folder (and resets the direction); the second is the one that counts,
    // and drops what the first queued.
    cache.Prefetch(folder_, c.index, list);
    cache.SetDirection(c.direction);
    cache.Prefetch(folder_, c.index, list);
    // Every task is still pending, because Start has not been called.
    EXPECT_EQ(cache.GetPendingCount(), c.expected.size());
    cache.Start();
    ASSERT_TRUE(test_env::PumpUntil([&] { return cache.Idle(); }));
    EXPECT_EQ(cache.started, c.expected);
  }
}

// Names of other kinds and names that were already handled are not queued, and a file deleted
// after the listing was made produces no extraction.
TEST_F(SystemCacheTest, PrefetchSkipsOtherKindsHandledNamesAndVanishedFiles) {
  const std::deque<QString> list =
      MakeAll(Names({"a.jpg", "b.webp", "c.txt", "d.png", "e.bmp", "f.tif", "g.jpg", "h.jpg"}));
  RecordingCache cache(&holder_);
  cache.Start();
  // Around c.txt: +1 d.png, -1 b.webp (skipped), +2 e.bmp, +3 f.tif.
  cache.Prefetch(folder_, 2, list);
  ASSERT_TRUE(test_env::PumpUntil([&] { return cache.Idle(); }));
  EXPECT_EQ(cache.started, Names({"d.png", "e.bmp", "f.tif"}));
  // The handled names are exactly the ones that were extracted, and they are skipped by later
  // prefetches in the same folder.
  EXPECT_EQ(cache.HandledNames(), (std::set<QString>{"d.png", "e.bmp", "f.tif"}));

  // Forward from d.png: e.bmp and f.tif were handled; g.jpg was deleted after the listing.
  ASSERT_TRUE(QFile::remove(PathOf("g.jpg")));
  cache.started.clear();
  cache.SetDirection(CSystemCache::kForward);
  cache.Prefetch(folder_, 3, list);
  ASSERT_TRUE(test_env::PumpUntil([&] { return cache.Idle(); }));
  EXPECT_TRUE(cache.started.empty());

  // From index 4 (e.bmp), forward gives f.tif (handled), g.jpg (deleted) and h.jpg, so only h.jpg
  // starts.
  cache.Prefetch(folder_, 4, list);
  ASSERT_TRUE(test_env::PumpUntil([&] { return cache.Idle(); }));
  EXPECT_EQ(cache.started, Names({"h.jpg"}));
}

TEST_F(SystemCacheTest, AnotherFolderResetsDirectionAndNames) {
  const std::deque<QString> list = MakeAll(Names({"a.jpg", "b.jpg", "c.jpg"}));
  RecordingCache cache(&holder_);
  cache.Start();
  cache.Prefetch(folder_, 0, list);
  ASSERT_TRUE(test_env::PumpUntil([&] { return cache.Idle(); }));
  EXPECT_EQ(cache.HandledNames().size(), 2u);

  QTemporaryDir other(test_env::HomeDir() + QStringLiteral("/other-XXXXXX"));
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
    ASSERT_TRUE(TwoHalves(32, 32).save(other.path() + QLatin1Char('/') + QLatin1String(name)));
  cache.SetDirection(CSystemCache::kBackward);
  cache.started.clear();
  // Backward would queue a.jpg only; c.jpg was handled, but in the old folder.
  cache.Prefetch(other.path(), 1, std::deque<QString>{"a.jpg", "b.jpg", "c.jpg"});
  // The reset happens in the same call, before the offsets are chosen.
  EXPECT_EQ(cache.GetDirection(), CSystemCache::kNone);
  EXPECT_EQ(cache.Folder(), other.path());
  ASSERT_TRUE(test_env::PumpUntil([&] { return cache.Idle(); }));
  EXPECT_EQ(cache.started, Names({"c.jpg", "a.jpg"}));
  EXPECT_EQ(cache.HandledNames(), (std::set<QString>{"a.jpg", "c.jpg"}));
}

// An empty folder is refused with E_FAIL, and the refusal clears what was pending; the plain
// Prefetch queues nothing for it and does not throw.
TEST_F(SystemCacheTest, EmptyFolderIsRefusedAndDropsThePending) {
  const std::deque<QString> list = MakeAll(Names({"a.jpg", "b.jpg", "c.jpg"}));
  CSystemCache cache(&holder_);
  cache.Prefetch(folder_, 0, list);
  EXPECT_EQ(cache.GetPendingCount(), 2u);
  // Index 0 under kNone had queued b.jpg and c.jpg; both are dropped here.
  EXPECT_EQ(cache.PrefetchChecked(QString(), 0, list), E_FAIL);
  EXPECT_EQ(cache.GetPendingCount(), 0u);
  cache.Prefetch(QString(), 1, list);  // no throw, nothing queued
  EXPECT_EQ(cache.GetPendingCount(), 0u);
}

// Before Start, tasks only wait; Start runs one at a time. With preload off, neither Start nor
// Schedule runs anything, and nothing is written to disk.
TEST_F(SystemCacheTest, NothingRunsBeforeStartNorEverWithPreloadOff) {
  const std::deque<QString> list = MakeAll(Names({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
  {
    RecordingCache cache(&holder_);
    cache.Prefetch(folder_, 1, list);
    EXPECT_EQ(cache.GetPendingCount(), 3u);
    EXPECT_EQ(cache.GetRunningCount(), 0u);
    EXPECT_FALSE(cache.IsStarted());
    cache.Start();
    EXPECT_TRUE(cache.IsStarted());
    EXPECT_EQ(cache.GetRunningCount(), 1u);  // one at a time
    ASSERT_TRUE(test_env::PumpUntil([&] { return cache.Idle(); }));
    EXPECT_EQ(cache.started.size(), 3u);
  }

  // Removes the entries the first block wrote, so the last check sees only this block's effect.
  QDir(CThumbnailCache::Folder()).removeRecursively();
  CAppConfig::Instance().preload_enable = 0;
  RecordingCache cache(&holder_);
  cache.Start();
  // Index 1 under kNone gives c.jpg, a.jpg and d.jpg: three pending tasks.
  cache.Prefetch(folder_, 1, list);
  cache.Schedule();
  EXPECT_EQ(cache.GetRunningCount(), 0u);
  EXPECT_EQ(cache.GetPendingCount(), 3u);
  // The next position replaces what waited.
  cache.Prefetch(folder_, 3, list);
  // Index 3 (d.jpg) leaves only -1 (c.jpg), and the new list replaces the old one.
  EXPECT_EQ(cache.GetPendingCount(), 1u);
  EXPECT_TRUE(cache.started.empty());
  EXPECT_FALSE(QFileInfo::exists(CThumbnailCache::EntryPath(PathOf("c.jpg"), CThumbnailCache::kLargestSize)));
}

// Extracted neighbours are written as PNG entries in the xx-large folder of the thumbnail tree.
// They keep the 64 x 48 source size and carry the file's URI as text.
TEST_F(SystemCacheTest, NeighboursLandInTheSharedThumbnailCache) {
  const std::deque<QString> list = MakeAll(Names({"a.jpg", "b.png", "c.bmp"}));
  CSystemCache cache(&holder_);
  cache.Start();
  cache.Prefetch(folder_, 0, list);
  ASSERT_TRUE(test_env::PumpUntil([&] { return cache.GetRunningCount() == 0 && cache.GetPendingCount() == 0; }));

  // The expected root is built from XDG_CACHE_HOME, which the entry paths must lie under.
  const QString root = QDir::cleanPath(qEnvironmentVariable("XDG_CACHE_HOME")) + QStringLiteral("/thumbnails/");
  for (const char* name : {"b.png", "c.bmp"}) {
    SCOPED_TRACE(name);
    const QString entry = CThumbnailCache::EntryPath(PathOf(QString::fromLatin1(name)), CThumbnailCache::kLargestSize);
    EXPECT_TRUE(entry.startsWith(root + QStringLiteral("xx-large/")));
    const QImage thumbnail(entry, "png");
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_EQ(thumbnail.size(), QSize(64, 48));  // never enlarged
    EXPECT_EQ(thumbnail.text(QStringLiteral("Thumb::URI")),
              QStringLiteral("file://") + QDir::cleanPath(PathOf(QString::fromLatin1(name))));
  }
  // The current file itself is not the cache's business.
  EXPECT_FALSE(QFileInfo::exists(CThumbnailCache::EntryPath(PathOf("a.jpg"), CThumbnailCache::kLargestSize)));
}

// A folder path longer than 300 characters (five nested names of 60 characters each) must still
// produce an entry.
TEST_F(SystemCacheTest, LongPathsAreNotCut) {
  QString deep = folder_;
  for (int i = 0; i < 5; ++i) deep += QLatin1Char('/') + QString(60, QLatin1Char('a' + i));
  ASSERT_TRUE(QDir().mkpath(deep));
  ASSERT_GT(deep.size(), 300);
  for (const char* name : {"a.jpg", "b.jpg"})
    ASSERT_TRUE(TwoHalves(32, 32).save(deep + QLatin1Char('/') + QLatin1String(name)));
  CSystemCache cache(&holder_);
  cache.Start();
  cache.Prefetch(deep, 0, std::deque<QString>{"a.jpg", "b.jpg"});
  ASSERT_TRUE(test_env::PumpUntil([&] { return cache.GetRunningCount() == 0 && cache.GetPendingCount() == 0; }));
  EXPECT_TRUE(QFileInfo::exists(CThumbnailCache::EntryPath(deep + QStringLiteral("/b.jpg"), CThumbnailCache::kLargestSize)));
}

// Lookup reports final only when the memo of this cache holds a current thumbnail that is large
// enough. A cold cache offers at most a placeholder.
TEST_F(SystemCacheTest, LookupIsFinalOnlyWhenWarm) {
  const QString big = Make(QStringLiteral("big.jpg"), QSize(1600, 1200));
  Make(QStringLiteral("a.jpg"));
  holder_.Open(big);
  CSystemCache cache(&holder_);

  QImage bitmap;
  // Cold: at most a quick low-quality placeholder.
  EXPECT_FALSE(cache.Lookup(800, 600, &bitmap));

  cache.Start();
  cache.Prefetch(folder_, 0, std::deque<QString>{"a.jpg", "big.jpg"});
  ASSERT_TRUE(test_env::PumpUntil([&] { return cache.GetRunningCount() == 0 && cache.GetPendingCount() == 0; }));

  // The cached thumbnail is at most 1024 pixels: a larger fit size gets it enlarged as a placeholder
  // only, so that the sharp fit frame is still made.
  const struct {
    QSize size;
    bool final;
  } cases[] = {{QSize(800, 600), true}, {QSize(1024, 768), true}, {QSize(40, 30), true}, {QSize(1920, 1440), false}};
  for (const auto& c : cases) {
    const QSize size = c.size;
    SCOPED_TRACE(size.width());
    EXPECT_EQ(cache.Lookup(size.width(), size.height(), &bitmap), c.final);
    ASSERT_EQ(bitmap.size(), size);
    EXPECT_TRUE(IsRed(bitmap.pixel(size.width() / 4, size.height() / 2)));
    EXPECT_TRUE(IsBlue(bitmap.pixel(size.width() * 3 / 4, size.height() / 2)));
  }
  // Only memory counts: a cache that did not extract it leaves the entry on disk to the pool, and
  // the one that did no longer needs that entry.
  CSystemCache fresh(&holder_);
  // fresh extracted nothing, so it refuses and leaves the bitmap null, even though the entry
  // exists on disk.
  EXPECT_FALSE(fresh.Lookup(800, 600, &bitmap));
  EXPECT_TRUE(bitmap.isNull());
  // With the disk entry gone, cache still answers from memory; x = 600 of 800 lies in the blue
  // half.
  ASSERT_TRUE(QFile::remove(CThumbnailCache::EntryPath(big, CWICImageLoader::kThumbnailLimit)));
  ASSERT_TRUE(cache.Lookup(800, 600, &bitmap));
  EXPECT_TRUE(IsBlue(bitmap.pixel(600, 300)));
  // A thumbnail put into the memo with the file's current stamp is enough to make a lookup final.
  fresh.Memo()->Put(big, CThumbnailMemo::StampOf(big), TwoHalves(1024, 768));
  ASSERT_TRUE(fresh.Lookup(800, 600, &bitmap));
  EXPECT_TRUE(IsRed(bitmap.pixel(200, 300)));

  // A zero width and a null output are refused, and a refused lookup leaves the bitmap null.
  EXPECT_FALSE(cache.Lookup(0, 600, &bitmap));
  EXPECT_TRUE(bitmap.isNull());
  EXPECT_FALSE(cache.Lookup(800, 600, nullptr));

  // A changed file makes its thumbnail stale.
  QFile::remove(big);
  Make(QStringLiteral("big.jpg"), QSize(1600, 1200));
  // The modification time is pushed 10 seconds ahead, so the stamp differs even if the rewrite
  // lands within the file system's time resolution.
  QFile file(big);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
  file.close();
  EXPECT_FALSE(cache.Lookup(800, 600, &bitmap));
  EXPECT_FALSE(fresh.Lookup(800, 600, &bitmap));
}

// WebP and ICO files are warm in the cache, yet Lookup refuses them and leaves the bitmap null.
TEST_F(SystemCacheTest, LookupRefusesOtherKindsEvenWhenCached) {
  const QString webp = Make(QStringLiteral("pic.webp"), QSize(400, 300));
  const QString ico = PathOf(QStringLiteral("pic.ico"));
  ASSERT_TRUE(QImage(TwoHalves(64, 64)).save(ico, "ico"));
  for (const QString& path : {webp, ico}) {
    SCOPED_TRACE(path.toStdString());
    // Warm, so that only the kind decides.
    ASSERT_FALSE(CWICImageLoader::RequestThumbnail(path, CThumbnailCache::kLargestSize, 2).bitmap.isNull());
    holder_.Open(path);
    CSystemCache cache(&holder_);
    QImage bitmap;
    EXPECT_FALSE(cache.Lookup(400, 300, &bitmap));
    EXPECT_TRUE(bitmap.isNull());
  }
}

// After a turn, the holder's captured preview is used, turned, instead of the warm thumbnail that
// shows the old orientation.
TEST_F(SystemCacheTest, LookupAfterRotationShowsTheTurnedPreview) {
  const QString path = Make(QStringLiteral("turn.jpg"), QSize(1600, 1200));
  // A warm thumbnail that shows the old orientation must not be used.
  ASSERT_FALSE(CWICImageLoader::RequestThumbnail(path, CThumbnailCache::kLargestSize, 2).bitmap.isNull());
  holder_.Open(path);
  holder_.CapturePreview(TwoHalves(400, 300));
  holder_.Rotate(true);
  CSystemCache cache(&holder_);

  QImage bitmap;
  // The 400 x 300 preview turned clockwise is 300 x 400, so this size is final.
  ASSERT_TRUE(cache.Lookup(300, 400, &bitmap));
  ASSERT_EQ(bitmap.size(), QSize(300, 400));
  // Clockwise: the left (red) half is now on top.
  EXPECT_TRUE(IsRed(bitmap.pixel(150, 100)));
  EXPECT_TRUE(IsBlue(bitmap.pixel(150, 300)));

  // Wider than the preview: shown, but not final.
  EXPECT_FALSE(cache.Lookup(600, 800, &bitmap));
  // The placeholder still has the requested size.
  EXPECT_EQ(bitmap.size(), QSize(600, 800));

  // Opening a file ends the preview: the kept thumbnail counts again.
  holder_.Open(path);
  cache.Memo()->Put(path, CThumbnailMemo::StampOf(path), TwoHalves(1024, 768));
  ASSERT_TRUE(cache.Lookup(800, 600, &bitmap));
  EXPECT_TRUE(IsRed(bitmap.pixel(200, 300)));
}

// NotifyWhenDone succeeds only while an extraction of the holder's current file is running. The
// paths match despite being spelled differently, and WM_SYSTEM_CACHE_READY is sent once when the
// extraction finishes.
TEST_F(SystemCacheTest, NotifyWhenDoneSendsReadyForTheCurrentFile) {
  const std::deque<QString> list = MakeAll(Names({"a.jpg", "b.jpg"}));
  int ready = 0;
  const HWND window = CreateMessageWindow(QStringLiteral("system_cache_test"), QString(),
                                          [&](UINT message, WPARAM, LPARAM) -> LRESULT {
                                            if (message == WM_SYSTEM_CACHE_READY) ++ready;
                                            return 0;
                                          });
  ASSERT_NE(window, HWND(0));
  CSystemCache cache(&holder_);
  // Nothing is queued, so nothing would send the message.
  EXPECT_FALSE(cache.NotifyWhenDone(window));  // nothing running

  // The holder's path is spelled differently from the folder list's.
  holder_.Open(folder_ + QStringLiteral("//./b.jpg"));
  // Index 0 under kNone starts with b.jpg, the current file.
  cache.Start();
  cache.Prefetch(folder_, 0, list);
  ASSERT_EQ(cache.GetRunningCount(), 1u);
  // Until the completion is handled on this thread, the extraction counts as running.
  EXPECT_TRUE(cache.NotifyWhenDone(window));
  ASSERT_TRUE(test_env::PumpUntil([&] { return ready == 1; }));
  EXPECT_FALSE(cache.NotifyWhenDone(window));  // done: nobody would tell

  // A running extraction of another file does not notify for the current one.
  Make(QStringLiteral("c.jpg"));
  holder_.Open(PathOf("a.jpg"));
  cache.SetDirection(CSystemCache::kForward);
  // Forward from index 1 (b.jpg, handled) queues only c.jpg, which is not the current a.jpg.
  cache.Prefetch(folder_, 1, std::deque<QString>{"a.jpg", "b.jpg", "c.jpg"});
  ASSERT_EQ(cache.GetRunningCount(), 1u);
  EXPECT_FALSE(cache.NotifyWhenDone(window));
  ASSERT_TRUE(test_env::PumpUntil([&] { return cache.GetRunningCount() == 0; }));
  EXPECT_EQ(ready, 1);
  DestroyWindow(window);
}

// When the window is destroyed before the extraction ends, the message is skipped, but the entry
// is still written.
TEST_F(SystemCacheTest, NotifyWindowGoneBeforeCompletionIsSkipped) {
  const std::deque<QString> list = MakeAll(Names({"a.jpg", "b.jpg"}));
  const HWND window = CreateMessageWindow(QStringLiteral("system_cache_test"), QString(), {});
  holder_.Open(PathOf("b.jpg"));
  CSystemCache cache(&holder_);
  cache.Start();
  cache.Prefetch(folder_, 0, list);
  ASSERT_TRUE(cache.NotifyWhenDone(window));
  DestroyWindow(window);
  ASSERT_TRUE(test_env::PumpUntil([&] { return cache.GetRunningCount() == 0; }));
  EXPECT_TRUE(QFileInfo::exists(CThumbnailCache::EntryPath(PathOf("b.jpg"), CThumbnailCache::kLargestSize)));
}

// Files deleted after queueing still get their tasks started, and those tasks end without an
// entry; the next file is still extracted.
TEST_F(SystemCacheTest, FileDeletedBeforeItsTurnIsSurvived) {
  const std::deque<QString> list = MakeAll(Names({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
  RecordingCache cache(&holder_);
  cache.Prefetch(folder_, 0, list);
  ASSERT_EQ(cache.GetPendingCount(), 3u);
  ASSERT_TRUE(QFile::remove(PathOf("b.jpg")));
  ASSERT_TRUE(QFile::remove(PathOf("c.jpg")));
  cache.Start();
  ASSERT_TRUE(test_env::PumpUntil([&] { return cache.Idle(); }));
  EXPECT_EQ(cache.started, Names({"b.jpg", "c.jpg", "d.jpg"}));
  EXPECT_FALSE(QFileInfo::exists(CThumbnailCache::EntryPath(PathOf("b.jpg"), CThumbnailCache::kLargestSize)));
  EXPECT_TRUE(QFileInfo::exists(CThumbnailCache::EntryPath(PathOf("d.jpg"), CThumbnailCache::kLargestSize)));
}

// A memo with room for 2 keeps the latest two. Opaque images lose their alpha channel, and paths
// spelled differently find the same entry. A changed, deleted or missing file yields nothing.
TEST_F(SystemCacheTest, MemoKeepsTheLatestWhileTheirFilesAreUnchanged) {
  CThumbnailMemo memo(2);
  const QImage opaque = TwoHalves(16, 8).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage clear(16, 8, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  for (const char* name : {"a.jpg", "b.png", "c.jpg"}) {
    const QString path = Make(QString::fromLatin1(name));
    // The PNG gets the fully transparent image and the JPEGs the opaque one.
    memo.Put(path, CThumbnailMemo::StampOf(path), QString::fromLatin1(name).endsWith("png") ? clear : opaque);
  }
  // The third Put pushed out a.jpg, the oldest entry.
  EXPECT_EQ(memo.Count(), 2u);
  EXPECT_TRUE(memo.Get(PathOf("a.jpg")).isNull());  // the oldest made room
  // Spelled differently, the same file.
  const QImage c = memo.Get(folder_ + QStringLiteral("/./c.jpg"));
  ASSERT_FALSE(c.isNull());
  EXPECT_FALSE(c.hasAlphaChannel());  // opaque: kept without alpha
  EXPECT_EQ(c.pixel(2, 2), opaque.pixel(2, 2));
  EXPECT_TRUE(memo.Get(PathOf("b.png")).hasAlphaChannel());  // real transparency stays

  // A changed or deleted file makes its thumbnail stale; a missing file is never kept.
  ASSERT_TRUE(test_env::WriteAll(PathOf("c.jpg"), "changed"));
  EXPECT_TRUE(memo.Get(PathOf("c.jpg")).isNull());
  ASSERT_TRUE(QFile::remove(PathOf("b.png")));
  EXPECT_TRUE(memo.Get(PathOf("b.png")).isNull());
  // gone.jpg was never created, so the Put leaves nothing that Get could return.
  memo.Put(PathOf("gone.jpg"), CThumbnailMemo::StampOf(PathOf("gone.jpg")), opaque);
  EXPECT_TRUE(memo.Get(PathOf("gone.jpg")).isNull());
}

}  // namespace
