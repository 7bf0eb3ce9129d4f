// Stepping through a folder as the main window does (the holder opens the file the folder list
// names, then the view shows it), with the neighbours' fit frames decoded in the background.
#include "main_view_test_util.h"

#include "browse/current_folder_image.h"
#include "view_render/neighbour_cache.h"
#include "imaging/memory_budget.h"
#include "view_render/pre_render.h"
#include "view_render/pre_render_key_frame.h"
#include "view_render/system_cache.h"

#include <QDir>
#include <QDateTime>
#include <QFile>

#include <functional>

using namespace main_view;
using main_view_test::ViewTest;

namespace {

using namespace std::chrono_literals;

const QColor kColours[] = {QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200), QColor(200, 200, 40)};

bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
}

class NeighbourStepTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    saved_preload_ = CAppConfig::Instance().preload_enable;
    CAppConfig::Instance().preload_enable = 1;
    view = std::make_unique<WndMainImageView>(nullptr, main.Handle(), &folder_list);
    view->SetViewSettings(main_view_test::TestSettings());
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override {
    // Nothing of ours may still run when the test program's application object goes.
    test_env::PumpUntil([] {
      return Cache().GetRunningCount() == 0 && CSystemCache::Instance().GetRunningCount() == 0;
    });
    ViewTest::TearDown();
    folder_list.StopScan();
    Cache().Clear();
    CAppConfig::Instance().preload_enable = saved_preload_;
  }

  static CNeighbourCache& Cache() { return CNeighbourCache::Instance(); }

  // Pictures of 1600 x 1200, more than the view makes on its own thread, so that without a kept
  // frame the view would wait for a pool decode.
  QString Make(const QString& name, QColor colour, QSize size = QSize(1600, 1200)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = QDir::cleanPath(dir.filePath(name));
    EXPECT_TRUE(image.save(path, "jpg", 90));
    return path;
  }
  std::vector<QString> MakeFolder() {
    std::vector<QString> paths;
    for (int i = 0; i < 4; ++i) paths.push_back(Make(QStringLiteral("n%1.jpg").arg(i), kColours[i]));
    return paths;
  }

  // Opens path and waits until the folder is listed and the neighbour at offset 1 is decoded.
  void OpenAndWarm(const QString& path, const QString& next) {
    Open(path);
    ASSERT_TRUE(test_env::PumpUntil([&] {
      return !folder_list.IsScanning() && folder_list.Count() > 1 && Cache().HasFrame(next) &&
             Cache().GetRunningCount() == 0 && Cache().GetPendingCount() == 0;
    }));
  }

  // The key: the holder opens what the folder list names, the view shows it.
  void Step(int offset) {
    const QString path = folder_list.GetPathByOffset(offset);
    ASSERT_FALSE(path.isEmpty());
    CCurrentImage::Instance().Open(path);
    view->ShowCurrentImage();
  }

  QColor CentreOnScreen() {
    const QImage shot = view->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
  }

  CCurrentFolderImage folder_list{nullptr, &CSystemCache::Instance()};

 private:
  int saved_preload_ = 1;
};

// The key is pressed after a pause: the next picture's frame, decoded before, is the one shown,
// final at once, with no loading strip; stepping back shows the picture just left the same way.
TEST_F(NeighbourStepTest, StepShowsFrameDecodedBeforeTheKey) {
  ASSERT_TRUE(Show(700, 500));
  const std::vector<QString> paths = MakeFolder();
  OpenAndWarm(paths[1], paths[2]);
  const QImage decoded = Cache().Peek(paths[2]);
  ASSERT_FALSE(decoded.isNull());

  Step(1);
  ASSERT_NE(view->Render(), nullptr);
  const QImage shown = view->Render()->GetPreRender()->GetFitBitmap(true);
  ASSERT_FALSE(shown.isNull()) << "the frame is final before any event is handled";
  EXPECT_EQ(shown.cacheKey(), decoded.cacheKey());
  EXPECT_EQ(view->FindItem(kItemLoading), nullptr);
  EXPECT_TRUE(Near(CentreOnScreen(), kColours[2]));

  // The picture left is kept: back at once too.
  ASSERT_TRUE(test_env::PumpUntil([&] { return Cache().HasFrame(paths[1]); }));
  const QImage left = Cache().Peek(paths[1]);
  Step(-1);
  ASSERT_NE(view->Render(), nullptr);
  EXPECT_EQ(view->Render()->GetPreRender()->GetFitBitmap(true).cacheKey(), left.cacheKey());
  EXPECT_EQ(view->FindItem(kItemLoading), nullptr);
  EXPECT_TRUE(Near(CentreOnScreen(), kColours[1]));
}

