// The real viewer driven from the keyboard under a private X server: stepping through a folder,
// turning a JPEG with the automatic save, deleting to the Trash, full screen and closing.
#include "x_session.h"

#include "common/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace e2e {
namespace {

using namespace std::chrono_literals;

class KeyboardE2E : public ViewerSuite {
 protected:
  void TearDown() override { viewer_.reset(); }

  void Start(const QByteArray& config, const QString& path) {
    ASSERT_TRUE(home_.WriteConfig(config));
    viewer_ = std::make_unique<Viewer>(home_, server_->Display(), QStringList{path});
  }
  // The viewer's window once its title names file (empty: any title).
  XWindowInfo WindowShowing(const QString& file, std::chrono::milliseconds limit = 20s) {
    XWindowInfo found;
    WaitFor(
        [&] {
          for (const XWindowInfo& w : client_->Windows(viewer_->Pid()))
            if (file.isEmpty() || w.title.startsWith(file + QLatin1Char(' ')) || w.title == file) {
              found = w;
              return true;
            }
          return false;
        },
        limit);
    return found;
  }
  QString Title() {
    const std::vector<XWindowInfo> windows = client_->Windows(viewer_->Pid());
    return windows.empty() ? QString() : windows.front().title;
  }
  QString Picture(const QString& name, const QColor& color) {
    const QString path = home_.Pictures() + QLatin1Char('/') + name;
    EXPECT_TRUE(WritePicture(path, 640, 480, color));
    return path;
  }

  std::unique_ptr<Viewer> viewer_;
};

// Right, Space and Left step in natural order (p2 before p10); Space at the last picture stays
// there unless looping through the folder is on.
TEST_F(KeyboardE2E, KeysStepThroughTheFolderInNaturalOrder) {
  const QString first = Picture(QStringLiteral("p1.png"), QColor(200, 40, 40));
  Picture(QStringLiteral("p2.png"), QColor(40, 200, 40));
  const QString last = Picture(QStringLiteral("p10.png"), QColor(40, 40, 200));
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "loop" : "no loop");
    Start(kQuietConfig + (loop ? "view_folder_loop=1\n" : "view_folder_loop=0\n"), first);
    XWindowInfo w = WindowShowing(QStringLiteral("p1.png"));
    ASSERT_NE(w.id, 0u) << qPrintable(viewer_->Output());
    // The folder is listed once the title shows the position.
    ASSERT_TRUE(WaitFor([&] { return Title().contains(QStringLiteral("1/3")); })) << qPrintable(Title());
    client_->Key(w.id, XK_Right);
    ASSERT_NE(WindowShowing(QStringLiteral("p2.png")).id, 0u) << qPrintable(Title());
    client_->Key(w.id, XK_space);
    ASSERT_NE(WindowShowing(QStringLiteral("p10.png")).id, 0u) << qPrintable(Title());
    client_->Key(w.id, XK_space);
    if (loop) {
      EXPECT_NE(WindowShowing(QStringLiteral("p1.png")).id, 0u) << qPrintable(Title());
    } else {
      std::this_thread::sleep_for(1s);
      EXPECT_TRUE(Title().startsWith(QStringLiteral("p10.png"))) << qPrintable(Title());
      client_->Key(w.id, XK_Left);
      EXPECT_NE(WindowShowing(QStringLiteral("p2.png")).id, 0u) << qPrintable(Title());
    }
    viewer_.reset();
  }
  EXPECT_TRUE(QFileInfo::exists(last));
}

// Ctrl+R with the automatic save turns a JPEG by its orientation tag alone: the file keeps its
// length and every byte but the tag's.
TEST_F(KeyboardE2E, CtrlRWithAutomaticSaveRewritesOnlyTheOrientationTag) {
  const QString path = home_.Pictures() + QStringLiteral("/photo.jpg");
  ASSERT_TRUE(QFile::copy(test_env::TestData(QStringLiteral("exif/canon_40d.jpg")), path));
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  QFile before_file(path);
  ASSERT_TRUE(before_file.open(QIODevice::ReadOnly));
  const QByteArray before = before_file.readAll();
  before_file.close();
  Start(kQuietConfig + "rotate_auto_save=1\n", path);
  const XWindowInfo w = WindowShowing(QStringLiteral("photo.jpg"));
  ASSERT_NE(w.id, 0u) << qPrintable(viewer_->Output());
  client_->Key(w.id, XK_r, true);
  QByteArray after;
  ASSERT_TRUE(WaitFor([&] {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    after = f.readAll();
    return after != before;
  })) << "the file did not change";
  ASSERT_EQ(after.size(), before.size());
  int first = -1, changed = 0;
  for (int i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) {
      if (first < 0) first = i;
      ++changed;
    }
  EXPECT_GE(changed, 1);
  EXPECT_LE(changed, 2);
  EXPECT_LT(first, 64 * 1024) << "the change lies in the EXIF block";
}

