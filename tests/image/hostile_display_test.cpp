// The display path with hostile files: each is refused or shown fitted within the memory budget,
// checked by the budget's own accounting and (outside sanitizers) by the peak resident memory of a
// child process that shows the file, beside a child that shows a small ordinary picture. Large
// ordinary pictures are still shown fitted, with the right pixels.
#include "../imaging/hostile_files.h"
#include "common/test_env.h"
#include "image/wic_image_loader.h"
#include "imaging/bitmap.h"
#include "imaging/memory_budget.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>

extern char** environ;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

QString Scratch(const QString& name) {
  const QString folder = test_env::HomeDir() + QStringLiteral("/hostile/");
  QDir().mkpath(folder);
  return folder + name;
}

// The fit size of the picture in a 1920 x 1080 view (never enlarged).
QSize FitSize(SIZE picture) {
  const double ratio = std::min({1.0, 1920.0 / double(picture.cx), 1080.0 / double(picture.cy)});
  return QSize(std::max(1, int(std::lround(picture.cx * ratio))), std::max(1, int(std::lround(picture.cy * ratio))));
}

struct Shown {
  bool ok = false;
  QImage bitmap;
  std::uint64_t peak = 0;  // the picture budget's peak while it was opened and shown
};

Shown ShowFitted(const QString& path) {
  Shown shown;
  auto budget = std::make_shared<imaging::CMemoryBudget>();
  imaging::CBudgetScope scope(budget);
  const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
  if (loader && loader->GetSize().cx > 0) {
    const QSize fit = FitSize(loader->GetSize());
    shown.ok = loader->RenderToDeviceBitmap(UINT(fit.width()), UINT(fit.height()), shown.bitmap,
                                            CWICImageLoader::RenderOptions());
  }
  shown.peak = budget->Peak();
  return shown;
}

// Shows path fitted in a 1920 x 1080 view in a child process (vistra-inspect --fit); the child's
// peak resident size in bytes, or 0 when it could not be run.
std::uint64_t ChildPeakResident(const QString& path, bool* shown) {
  const QByteArray program = (test_env::BinDir() + QStringLiteral("/vistra-inspect")).toLocal8Bit();
  const QByteArray file = path.toLocal8Bit();
  const QByteArray out = (path + QStringLiteral(".fit.png")).toLocal8Bit();
  QFile::remove(QString::fromLocal8Bit(out));
  char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("--fit"), const_cast<char*>("1920x1080"),
                  const_cast<char*>(file.constData()), const_cast<char*>(out.constData()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 0;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return 0;
  // Exit 0 with the picture written: shown; exit 1: refused.
  *shown = WEXITSTATUS(status) == 0 && QFile::exists(QString::fromLocal8Bit(out));
  return std::uint64_t(usage.ru_maxrss) * 1024;
}

TEST(HostileDisplayTest, HostileFilesAreRefusedOrShownWithinTheBudget) {
  enum Expect { kShown, kRefused };
  struct Case {
    const char* name;
    QByteArray bytes;
    Expect expect;
  };
  // A GIF is as large as what its frames cover; a BMP whose data cannot paint its canvas is refused.
  const Case cases[] = {
      {"zero.png", hostile_files::ZeroPng(32768, 32768), kShown},
      {"progressive.jpg", hostile_files::ProgressiveJpegClaiming(32768, 32768), kRefused},
      {"canvas.webp", hostile_files::AnimatedWebp(16383, 16383, 2), kShown},
      {"screen.gif", hostile_files::HugeScreenGif(), kShown},
      {"rle8.bmp", hostile_files::Rle8Bmp(), kRefused},
      {"one-bit.bmp", hostile_files::OneBitBmp(), kRefused},
      {"cut-text.png", hostile_files::PngWithCutTextChunk(), kRefused},
  };
  const QString ordinary = Scratch(QStringLiteral("ordinary.png"));
  ASSERT_TRUE(hostile_files::WriteFile(ordinary, hostile_files::QuadrantPng(640, 480)));
  bool ordinary_shown = false;
  const std::uint64_t baseline = kSanitized ? 0 : ChildPeakResident(ordinary, &ordinary_shown);
  if (!kSanitized) {
    ASSERT_GT(baseline, 0u);
    ASSERT_TRUE(ordinary_shown);
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.isEmpty());
    EXPECT_LT(c.bytes.size(), 200 * 1024);
    const QString path = Scratch(QString::fromLatin1(c.name));
    ASSERT_TRUE(hostile_files::WriteFile(path, c.bytes));
    const Shown shown = ShowFitted(path);
    EXPECT_EQ(shown.ok, c.expect == kShown);
    if (shown.ok) {
      EXPECT_FALSE(shown.bitmap.isNull());
    }
    // Shown reduced, or refused before the large buffers were made.
    EXPECT_LT(shown.peak, 64 * kMiB);
    if (kSanitized) continue;
    bool child_shown = false;
    const std::uint64_t peak = ChildPeakResident(path, &child_shown);
    ASSERT_GT(peak, 0u);
    EXPECT_EQ(child_shown, shown.ok);
    // The files claim 2 to 12 GB; what they may add to a process is far below the budget.
    EXPECT_LT(peak, baseline + 256 * kMiB) << "child peak " << peak / kMiB << " MiB, ordinary " << baseline / kMiB;
  }
}

