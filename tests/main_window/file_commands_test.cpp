// The main window's commands that walk the folder or change files: next and previous in natural
// order with and without looping, the turn saved into the orientation tag alone, delete to the
// Trash with its information file, conversion targets in every language, resize on the worker,
// save as and open.
#include "main_window_test_util.h"

#include "basic_lib/trash.h"
#include "main_window/convert_format.h"
#include "main_window/main_commands.h"
#include "wnd_main_toolbar/wnd_main_toolbar.h"

#include <QDir>
#include <QDirIterator>
#include <QImageReader>
#include <QRegularExpression>
#include <QUrl>

using namespace main_window;
using main_window_test::MainWindowTest;

namespace {

constexpr const char* kSmall = "exif/canon_40d.jpg";  // 100 x 68, orientation 1
constexpr const char* kLarge = "orientation/Landscape_1.jpg";  // 1800 x 1200, orientation 1

class FileCommandsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ASSERT_TRUE(Show());
  }
  QString Make(const char* name, const char* source = kSmall) {
    return Copy(QString::fromLatin1(source), QString::fromUtf8(name));
  }
};

// The three pictures are named so that plain string order (img1, img10, img2) differs from natural
// order (img1, img2, img10). The text file beside them must be skipped by the folder list.
TEST_F(FileCommandsTest, RightSpaceLeftStepInNaturalOrderAndLoopOnlyWhenAsked) {
  for (const char* name : {"img10.jpg", "img2.jpg", "img1.jpg"}) ASSERT_FALSE(Make(name).isEmpty());
  ASSERT_TRUE(test_env::WriteAll(dir.filePath(QStringLiteral("notes.txt")), "not a picture"));
  ASSERT_TRUE(Open(dir.filePath(QStringLiteral("img1.jpg"))));
  // notes.txt is not counted, so the list holds only the three pictures and the walk below never
  // lands on it.
  ASSERT_EQ(window->FolderList()->Count(), 3);

  struct Step {
    Qt::Key key;
    const char* expected;
  };
  // Each step presses one key and expects the name then shown. The second Space at img10 and the
  // third Left at img1 check that the ends stop rather than wrap, because view_folder_loop is not
  // yet set.
  const Step steps[] = {
      {Qt::Key_Right, "img2.jpg"}, {Qt::Key_Space, "img10.jpg"},
      {Qt::Key_Space, "img10.jpg"},  // the last: no loop
      {Qt::Key_Left, "img2.jpg"},  {Qt::Key_Left, "img1.jpg"},
      {Qt::Key_Left, "img1.jpg"},   // the first: no loop
  };
  for (const Step& s : steps) {
    Key(s.key);
    // The name is read only after Settle succeeds, so the step is judged on the file the key led
    // to.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CurrentName(), QString::fromLatin1(s.expected)) << s.key;
  }

  // With looping on, Left from the first file wraps to the last (img10), and Space from the last
  // wraps back to the first (img1).
  CAppConfig::Instance().view_folder_loop = 1;
  Key(Qt::Key_Left);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(CurrentName(), QStringLiteral("img10.jpg"));
  Key(Qt::Key_Space);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(CurrentName(), QStringLiteral("img1.jpg"));
}

// The file is rewritten in place with its length unchanged, and every differing byte must lie
// within two neighbouring positions.
TEST_F(FileCommandsTest, TurnWithAutoSaveChangesOnlyTheOrientationTag) {
  CAppConfig::Instance().rotate_auto_save = 1;
  const QString path = Make("turn me.jpg", kLarge);
  const QByteArray before = test_env::ReadAll(path);
  ASSERT_TRUE(Open(path));
  Key(Qt::Key_R, Qt::ControlModifier);
  // WaitForSaves lets the save of the turn finish, and the short pump lets queued events run, so
  // the bytes read next are the saved ones.
  CCurrentImage::Instance().WaitForSaves();
  test_env::PumpFor(std::chrono::milliseconds(50));
  const QByteArray after = test_env::ReadAll(path);
  ASSERT_EQ(after.size(), before.size());
  std::vector<int> changed;
  for (int i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) changed.push_back(i);
  // One SHORT value: the orientation, 1 -> 6 (turned clockwise).
  ASSERT_FALSE(changed.empty());
  // changed holds indices in increasing order, so back minus front is the span of all changed
  // bytes. A span of 1 allows both bytes of one SHORT.
  EXPECT_LE(changed.back() - changed.front(), 1);
  // Reopening reads the tag back. Orientation 6 and the size reported as 1200 x 1800 (the stored
  // 1800 x 1200 swapped) show that the turn went into the tag, not into the pixels.
  CCurrentImage::Instance().Open(path);
  ASSERT_NE(CCurrentImage::Instance().GetLoader(), nullptr);
  EXPECT_EQ(CCurrentImage::Instance().GetLoader()->GetMetadata().orientation, 6);
  EXPECT_EQ(CCurrentImage::Instance().GetLoader()->GetSize(), (SIZE{1200, 1800}));
}

