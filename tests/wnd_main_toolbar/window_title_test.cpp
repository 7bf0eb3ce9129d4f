// The window-title model: the composed title in both languages, the size words, the width message
// to the main window and the caption.
#include "toolbar_test_util.h"

#include "browse/current_folder_image.h"
#include "image/current_image.h"
#include "wnd_main_toolbar/window_title.h"

#include <QFile>

#include <QLabel>

using toolbar_test::CMainWindowStandIn;
using toolbar_test::Posted;

namespace {

class WindowTitleTest : public toolbar_test::ProgramFolderTest {};

TEST_F(WindowTitleTest, TitleIsComposedFromNameSizePositionAndZoom) {
  struct Case {
    const char* language;
    const char* file;
    int width, height;
    int index, count;
    double zoom;
    const char* extra;
    const char* expected;
  };
  const Case cases[] = {
      {"en.ini", "averylongfilename.jpeg", 4000, 3000, 2, 10, 0.25, "", "averylongf...jpeg ( 4000x3000 , 12M pixels ) - 3/10 25%"},
      {"cn_simp.ini", "averylongfilename.jpeg", 4000, 3000, 2, 10, 0.25, "", "averylongf...jpeg ( 4000x3000 , 1千2百万像素 ) - 第3/10张 25%"},
      {"cn_simp.ini", "二零二四年春节全家福照片.jpg", 6000, 4000, 0, 1, 1.0, "", "二零二四年春节全家福...jpg ( 6000x4000 , 2千4百万像素 ) - 第1/1张 100%"},
      // Ten characters or fewer stay whole; a small picture has no size words.
      {"en.ini", "photo1.png", 800, 600, 0, 3, 1.0, "", "photo1.png ( 800x600 ) - 1/3 100%"},
      {"en.ini", "abcdefgh.k", 1000, 1000, 0, 3, 0.5, "", "abcdefgh.k ( 1000x1000 ) - 1/3 50%"},
      // A long name without a dot keeps no extension.
      {"en.ini", "averylongnamewithoutdot", 10, 10, 4, 5, 3.999, "", "averylongn... ( 10x10 ) - 5/5 399%"},
      {"en.ini", "averylongfilename.jpeg", 4000, 3000, 2, 10, 0.25, "effects", "averylongf...jpeg ( 4000x3000 , 12M pixels , effects ) - 3/10 25%"},
      // Nothing decoded: name and position only.
      {"en.ini", "broken.jpg", 0, 0, 1, 2, 1.0, "", "broken.jpg - 2/2"},
      {"en.ini", "", 4000, 3000, 1, 2, 1.0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.file);
    UseProgramFolder(c.language);
    CMainWindowTitle title;
    title.SetFileName(QString::fromUtf8(c.file));
    title.SetPosition(c.index, c.count);
    title.SetExtraText(QString::fromUtf8(c.extra));
    title.SetZoom(c.zoom);
    title.SetImageSize(c.width, c.height);
    EXPECT_EQ(title.ComposeTitle(), QString::fromUtf8(c.expected));
  }
}

TEST_F(WindowTitleTest, SizeWordsFollowTheLanguage) {
  struct Case {
    std::int64_t pixels;
    bool chinese;
    const char* expected;
  };
  const Case cases[] = {
      {999999, false, ""},
      {1000000, false, ""},  // "more than a million" only
      {1000001, false, "1M pixels"},
      {12000000, false, "12M pixels"},
      // 100000 x 100000: the count is past 32 bits.
      {10000000000LL, false, "10000M pixels"},
      {999999, true, ""},
      {1000000, true, "1百万像素"},
      {9999999, true, "9百万像素"},
      {10000000, true, "1千万像素"},
      {12000000, true, "1千2百万像素"},
      {20500000, true, "2千万像素"},
      {24000000, true, "2千4百万像素"},
  };
  for (const char* language : {"en.ini", "cn_simp.ini"}) {
    UseProgramFolder(language);
    for (const Case& c : cases) {
      if (c.chinese != (QString(language) == "cn_simp.ini")) continue;
      EXPECT_EQ(CMainWindowTitle::SizeText(c.pixels, c.chinese), QString::fromUtf8(c.expected)) << c.pixels;
    }
  }
  SetCurrentLanguageFile("cn_trad.ini");
  EXPECT_TRUE(CMainWindowTitle::IsChineseInterface());
  SetCurrentLanguageFile("en.ini");
  EXPECT_FALSE(CMainWindowTitle::IsChineseInterface());
}

TEST_F(WindowTitleTest, HugePictureTitleCountsPixelsIn64Bits) {
  CMainWindowTitle title;
  title.SetFileName("wide.png");
  title.SetPosition(0, 1);
  title.SetImageSize(100000, 100000);
  EXPECT_EQ(title.ComposeTitle(), "wide.png ( 100000x100000 , 10000M pixels ) - 1/1 100%");
}

TEST_F(WindowTitleTest, LabelCaptionAndWidthMessage) {
  CMainWindowStandIn main_window;
  QWidget window;
  QLabel label(&window);
  label.resize(10, 29);
  CMainWindowTitle title;
  EXPECT_EQ(title.AppName(), "Vistra");
  title.SetTarget(main_window.Handle(), &label, &window);

  // Nothing open: the caption is the application's name and no width is asked for.
  title.UpdateTitle();
  EXPECT_EQ(window.windowTitle(), "Vistra");
  EXPECT_TRUE(label.text().isEmpty());
  EXPECT_TRUE(main_window.messages.empty());

  // Opening a picture: the observer call updates; the position alone does not.
  title.SetPosition(0, 4);
  EXPECT_EQ(window.windowTitle(), "Vistra");
  title.OnCurrentImageOpened("/pictures/cat.jpg", ImageMetadata(), SIZE{640, 480});
  const QString expected = "cat.jpg ( 640x480 ) - 1/4 100%";
  EXPECT_EQ(label.text(), expected);
  EXPECT_EQ(window.windowTitle(), expected);
  const int width = QFontMetrics(label.font()).horizontalAdvance(expected);
  ASSERT_EQ(main_window.messages.size(), 1u);
  EXPECT_EQ(main_window.messages[0], (Posted{WM_TITLE_WIDTH_CHANGED, WPARAM(width), 29}));

  // The main window gave the label that width: no message for an equally wide title.
  label.resize(width, 29);
  title.SetZoom(1.0);
  EXPECT_EQ(main_window.messages.size(), 1u);
  title.SetZoom(0.337);
  EXPECT_TRUE(label.text().endsWith(" 33%"));
  EXPECT_EQ(main_window.messages.size(), 2u);

  // A turn changes the size shown.
  title.OnCurrentImageSizeChanged(SIZE{480, 640});
  EXPECT_TRUE(label.text().startsWith("cat.jpg ( 480x640 )"));

  // A target that goes away is not written to.
  title.SetTarget(main_window.Handle(), nullptr, nullptr);
  title.UpdateTitle();
}

TEST_F(WindowTitleTest, MissingLanguageFileLeavesEmptyPieces) {
  UseEmptyProgramFolder();
  CMainWindowTitle title;
  EXPECT_TRUE(title.AppName().isEmpty());
  title.SetFileName("averylongfilename.jpeg");
  title.SetPosition(2, 10);
  title.SetImageSize(4000, 3000);
  EXPECT_EQ(title.ComposeTitle(), "averylongf...jpeg ( 4000x3000 , 12M  ) - 3/10 100%");
}

}  // namespace

