#include "image/current_image.h"

#include "app/app_config.h"
#include "app/language.h"
#include "app/log/my_log.h"
#include "basic_lib/message_window.h"
#include "basic_lib/paths.h"
#include "basic_lib/printing.h"
#include "basic_lib/shell.h"
#include "image/image_encoder.h"
#include "view_render/async_task.h"
#include "view_render/async_task_queue.h"
#include "common/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace {

using test_env::ReadAll;
using test_env::WriteAll;

// The static counter gives cur1/, cur2/ and so on within one run of the program, so no test or
// case sees files left by another.
QString FreshFolder() {
  static int n = 0;
  const QString dir = test_env::HomeDir() + QStringLiteral("/cur%1/").arg(++n);
  QDir().mkpath(dir);
  return dir;
}

// Left half red, right half blue: easy to find again on a printed page.
QImage TwoHalves(int width, int height) {
  // For width 30, columns 0 to 14 are red and 15 to 29 are blue; turns and prints are checked by
  // where each colour lands.
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, x < width / 2 ? qRgb(220, 20, 20) : qRgb(20, 20, 220));
  return image;
}

// Decodes through the viewer's own loader. An unreadable or missing file gives an invalid QSize,
// which several tests use as "no picture here".
QSize DecodedSize(const QString& path) {
  const WICImageLoaderPtr loader = CWICImageLoader::OpenImageFile(path);
  if (!loader) return {};
  const SIZE size = loader->GetSize();
  return QSize(int(size.cx), int(size.cy));
}

// The names in a folder, "|"-joined, so that a failure shows them.
std::string FolderEntries(const QString& folder) {
  // Hidden files are listed too, so a temporary file left by a save makes the comparison fail.
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name).join('|').toStdString();
}

// Runs the event loop until done() holds; the test fails on its own if it never does.
bool PumpUntil(const std::function<bool()>& done) {
  // Processes events in 20 ms slices, so queued calls and posted messages from worker threads run
  // on this thread. It gives up after 60 s.
  QDeadlineTimer deadline(60000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The sizes start at -1 x -1, so a callback that never came is distinguishable from a reported 0 x
// 0.
struct RecordingObserver : ICurrentImageObserver {
  void OnCurrentImageOpened(const QString& path, const ImageMetadata&, SIZE size) override {
    opened_path = path;
    opened_size = QSize(int(size.cx), int(size.cy));
  }
  void OnCurrentImageSizeChanged(SIZE size) override { changed_size = QSize(int(size.cx), int(size.cy)); }
  QString opened_path;
  QSize opened_size{-1, -1};
  QSize changed_size{-1, -1};
};

class CurrentImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths::SetProgramFolderForTesting(QStringLiteral(VISTRA_SOURCE_DIR));
    CCurrentImage::SetMessageHook([this](const QString& text) { messages_.push_back(text); });
    // The automatic-save setting is global, and tests change it; TearDown puts back the value
    // saved here.
    saved_auto_save_ = CAppConfig::Instance().rotate_auto_save;
    folder_ = FreshFolder();
    holder_.SetObserver(&observer_);
  }
  void TearDown() override {
    // All three waits come before the hook is cleared, so messages from background work still land
    // in messages_ while the fixture is alive.
    holder_.WaitForPrint();
    holder_.WaitForWallpaper();
    holder_.WaitForSaves();
    CCurrentImage::SetMessageHook({});
    CAppConfig::Instance().rotate_auto_save = saved_auto_save_;
    paths::SetProgramFolderForTesting(QString());
  }

  // Every failed save is expected to report exactly this text.
  QString SaveError() const { return GetLanguageString(QStringLiteral("FILE"), QStringLiteral("SAVE_ERROR")); }

  QString MakePng(const QString& name, const QImage& image) {
    const QString path = folder_ + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }

  QString CopyTestData(const QString& relative, const QString& name) {
    const QString path = folder_ + name;
    EXPECT_TRUE(QFile::copy(test_env::TestData(relative), path));
    // Owner read and write let the test rewrite or replace the copy, whatever permissions the test
    // data has.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
  }

  CCurrentImage holder_;
  RecordingObserver observer_;
  QStringList messages_;
  QString folder_;
  int saved_auto_save_ = 0;
};