// The trashed item's information file, parsed.
QString TrashInfoPath(const QString& info_file) {
  // Returns empty unless the first line is exactly the [Trash Info] header. Otherwise it returns
  // the decoded value of the first Path= line, or empty when there is none.
  const QStringList lines = QString::fromUtf8(test_env::ReadAll(info_file)).split(QLatin1Char('\n'));
  if (lines.value(0) != QLatin1String("[Trash Info]")) return QString();
  for (const QString& line : lines)
    if (line.startsWith(QLatin1String("Path="))) return QUrl::fromPercentEncoding(line.mid(5).toUtf8());
  return QString();
}

TEST_F(FileCommandsTest, DeleteAsksThenMovesToTheTrashWithItsInfoAndShowsTheNext) {
  // The middle name holds quotes, a space and a non-ASCII letter, so both the trashed file name
  // and the encoded Path line are exercised. It is opened so that d3 is the file after it.
  const char* names[] = {"d1.jpg", "d2 \"quoted\" ü.jpg", "d3.jpg"};
  for (const char* name : names) ASSERT_FALSE(Make(name).isEmpty());
  const QString victim = dir.filePath(QString::fromUtf8(names[1]));
  ASSERT_TRUE(Open(victim));

  // Declined: nothing happens.
  dialogs->delete_answer = 2;
  // With the declining answer, the file stays on disk and stays shown.
  Key(Qt::Key_Delete);
  EXPECT_TRUE(QFileInfo::exists(victim));
  EXPECT_EQ(CurrentPath(), victim);

  dialogs->delete_answer = 1;
  Key(Qt::Key_Delete);
  ASSERT_TRUE(Settle());
  // Both presses asked, so exactly two dialog calls are recorded.
  EXPECT_EQ(dialogs->calls.size(), 2u);
  EXPECT_FALSE(QFileInfo::exists(victim));
  EXPECT_EQ(CurrentName(), QStringLiteral("d3.jpg"));
  const QString trash = trash::HomeTrash();
  // The trashed file keeps its own name under files/. Its information file is that name plus
  // .trashinfo under info/.
  const QString trashed = trash + QStringLiteral("/files/") + QString::fromUtf8(names[1]);
  EXPECT_TRUE(QFileInfo(trashed).isFile());
  const QString info = trash + QStringLiteral("/info/") + QString::fromUtf8(names[1]) + QStringLiteral(".trashinfo");
  // Path must decode to the absolute path the file had before it was moved.
  EXPECT_EQ(TrashInfoPath(info), QFileInfo(victim).absoluteFilePath());
  // DeletionDate must sit on a line of its own as YYYY-MM-DDThh:mm:ss, with no zone or fraction
  // after it.
  EXPECT_TRUE(QString::fromUtf8(test_env::ReadAll(info)).contains(QRegularExpression(QStringLiteral("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n"))));

  // Without the confirmation, and down to an empty folder: the welcome screen.
  CAppConfig::Instance().show_delete_confirm = 0;
  Key(Qt::Key_Delete);
  ASSERT_TRUE(Settle());
  // After d3 goes, only d1 is left, so it is shown.
  EXPECT_EQ(CurrentName(), QStringLiteral("d1.jpg"));
  Key(Qt::Key_Delete);
  ASSERT_TRUE(Settle());
  // Deleting the last file clears the current path and brings back the welcome screen's open item.
  EXPECT_TRUE(CurrentPath().isEmpty());
  EXPECT_NE(window->View()->FindItem(main_view::kItemWelcomeOpen), nullptr);
  // The count stays at two because show_delete_confirm is 0, so neither of the last two deletes
  // asked.
  EXPECT_EQ(dialogs->calls.size(), 2u);
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(FileCommandsTest, DeleteThatFailsKeepsTheFileAndSaysSo) {
  CMiravueDlg::Services services = TestServices();
  // The trash service is replaced by one that returns an empty string. Here that empty result
  // counts as failure: the file stays, stays current, and a non-empty message is shown.
  services.move_to_trash = [](const QString&) { return QString(); };
  window->SetServices(services);
  const QString path = Make("kept.jpg");
  ASSERT_TRUE(Open(path));
  Key(Qt::Key_Delete);
  EXPECT_TRUE(QFileInfo::exists(path));
  EXPECT_EQ(CurrentPath(), path);
  EXPECT_TRUE(dialogs->Asked(QStringLiteral("message")));
  EXPECT_FALSE(dialogs->message.isEmpty());
}

TEST_F(FileCommandsTest, ConversionOffersTheOtherFormatsAndConvertsToTheChosenOne) {
  struct Case {
    const char* name;
    std::vector<const char*> offered;  // extensions
  } cases[] = {
      {"c.jpeg", {".png", ".tiff", ".bmp"}},
      {"c.dib", {".jpg", ".png", ".tiff"}},
      {"c.PNG", {".jpg", ".tiff", ".bmp"}},
      {"c.tif", {".jpg", ".png", ".bmp"}},
      {"c.webp", {".jpg", ".png", ".tiff", ".bmp"}},
  };
  for (const char* language : {"en.ini", "cn_simp.ini"}) {
    SetCurrentLanguageFile(QString::fromLatin1(language));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(language) + " " + c.name);
      // Entries come in the order jpg, png, tiff, bmp, with the source's own format removed. Each
      // entry's extension is read back through TargetExtension.
      const QStringList entries = convert_format::TargetEntries(QString::fromLatin1(c.name));
      ASSERT_EQ(entries.size(), qsizetype(c.offered.size()));
      for (size_t i = 0; i < c.offered.size(); ++i) {
        EXPECT_EQ(convert_format::TargetExtension(entries[i]), QString::fromLatin1(c.offered[i]));
        // The language's own caption, not the built-in one.
        EXPECT_NE(entries[i], QString::fromLatin1(c.offered[i]).mid(1).toUpper() + QStringLiteral(" (*") + c.offered[i] + ")");
      }
    }
  }
  // English is restored for the rest of the test.
  SetCurrentLanguageFile(QStringLiteral("en.ini"));

  // Through the window: the box gets the file name, the module the target and the orientation.
  const QString path = Make("photo.jpg");
  ASSERT_TRUE(Open(path));
  dialogs->convert_answer = 8;  // closed
  window->OnCommand(kCmdConvert);
  // A closed box records no conversion.
  EXPECT_TRUE(log.converts.empty());
  dialogs->convert_answer = 1;
  // Pick 2 selects the third offered entry. For a .jpg source the list is png, tiff, bmp, so the
  // target is photo.bmp beside the source.
  dialogs->convert_pick = 2;
  window->OnCommand(kCmdConvert);
  EXPECT_TRUE(dialogs->Asked(QStringLiteral("convert:photo.jpg")));
  ASSERT_EQ(log.converts.size(), 1u);
  EXPECT_EQ(log.converts[0].source, path);
  EXPECT_EQ(log.converts[0].target, dir.filePath(QStringLiteral("photo.bmp")));
  // The conversion is handed the JPEG quality setting, and the orientation of the loaded picture,
  // here 1.
  EXPECT_EQ(log.converts[0].quality, CAppConfig::Instance().save_jpeg_quality);
  EXPECT_EQ(log.converts[0].orientation, 1);

  // A picture that does not load: orientation -1. A GIF: refused with a message, no box.
  const QString broken = dir.filePath(QStringLiteral("broken.png"));
  // 300 bytes of 'x' under a .png name do not decode, so orientation -1 is passed. Pick 0 is .jpg,
  // the first entry for a png source.
  ASSERT_TRUE(test_env::WriteAll(broken, QByteArray(300, 'x')));
  ASSERT_TRUE(Open(broken));
  dialogs->convert_pick = 0;
  window->OnCommand(kCmdConvert);
  ASSERT_EQ(log.converts.size(), 2u);
  EXPECT_EQ(log.converts[1].target, dir.filePath(QStringLiteral("broken.jpg")));
  EXPECT_EQ(log.converts[1].orientation, -1);
  const QString gif = Copy(QStringLiteral("anim/gif_dispose_none.gif"), QStringLiteral("moving.gif"));
  ASSERT_FALSE(gif.isEmpty());
  ASSERT_TRUE(Open(gif));
  // The GIF is refused with exactly one more dialog call, a message, and no new conversion.
  const size_t asked = dialogs->calls.size();
  window->OnCommand(kCmdConvert);
  EXPECT_EQ(dialogs->calls.size(), asked + 1);
  EXPECT_EQ(dialogs->calls.back(), QStringLiteral("message"));
  EXPECT_EQ(log.converts.size(), 2u);
}

