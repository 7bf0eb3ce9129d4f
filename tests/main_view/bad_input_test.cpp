// Hostile sizes and files: windows of no or one pixel, a picture of 1 x 30000, a file deleted or
// replaced by garbage while it is shown. The view ends in a sensible state and keeps working.
#include "main_view_test_util.h"

#include "widget_window/widget_test_util.h"

#include <QFile>

using namespace main_view;
using main_view_test::ViewTest;

namespace {

// Everything the user can do to a view, in one go.
void Exercise(WndMainImageView& view) {
  const int x = view.width() / 2, y = view.height() / 2;
  view.OnMouseWheel(120, true, false, x, y);
  view.OnMouseWheel(-240, true, false, x, y);
  view.ZoomStepCommand(true);
  view.ToggleActualSizeCommand();
  view.ScrollPage(kCmdScrollDown);
  view.BeginSizing();
  view.resize(view.width() + 1, view.height() + 1);
  view.grab();
  view.EndSizing();
  view.grab();
}

TEST_F(ViewTest, TinyWindows) {
  const QString picture = test_env::TestData(QStringLiteral("exif/canon_rebel_t3i_lens.jpg"));
  CAppConfig::Instance().toolbar_dock = 0;  // margins wider than the window
  for (QSize size : {QSize(0, 0), QSize(1, 1), QSize(3, 500)}) {
    SCOPED_TRACE(size.width());
    view->resize(size);
    view->show();
    for (const QString& path : {QString(), dir.filePath(QStringLiteral("gone.jpg")), picture}) {
      CCurrentImage::Instance().Open(path);
      view->ShowCurrentImage();
      Exercise(*view);
    }
  }
  // Back to a real size: the picture is laid out for it.
  view->resize(800, 600);
  CAppConfig::Instance().toolbar_dock = 1;
  view->OnParentResized();
  ASSERT_NE(view->Render(), nullptr);
  EXPECT_EQ(view->Render()->GetViewport().ViewSize().cx, 800 * Dpr());
}

TEST_F(ViewTest, OnePixelWideLongPicture) {
  ASSERT_TRUE(Show(800, 600));
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("strip.png"));
  QImage strip(1, 30000, QImage::Format_RGB32);
  strip.fill(QColor(20, 120, 60));
  ASSERT_TRUE(strip.save(path));
  Open(path);
  ASSERT_NE(view->Render(), nullptr);
  EXPECT_GT(view->Render()->GetFitRatio(), 0.0f);
  Exercise(*view);
  ASSERT_NE(view->Render(), nullptr);
  widget_test::Mouse mouse(*view);
  mouse.Press(400, 300);
  mouse.Move(400, 100);
  mouse.Release(400, 100);
  EXPECT_FALSE(view->IsPanning());
}

TEST_F(ViewTest, FileDeletedOrReplacedWhileShown) {
  ASSERT_TRUE(Show(800, 600));
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("photo.jpg"));
  const QString source = test_env::TestData(QStringLiteral("exif/canon_rebel_t3i_lens.jpg"));
  ASSERT_TRUE(QFile::copy(source, path));
  Open(path);
  ASSERT_NE(view->Render(), nullptr);

  // Deleted: what is on screen keeps working; the next rebuild says the file is gone.
  ASSERT_TRUE(QFile::remove(path));
  Exercise(*view);
  view->ShowCurrentImage();
  EXPECT_EQ(StateItems(), std::vector<int>{kItemNotExistTip});
  EXPECT_EQ(view->Render(), nullptr);
  Exercise(*view);

  // Replaced by garbage and opened again: the load error, no renderer.
  ASSERT_TRUE(test_env::WriteAll(path, QByteArray(10000, '\x7f')));
  Open(path);
  EXPECT_EQ(StateItems(), std::vector<int>{kItemLoadError});
  EXPECT_EQ(view->Render(), nullptr);

  // Back to a real picture under the same name.
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QFile::copy(source, path));
  Open(path);
  EXPECT_TRUE(StateItems().empty());
  EXPECT_NE(view->Render(), nullptr);
}

}  // namespace