TEST_F(CurrentImageTest, OpenReportsPathAndUprightSize) {
  const struct {
    const char* name;
    bool create;
    QSize expected;
  } cases[] = {{"present.png", true, QSize(30, 20)}, {"missing.png", false, QSize(0, 0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = folder_ + c.name;
    if (c.create) MakePng(c.name, TwoHalves(30, 20));
    holder_.Open(path);
    EXPECT_EQ(observer_.opened_path, path);
    EXPECT_EQ(observer_.opened_size, c.expected);
    EXPECT_EQ(holder_.GetLoader() != nullptr, c.create);
  }
}

// How a save ends, for every way it can go: a new file, a replaced file, and failures that must
// leave the old file byte for byte and tell the user.
TEST_F(CurrentImageTest, SaveAsWritesSafely) {
  // Writes a real but cut-off file, then fails: what an encoder that dies half-way leaves.
  const auto half_then_fail = [](const CWICImageLoader& loader, const QString& path, int quality) {
    // Same container as path, outside the target's folder.
    const QString whole = QFileInfo(path).absolutePath() + "/../whole." + QFileInfo(path).suffix();
    // The whole file is written to folder_/whole.<suffix>, reached through ".." from out/. Then
    // only its first half is written to path, and the encoder reports failure.
    if (!image_encoder::Save(loader, whole, quality)) return false;
    const QByteArray bytes = ReadAll(whole);
    QFile::remove(whole);
    WriteAll(path, bytes.left(bytes.size() / 2));
    return false;
  };
  // In the disk-full case, RLIMIT_FSIZE is 4096 bytes, and a 120 x 80 BMP is larger than that even
  // at one byte per pixel, so the write stops partway.
  const struct {
    const char* name;
    const char* target;
    bool target_exists;
    CCurrentImage::EncodeFunction encoder;
    rlim_t file_size_limit;
    bool expect_ok;
  } cases[] = {
      {"new path", "out/new.jpg", false, {}, RLIM_INFINITY, true},
      {"existing other file", "out/other.png", true, {}, RLIM_INFINITY, true},
      {"encode fails half-way", "out/other.jpg", true, half_then_fail, RLIM_INFINITY, false},
      {"encode fails half-way, new path", "out/fresh.jpg", false, half_then_fail, RLIM_INFINITY, false},
      {"disk full", "out/big.bmp", true, {}, 4096, false},
      {"folder missing", "gone/x.png", false, {}, RLIM_INFINITY, false},
  };
  const QString source = MakePng("source.png", TwoHalves(120, 80));
  holder_.Open(source);
  ASSERT_NE(holder_.GetLoader(), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    const QString out = folder_ + "out/";
    // out/ is emptied for each case, so FolderEntries sees only what this case left.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    const QString target = folder_ + c.target;
    QByteArray before;
    if (c.target_exists) {
      before = QByteArray(200, 'x');
      ASSERT_TRUE(WriteAll(target, before));
      // The group read bit lets the check below confirm that a replaced file keeps the old file's
      // permissions.
      ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    }
    holder_.SetEncoder(c.encoder);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // With SIGXFSZ ignored, going over the size limit makes the write fail with an error instead
    // of killing the test program. The limit and handler are restored right after SaveAs so that
    // nothing else is limited.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = c.file_size_limit;
    setrlimit(RLIMIT_FSIZE, &limited);
    const bool ok = holder_.SaveAs(target, 90);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    holder_.SetEncoder({});

    EXPECT_EQ(ok, c.expect_ok);
    if (c.expect_ok) {
      EXPECT_TRUE(messages_.isEmpty());
      EXPECT_EQ(DecodedSize(target), QSize(120, 80));
      if (c.target_exists) {
        // Of the three bits checked, only group read may be set, exactly as the old file had it.
        EXPECT_EQ(QFileInfo(target).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther),
                  QFile::ReadGroup);
      }
    } else {
      ASSERT_EQ(messages_.size(), 1);
      EXPECT_EQ(messages_.front(), SaveError());
      EXPECT_FALSE(SaveError().isEmpty());
      if (c.target_exists) {
        // A failed save leaves an existing target byte for byte and a missing target still
        // missing.
        EXPECT_EQ(ReadAll(target), before);
      } else {
        EXPECT_FALSE(QFileInfo::exists(target));
      }
    }
    // No temporary file is left behind, whatever happened.
    const std::string expected = QFileInfo::exists(target) ? QFileInfo(target).fileName().toStdString() : std::string();
    // Expected is the target's name when it exists and an empty string otherwise, so any leftover
    // temporary file fails the check.
    EXPECT_EQ(FolderEntries(out), expected);
  }
  // The source was never touched.
  EXPECT_EQ(DecodedSize(source), QSize(120, 80));
}

TEST_F(CurrentImageTest, SavingOverTheCurrentFileReopensIt) {
  const QString path = MakePng("current.png", TwoHalves(30, 20));
  CAppConfig::Instance().rotate_auto_save = 0;
  holder_.Open(path);
  // With automatic save off, the turn changes the loaded picture but not the file.
  holder_.Rotate(true);  // in memory only: the file is still 30 x 20
  EXPECT_EQ(DecodedSize(path), QSize(30, 20));
  // A reader that has the file open keeps reading the old picture whole: it is replaced, not
  // overwritten where it lies.
  const QByteArray old_bytes = ReadAll(path);
  // The reader is opened before the save; getting the old bytes afterwards shows the file was
  // replaced by a new one, not rewritten in place.
  QFile held(path);
  ASSERT_TRUE(held.open(QIODevice::ReadOnly));
  ASSERT_TRUE(holder_.SaveAs(path, 90));
  EXPECT_EQ(held.readAll(), old_bytes);
  EXPECT_EQ(DecodedSize(path), QSize(20, 30));
  // The holder reads the new file: upright as stored, not turned a second time.
  const WICImageLoaderPtr loader = holder_.GetLoader();
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->GetSize().cx, 20);
  EXPECT_EQ(loader->GetSize().cy, 30);
  // An orientation of 0 or 1 means no further turn is applied when displaying.
  EXPECT_LE(loader->GetMetadata().orientation, 1);
  EXPECT_EQ(FolderEntries(folder_), "current.png");
}