TEST(HostileDisplayTest, LargeOrdinaryPicturesAreStillShownFitted) {
  struct Case {
    const char* name;
    std::function<QByteArray()> make;
    QSize fit;
  };
  const Case cases[] = {
      {"12000x8000.jpg", [] { return hostile_files::QuadrantJpeg(12000, 8000); }, {1620, 1080}},
      {"20000x20000.png", [] { return hostile_files::QuadrantPng(20000, 20000); }, {1080, 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Scratch(QString::fromLatin1(c.name));
    ASSERT_TRUE(hostile_files::WriteFile(path, c.make()));
    const Shown shown = ShowFitted(path);
    ASSERT_TRUE(shown.ok);
    ASSERT_EQ(shown.bitmap.size(), c.fit);
    // The full pictures take 384 MB and 1.6 GB; fitted, they stay under the 150 MB a 96 MP
    // photo may take on screen.
    EXPECT_LT(shown.peak, 150 * kMiB);
    for (int q = 0; q < 4; ++q) {
      const int x = (q % 2) ? c.fit.width() * 3 / 4 : c.fit.width() / 4;
      const int y = (q / 2) ? c.fit.height() * 3 / 4 : c.fit.height() / 4;
      const QRgb pixel = shown.bitmap.pixel(x, y);
      SCOPED_TRACE(testing::Message() << "quadrant " << q);
      EXPECT_NEAR(qRed(pixel), hostile_files::kQuadrant[q][0], 12);
      EXPECT_NEAR(qGreen(pixel), hostile_files::kQuadrant[q][1], 12);
      EXPECT_NEAR(qBlue(pixel), hostile_files::kQuadrant[q][2], 12);
    }
  }
}

}  // namespace

namespace {

TEST(HostileDisplayTest, ATurnThatDoesNotFitTheBudgetFailsInsteadOfComingBackUnturned) {
  QImage picture(1000, 500, QImage::Format_ARGB32);
  picture.fill(Qt::darkCyan);
  CWICImageLoader loader(std::make_shared<imaging::CMemoryBitmap>(picture, 96.0, 96.0), nullptr);
  loader.GetMetadata().orientation = 6;
  struct Case {
    std::uint64_t budget;
    bool made;
  };
  const Case cases[] = {{kMiB, false}, {64 * kMiB, true}};  // the turned copy takes 2 MB
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    imaging::CBudgetScope scope(std::make_shared<imaging::CMemoryBudget>(c.budget));
    const imaging::BitmapSourcePtr upright = loader.GetUprightBitmap(false);
    ASSERT_EQ(bool(upright), c.made);
    if (!upright) continue;
    UINT width = 0, height = 0;
    upright->GetSize(&width, &height);
    EXPECT_EQ(width, 500u);
    EXPECT_EQ(height, 1000u);
  }
}

}  // namespace
