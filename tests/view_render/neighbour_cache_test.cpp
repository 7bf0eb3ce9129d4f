#include "view_render/neighbour_cache.h"

#include "app/app_config.h"
#include "view_render/view_render.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "common/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;

bool Near(QRgb pixel, QColor colour) {
  return std::abs(qRed(pixel) - colour.red()) < 40 && std::abs(qGreen(pixel) - colour.green()) < 40 &&
         std::abs(qBlue(pixel) - colour.blue()) < 40;
}

QColor ColourOf(int i) {
  static const QColor kColours[] = {QColor(200, 30, 30), QColor(30, 200, 30), QColor(30, 30, 200),
                                    QColor(200, 200, 30), QColor(30, 200, 200), QColor(200, 30, 200)};
  return kColours[i % 6];
}

class NeighbourCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    folder_ = QDir::cleanPath(dir_.path());
    saved_preload_ = CAppConfig::Instance().preload_enable;
    CAppConfig::Instance().preload_enable = 1;
    layout_.view_width = 400;
    layout_.view_height = 300;
  }
  void TearDown() override { CAppConfig::Instance().preload_enable = saved_preload_; }

  QString PathOf(const QString& name) const { return folder_ + QLatin1Char('/') + name; }

  // A plain picture of one colour; the JPEG's bytes differ with the colour and size.
  QString Make(const QString& name, QColor colour, QSize size = QSize(640, 480)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = PathOf(name);
    EXPECT_TRUE(image.save(path, "jpg", 90));
    return path;
  }

  // n pictures p00.jpg ... in one folder, in browsing order.
  std::deque<QString> MakeFolder(int n) {
    std::deque<QString> names;
    for (int i = 0; i < n; ++i) {
      const QString name = QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
      Make(name, ColourOf(i));
      names.push_back(name);
    }
    return names;
  }

  // The position moves to index and its picture's fit frame is final.
  void StepTo(CNeighbourCache& cache, const std::deque<QString>& names, int index) {
    cache.Prefetch(folder_, index, names);
    cache.OnCurrentReady(PathOf(names[size_t(index)]), layout_);
  }

  static bool Idle(const CNeighbourCache& cache) { return cache.GetRunningCount() == 0 && cache.GetPendingCount() == 0; }
  static bool Settle(CNeighbourCache& cache) { return test_env::PumpUntil([&] { return Idle(cache); }); }

  SIZE FitOf(QSize picture) const {
    const SIZE size{picture.width(), picture.height()};
    return CViewRender::ZoomedSizeFor(size, CViewRender::FitRatioFor(size, layout_.view_width, layout_.view_height,
                                                                     layout_.fit_cap));
  }

  QTemporaryDir dir_;
  QString folder_;
  CNeighbourCache::Layout layout_;
  int saved_preload_ = 1;
};