TEST_F(CurrentImageTest, RotatingAJpegRewritesOnlyTheOrientationTag) {
  const QString path = CopyTestData(QStringLiteral("orientation/Landscape_1.jpg"), "photo.jpg");
  const QByteArray before = ReadAll(path);
  // With automatic save on, the turn is written to the JPEG in the background, and WaitForSaves
  // waits for it.
  CAppConfig::Instance().rotate_auto_save = 1;
  holder_.Open(path);
  holder_.Rotate(true);
  holder_.WaitForSaves();
  const QByteArray after = ReadAll(path);
  ASSERT_EQ(after.size(), before.size());
  int changed = 0;
  // Counts the bytes that differ between the two versions. One or two differing bytes show that
  // only the EXIF orientation value changed and the picture data was not re-encoded.
  for (qsizetype i = 0; i < after.size(); ++i) changed += after[i] != before[i];
  EXPECT_GE(changed, 1);
  EXPECT_LE(changed, 2);
  const WICImageLoaderPtr reread = CWICImageLoader::OpenImageFile(path);
  ASSERT_NE(reread, nullptr);
  // Orientation 6 is the EXIF value for a clockwise quarter turn.
  EXPECT_EQ(reread->GetMetadata().orientation, 6);
  EXPECT_EQ(observer_.changed_size, QSize(1200, 1800));
  EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(CurrentImageTest, RotatingAFormatWeCannotWriteTurnsTheViewOnly) {
  const QString path = folder_ + "picture.webp";
  // WebP is assumed not writable here, so the turn stays in the view: the file is unchanged, the
  // observer gets 20 x 40, and no temporary file appears.
  ASSERT_TRUE(TwoHalves(40, 20).save(path, "WEBP", 100));
  const QByteArray before = ReadAll(path);
  CAppConfig::Instance().rotate_auto_save = 1;
  holder_.Open(path);
  ASSERT_NE(holder_.GetLoader(), nullptr);
  holder_.Rotate(false);
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(observer_.changed_size, QSize(20, 40));
  EXPECT_EQ(FolderEntries(folder_), "picture.webp");
}

TEST_F(CurrentImageTest, TwoRotationsTurnThePreviewByAHalfTurn) {
  CAppConfig::Instance().rotate_auto_save = 0;
  holder_.Open(MakePng("p.png", TwoHalves(6, 4)));
  QImage shown(6, 4, QImage::Format_ARGB32_Premultiplied);
  // Red grows with x and green with y, so each pixel's place can be told from its colour after the
  // turn.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) shown.setPixel(x, y, qRgb(x * 40, y * 60, 7));
  holder_.CapturePreview(shown);
  ASSERT_TRUE(holder_.HasPreview());
  holder_.Rotate(true);
  holder_.Rotate(true);
  ASSERT_NE(holder_.GetPreview(), nullptr);
  UINT w = 0, h = 0;
  ASSERT_EQ(holder_.GetPreview()->GetSize(&w, &h), S_OK);
  ASSERT_EQ(w, 6u);
  ASSERT_EQ(h, 4u);
  std::vector<BYTE> pixels(6 * 4 * 4);
  ASSERT_EQ(holder_.GetPreview()->CopyPixels(nullptr, 6 * 4, UINT(pixels.size()), pixels.data()), S_OK);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      // A half turn maps (x, y) to (5 - x, 3 - y); for example, preview (0, 0) must hold shown's
      // (5, 3). Blue is 7 everywhere, so only red and green are compared.
      const QRgb expected = shown.pixel(5 - x, 3 - y);
      const BYTE* p = &pixels[size_t(y * 6 + x) * 4];
      EXPECT_EQ(p[2], qRed(expected)) << x << "," << y;
      EXPECT_EQ(p[1], qGreen(expected)) << x << "," << y;
    }
  }
  // Opening another picture drops the preview.
  holder_.Open(folder_ + "p.png");
  EXPECT_FALSE(holder_.HasPreview());
  EXPECT_EQ(holder_.GetPreview(), nullptr);
}