// Delete asks first; confirmed, the file goes to the Trash with its information file and the next
// picture shows.
TEST_F(KeyboardE2E, DeleteWithConfirmationMovesTheFileToTheTrash) {
  const QString doomed = Picture(QStringLiteral("a.png"), QColor(200, 40, 40));
  Picture(QStringLiteral("b.png"), QColor(40, 200, 40));
  Start(kQuietConfig + "show_delete_confirm=1\n", doomed);
  const XWindowInfo w = WindowShowing(QStringLiteral("a.png"));
  ASSERT_NE(w.id, 0u) << qPrintable(viewer_->Output());
  ASSERT_TRUE(WaitFor([&] { return Title().contains(QStringLiteral("1/2")); })) << qPrintable(Title());
  client_->Key(w.id, XK_Delete);
  // The confirmation is a window of its own; Enter presses its default button.
  XWindowInfo question;
  ASSERT_TRUE(WaitFor([&] {
    for (const XWindowInfo& other : client_->Windows(viewer_->Pid()))
      if (other.id != w.id) question = other;
    return question.id != 0;
  })) << "no confirmation";
  client_->Key(question.id, XK_Return);
  ASSERT_NE(WindowShowing(QStringLiteral("b.png")).id, 0u) << qPrintable(Title());
  EXPECT_FALSE(QFileInfo::exists(doomed));
  const QString trash = QDir(home_.Pictures()).filePath(QStringLiteral("../data/Trash"));
  EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/a.png")));
  QFile info(trash + QStringLiteral("/info/a.png.trashinfo"));
  ASSERT_TRUE(info.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(info.readAll());
  EXPECT_TRUE(text.startsWith(QStringLiteral("[Trash Info]"))) << qPrintable(text);
  EXPECT_TRUE(text.contains(QStringLiteral("Path=") + QFileInfo(doomed).absoluteFilePath())) << qPrintable(text);
}

// Enter turns full screen on, Escape turns it off, Escape again closes the viewer, which writes its
// settings with the values clamped on the way in. Xvfb has no window manager to resize the window,
// so full screen is seen where it shows inside the window: the toolbar band gives way to the view.
TEST_F(KeyboardE2E, EnterEscapeAndTheSettingsWrittenAtExit) {
  const QString path = Picture(QStringLiteral("one.png"), QColor(200, 40, 40));
  Start(kQuietConfig + "max_zoom_ratio=50\ncanvas_back_color=255,0,255\nview_margin=0\n", path);
  const XWindowInfo w = WindowShowing(QStringLiteral("one.png"));
  ASSERT_NE(w.id, 0u) << qPrintable(viewer_->Output());
  // The band at the window's bottom: the toolbar's white, or the view's canvas in full screen.
  auto band = [&](const QColor& color) {
    const XWindowInfo now = WindowShowing(QStringLiteral("one.png"), 1s);
    const QRect strip(now.rect.left() + 4, now.rect.bottom() - 20, 16, 4);
    return !BoundingBoxOf(client_->Grab(strip), color, 8).isEmpty();
  };
  ASSERT_TRUE(WaitFor([&] { return band(Qt::white); })) << "no toolbar at the bottom";
  client_->Key(w.id, XK_Return);
  EXPECT_TRUE(WaitFor([&] { return band(QColor(255, 0, 255)); })) << "Enter did not give the view the toolbar's band";
  client_->Key(w.id, XK_Escape);
  EXPECT_TRUE(WaitFor([&] { return band(Qt::white); })) << "Escape did not bring the toolbar back";
  EXPECT_TRUE(viewer_->IsRunning()) << "Escape in full screen closed the viewer";
  client_->Key(w.id, XK_Escape);
  ASSERT_TRUE(viewer_->WaitForExit(20s)) << "Escape outside full screen did not close the viewer";
  QFile config(home_.UserData() + QStringLiteral("config.ini"));
  ASSERT_TRUE(config.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(config.readAll());
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("(?m)^max_zoom_ratio=32\\s*$")))) << qPrintable(text);
}

}  // namespace
}  // namespace e2e