// A new window size drops the frames made for the old one; the neighbours are made again for the
// new size. Another folder drops the frames of the old one.
TEST_F(NeighbourStepTest, ResizeAndFolderChangeDropStaleFrames) {
  ASSERT_TRUE(Show(700, 500));
  const std::vector<QString> paths = MakeFolder();
  OpenAndWarm(paths[1], paths[2]);
  const QSize old_size = Cache().Peek(paths[2]).size();

  view->resize(500, 500);
  view->OnParentResized();
  EXPECT_FALSE(Cache().HasFrame(paths[2]));
  ASSERT_TRUE(test_env::PumpUntil([&] { return Cache().HasFrame(paths[2]) && Cache().GetRunningCount() == 0; }));
  const QSize new_size = Cache().Peek(paths[2]).size();
  EXPECT_NE(new_size, old_size);
  EXPECT_EQ(new_size.width(), 500 * Dpr());
  Step(1);
  EXPECT_EQ(view->FindItem(kItemLoading), nullptr);
  EXPECT_EQ(view->Render()->GetPreRender()->GetFitBitmap(true).size(), new_size);

  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  QImage picture(1600, 1200, QImage::Format_RGB32);
  picture.fill(Qt::gray);
  ASSERT_TRUE(picture.save(other.filePath(QStringLiteral("x.jpg")), "jpg"));
  ASSERT_TRUE(picture.save(other.filePath(QStringLiteral("y.jpg")), "jpg"));
  Open(other.filePath(QStringLiteral("x.jpg")));
  ASSERT_TRUE(test_env::PumpUntil([&] { return !folder_list.IsScanning() && folder_list.Folder() != dir.path(); }));
  for (const QString& path : paths) EXPECT_FALSE(Cache().HasFrame(path)) << path.toStdString();
}