// The page as pdftoppm renders it, or a null image when the tools are missing.
QImage RenderPdfPage(const QString& pdf, int* pages) {
  QProcess info;
  // Gives 0 pages when pdfinfo is missing or its output has no "Pages:" line.
  info.start(QStringLiteral("pdfinfo"), {pdf});
  info.waitForFinished(60000);
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(info.readAllStandardOutput()));
  *pages = m.hasMatch() ? m.captured(1).toInt() : 0;
  const QString prefix = pdf + ".page";
  QProcess render;
  // 20 dpi is enough to find the colours. -singlefile writes prefix.png without a page number,
  // which is the file read back below.
  render.start(QStringLiteral("pdftoppm"), {"-r", "20", "-png", "-singlefile", pdf, prefix});
  render.waitForFinished(60000);
  return QImage(prefix + ".png");
}

bool Near(QRgb a, QRgb b) {
  // Each channel must differ by less than 40 to allow for the printing and rendering path; for
  // example, (200, 30, 10) is near (220, 20, 20).
  return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 && std::abs(qBlue(a) - qBlue(b)) < 40;
}

// The encoder stands in for a slow one: it waits for the test to let it go, on whichever thread
// calls it (bounded, so that an encode on the test's own thread fails the test instead of hanging).
TEST_F(CurrentImageTest, AutomaticSaveOfATurnFollowsOffTheUiThread) {
  const QString path = MakePng("turn.png", TwoHalves(40, 20));
  CAppConfig::Instance().rotate_auto_save = 1;
  std::atomic<bool> release{false};
  std::atomic<int> encodes{0};
  std::atomic<int> on_ui_thread{0};
  QThread* const ui = QThread::currentThread();
  // The encoder counts calls made on the UI thread and blocks until release is set, for at most 10
  // s.
  holder_.SetEncoder([&](const CWICImageLoader& loader, const QString& target, int quality) {
    if (QThread::currentThread() == ui) ++on_ui_thread;
    test_env::SpinUntil([&] { return release.load(); }, std::chrono::seconds(10));
    ++encodes;
    return image_encoder::Save(loader, target, quality);
  });
  holder_.Open(path);
  holder_.Rotate(true);
  // The view turns at once; the file is not written yet.
  EXPECT_EQ(observer_.changed_size, QSize(20, 40));
  ASSERT_NE(holder_.GetLoader(), nullptr);
  EXPECT_EQ(holder_.GetLoader()->GetSize().cx, 20);
  // The encoder is still blocked, so nothing has been written and the file is still 40 x 20.
  EXPECT_EQ(encodes.load(), 0);
  EXPECT_EQ(DecodedSize(path), QSize(40, 20));
  // A second turn while the first is being saved: the file ends as the last turn left it.
  holder_.Rotate(true);
  EXPECT_TRUE(holder_.IsSaving());
  release = true;
  ASSERT_TRUE(PumpUntil([&] { return !holder_.IsSaving(); }));
  holder_.SetEncoder({});
  EXPECT_EQ(on_ui_thread.load(), 0);
  EXPECT_GE(encodes.load(), 1);
  // Two quarter turns bring 40 x 20 back to 40 x 20 but upside down, so the red left half now lies
  // on the right.
  EXPECT_EQ(DecodedSize(path), QSize(40, 20));
  const QImage saved(path);
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.pixel(5, 10), qRgb(20, 20, 220));   // the red left half went right
  EXPECT_EQ(saved.pixel(35, 10), qRgb(220, 20, 20));
  // The holder reads the new file as stored, not turned a second time.
  const WICImageLoaderPtr loader = holder_.GetLoader();
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->GetSize().cx, 40);
  EXPECT_LE(loader->GetMetadata().orientation, 1);
  EXPECT_EQ(observer_.changed_size, QSize(40, 20));
  EXPECT_EQ(FolderEntries(folder_), "turn.png");
  EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(CurrentImageTest, ResizedSaveOverTheFileWaitsForAPendingTurn) {
  const QString path = MakePng("turn_then_resize.png", TwoHalves(40, 20));
  CAppConfig::Instance().rotate_auto_save = 1;
  std::atomic<bool> release{false};
  // The encoder blocks until release is set, so the turn's save is still pending when the resized
  // save starts.
  holder_.SetEncoder([&](const CWICImageLoader& loader, const QString& target, int quality) {
    test_env::SpinUntil([&] { return release.load(); }, std::chrono::seconds(10));
    return image_encoder::Save(loader, target, quality);
  });
  holder_.Open(path);
  holder_.Rotate(true);
  ASSERT_TRUE(holder_.IsSaving());
  bool ok = false;
  bool was_current = false;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // The worker resizes the current file itself to 10 x 20 while the turn's save is still
    // pending.
    ok = holder_.SaveResized(path, 10, 20, &was_current);
    done = true;
  });
  release = true;
  // The worker needs this thread's loop for its copy of the picture.
  const bool finished = PumpUntil([&] { return done.load() && !holder_.IsSaving(); });
  worker.join();
  ASSERT_TRUE(finished);
  holder_.SetEncoder({});
  EXPECT_TRUE(ok);
  EXPECT_TRUE(was_current);
  // The resize of the turned picture, not the turn saved over it afterwards.
  EXPECT_EQ(DecodedSize(path), QSize(10, 20));
  const QImage saved(path);
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(qRed(saved.pixel(5, 3)), 220);   // the red left half is on top after the turn
  EXPECT_EQ(qBlue(saved.pixel(5, 16)), 220);
  EXPECT_EQ(FolderEntries(folder_), "turn_then_resize.png");
}