TEST(NeighbourCacheOffsets, NextAndPreviousThenOneMoreAhead) {
  struct Case {
    int direction;
    std::vector<int> offsets;
  };
  const Case cases[] = {{0, {1, -1}}, {1, {1, 2, -1}}, {-1, {-1, -2, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    EXPECT_EQ(CNeighbourCache::OffsetsFor(c.direction), c.offsets);
    EXPECT_LE(c.offsets.size(), CNeighbourCache::kMaxQueued);
  }
}

// Nothing is decoded until the current picture is final; then the neighbours are, at the fit size
// the view will ask for, and a step hands the frame over exactly once.
TEST_F(NeighbourCacheTest, DecodesNeighboursOnceCurrentIsFinal) {
  const std::deque<QString> names = MakeFolder(5);
  CNeighbourCache cache;
  cache.Prefetch(folder_, 1, names);
  test_env::PumpFor(50ms);
  EXPECT_EQ(cache.GetRunningCount() + cache.GetPendingCount(), 0u);
  EXPECT_EQ(cache.FrameCount(), 0u);

  cache.OnCurrentReady(PathOf(names[1]), layout_);
  ASSERT_TRUE(Settle(cache));
  EXPECT_TRUE(cache.HasFrame(PathOf(names[2])));
  EXPECT_TRUE(cache.HasFrame(PathOf(names[0])));
  EXPECT_FALSE(cache.HasFrame(PathOf(names[1])));

  const SIZE fit = FitOf(QSize(640, 480));
  EXPECT_TRUE(cache.Take(PathOf(names[2]), layout_, SIZE{fit.cx + 1, fit.cy}, 0).isNull()) << "another fit size";
  // That look-up dropped it (a frame of the wrong size is of no use): decode again.
  StepTo(cache, names, 1);
  ASSERT_TRUE(Settle(cache));
  const QImage frame = cache.Take(PathOf(names[2]), layout_, fit, 0);
  ASSERT_FALSE(frame.isNull());
  EXPECT_EQ(frame.size(), QSize(int(fit.cx), int(fit.cy)));
  EXPECT_TRUE(Near(frame.pixel(frame.width() / 2, frame.height() / 2), ColourOf(2)));
  EXPECT_TRUE(cache.Take(PathOf(names[2]), layout_, fit, 0).isNull()) << "handed over twice";
}

// With preload off nothing runs, and nothing is kept for a picture that was never asked for.
TEST_F(NeighbourCacheTest, PreloadOffDecodesNothing) {
  const std::deque<QString> names = MakeFolder(3);
  CAppConfig::Instance().preload_enable = 0;
  CNeighbourCache cache;
  StepTo(cache, names, 0);
  test_env::PumpFor(100ms);
  EXPECT_EQ(cache.GetRunningCount(), 0u);
  EXPECT_EQ(cache.FrameCount(), 0u);
  EXPECT_EQ(cache.DecodedCount(), 0);
}

// Another window size, pixel ratio or display option, or another folder: every kept frame goes,
// and a decode that was running for the old one keeps nothing.
TEST_F(NeighbourCacheTest, LayoutOrFolderChangeDropsFrames) {
  const std::deque<QString> names = MakeFolder(4);
  struct Case {
    const char* what;
    std::function<void(CNeighbourCache::Layout&)> change;
  };
  const Case cases[] = {
      {"window size", [](CNeighbourCache::Layout& l) { l.view_width += 100; }},
      {"pixel ratio", [](CNeighbourCache::Layout& l) { l.fit_cap = 2.0f; }},
      {"canvas colour", [](CNeighbourCache::Layout& l) { l.options.canvas_back_color = RGB(0, 0, 0); }},
      {"colour management", [](CNeighbourCache::Layout& l) { l.options.ignore_embedded_icc = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CNeighbourCache cache;
    StepTo(cache, names, 1);
    ASSERT_TRUE(Settle(cache));
    ASSERT_EQ(cache.FrameCount(), 2u);
    CNeighbourCache::Layout changed = layout_;
    c.change(changed);
    EXPECT_TRUE(cache.Take(PathOf(names[1]), changed, FitOf(QSize(640, 480)), 0).isNull());
    EXPECT_EQ(cache.FrameCount(), 0u);
    // A decode running when the layout changes delivers nothing for the old one.
    StepTo(cache, names, 2);
    ASSERT_GT(cache.GetRunningCount(), 0u);
    cache.Take(PathOf(names[2]), changed, FitOf(QSize(640, 480)), 0);
    ASSERT_TRUE(Settle(cache));
    EXPECT_EQ(cache.FrameCount(), 0u);
  }

  CNeighbourCache cache;
  StepTo(cache, names, 1);
  ASSERT_TRUE(Settle(cache));
  ASSERT_GT(cache.FrameCount(), 0u);
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  cache.Prefetch(other.path(), 0, std::deque<QString>{QStringLiteral("x.jpg")});
  EXPECT_EQ(cache.FrameCount(), 0u);
}

// A neighbour deleted, rewritten with another picture, or only touched after its frame was made is
// never handed out: the view opens what the file holds now.
TEST_F(NeighbourCacheTest, ChangedNeighbourIsNeverHandedOut) {
  struct Case {
    const char* what;
    std::function<void(const QString& path)> change;
  };
  const Case cases[] = {
      {"deleted", [](const QString& path) { QFile::remove(path); }},
      {"replaced", [this](const QString& path) {
         QFile::remove(path);
         Make(QFileInfo(path).fileName(), QColor(255, 255, 255), QSize(600, 480));
       }},
      {"touched", [](const QString& path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         ASSERT_TRUE(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(-60),
                                      QFileDevice::FileModificationTime));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::deque<QString> names = MakeFolder(3);
    CNeighbourCache cache;
    StepTo(cache, names, 0);
    ASSERT_TRUE(Settle(cache));
    const QString next = PathOf(names[1]);
    ASSERT_TRUE(cache.HasFrame(next));
    c.change(next);
    EXPECT_TRUE(cache.Take(next, layout_, FitOf(QSize(640, 480)), 0).isNull());
  }
}

// A held key: fifty steps, each with its picture final at once (as small pictures are), without a
// moment for the event loop in between. The waiting decodes never exceed the bound, and what is
// finally kept are the last position's neighbours.
TEST_F(NeighbourCacheTest, HeldKeyLeavesNoBacklog) {
  const std::deque<QString> names = MakeFolder(52);
  CNeighbourCache cache;
  size_t most_waiting = 0;
  for (int i = 0; i < 50; ++i) {
    StepTo(cache, names, i);
    most_waiting = std::max(most_waiting, cache.GetPendingCount());
    ASSERT_LE(cache.GetPendingCount(), CNeighbourCache::kMaxQueued) << "step " << i;
    ASSERT_LE(cache.GetRunningCount(), 1u) << "step " << i;
  }
  EXPECT_GT(most_waiting, 0u);
  EXPECT_EQ(cache.Direction(), 1);
  ASSERT_TRUE(Settle(cache));
  // At most the one running at each step and the last position's three were ever decoded.
  EXPECT_LE(cache.DecodedCount(), 50 + 3);
  EXPECT_LE(cache.FrameCount(), CNeighbourCache::kMaxFrames);
  for (int offset : {1, 2, -1}) EXPECT_TRUE(cache.HasFrame(PathOf(names[size_t(49 + offset)]))) << offset;
  EXPECT_FALSE(cache.HasFrame(PathOf(names[10])));
}

// Stepping back after stepping forward: the picture just left is kept; the frames stay within
// the bound in count and bytes.
TEST_F(NeighbourCacheTest, PictureLeftIsKeptWithinBound) {
  const std::deque<QString> names = MakeFolder(6);
  CNeighbourCache cache;
  StepTo(cache, names, 2);
  ASSERT_TRUE(Settle(cache));
  // The view leaves picture 2 with its final frame.
  const QString left = PathOf(names[2]);
  QImage shown(int(FitOf(QSize(640, 480)).cx), int(FitOf(QSize(640, 480)).cy), QImage::Format_ARGB32_Premultiplied);
  shown.fill(ColourOf(2));
  cache.Keep(left, CThumbnailMemo::StampOf(left), layout_, 0, shown);
  EXPECT_LE(cache.FrameCount(), CNeighbourCache::kMaxFrames);
  StepTo(cache, names, 3);
  ASSERT_TRUE(Settle(cache));
  EXPECT_LE(cache.FrameCount(), CNeighbourCache::kMaxFrames);
  EXPECT_LE(cache.FrameBytes(), CNeighbourCache::kMaxBytes);
  const QImage back = cache.Take(left, layout_, FitOf(QSize(640, 480)), 0);
  ASSERT_FALSE(back.isNull());
  EXPECT_EQ(back.cacheKey(), shown.cacheKey());
  // A frame of the picture turned is not the file's.
  cache.Keep(left, CThumbnailMemo::StampOf(left), layout_, 1, shown);
  EXPECT_TRUE(cache.Take(left, layout_, FitOf(QSize(640, 480)), 0).isNull());
  // A frame left in another layout is of no use.
  CNeighbourCache::Layout other = layout_;
  other.view_height = 200;
  cache.Keep(left, CThumbnailMemo::StampOf(left), other, 0, shown);
  EXPECT_FALSE(cache.HasFrame(left));
}

// Neighbours that cannot be decoded, are far too large, or vanish or change while decoded: no
// frame, no harm, and the good neighbour beside them is still made. A file replaced during its
// decode is never handed out with its old content.
TEST_F(NeighbourCacheTest, BadNeighboursCostNothing) {
  std::deque<QString> names = MakeFolder(2);  // p00 current, p01 good
  const QString corrupt = PathOf(QStringLiteral("q1.jpg"));
  ASSERT_TRUE(test_env::WriteAll(corrupt, QByteArray("\xFF\xD8\xFF\xE0 not a picture", 20)));
  // A header of 20000 x 20000 with hardly any data behind it.
  const QString huge = PathOf(QStringLiteral("q2.jpg"));
  {
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::gray);
    QByteArray bytes;
    ASSERT_TRUE(small.save(huge, "jpg"));
    bytes = test_env::ReadAll(huge);
    const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    bytes[sof + 5] = char(0x4E);
    bytes[sof + 6] = char(0x20);
    bytes[sof + 7] = char(0x4E);
    bytes[sof + 8] = char(0x20);
    ASSERT_TRUE(test_env::WriteAll(huge, bytes));
  }
  names = {names[0], QStringLiteral("q1.jpg"), names[1], QStringLiteral("q2.jpg")};
  CNeighbourCache cache;
  // Direction forward (from 0 to 1), then the position of the corrupt one's left neighbour.
  StepTo(cache, names, 0);
  ASSERT_TRUE(Settle(cache));
  EXPECT_FALSE(cache.HasFrame(corrupt));
  cache.Prefetch(folder_, 1, names);
  cache.OnCurrentReady(corrupt, layout_);
  ASSERT_EQ(cache.Wanted().size(), 3u);
  ASSERT_TRUE(Settle(cache));
  EXPECT_FALSE(cache.HasFrame(huge));
  EXPECT_TRUE(cache.HasFrame(PathOf(names[2])));
  EXPECT_TRUE(cache.HasFrame(PathOf(names[0])));

  // Replaced while its decode runs: whatever is handed out shows the new picture.
  const QString moving = Make(QStringLiteral("r1.jpg"), QColor(200, 30, 30), QSize(3000, 2000));
  const std::deque<QString> pair{QStringLiteral("p00.jpg"), QStringLiteral("r1.jpg")};
  cache.Prefetch(folder_, 0, pair);
  cache.OnCurrentReady(PathOf(pair[0]), layout_);
  ASSERT_EQ(cache.GetRunningCount(), 1u);
  QFile::remove(moving);
  Make(QStringLiteral("r1.jpg"), QColor(30, 30, 200), QSize(3000, 2000));
  ASSERT_TRUE(Settle(cache));
  const QImage frame = cache.Take(moving, layout_, FitOf(QSize(3000, 2000)), 0);
  if (!frame.isNull()) {
    EXPECT_TRUE(Near(frame.pixel(frame.width() / 2, frame.height() / 2), QColor(30, 30, 200)));
  }

  // Deleted while its decode runs: nothing is kept.
  Make(QStringLiteral("r1.jpg"), QColor(200, 30, 30), QSize(3000, 2000));
  cache.Prefetch(folder_, 0, pair);
  cache.OnCurrentReady(PathOf(pair[0]), layout_);
  QFile::remove(moving);
  ASSERT_TRUE(Settle(cache));
  EXPECT_TRUE(cache.Take(moving, layout_, FitOf(QSize(3000, 2000)), 0).isNull());
}

}  // namespace