// With no dot, or a dot but no closing parenthesis ("a.b"), the extension is empty. Text after the
// parenthesis is ignored.
TEST(ConvertFormat, ExtensionIsReadFromTheFirstDotToTheClosingParenthesis) {
  const std::pair<const char*, const char*> table[] = {
      {"JPEG (*.jpg)", ".jpg"}, {"PNG格式 (*.png)", ".png"}, {"no dot", ""}, {"a.b", ""}, {"(*.tiff) x", ".tiff"},
  };
  for (const auto& [entry, ext] : table) EXPECT_EQ(convert_format::TargetExtension(QString::fromUtf8(entry)), QString::fromLatin1(ext)) << entry;
  // Only the last path component's extension is replaced, so the dot in the folder "a.b" is kept.
  // A name without an extension gets the new one appended.
  EXPECT_EQ(convert_format::ReplaceExtension(QStringLiteral("/a.b/c.jpeg"), QStringLiteral(".png")), QStringLiteral("/a.b/c.png"));
  EXPECT_EQ(convert_format::ReplaceExtension(QStringLiteral("/a.b/c"), QStringLiteral(".png")), QStringLiteral("/a.b/c.png"));
}

TEST_F(FileCommandsTest, ResizeRunsOnTheWorkerAndReportsBack) {
  const QString path = Make("big.jpg", kLarge);
  ASSERT_TRUE(Open(path));
  dialogs->resize_answer = true;
  dialogs->resize_choice = {dir.filePath(QStringLiteral("small copy.jpg")), 180, 120};
  // Right after the command the saving tip is up and the toolbar is disabled. The toolbar coming
  // back enabled is the sign the worker has finished.
  window->OnCommand(kCmdResize);
  // While the worker runs: the saving tip, the toolbar off.
  EXPECT_NE(window->View()->FindItem(main_view::kItemSavingTip), nullptr);
  EXPECT_FALSE(window->Toolbar()->isEnabled());
  ASSERT_TRUE(test_env::PumpUntil([&] { return window->Toolbar()->isEnabled(); }));
  EXPECT_EQ(window->View()->FindItem(main_view::kItemSavingTip), nullptr);
  // The resized copy has the chosen 180 x 120, while the shown file stays the source.
  EXPECT_EQ(QImageReader(dialogs->resize_choice.target).size(), QSize(180, 120));
  EXPECT_EQ(CurrentPath(), path);
  // The log must hold a report under these two strings.
  EXPECT_TRUE(log.Reported("clip", "feature"));

  // Over the current file: it is shown again at its new size.
  dialogs->resize_choice = {path, 300, 200};
  // Writing over the open file reloads it, so the loader reports the new 300 x 200.
  window->OnCommand(kCmdResize);
  ASSERT_TRUE(test_env::PumpUntil([&] { return window->Toolbar()->isEnabled(); }));
  ASSERT_TRUE(Settle());
  ASSERT_NE(CCurrentImage::Instance().GetLoader(), nullptr);
  EXPECT_EQ(CCurrentImage::Instance().GetLoader()->GetSize(), (SIZE{300, 200}));

  // Into a folder that does not exist: the save error, the file untouched.
  dialogs->resize_choice = {dir.filePath(QStringLiteral("missing/x.jpg")), 30, 20};
  // A target in a folder that does not exist fails. The message equals the language's
  // FILE/SAVE_ERROR string, and nothing is written.
  window->OnCommand(kCmdResize);
  ASSERT_TRUE(test_env::PumpUntil([&] { return window->Toolbar()->isEnabled(); }));
  EXPECT_EQ(dialogs->message, GetLanguageString(QStringLiteral("FILE"), QStringLiteral("SAVE_ERROR")));
  EXPECT_FALSE(QFileInfo::exists(dialogs->resize_choice.target));
}

TEST_F(FileCommandsTest, SaveAsAndOpenUseTheChosenFiles) {
  const QString path = Make("source.jpg");
  // Nothing loaded: no dialog.
  window->OnCommand(kCmdSaveAs);
  EXPECT_FALSE(dialogs->Asked(QStringLiteral("saveas")));
  dialogs->open_answer = path;
  Key(Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(CurrentPath(), path);
  dialogs->save_answer = dir.filePath(QStringLiteral("copy.png"));
  Key(Qt::Key_S, Qt::ControlModifier);
  // Reading the written file back as PNG at 100 x 68 shows the picture was encoded into the chosen
  // format, not copied as JPEG bytes.
  EXPECT_EQ(QImageReader(dialogs->save_answer).format(), QByteArray("png"));
  EXPECT_EQ(QImageReader(dialogs->save_answer).size(), QSize(100, 68));
  // Cancelled: nothing changes.
  dialogs->open_answer.clear();
  Key(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(CurrentPath(), path);
}

}  // namespace