// A size the budget cannot hold: the save fails and the file keeps its bytes, instead of the
// unscaled picture being written and reported as resized.
TEST_F(CurrentImageTest, ResizeBeyondTheBudgetSavesNothing) {
  const QString path = MakePng("huge_resize.png", TwoHalves(40, 20));
  const QByteArray before = ReadAll(path);
  holder_.Open(path);
  bool was_current = true;
  // Asks for a size so large that the save must fail before writing. was_current is set to true
  // beforehand so the false written back is observed.
  EXPECT_FALSE(holder_.SaveResized(path, 2147483647u, 1288490188u, &was_current));
  EXPECT_FALSE(was_current);
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(FolderEntries(folder_), "huge_resize.png");
}

TEST_F(CurrentImageTest, FailedAutomaticSaveLeavesTheFileAndTellsTheUser) {
  const QString path = MakePng("keep.png", TwoHalves(40, 20));
  const QByteArray before = ReadAll(path);
  CAppConfig::Instance().rotate_auto_save = 1;
  // The encoder writes partial bytes to its target and reports failure, as a broken encoder would.
  holder_.SetEncoder([](const CWICImageLoader&, const QString& target, int) {
    WriteAll(target, "half");
    return false;
  });
  holder_.Open(path);
  holder_.Rotate(false);
  holder_.WaitForSaves();
  holder_.SetEncoder({});
  // The automatic save's failure leaves the original bytes, no temporary file, and exactly one
  // save-error message.
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(FolderEntries(folder_), "keep.png");
  EXPECT_EQ(messages_, QStringList{SaveError()});
  // The view keeps the turn.
  EXPECT_EQ(holder_.GetLoader()->GetSize().cx, 20);
}

// Stands for a pool task that takes long: it runs until the test lets it go (bounded).
class HeldTask : public CAsyncTask {
 public:
  HeldTask(std::atomic<bool>& started, std::atomic<bool>& release, std::atomic<bool>& finished)
      : started_(started), release_(release), finished_(finished) {}
  void Run() override {
    started_ = true;
    test_env::SpinUntil([this] { return release_.load(); }, std::chrono::seconds(10));
    finished_ = true;
  }