namespace {

// The folder list and the current-image holder feed the model through their observer interfaces.
TEST_F(WindowTitleTest, FedByTheFolderListAndTheHolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
    ASSERT_TRUE(QFile::copy(test_env::TestData("exif/canon_40d.jpg"), dir.path() + "/" + name));
  CMainWindowTitle title;
  CCurrentFolderImage folder(&title, nullptr);
  CCurrentImage& holder = CCurrentImage::Instance();
  holder.SetObserver(&title);

  const QString path = dir.path() + "/b.jpg";
  holder.Open(path);
  folder.SetCurrentFile(0, path);
  ASSERT_TRUE(test_env::PumpUntil([&] { return !folder.IsScanning(); }));
  EXPECT_EQ(title.FileName(), "b.jpg");
  EXPECT_EQ(title.PositionText(), "2/3");
  title.UpdateTitle();
  EXPECT_EQ(title.ComposeTitle(), "b.jpg ( 100x68 ) - 2/3 100%");

  // A file that is gone: name and position only.
  ASSERT_TRUE(QFile::remove(dir.path() + "/c.jpg"));
  holder.Open(dir.path() + "/c.jpg");
  EXPECT_EQ(title.ComposeTitle(), "c.jpg - 2/3");

  holder.SetObserver(nullptr);
  holder.Close();
}

}  // namespace