// A neighbour deleted, replaced by another picture or by garbage after its frame was made is
// never shown from the cache: the view shows what the file holds when it is reached.
TEST_F(NeighbourStepTest, ChangedNeighbourIsNeverShownFromTheCache) {
  ASSERT_TRUE(Show(700, 500));
  struct Case {
    const char* what;
    std::function<void(const QString&)> change;
    int item;         // the state item shown, 0: the picture
    QColor colour;    // of the picture
  };
  const QColor replaced(240, 240, 240);
  const Case cases[] = {
      {"deleted", [](const QString& p) { QFile::remove(p); }, kItemNotExistTip, QColor()},
      {"replaced", [&](const QString& p) {
         QFile::remove(p);
         Make(QFileInfo(p).fileName(), replaced, QSize(1200, 1600));
       }, 0, replaced},
      {"garbage", [](const QString& p) { ASSERT_TRUE(test_env::WriteAll(p, QByteArray(3000, 'x'))); },
       kItemLoadError, QColor()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<QString> paths = MakeFolder();
    OpenAndWarm(paths[1], paths[2]);
    const QImage kept = Cache().Peek(paths[2]);
    c.change(paths[2]);
    Step(1);
    if (c.item != 0) {
      EXPECT_NE(view->FindItem(c.item), nullptr);
      EXPECT_EQ(view->Render(), nullptr);
    } else {
      ASSERT_NE(view->Render(), nullptr);
      EXPECT_NE(view->Render()->GetPreRender()->GetFitBitmap(false).cacheKey(), kept.cacheKey());
      ASSERT_TRUE(test_env::PumpUntil([&] { return !view->FindItem(kItemLoading); }));
      test_env::PumpFor(20ms);
      EXPECT_TRUE(Near(CentreOnScreen(), c.colour));
    }
    // Back to a good picture for the next case.
    Step(-1);
    test_env::PumpFor(20ms);
  }
}

// Neighbours that are corrupt, of an absurd size, or deleted or replaced while their frame is made:
// the current picture keeps painting, and a broken one shows its error when reached.
TEST_F(NeighbourStepTest, BadNeighboursCostNothingVisible) {
  ASSERT_TRUE(Show(700, 500));
  const QString corrupt = QDir::cleanPath(dir.filePath(QStringLiteral("a.jpg")));
  ASSERT_TRUE(test_env::WriteAll(corrupt, QByteArray("\xFF\xD8\xFF\xE0 broken", 14)));
  const QString good = Make(QStringLiteral("b.jpg"), kColours[0]);
  const QString moving = Make(QStringLiteral("c.jpg"), kColours[2], QSize(4000, 3000));
  Open(good);
  ASSERT_TRUE(test_env::PumpUntil([&] { return !folder_list.IsScanning() && folder_list.Count() == 3; }));
  // Replaced while decoded (or just before): pumping meanwhile, the view keeps its picture.
  QFile::remove(moving);
  Make(QStringLiteral("c.jpg"), kColours[3], QSize(4000, 3000));
  {
    // The shared thumbnail cache tells versions of a file apart by the second only.
    QFile file(moving);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
  }
  for (int i = 0; i < 20; ++i) {
    test_env::PumpFor(5ms);
    ASSERT_NE(view->Render(), nullptr);
    EXPECT_EQ(view->FindItem(kItemLoading), nullptr);
  }
  ASSERT_TRUE(test_env::PumpUntil([&] { return Cache().GetRunningCount() == 0 && Cache().GetPendingCount() == 0; }));
  EXPECT_TRUE(Near(CentreOnScreen(), kColours[0]));
  EXPECT_FALSE(Cache().HasFrame(corrupt));

  Step(1);
  ASSERT_NE(view->Render(), nullptr);
  ASSERT_TRUE(test_env::PumpUntil([&] { return !view->FindItem(kItemLoading); }));
  test_env::PumpFor(20ms);
  const QColor centre = CentreOnScreen();
  EXPECT_TRUE(Near(centre, kColours[3])) << centre.name().toStdString();
  Step(-1);
  Step(-1);
  EXPECT_NE(view->FindItem(kItemLoadError), nullptr);
  EXPECT_EQ(view->Render(), nullptr);
}

// The key comes while the next picture's frame is still being made: the view waits for that
// decode instead of starting a second one beside it, and shows its frame when it ends.
TEST_F(NeighbourStepTest, StepDuringTheNeighbourDecodeWaitsForIt) {
  ASSERT_TRUE(Show(700, 500));
  const QString current = Make(QStringLiteral("a.jpg"), kColours[0], QSize(800, 600));
  // A PNG is decoded whole before it is scaled: a decode long enough to be caught running.
  QImage large(5000, 4000, QImage::Format_RGB32);
  large.fill(kColours[1]);
  const QString next = QDir::cleanPath(dir.filePath(QStringLiteral("b.png")));
  ASSERT_TRUE(large.save(next, "png", 100));
  large = QImage();
  CCurrentImage::Instance().Open(current);
  view->ShowCurrentImage();
  // Completions arrive through the event loop only: once seen running, the decode stays unfinished
  // for the view until the loop runs again.
  ASSERT_TRUE(test_env::PumpUntil([&] {
    return !folder_list.IsScanning() && folder_list.Count() == 2 && Cache().GetRunningCount() == 1;
  }));
  ASSERT_FALSE(Cache().HasFrame(next));
  const int decoded = Cache().DecodedCount();
  Step(1);
  CAsyncTaskQueue& queue = CCurrentImage::Instance().GetTaskQueue();
  EXPECT_EQ(queue.GetRunningCount() + queue.GetPendingCount(), 0u) << "a second decode of the same picture";
  ASSERT_NE(view->Render(), nullptr);
  ASSERT_TRUE(test_env::PumpUntil([&] { return !view->Render()->GetPreRender()->GetFitBitmap(true).isNull(); }));
  EXPECT_EQ(Cache().DecodedCount(), decoded + 1);
  test_env::PumpFor(20ms);
  EXPECT_EQ(view->FindItem(kItemLoading), nullptr);
  EXPECT_TRUE(Near(CentreOnScreen(), kColours[1]));
}

// A large picture fitted never holds its full decode, not even for a moment; the zoom frames are
// made on the first zoom only and go with the picture when the next one is shown.
TEST_F(NeighbourStepTest, FullDecodeOnlyWhileZoomed) {
  ASSERT_TRUE(Show(700, 500));
  const QString large = Make(QStringLiteral("a.jpg"), kColours[0], QSize(6000, 4000));
  const QString next = Make(QStringLiteral("b.jpg"), kColours[1], QSize(800, 600));
  const std::uint64_t full = 6000ull * 4000ull * 4ull;
  imaging::CMemoryBudget& process = imaging::CMemoryBudget::Process();
  auto idle = [&] {
    CAsyncTaskQueue& queue = CCurrentImage::Instance().GetTaskQueue();
    return queue.GetRunningCount() == 0 && queue.GetPendingCount() == 0 && Cache().GetRunningCount() == 0 &&
           Cache().GetPendingCount() == 0;
  };
  process.ResetPeak();
  Open(large);
  ASSERT_TRUE(test_env::PumpUntil(idle));
  ASSERT_NE(view->Render(), nullptr);
  auto* pre = dynamic_cast<CPreRenderKeyFrame*>(view->Render()->GetPreRender());
  ASSERT_NE(pre, nullptr);
  ASSERT_TRUE(pre->FitFrame().IsFinal());
  EXPECT_FALSE(pre->IsZoomContextRequested());
  EXPECT_LT(process.Peak(), full / 2) << "the fit frame is made reduced while decoding";

  view->ToggleActualSizeCommand();
  ASSERT_TRUE(test_env::PumpUntil([&] { return idle() && pre->Frame(CAsyncCreateZoomContext::kFull) != nullptr; }));
  const std::weak_ptr<CZoomKeyFrame> zoomed = pre->Frame(CAsyncCreateZoomContext::kFull);
  EXPECT_GE(process.Reserved(), full);

  Step(1);
  ASSERT_TRUE(test_env::PumpUntil(idle));
  test_env::PumpFor(20ms);
  EXPECT_TRUE(zoomed.expired());
  EXPECT_LT(process.Reserved(), full / 2);
}

}  // namespace