 private:
  std::atomic<bool>& started_;
  std::atomic<bool>& release_;
  std::atomic<bool>& finished_;
};

TEST_F(CurrentImageTest, CloseDoesNotWaitForARunningTask) {
  const QString path = MakePng("busy.png", TwoHalves(40, 20));
  std::atomic<bool> started{false}, release{false}, finished{false};
  holder_.Open(path);
  holder_.GetTaskQueue().AddTask(std::make_shared<HeldTask>(started, release, finished));
  ASSERT_TRUE(test_env::SpinUntil([&] { return started.load(); }, std::chrono::seconds(30)));
  // Close returns while the task is still running and drops the loader.
  holder_.Close();
  EXPECT_FALSE(finished.load());
  EXPECT_EQ(holder_.GetLoader(), nullptr);
  release = true;
  // After release, the pump runs until the queue reports no running task, so the task does finish.
  holder_.Open(path);
  ASSERT_TRUE(PumpUntil([&] { return holder_.GetTaskQueue().GetRunningCount() == 0; }));
  EXPECT_TRUE(finished.load());
}

TEST_F(CurrentImageTest, PrintsOnePageWithThePictureFittedToIt) {
  const struct {
    const char* name;
    const char* file;
    bool expect_print_copy;
  } cases[] = {{"writable format: the file itself", "wide.png", false},
               {"other format: the print copy", "wide.webp", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = folder_ + c.file;
    ASSERT_TRUE(TwoHalves(400, 200).save(path, nullptr, 100));
    const QString copy = CCurrentImage::TempFolder() + "tempprint.jpg";
    // A copy left by an earlier run would make the existence check meaningless.
    QFile::remove(copy);
    const QString pdf = folder_ + c.file + ".pdf";
    // The print goes to this PDF instead of a printer; the empty path afterwards switches that
    // off.
    printing::SetPdfOutput(pdf);
    holder_.Open(path);
    ASSERT_TRUE(holder_.Print());
    holder_.WaitForPrint();
    printing::SetPdfOutput(QString());
    EXPECT_EQ(QFileInfo::exists(copy), c.expect_print_copy);
    if (c.expect_print_copy) {
      EXPECT_EQ(DecodedSize(copy), QSize(400, 200));
    }

    int pages = 0;
    const QImage page = RenderPdfPage(pdf, &pages);
    EXPECT_EQ(pages, 1);
    ASSERT_FALSE(page.isNull());
    // A portrait page: the wide picture spans the width, centred, with blank paper above it.
    const int cx = page.width() / 2, cy = page.height() / 2;
    // Red at a quarter of the width and blue at three quarters show the picture spans the page.
    // White at a tenth of the height shows the blank paper above it.
    EXPECT_TRUE(Near(page.pixel(page.width() / 4, cy), qRgb(220, 20, 20)));
    EXPECT_TRUE(Near(page.pixel(page.width() * 3 / 4, cy), qRgb(20, 20, 220)));
    EXPECT_TRUE(Near(page.pixel(cx, page.height() / 10), qRgb(255, 255, 255)));
  }
}

TEST_F(CurrentImageTest, PrintWithoutAPictureDoesNothing) {
  // The file does not exist, so nothing is open and Print reports false.
  holder_.Open(folder_ + "none.png");
  EXPECT_FALSE(holder_.Print());
}

// Stand-in desktop tools in a folder of their own that becomes PATH.
class WallpaperTest : public CurrentImageTest {
 protected:
  void SetUp() override {
    // PATH becomes the tools folder alone, so only the tools a test adds can be found. The portal
    // is switched off so that the tools are the only way to set the wallpaper.
    CurrentImageTest::SetUp();
    saved_path_ = qgetenv("PATH");
    saved_desktop_ = qgetenv("XDG_CURRENT_DESKTOP");
    tools_ = FreshFolder();
    record_ = tools_ + "calls.txt";
    shell::SetWallpaperPortalEnabled(false);
    qputenv("PATH", tools_.toLocal8Bit());
  }
  void TearDown() override {
    // Restores PATH, the desktop variable and the portal setting before the base TearDown waits
    // for outstanding work.
    qputenv("PATH", saved_path_);
    qputenv("XDG_CURRENT_DESKTOP", saved_desktop_);
    shell::SetWallpaperPortalEnabled(true);
    CurrentImageTest::TearDown();
  }
  void AddTool(const QString& name) {
    const QString script = tools_ + name;
    WriteAll(script, QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n").arg(name, record_).toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  QByteArray saved_path_;
  QByteArray saved_desktop_;
  QString tools_;
  QString record_;
};

TEST_F(WallpaperTest, TheDesktopsOwnToolGetsTheWallpaperCopy) {
  const QString copy = CCurrentImage::TempFolder() + "wallpaper.jpg";
  const QString uri = "file://" + copy;
  const struct {
    const char* desktop;
    const char* tool;
    shell::WallpaperMethod method;
    QString expected_call;
  } cases[] = {
      {"GNOME", "gsettings", shell::WallpaperMethod::Gsettings,
       "gsettings set org.gnome.desktop.background picture-uri " + uri},
      {"X-Cinnamon", "gsettings", shell::WallpaperMethod::Gsettings,
       "gsettings set org.cinnamon.desktop.background picture-uri " + uri},
      {"MATE", "gsettings", shell::WallpaperMethod::Gsettings, "gsettings set org.mate.background picture-filename " + copy},
      {"KDE", "plasma-apply-wallpaperimage", shell::WallpaperMethod::Plasma, "plasma-apply-wallpaperimage " + copy},
  };
  CAppConfig::Instance().rotate_auto_save = 0;
  holder_.Open(MakePng("w.png", TwoHalves(30, 20)));
  holder_.Rotate(true);  // the copy is the picture as the user sees it
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktop);
    QFile::remove(record_);
    QFile::remove(copy);
    AddTool(c.tool);
    qputenv("XDG_CURRENT_DESKTOP", c.desktop);
    ASSERT_TRUE(holder_.SetAsWallpaper());
    // WaitForWallpaper returns the method that was used.
    EXPECT_EQ(holder_.WaitForWallpaper(), c.method);
    const QStringList calls = QString::fromUtf8(ReadAll(record_)).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.front(), c.expected_call);
    // The copy is 20 x 30 because the picture was turned before setting it as wallpaper.
    EXPECT_EQ(DecodedSize(copy), QSize(20, 30));
    // Removing the tool keeps the next case from finding it on PATH.
    QFile::remove(tools_ + c.tool);
  }
}

TEST_F(WallpaperTest, TheCallReturnsAtOnceAndTheResultComesByMessage) {
  // A tool that waits for the test (bounded), as a slow desktop would.
  const QString release = tools_ + "release";
  const QString script = tools_ + "gsettings";
  // The tool waits up to 60 x 0.05 s = 3 s for the release file, then records its call.
  WriteAll(script, QStringLiteral("#!/bin/sh\ni=0\nwhile [ ! -e '%1' ] && [ $i -lt 60 ]; do sleep 0.05; i=$((i+1)); done\n"
                                  "echo \"gsettings $*\" >> '%2'\n")
                       .arg(release, record_)
                       .toUtf8());
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_CURRENT_DESKTOP", "GNOME");
  holder_.Open(MakePng("w.png", TwoHalves(30, 20)));

  int method = -1;
  // The message window receives WM_WALLPAPER_DONE with the method in wparam.
  const HWND window = CreateMessageWindow(QStringLiteral("wallpaper_test"), QString(), [&](UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_WALLPAPER_DONE) method = int(wparam);
    return LRESULT(0);
  });
  ASSERT_NE(window, HWND(0));
  ASSERT_TRUE(holder_.SetAsWallpaper(window));
  // The tool has not answered yet: the call did not wait for it.
  EXPECT_TRUE(ReadAll(record_).isEmpty());
  // One request at a time.
  EXPECT_FALSE(holder_.SetAsWallpaper(window));
  ASSERT_TRUE(WriteAll(release, {}));
  // The result arrives as a posted message, so the event loop must run for the window to receive
  // it.
  ASSERT_TRUE(PumpUntil([&] { return method >= 0; }));
  EXPECT_EQ(method, int(shell::WallpaperMethod::Gsettings));
  EXPECT_TRUE(QString::fromUtf8(ReadAll(record_)).startsWith("gsettings set org.gnome.desktop.background picture-uri"));
  DestroyWindow(window);
}

TEST_F(WallpaperTest, NoToolAvailableIsLoggedAndReported) {
  const QString log = folder_ + "main.log";
  // The ".on" file is created beside the log before it is opened, and the test then expects the
  // steps in that log.
  ASSERT_TRUE(WriteAll(log + ".on", {}));
  CMyLog::Instance().Open(log);
  holder_.Open(MakePng("w.png", TwoHalves(8, 8)));
  ASSERT_TRUE(holder_.SetAsWallpaper());
  // With no tool on PATH, the method is None. Each tool that was tried is logged as not found, and
  // no message is shown to the user.
  EXPECT_EQ(holder_.WaitForWallpaper(), shell::WallpaperMethod::None);
  CMyLog::Instance().Close();
  const QString text = QString::fromUtf8(ReadAll(log));
  for (const char* step : {"gsettings not found", "xfconf-query not found", "plasma-apply-wallpaperimage not found"}) {
    EXPECT_TRUE(text.contains(QLatin1String(step))) << step;
  }
  EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(CurrentImageTest, SaveResizedFromAWorkerPostsTheResult) {
  const struct {
    const char* name;
    bool open_picture;
    bool target_is_current;
    bool expect_ok;
  } cases[] = {{"another file", true, false, true},
               {"the current file", true, true, true},
               {"nothing open", false, false, false}};
  struct Notice {
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
  } notice;
  // The message window receives WM_RESIZE_SAVE_DONE, with the success flag in wparam and whether
  // the target was the current file in lparam.
  const HWND main_window = CreateMessageWindow(QStringLiteral("test_main"), QString(), [&](UINT m, WPARAM w, LPARAM l) {
    if (m == WM_RESIZE_SAVE_DONE) notice = {m, w, l};
    return LRESULT(0);
  });
  ASSERT_NE(main_window, HWND(0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notice = {};
    const QString current = MakePng(QStringLiteral("r%1.png").arg(c.name), TwoHalves(40, 30));
    holder_.Open(c.open_picture ? current : folder_ + "missing.png");
    const QString target = c.target_is_current ? current : folder_ + "small.jpg";
    bool was_current = false;
    bool ok = false;
    // The main window is passed so the result is posted to it instead of being shown from the
    // worker thread.
    std::thread worker([&] { ok = holder_.SaveResized(target, 20, 15, &was_current, main_window); });
    // Even "nothing open" posts a notice, with wparam 0, so the pump ends in every case.
    EXPECT_TRUE(PumpUntil([&] { return notice.message != 0; }));
    worker.join();
    EXPECT_EQ(ok, c.expect_ok);
    EXPECT_EQ(notice.wparam, WPARAM(c.expect_ok));
    EXPECT_EQ(notice.lparam, LPARAM(c.target_is_current));
    EXPECT_EQ(was_current, c.target_is_current);
    if (c.expect_ok) {
      EXPECT_EQ(DecodedSize(target), QSize(20, 15));
    }
    // The receiver shows failures, not the worker.
    EXPECT_TRUE(messages_.isEmpty());
  }
  DestroyWindow(main_window);
}

// Another program deletes, replaces or cuts the open file: every operation still ends cleanly,
// and a save either writes a readable picture or says it failed.
TEST_F(CurrentImageTest, FileChangedByAnotherProgramWhileOpen) {
  const struct {
    const char* name;
    std::function<void(const QString&)> change;
  } cases[] = {
      {"deleted", [](const QString& p) { QFile::remove(p); }},
      {"replaced by garbage", [](const QString& p) { WriteAll(p, QByteArray(3000, '\x5a')); }},
      {"cut short", [](const QString& p) { WriteAll(p, ReadAll(p).left(700)); }},
  };
  CAppConfig::Instance().rotate_auto_save = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = CopyTestData(QStringLiteral("orientation/Landscape_1.jpg"), QStringLiteral("%1.jpg").arg(c.name));
    holder_.Open(path);
    ASSERT_NE(holder_.GetLoader(), nullptr);
    c.change(path);
    messages_.clear();
    const QString out = folder_ + c.name + QStringLiteral(" copy.png");
    const bool saved = holder_.SaveAs(out, 90);
    // A save succeeds exactly when the output is readable and no message was shown, whatever
    // happened to the source.
    EXPECT_EQ(saved, DecodedSize(out).isValid());
    EXPECT_EQ(saved, messages_.isEmpty());
    // The remaining operations only have to finish; the test checks that they end and that Close
    // drops the loader.
    holder_.CopyToClipboard();
    holder_.Rotate(true);
    holder_.WaitForSaves();
    printing::SetPdfOutput(folder_ + c.name + QStringLiteral(".pdf"));
    holder_.Print();
    holder_.WaitForPrint();
    printing::SetPdfOutput(QString());
    holder_.Close();
    EXPECT_EQ(holder_.GetLoader(), nullptr);
  }
}

}  // namespace
